#pragma once

#include "core/InputHandler.h"
#include "core/Singleton.h"

#include <string>

class CGameObject;
class CLocationPack;

// The level manager: the current level with its location packs, the current location, the level's hover
// and click state, and the transitions between locations. For now no level or location can be loaded (they
// come with their own Parts): nothing is hovered, no input event is handled and nothing is drawn. Main
// thread only.
class CLevelMan : public CSingleton, public IInputHandler
{
public:
    CLevelMan() = default;
    CLevelMan(const CLevelMan&) = delete;
    CLevelMan& operator=(const CLevelMan&) = delete;

    // Unloads the level and its location packs.
    void Unload();
    // Loads the level file of the folder iPath of the asset store and opens iStartLocation (empty: the
    // level's own); false when it does not load (always, for now).
    bool LoadLevel(const std::wstring& iPath, const std::string& iStartLocation);
    // Loads the location pack of that folder name; false when it does not load (always, for now).
    bool LoadLocationPack(const std::string& iName);
    // The location pack registered under that name, or null.
    CLocationPack* FindLocationPack(const std::string& iName) const;
    // Makes the pack's location the current one (null: none).
    void SetCurrentLocation(CLocationPack* iPack);

    // Hit-tests the current location when iHitTest is set; whether a scene object is under the mouse.
    bool UpdateHover(bool iHitTest);
    // The scene object under the mouse, or null.
    CGameObject* GetHoveredObject() const { return nullptr; }
    void Update();
    void PostUpdate();
    // The running transition, else the current location through its camera.
    void Render();
    // Draws the hovered object's hint; false when there is none.
    bool RenderHint();
};

// The shared level manager, or null before the holder sets it.
inline CLevelMan* SLevelMan()
{
    return CSingletonSlot<CLevelMan>::Get();
}
inline void SetLevelMan(CLevelMan* iLevelMan)
{
    CSingletonSlot<CLevelMan>::Set(iLevelMan);
}
