#pragma once

#include "core/InputHandler.h"
#include "core/Serializable.h"
#include "core/Singleton.h"

#include <cstdint>

// The input state: what the render window's procedure hands over from the message pump. It keeps the mouse
// position, the keys held and whether the mouse is inside the window, sets the idle clock back on user
// input, and forwards every event unchanged to the game manager (SGameMan), which routes it to the GUI and
// then to the level. Main thread only.
class CInput : public CSingleton, public IInputSink, public ISerializable
{
public:
    // Mouse at (0, 0), no key down, mouse not inside.
    CInput() = default;
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    // Never delivered by the window (a press comes as OnMouseDown, which forwards both events): false.
    bool OnClick(int iButtons) override;
    // Idle time := 0; forwards OnMouseDown and then OnClick, both always: handled when either was.
    bool OnMouseDown(int iButtons) override;
    // Idle time := 0; forwards.
    bool OnMouseUp(int iButtons) override;
    // Idle time := 0; the first move after the mouse came in (or after a leave) delivers OnMouseEnter first;
    // forwards.
    bool OnMouseMove() override;
    // Mouse inside := true; forwards.
    bool OnMouseEnter() override;
    // Mouse inside := false; forwards.
    bool OnMouseLeave() override;
    // Idle time := 0; marks a key 0..255 held before forwarding, so the receivers already see it down.
    bool OnKeyDown(int iVirtualKey) override;
    // Idle time := 0; marks a key 0..255 released before forwarding.
    bool OnKeyUp(int iVirtualKey) override;
    // Forwards (typing alone does not count as activity).
    bool OnChar(wchar_t iCharacter) override;

    // Written by the window on every move, just before OnMouseMove. Client pixels.
    void SetMousePosition(int32_t iX, int32_t iY) override;
    int32_t GetMouseX() const override { return mMouseX; }
    int32_t GetMouseY() const override { return mMouseY; }
    // Whether the key (a virtual-key code) is held; false outside 0..255.
    bool IsKeyDown(int iVirtualKey) const;
    bool IsMouseInside() const { return mMouseInside; }

    // The input state's record in saved games is empty: both succeed without touching the stream.
    bool Save(CStream& iStream) override;
    bool Load(CStream& iStream) override;

private:
    int32_t mMouseX = 0;
    int32_t mMouseY = 0;
    uint8_t mKeys[256] = {};
    bool mMouseInside = false;
};

// The shared input state, or null before the holder sets it.
inline CInput* SInput()
{
    return CSingletonSlot<CInput>::Get();
}
// Installs the shared input state (null clears it); the render window then feeds it (SInputHandler).
void SetInput(CInput* iInput);
