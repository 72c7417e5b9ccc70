#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"
#include "scriptlib/SpriteLibImpl.h"

#include <lua.h>

namespace
{
const char* const kLibrary = "sprite";

// The sprite (class flag 0x10, controls included) of the level registry named by the ID at argument 1, or
// null.
CGameObject* GetSprite(lua_State* L)
{
    return GetObjectArg<CGameObject>(L, SLevelObjectRegistry(), 1, GameObjectClassSprite);
}

// Entries that check their count (one of the counts given), resolve argument 1 and hand over to the shared
// function of their name with offset 1.
#define SPRITE_ENTRY(iName, ...)                                                                             \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, {__VA_ARGS__});                                                                     \
        return CSpriteLibImpl::iName(L, kLibrary, GetSprite(L), 1);                                          \
    }

SPRITE_ENTRY(getTexture, 1, 2)
SPRITE_ENTRY(setTexture, 2, 3)
SPRITE_ENTRY(getTextureRect, 1, 2)
SPRITE_ENTRY(setTextureRect, 5, 6)
SPRITE_ENTRY(getColor, 1, 2)
SPRITE_ENTRY(setColor, 4, 5)
SPRITE_ENTRY(getAlpha, 1, 2)
SPRITE_ENTRY(setAlpha, 2, 3)
SPRITE_ENTRY(animateColor, 10)
SPRITE_ENTRY(animateTexture, 4)
SPRITE_ENTRY(animateTexRect, 10)
SPRITE_ENTRY(setChangeMaterialWhenAnimation, 2)

int getChangeMaterialWhenAnimation(lua_State* L)
{
    CheckArgCount(L, 1);
    return CSpriteLibImpl::getChangeMaterialWhenAnimation(L, kLibrary, GetSprite(L));
}
} // namespace

// The "sprite" table.
const CScriptEntry CSpriteLib::kEntries[] = {
    ScriptEntry<getTexture>("getTexture"),
    ScriptEntry<setTexture>("setTexture"),
    ScriptEntry<getTextureRect>("getTextureRect"),
    ScriptEntry<setTextureRect>("setTextureRect"),
    ScriptEntry<getColor>("getColor"),
    ScriptEntry<setColor>("setColor"),
    ScriptEntry<getAlpha>("getAlpha"),
    ScriptEntry<setAlpha>("setAlpha"),
    ScriptEntry<animateColor>("animateColor"),
    ScriptEntry<animateTexture>("animateTexture"),
    ScriptEntry<animateTexRect>("animateTexRect"),
    ScriptEntry<getChangeMaterialWhenAnimation>("getChangeMaterialWhenAnimation"),
    ScriptEntry<setChangeMaterialWhenAnimation>("setChangeMaterialWhenAnimation"),
    kEndOfTable,
};
