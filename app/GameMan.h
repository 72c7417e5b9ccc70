#pragma once

#include "core/InputHandler.h"
#include "core/Serializable.h"
#include "core/Singleton.h"

#include <cstdint>
#include <memory>
#include <vector>

class CLightMask;

// The game: joins the GUI manager and the level manager into what the frame drives. Once per frame it
// updates the hover state and the cursor, updates, cleans up and draws both managers and the light mask in a
// fixed order; every input event goes to the Shift+M and Shift+H hot keys, then the GUI, then the level.
// Main thread only.
class CGameMan : public CSingleton, public IInputHandler, public ISerializable
{
public:
    // Takes the input handlers of the GUI manager and then the level manager (SGUIMan, SLevelMan; either
    // may be absent), and makes the light mask.
    CGameMan();
    // Takes the given handlers, in order (null entries are skipped), instead of the two managers'.
    explicit CGameMan(const std::vector<IInputHandler*>& iHandlers);
    ~CGameMan() override;
    CGameMan(const CGameMan&) = delete;
    CGameMan& operator=(const CGameMan&) = delete;

    // Before the message pump: the GUI's hover (hit testing allowed), then the level's only where no GUI
    // object is under the mouse; the cursor manager gets the hovered object (the level's when it has one).
    // Also before a press when the mouse has moved since.
    void UpdateCursor();
    // Level, then GUI, then the light mask. Only while the game is not paused.
    void Update();
    // The managers' post-updates (level, then GUI), then, once requested, the release of the cached
    // textures, fonts, particle effects and sound data that nothing uses any more. With a saved game's load
    // asked for (carried out next), the presses and typed text that reach the message pump from now on
    // are dropped (CEventPump::RefuseInputFromNow), as during a level's load.
    void PostUpdate();
    // Inside the renderer's scene: the level, the light mask, the GUI with the cursors, then the hover hint
    // (the GUI's, else the level's), above everything.
    void Render();

    // Every event: refused (false) while input is disabled; a key press first goes to the hot keys; then the
    // handlers in order, the first that handles it ending the dispatch. From the moment a saved game's load
    // is asked for until it is carried out (SSaveMan), the presses, clicks and typed text are refused too;
    // moves and releases still come.
    bool OnClick(int iButtons) override;
    bool OnMouseDown(int iButtons) override;
    bool OnMouseUp(int iButtons) override;
    bool OnMouseMove() override;
    bool OnMouseEnter() override;
    bool OnMouseLeave() override;
    bool OnKeyDown(int iVirtualKey) override;
    bool OnKeyUp(int iVirtualKey) override;
    bool OnChar(wchar_t iCharacter) override;

    // On the keys held (SInput), not the key of the event: with Shift (16) held, M (77) runs the
    // application's on_shift_m, else H (72) runs on_shift_h. Handled when the text run is not empty, whether
    // or not it ran without error; false without Shift, without either key, or without an input state.
    bool HandleHotkeys();

    // While false every input event is refused (a level loading); the presses and typed text that come
    // meanwhile are dropped, not delivered once input is enabled again.
    bool IsInputEnabled() const { return mInputEnabled; }
    void SetInputEnabled(bool iEnabled);
    // Release the cached resources that nothing uses at the next post-update.
    void RequestUnload() { mUnloadRequested = true; }
    bool IsUnloadRequested() const { return mUnloadRequested; }
    // The darkness overlay ("lightMask"); owned, lives as long as the game manager.
    CLightMask& GetLightMask() { return *mLightMask; }

    // The record in saved games: one byte, input enabled, then the light mask's record.
    bool Save(CStream& iStream) override;
    bool Load(CStream& iStream) override;

private:
    // Offers the event to the handlers in order.
    template <class TEvent> bool Dispatch(TEvent iEvent);
    // Whether a saved game's load is asked for and not yet carried out.
    static bool IsSavedGameLoadAskedFor();

    std::vector<IInputHandler*> mHandlers;
    bool mInputEnabled = true;
    bool mUnloadRequested = false;
    int32_t mHoverX = 0; // the mouse position the last hover step tested
    int32_t mHoverY = 0;
    std::unique_ptr<CLightMask> mLightMask;
};

// The shared game manager, or null before the holder sets it.
inline CGameMan* SGameMan()
{
    return CSingletonSlot<CGameMan>::Get();
}
inline void SetGameMan(CGameMan* iGameMan)
{
    CSingletonSlot<CGameMan>::Set(iGameMan);
}
