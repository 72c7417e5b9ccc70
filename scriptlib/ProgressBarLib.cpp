/*
 * Gives scripts the "progressBar" table for bars that live in the GUI manager's object registry.
 * The entries form two groups: the numbered values, which are passed on to the shared CBarLibImpl
 * functions, and the look of the filled part, which is read and written directly on the bar's
 * progress material. Both find their bar through BarOf, and the second group goes on through
 * MaterialArg, which raises an error instead of handing back null. Argument 1 names the bar
 * throughout, so new values start at argument 2.
 */
#include "app/GUIMan.h"
#include "render/Material.h"
#include "render/TextureMan.h"
#include "scene/GameObjectTypes.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/BarLibImpl.h"
#include "scriptlib/ScriptTables.h"
#include "ui/GUIProgressBar.h"

#include <lua.h>

#include <string>

namespace
{
const char* const kLibrary = "progressBar";

// The progress bar of argument 1 in the GUI manager's object registry, or null.
CGUIProgressBar* BarOf(lua_State* L)
{
    // The manager is tested before its registry's address is taken; without one, GetObjectArg
    // receives a null registry.
    return GetObjectArg<CGUIProgressBar>(L, SGUIMan() ? &SGUIMan()->GetObjectRegistry() : nullptr, 1,
                                         GameObjectClassProgressBar);
}

// A getter (one argument) and a setter (two) of one value of the bar.
#define VALUE_ENTRIES(iGet, iSet, iWhich)                                                                    \
    int iGet(lua_State* L)                                                                                   \
    {                                                                                                        \
        CheckArgCount(L, 1);                                                                                 \
        return CBarLibImpl::getProgressValue(L, kLibrary, "CProgressBarLib::" #iGet, BarOf(L), iWhich);      \
    }                                                                                                        \
    int iSet(lua_State* L)                                                                                   \
    {                                                                                                        \
        CheckArgCount(L, 2);                                                                                 \
        return CBarLibImpl::setProgressValue(L, kLibrary, "CProgressBarLib::" #iSet, BarOf(L), iWhich);      \
    }

// The last number tells CBarLibImpl which value is meant, so it has to agree with the numbering
// there. For example, the getMax line makes a function that requires one argument and calls
// getProgressValue with 1 and the name "CProgressBarLib::getMax".
VALUE_ENTRIES(getMin, setMin, 0)
VALUE_ENTRIES(getMax, setMax, 1)
VALUE_ENTRIES(getProgress, setProgress, 2)
VALUE_ENTRIES(getVertical, setVertical, 3)
VALUE_ENTRIES(getStretch, setStretch, 4)

const char* const kNotFound = "Progressbar not found";

// `progressmat`'s material of the bar of argument 1; raises "Progressbar not found" (naming the entry) when
// there is none.
CMaterial* MaterialArg(lua_State* L, const char* iFunction)
{
    // A missing bar and a bar without a progress material end in the same error. The callers use
    // the result without a null test, so they depend on RaiseFailure not returning.
    CGUIProgressBar* bar = BarOf(L);
    CMaterial* material = bar ? bar->GetProgressMaterialProperty().GetMaterial() : nullptr;
    if (!material)
        RaiseFailure(L, kLibrary, iFunction, kNotFound);
    return material;
}

int getProgressTexture(lua_State* L)
{
    CheckArgCount(L, 1);
    CMaterial* material = MaterialArg(L, "CProgressBarLib::getProgressTexture");
    const CResourceHandle& texture = material->GetTextureHandle();
    // A material without a texture is a normal state here and gives nil, unlike a missing
    // material, which has already raised an error.
    if (!texture)
    {
        lua_pushnil(L);
        return 1;
    }
    const std::string& name = texture->GetName();
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int setProgressTexture(lua_State* L)
{
    CheckArgCount(L, 2);
    CMaterial* material = MaterialArg(L, "CProgressBarLib::setProgressTexture");
    std::string id;
    ReadStringArg(L, 2, id);
    CTextureMan* textures = STextureMan();
    // Without a texture manager the material is given an empty handle, so the call still replaces
    // the texture it had.
    material->SetTexture(textures ? textures->GetDeviceResource(id) : CResourceHandle());
    return 0;
}

int getProgressTexRect(lua_State* L)
{
    CheckArgCount(L, 1);
    // Returns four separate numbers rather than a table, in the order left, top, right, bottom.
    const CRectF& rect = MaterialArg(L, "CProgressBarLib::getProgressTexRect")->GetTexRect();
    lua_pushnumber(L, rect.left);
    lua_pushnumber(L, rect.top);
    lua_pushnumber(L, rect.right);
    lua_pushnumber(L, rect.bottom);
    return 4;
}

int setProgressTexRect(lua_State* L)
{
    CheckArgCount(L, 5);
    CMaterial* material = MaterialArg(L, "CProgressBarLib::setProgressTexRect");
    // The whole rectangle is replaced at once, and an argument that yields no number counts as 0.
    // A script that wants to move one edge has to read the other three first and pass them back.
    material->GetTexRectProperty().Set(CRectF(GetFloatArg(L, 2, 0.0f), GetFloatArg(L, 3, 0.0f),
                                              GetFloatArg(L, 4, 0.0f), GetFloatArg(L, 5, 0.0f)));
    return 0;
}

int getProgressColor(lua_State* L)
{
    CheckArgCount(L, 1);
    // Alpha is left out of the three results; getProgressAlpha reads it.
    const CRGBA& color = MaterialArg(L, "CProgressBarLib::getProgressColor")->GetColor();
    lua_pushnumber(L, color.red);
    lua_pushnumber(L, color.green);
    lua_pushnumber(L, color.blue);
    return 3;
}

int setProgressColor(lua_State* L)
{
    CheckArgCount(L, 4);
    CMaterial* material = MaterialArg(L, "CProgressBarLib::setProgressColor");
    // The present alpha is carried over, so changing the colour keeps the transparency. With a
    // colour of (10, 20, 30, 128) and components read as 255, 0 and 0, the material gets (255, 0,
    // 0, 128).
    const uint8_t alpha = material->GetColor().alpha;
    material->GetColorProperty().Set(
        CRGBA(GetColorComponentArg(L, 2), GetColorComponentArg(L, 3), GetColorComponentArg(L, 4), alpha));
    return 0;
}

int getProgressAlpha(lua_State* L)
{
    CheckArgCount(L, 1);
    // The stored 8-bit component is pushed as it is, from 0 to 255, not scaled to a fraction.
    lua_pushnumber(L, MaterialArg(L, "CProgressBarLib::getProgressAlpha")->GetColor().alpha);
    return 1;
}

int setProgressAlpha(lua_State* L)
{
    CheckArgCount(L, 2);
    CMaterial* material = MaterialArg(L, "CProgressBarLib::setProgressAlpha");
    // The counterpart of setProgressColor: red, green and blue are kept and only alpha changes.
    // (10, 20, 30, 255) with an alpha read as 128 becomes (10, 20, 30, 128).
    const CRGBA color = material->GetColor();
    material->GetColorProperty().Set(CRGBA(color.red, color.green, color.blue, GetColorComponentArg(L, 2)));
    return 0;
}
} // namespace

// The "progressBar" table: the values, then the filled part's material.
const CScriptEntry CProgressBarLib::kEntries[] = {
    ScriptEntry<getMin>("getMin"),
    ScriptEntry<setMin>("setMin"),
    ScriptEntry<getMax>("getMax"),
    ScriptEntry<setMax>("setMax"),
    ScriptEntry<getProgress>("getProgress"),
    ScriptEntry<setProgress>("setProgress"),
    ScriptEntry<getVertical>("getVertical"),
    ScriptEntry<setVertical>("setVertical"),
    ScriptEntry<getStretch>("getStretch"),
    ScriptEntry<setStretch>("setStretch"),
    ScriptEntry<getProgressTexture>("getProgressTexture"),
    ScriptEntry<setProgressTexture>("setProgressTexture"),
    ScriptEntry<getProgressTexRect>("getProgressTexRect"),
    ScriptEntry<setProgressTexRect>("setProgressTexRect"),
    ScriptEntry<getProgressColor>("getProgressColor"),
    ScriptEntry<setProgressColor>("setProgressColor"),
    ScriptEntry<getProgressAlpha>("getProgressAlpha"),
    ScriptEntry<setProgressAlpha>("setProgressAlpha"),
    kEndOfTable,
};
