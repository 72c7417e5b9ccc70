/*
 * Lets Lua scripts read and change the light mask held by the game manager: its on/off state,
 * clear colour, mask texture and position, and light object. The entries check their argument
 * count, fetch the mask through one accessor and pass on values read by stack index, so no mask
 * state is kept here. Sprites and objects are looked up in either the level registry or the GUI
 * registry, which is why those setters come in pairs that share one helper. Getters push the
 * current values and return how many they pushed.
 */
#include "app/GameMan.h"
#include "core/RGBA.h"
#include "core/Vector2.h"
#include "render/TextureMan.h"
#include "scene/LightMask.h"
#include "scene/SceneServices.h"
#include "scene/Sprite.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ObjectLib.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

#include <string>

namespace
{
const char* const kLibrary = "lightMask";
const char* const kNotFound = "Object not found";

// The game manager's light mask; raises an error without a game manager (which the program always has).
CLightMask& Mask(lua_State* L)
{
    CGameMan* gameMan = SGameMan();
    if (!gameMan)
        RaiseError(L, "lightMask: no game manager");
    // Returned by reference, so the setters below change the game manager's own mask; storing the
    // result in a plain value would change a copy.
    return gameMan->GetLightMask();
}

// The indices are fixed at 1 to 4 (red, green, blue, alpha), so an entry that uses this must take
// its colour first, as animateClearColor does with its duration at 5.
CRGBA ReadColor(lua_State* L)
{
    return CRGBA(GetColorComponentArg(L, 1), GetColorComponentArg(L, 2), GetColorComponentArg(L, 3),
                 GetColorComponentArg(L, 4));
}

int isEnabled(lua_State* L)
{
    CheckArgCount(L, 0);
    lua_pushboolean(L, Mask(L).IsEnabled() ? 1 : 0);
    return 1;
}

// Only a boolean switches it on.
int setEnabled(lua_State* L)
{
    CheckArgCount(L, 1);
    Mask(L).SetEnabled(GetBoolArg(L, 1, false));
    return 0;
}

int getClearColor(lua_State* L)
{
    CheckArgCount(L, 0);
    // The pushes follow the argument order of setClearColor, so a script can hand the four results
    // straight back to it.
    const CRGBA& color = Mask(L).GetClearColor();
    lua_pushnumber(L, color.red);
    lua_pushnumber(L, color.green);
    lua_pushnumber(L, color.blue);
    lua_pushnumber(L, color.alpha);
    return 4;
}

int setClearColor(lua_State* L)
{
    CheckArgCount(L, 4);
    Mask(L).SetClearColor(ReadColor(L));
    return 0;
}

int getMaskPosition(lua_State* L)
{
    CheckArgCount(L, 0);
    const CVector2& position = Mask(L).GetMaskPosition();
    lua_pushnumber(L, position.x);
    lua_pushnumber(L, position.y);
    return 2;
}

int setMaskPosition(lua_State* L)
{
    CheckArgCount(L, 2);
    Mask(L).SetMaskPosition(CVector2(GetFloatArg(L, 1, 0.0f), GetFloatArg(L, 2, 0.0f)));
    return 0;
}

int getMaskTexture(lua_State* L)
{
    CheckArgCount(L, 0);
    const CResourceHandle& texture = Mask(L).GetMaskTexture();
    // A null handle gives an empty string, not nil, so the script receives a string in both cases.
    const std::string id = texture ? texture->GetName() : std::string();
    lua_pushlstring(L, id.data(), id.size());
    return 1;
}

// An unknown ID is no error: the mask takes the null handle.
int setMaskTexture(lua_State* L)
{
    CheckArgCount(L, 1);
    std::string id;
    ReadStringArg(L, 1, id);
    CTextureMan* textures = STextureMan();
    // Without a texture manager the mask is given a default handle, so the setter is called either
    // way.
    Mask(L).SetMaskTexture(textures ? textures->GetDeviceResource(id) : CResourceHandle());
    return 0;
}

// The mask takes the settings of a sprite of the registry.
int SetMaskProperties(lua_State* L, CRegistry* iRegistry, const char* iFunction)
{
    CheckArgCount(L, 1);
    // The class flag limits the lookup to sprites, which the CSprite result depends on. A failed
    // lookup ends in the error below, before the mask is touched.
    CSprite* sprite = GetObjectArg<CSprite>(L, iRegistry, 1, GameObjectClassSprite);
    if (!sprite)
        return RaiseFailure(L, kLibrary, iFunction, kNotFound);
    Mask(L).SetMaskProperties(sprite);
    return 0;
}

int setMaskPropertiesLocation(lua_State* L)
{
    return SetMaskProperties(L, SLevelObjectRegistry(), "CLightMaskLib::setMaskPropertiesLocation");
}

int setMaskPropertiesGUI(lua_State* L)
{
    return SetMaskProperties(L, CObjectLib::GetGUIRegistry(), "CLightMaskLib::setMaskPropertiesGUI");
}

// The light object becomes a copy of an object of the registry, any class.
int SetObject(lua_State* L, CRegistry* iRegistry, const char* iFunction)
{
    CheckArgCount(L, 1);
    CGameObject* object = GetObjectArg<CGameObject>(L, iRegistry, 1, 0);
    if (!object)
        return RaiseFailure(L, kLibrary, iFunction, kNotFound);
    Mask(L).SetObject(object);
    return 0;
}

int setObjectLocation(lua_State* L)
{
    return SetObject(L, SLevelObjectRegistry(), "CLightMaskLib::setObjectLocation");
}

int setObjectGUI(lua_State* L)
{
    return SetObject(L, CObjectLib::GetGUIRegistry(), "CLightMaskLib::setObjectGUI");
}

int resetObject(lua_State* L)
{
    CheckArgCount(L, 0);
    // Null reaches the mask only from this entry, because the SetObject helper above fails before
    // it would pass one.
    Mask(L).SetObject(nullptr);
    return 0;
}

// (red, green, blue, alpha, duration): from the present clear colour.
int animateClearColor(lua_State* L)
{
    CheckArgCount(L, 5);
    CLightMask& mask = Mask(L);
    // The start colour is read at the moment of the call; the target comes from arguments 1 to 4
    // and the duration from argument 5.
    mask.GetAnimator().AnimateClearColor(mask.GetClearColor(), ReadColor(L), GetFloatArg(L, 5, 0.0f));
    return 0;
}

int stopAnimationClearColor(lua_State* L)
{
    CheckArgCount(L, 0);
    Mask(L).GetAnimator().Stop();
    return 0;
}
} // namespace

// The "lightMask" table: the game manager's light mask.
const CScriptEntry CLightMaskLib::kEntries[] = {
    ScriptEntry<isEnabled>("isEnabled"),
    ScriptEntry<setEnabled>("setEnabled"),
    ScriptEntry<getClearColor>("getClearColor"),
    ScriptEntry<setClearColor>("setClearColor"),
    ScriptEntry<getMaskPosition>("getMaskPosition"),
    ScriptEntry<setMaskPosition>("setMaskPosition"),
    ScriptEntry<getMaskTexture>("getMaskTexture"),
    ScriptEntry<setMaskTexture>("setMaskTexture"),
    ScriptEntry<setMaskPropertiesLocation>("setMaskPropertiesLocation"),
    ScriptEntry<setMaskPropertiesGUI>("setMaskPropertiesGUI"),
    ScriptEntry<setObjectLocation>("setObjectLocation"),
    ScriptEntry<setObjectGUI>("setObjectGUI"),
    ScriptEntry<resetObject>("resetObject"),
    ScriptEntry<animateClearColor>("animateClearColor"),
    ScriptEntry<stopAnimationClearColor>("stopAnimationClearColor"),
    kEndOfTable,
};
