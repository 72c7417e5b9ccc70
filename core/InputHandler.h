#pragma once

#include "core/Singleton.h"

#include <cstdint>

// Mouse button bits of the input events.
enum EInputButton : int
{
    INPUT_BUTTON_LEFT = 1,
    INPUT_BUTTON_RIGHT = 2,
    INPUT_BUTTON_MIDDLE = 4,
};

// The nine input events, in this slot order. Each answers whether it handled the event. A press is
// delivered as OnMouseDown followed by OnClick, a release as OnMouseUp. Keys are Windows virtual-key codes
// (platform/window/VirtualKeys.h); a character is one UTF-16 code unit. The defaults handle nothing.
class IInputHandler
{
public:
    virtual ~IInputHandler() = default;

    virtual bool OnClick(int iButtons) { return false; }
    virtual bool OnMouseDown(int iButtons) { return false; }
    virtual bool OnMouseUp(int iButtons) { return false; }
    virtual bool OnMouseMove() { return false; }
    virtual bool OnMouseEnter() { return false; }
    virtual bool OnMouseLeave() { return false; }
    virtual bool OnKeyDown(int iVirtualKey) { return false; }
    virtual bool OnKeyUp(int iVirtualKey) { return false; }
    virtual bool OnChar(wchar_t iCharacter) { return false; }
};

// The input singleton as the render window's procedure feeds it: the events, and the mouse position that
// every move writes before OnMouseMove. The GUI below the application (cursors, controls) reads the
// position here.
class IInputSink : public IInputHandler
{
public:
    // Client pixels, origin at the top-left of the client area.
    virtual void SetMousePosition(int32_t iX, int32_t iY) = 0;
    // The position last set, in client pixels.
    virtual int32_t GetMouseX() const = 0;
    virtual int32_t GetMouseY() const = 0;
};

// The input singleton (the application's CInput), or null: the window procedure then drops input events.
inline IInputSink* SInputHandler()
{
    return CSingletonSlot<IInputSink>::Get();
}
inline void SetInputHandler(IInputSink* iInput)
{
    CSingletonSlot<IInputSink>::Set(iInput);
}
