#pragma once

#include "core/InputHandler.h"
#include "core/Singleton.h"
#include "ui/CursorMan.h"

#include <string>

class CGameObject;

// The GUI manager: the open GUI packs with their objects, the GUI's hover, click and focus state, and the
// cursor manager. For now no pack can be opened (packs come with their own Part): nothing is hovered, every
// input event is left to the level, and nothing is drawn. Main thread only.
class CGUIMan : public CSingleton, public IInputHandler
{
public:
    CGUIMan() = default;
    CGUIMan(const CGUIMan&) = delete;
    CGUIMan& operator=(const CGUIMan&) = delete;

    // Initialises the cursor manager.
    bool Init() override;

    // Opens the GUI pack of that folder name above the others; false when it does not load (always, for now).
    bool OpenGUI(const std::string& iName);
    // Closes every open pack.
    void CloseAll();

    // Hit-tests the visible packs from the top down when iHitTest is set; whether a GUI object is under the
    // mouse.
    bool UpdateHover(bool iHitTest);
    // The GUI object under the mouse, or null.
    CGameObject* GetHoveredObject() const { return nullptr; }
    void Update();
    void PostUpdate();
    // The packs from the bottom up, then the cursors.
    void Render();
    // Draws the hovered object's hint; false when there is none.
    bool RenderHint();

    CCursorMan& GetCursorMan() { return mCursorMan; }

private:
    CCursorMan mCursorMan;
};

// The shared GUI manager, or null before the holder sets it.
inline CGUIMan* SGUIMan()
{
    return CSingletonSlot<CGUIMan>::Get();
}
// Installs the shared GUI manager (null clears it); its cursor manager's primary slot then serves the
// settings' system-cursor switch.
void SetGUIMan(CGUIMan* iGUIMan);
