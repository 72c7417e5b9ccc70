/*
 * Lets Lua scripts open, close, order and query whole GUI packs by number ID or name. An entry
 * first checks its argument count, then usually turns argument 1 into a pack or its desktop
 * through PackArg or DesktopArg, acts on it, and returns how many results it pushed. Looking up an
 * ID by name and loading take a pack name instead, so a script normally loads a pack, asks for its
 * ID and passes that ID to the rest. No state is kept here: the packs, their order and both
 * registries are reached through the GUI manager.
 */
#include "app/GUIMan.h"
#include "app/GUIPack.h"
#include "core/StringUtils.h"
#include "scene/GameObject.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"
#include "ui/GUIDesktop.h"
#include "ui/GUIScrollableWindow.h"

#include <lua.h>

#include <string>

namespace
{
// The failures of this table name it in lower case.
const char* const kLibrary = "guipack";
const char* const kNotFound = "GUI pack not found";

// The open pack registered under the ID of argument 1 in the GUI manager's pack registry, or null.
CGUIPack* GetPack(lua_State* L)
{
    CGUIMan* guiMan = SGUIMan();
    // The cast yields null both for an unregistered ID and for a registered object that is not a
    // CGUIPack, so callers have one case to test.
    return guiMan ? dynamic_cast<CGUIPack*>(GetRegisteredArg(L, &guiMan->GetPackRegistry(), 1)) : nullptr;
}

std::string StringArg(lua_State* L, int iIndex)
{
    // Starts empty, so an argument for which ReadStringArg writes nothing comes back as an empty
    // string.
    std::string text;
    ReadStringArg(L, iIndex, text);
    return text;
}

// Pushes three results in the order red, green, blue. Alpha is left out; getHintBackColor pushes
// it itself as a fourth.
void PushColor(lua_State* L, const CRGBA& iColor)
{
    lua_pushnumber(L, iColor.red);
    lua_pushnumber(L, iColor.green);
    lua_pushnumber(L, iColor.blue);
}

// The pack of argument 1; raises "GUI pack not found" (naming the entry) when there is none.
CGUIPack* PackArg(lua_State* L, const char* iFunction)
{
    CGUIPack* pack = GetPack(L);
    // Testing the desktop rather than the pack makes a pack without a desktop count as not found
    // too. Entries use the returned pointer unchecked, which relies on RaiseFailure not returning
    // here.
    if (!CGUIMan::GetDesktop(pack))
        RaiseFailure(L, kLibrary, iFunction, kNotFound);
    return pack;
}

// The desktop of that pack, by the same rule.
CGUIDesktop* DesktopArg(lua_State* L, const char* iFunction)
{
    // Never null once PackArg has returned, since PackArg has already tested this same desktop.
    return CGUIMan::GetDesktop(PackArg(L, iFunction));
}

int getIDByName(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIMan* guiMan = SGUIMan();
    // A missing GUI manager raises no failure here; it takes the -1 branch.
    lua_pushnumber(L, guiMan ? guiMan->GetPackRegistry().GetIDByName(StringArg(L, 1)) : -1);
    return 1;
}

int getObjectIDByPath(lua_State* L)
{
    CheckArgCount(L, 2);
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::getObjectIDByPath");
    CGameObject* object = CGUIScrollableWindow::FindByPathThroughContent(desktop, StringArg(L, 2));
    // The registry is asked for the found object's own path, not for the text the script passed,
    // which only steers the search from the desktop.
    const int32_t id = object ? SGUIMan()->GetObjectRegistry().GetIDByName(object->GetPath()) : -1;
    // The cast turns -1 into 4294967295, so that is the number pushed when no object is found.
    lua_pushnumber(L, static_cast<uint32_t>(id));
    return 1;
}

int load(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::string name = StringArg(L, 1);
    CGUIMan* guiMan = SGUIMan();
    // A missing manager and a failed OpenGUI end in the same error. Success returns nothing; the
    // script gets the ID from getIDByName.
    if (!guiMan || !guiMan->OpenGUI(name))
        return RaiseFailure(L, kLibrary, "CGUIPackLib::load",
                            FormatString("Error loading GUI pack '%s'", name.c_str()).c_str());
    return 0;
}

int unload(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIPack* pack = PackArg(L, "CGUIPackLib::unload");
    // SGUIMan() needs no null test after PackArg, because GetPack finds a pack only when the
    // manager exists.
    SGUIMan()->ClosePack(pack);
    return 0;
}

int bringToFront(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIPack* pack = PackArg(L, "CGUIPackLib::bringToFront");
    // The second argument is the pack to go before; null means none, which puts this pack at the
    // front of the display order.
    SGUIMan()->MovePack(pack, nullptr);
    return 0;
}

int sendToBack(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIPack* pack = PackArg(L, "CGUIPackLib::sendToBack");
    const std::vector<CGUIPack*>& packs = SGUIMan()->GetPacks();
    // The first pack in the list is the rearmost, so going before it means going to the back. The
    // empty test is needed because front() on an empty vector is undefined.
    SGUIMan()->MovePack(pack, packs.empty() ? nullptr : packs.front());
    return 0;
}

int getVisible(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::getVisible");
    lua_pushboolean(L, desktop->IsVisible());
    return 1;
}

int setVisible(lua_State* L)
{
    CheckArgCount(L, 2);
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::setVisible");
    // False is the fallback, so a second argument that GetBoolArg cannot read hides the desktop.
    desktop->SetVisible(GetBoolArg(L, 2, false));
    return 0;
}

int getMouseTransparent(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::getMouseTransparent");
    lua_pushboolean(L, desktop->IsMouseTransparent());
    return 1;
}

int setMouseTransparent(lua_State* L)
{
    CheckArgCount(L, 2);
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::setMouseTransparent");
    desktop->SetMouseTransparent(GetBoolArg(L, 2, false));
    return 0;
}

int getHintTextColor(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::getHintTextColor");
    PushColor(L, desktop->GetHintTextColor());
    return 3;
}

int setHintTextColor(lua_State* L)
{
    CheckArgCount(L, 4);
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::setHintTextColor");
    // Alpha is fixed at 255, and getHintTextColor accordingly returns only three components.
    desktop->SetHintTextColor(
        CRGBA(GetColorComponentArg(L, 2), GetColorComponentArg(L, 3), GetColorComponentArg(L, 4), 255));
    return 0;
}

int getHintBackColor(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::getHintBackColor");
    PushColor(L, desktop->GetHintBackColor());
    lua_pushnumber(L, desktop->GetHintBackColor().alpha);
    return 4;
}

int setHintBackColor(lua_State* L)
{
    const int count = CheckArgCount(L, {4, 5});
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::setHintBackColor");
    // The count includes the pack ID: (id, 10, 20, 30) is 4 and stores alpha 255, while (id, 10,
    // 20, 30, 128) is 5 and stores 128.
    const uint8_t alpha = count == 5 ? GetColorComponentArg(L, 5) : 255;
    desktop->SetHintBackColor(
        CRGBA(GetColorComponentArg(L, 2), GetColorComponentArg(L, 3), GetColorComponentArg(L, 4), alpha));
    return 0;
}

int getHintFont(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::getHintFont");
    const CResourceHandle& font = desktop->GetHintFont();
    // An empty handle has no resource to take a name from, so the script receives nil instead of a
    // string.
    if (!font)
    {
        lua_pushnil(L);
        return 1;
    }
    const std::string& name = font->GetName();
    // Lua copies the bytes, so the name need not outlive the call.
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int setHintFont(lua_State* L)
{
    CheckArgCount(L, 2);
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::setHintFont");
    desktop->SetHintFontId(StringArg(L, 2));
    return 0;
}

int isDeferredResourceLoading(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIDesktop* desktop = DesktopArg(L, "CGUIPackLib::isDeferredResourceLoading");
    lua_pushboolean(L, desktop->IsDeferredResourceLoading());
    return 1;
}

int getResourceLoadingState(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIPack* pack = PackArg(L, "CGUIPackLib::getResourceLoadingState");
    // The state goes out as its plain enum number, so renumbering the enum would change what
    // scripts see; isResourcesLoaded compares with rlsLoaded instead.
    lua_pushnumber(L, pack->GetResourceState());
    return 1;
}

int isResourcesLoaded(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIPack* pack = PackArg(L, "CGUIPackLib::isResourcesLoaded");
    lua_pushboolean(L, pack->GetResourceState() == rlsLoaded);
    return 1;
}

int loadResources(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIPack* pack = PackArg(L, "CGUIPackLib::loadResources");
    // Returns nothing to the script, which reads the outcome through getResourceLoadingState or
    // isResourcesLoaded.
    pack->LoadResources();
    return 0;
}
} // namespace

// The "guiPack" table.
const CScriptEntry CGUIPackLib::kEntries[] = {
    ScriptEntry<getIDByName>("getIDByName"),
    ScriptEntry<getObjectIDByPath>("getObjectIDByPath"),
    ScriptEntry<load>("load"),
    ScriptEntry<unload>("unload"),
    ScriptEntry<bringToFront>("bringToFront"),
    ScriptEntry<sendToBack>("sendToBack"),
    ScriptEntry<getVisible>("getVisible"),
    ScriptEntry<setVisible>("setVisible"),
    ScriptEntry<getMouseTransparent>("getMouseTransparent"),
    ScriptEntry<setMouseTransparent>("setMouseTransparent"),
    ScriptEntry<getHintTextColor>("getHintTextColor"),
    ScriptEntry<setHintTextColor>("setHintTextColor"),
    ScriptEntry<getHintBackColor>("getHintBackColor"),
    ScriptEntry<setHintBackColor>("setHintBackColor"),
    ScriptEntry<getHintFont>("getHintFont"),
    ScriptEntry<setHintFont>("setHintFont"),
    ScriptEntry<isDeferredResourceLoading>("isDeferredResourceLoading"),
    ScriptEntry<getResourceLoadingState>("getResourceLoadingState"),
    ScriptEntry<isResourcesLoaded>("isResourcesLoaded"),
    ScriptEntry<loadResources>("loadResources"),
    kEndOfTable,
};
