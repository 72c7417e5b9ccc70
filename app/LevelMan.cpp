/*
 * Loads, runs, draws and saves the level: its location packs, the registry of their objects, and
 * links to the GUI screens it uses. LoadLevel first parses the packs into lists, then StartLevel
 * registers them and runs their scripts and handlers. In a frame, UpdateHover collects the current
 * location's objects and hit-tests them, Update and the input methods work on those results, and
 * PostUpdate destroys what was queued. Objects and registered location packs go in two stages,
 * unregistered at once and destroyed in PostUpdate, so that raw pointers held during scripts stay
 * valid.
 */
#include "app/LevelMan.h"

#include "app/Application.h"
#include "app/GUIMan.h"
#include "app/GUIPack.h"
#include "app/GameMan.h"
#include "app/HintDrawing.h"
#include "app/Input.h"
#include "app/LoaderScreen.h"
#include "app/LocationPack.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/Panic.h"
#include "core/PathValidator.h"
#include "core/RGBA.h"
#include "core/Source.h"
#include "core/Store.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "core/XmlHelpers.h"
#include "render/ICamera.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "scene/GameObjectVisitor.h"
#include "scene/Location.h"
#include "scene/ObjectTransition.h"
#include "scene/SceneServices.h"
#include "scripting/LuaMan.h"

#include <tinyxml.h>

#include <algorithm>
#include <limits>
#include <new>

namespace
{
constexpr int kEnterKey = 13;
constexpr int kEscapeKey = 27;
// The smallest pack record of a location pack: its registry ID, the root flag and the root's type code.
constexpr uint32_t kMinPackRecord = 9;

// Runs a level text unchanged; nothing for an empty text.
void RunText(const std::string& iText)
{
    if (iText.empty())
        return;
    if (CLuaMan* luaMan = SLuaMan())
        luaMan->RunString(iText);
}

std::string NameOf(const TiXmlElement* iElement)
{
    return GetXmlAttribute(iElement, "name", std::string());
}

// The number of child elements.
int32_t CountChildren(const TiXmlElement* iElement)
{
    int32_t count = 0;
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
        ++count;
    return count;
}

// The folder "<iFolder>/<iName>" of the asset store, or "" when the name could leave iFolder.
std::wstring PackFolder(const wchar_t* iFolder, const std::string& iName)
{
    const std::wstring folder = std::wstring(iFolder) + L"/" + Utf8ToWide(iName);
    // The check is made on the joined path, the one that will be opened. Callers treat an empty
    // result as a refusal and report the name.
    if (iName.empty() || iName.find('\0') != std::string::npos || !IsSafeRelativePath(folder, false))
        return std::wstring();
    return folder;
}

CSource* AssetsSource()
{
    CStore* store = SStore();
    return store ? store->GetAssetsSource() : nullptr;
}
} // namespace

CLevelMan::CLevelMan()
{
    // As listener, this object hears of each removal and drops its hover, press, click and
    // transition references. The registry is also published, because a transition being loaded
    // resolves its objects through the shared slot.
    mObjectRegistry.SetListener(this);
    SetLevelObjectRegistry(&mObjectRegistry);
}

CLevelMan::~CLevelMan()
{
    // Unload only queues the location packs; PostUpdate destroys them. Both run before the
    // listener is cut and the registry withdrawn.
    Unload();
    PostUpdate();
    mTransition.reset();
    mObjectRegistry.SetListener(nullptr);
    // Another level manager may have published its own registry since; that one is left in place.
    if (SLevelObjectRegistry() == &mObjectRegistry)
        SetLevelObjectRegistry(nullptr);
}

// ---- Level and location packs

void CLevelMan::Unload()
{
    // Empties the level without destroying anything: location packs are queued for PostUpdate, and
    // GUI packs are only detached and stay with their owner. mCurrentLocation is kept as well,
    // until PostUpdate finds its pack in the queue.
    mName.clear();
    mStartLocation.clear();
    mHover = nullptr;
    mPressed = nullptr;
    mHitList.clear();
    mClickQueue.clear();
    for (CLocationPack* pack : mLocationPacks)
        QueuePack(pack);
    // Packs of a level file that never got registered belong to the level all the same.
    for (CLocationPack* pack : mLevelLocationPacks)
        if (!mLocationRegistry.Contains(pack))
            QueuePack(pack);
    mScripts.clear();
    // Cleared only after the loops above, which ask this registry which packs have been queued
    // already.
    mLocationRegistry.Clear();
    mObjectRegistry.Clear();
    mLocationPacks.clear();
    mLevelLocationPacks.clear();
    // A pack may have been given another listener meanwhile; only this manager's own link is
    // removed.
    for (CGUIPack* pack : mLevelGUIPacks)
        if (pack->GetListener() == this)
            pack->SetListener(nullptr);
    mLevelGUIPacks.clear();
    mTransition.reset();
}

void CLevelMan::UnloadWithGUIs()
{
    // A copy: a pack leaves the list only when it is destroyed, but Unload empties it.
    const std::vector<CGUIPack*> packs = mLevelGUIPacks;
    if (CGUIMan* guiMan = SGUIMan())
        for (CGUIPack* pack : packs)
            guiMan->ClosePack(pack);
    Unload();
}

void CLevelMan::AddLevelGUIPack(CGUIPack* iPack)
{
    // The list does not own the pack. Being its listener is what takes the pack off the list when
    // it is destroyed elsewhere, through OnPackDeleted.
    if (!iPack || std::find(mLevelGUIPacks.begin(), mLevelGUIPacks.end(), iPack) != mLevelGUIPacks.end())
        return;
    mLevelGUIPacks.push_back(iPack);
    iPack->SetListener(this);
}

bool CLevelMan::LoadLevel(const std::wstring& iPath, const std::string& iStartLocation)
{
    // The file is read and parsed before the running level is touched, so a wrong path or broken
    // XML leaves the old level in place. Once Unload has run there is no way back to it.
    std::string reason;
    std::unique_ptr<TiXmlDocument> document(ReadLevelFile(iPath, reason));
    if (!document)
    {
        Log("Level \"" + MessageName(WideToUtf8(iPath)) + "\" not loaded: " + reason);
        return false;
    }
    // Input stays refused while packs load and scripts run. Both exits below have to switch it on
    // again.
    CGameMan* gameMan = SGameMan();
    if (gameMan)
        gameMan->SetInputEnabled(false);
    Unload();
    const TiXmlElement* root = document->RootElement();
    SetLoaderScreen(root ? GetXmlAttribute(root, "loader_screen", std::string()) : std::string());
    // The total starts at 1 and the elements are added to it, so the steps alone do not fill the
    // bar: 3 locations and 2 scripts give a total of 6, and their 5 steps reach 5 of 6.
    mProgressDone = 0;
    mProgressTotal = 1;
    DrawProgress();
    if (!ParseLevelXml(root))
    {
        if (gameMan)
            gameMan->SetInputEnabled(true);
        return false;
    }
    // ParseScripts collected names only; the texts must be there before StartLevel runs them.
    ReadLevelScripts(iPath);
    // Skipped packs and GUI screens that were already open took no step, so the bar is filled
    // here.
    mProgressDone = mProgressTotal;
    DrawProgress();
    if (!iStartLocation.empty())
        mStartLocation = iStartLocation;
    StartLevel();
    // Looked up after StartLevel, because a pack can be found by name only once it is registered.
    // When nothing is found, the null clears the current location, including one that a start-up
    // handler has set.
    CLocationPack* start = FindLocationPack(mStartLocation);
    // A wrong name (a letter's case is enough) would otherwise leave the author a black picture and no word.
    if (!start && !mStartLocation.empty())
        Log("The start location \"" + mStartLocation + "\" of the level \"" + mName +
            "\" is none of its locations: no location is current");
    SetCurrentLocation(start);
    if (gameMan)
    {
        gameMan->SetInputEnabled(true);
        // Asked for once the new level holds its resources. The next post-update destroys the old
        // packs first and then frees what nothing uses, so whatever both levels share stays
        // cached.
        gameMan->RequestUnload();
    }
    return true;
}

TiXmlDocument* CLevelMan::ReadLevelFile(const std::wstring& iPath, std::string& oReason)
{
    // Returns a document that the caller owns, or null with oReason filled. The path is checked
    // before the source is asked about it.
    CSource* source = AssetsSource();
    if (!source || !IsSafeRelativePath(iPath, false) || !source->DirExists(iPath))
    {
        oReason = "no folder \"" + MessageName(WideToUtf8(iPath)) + "\"";
        return nullptr;
    }
    const std::wstring path = iPath + L"/level.xml";
    std::unique_ptr<CMemoryStream> file(source->Open(path));
    if (!file)
    {
        oReason = "no file \"" + MessageName(WideToUtf8(path)) + "\"";
        return nullptr;
    }
    std::unique_ptr<TiXmlDocument> document(new TiXmlDocument());
    std::string error;
    if (!ParseXmlBytes(*document, file->GetData(), file->GetSize(), &error))
    {
        oReason = "\"" + MessageName(WideToUtf8(path)) + "\" does not parse: " + error;
        return nullptr;
    }
    return document.release();
}

void CLevelMan::ReportSkippedPack(const char* iKind, const std::string& iName,
                                  const std::string& iReason) const
{
    // The level's name can be used here because ParseLevelXml reads it before it loads any pack.
    PANIC(FormatString("Error loading %s pack '%s' of the level '%s': %s", iKind, MessageName(iName).c_str(),
                       MessageName(mName).c_str(), iReason.c_str()));
}

bool CLevelMan::ParseLevelXml(const TiXmlElement* iRoot)
{
    // Walks the root's children twice: once to count the items for the progress bar, once to load
    // them. The attributes are read in between. Only a missing root gives false; a pack that
    // cannot be loaded is reported and left out, and the level goes on without it.
    mLevelLocationPacks.clear();
    for (CGUIPack* pack : mLevelGUIPacks)
        if (pack->GetListener() == this)
            pack->SetListener(nullptr);
    mLevelGUIPacks.clear();
    if (!iRoot)
        return false;
    // The bar's maximum is known before anything loads. Counted in 64 bits: a file cannot make it wrap.
    int64_t total = mProgressTotal;
    for (const TiXmlElement* child = iRoot->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const std::string& tag = child->ValueStr();
        if (tag == "LOCATIONS" || tag == "GUIS" || tag == "SCRIPTS")
            total += CountChildren(child);
    }
    // A larger sum is clamped to 2147483647, the same ceiling at which StepProgress stops
    // counting.
    mProgressTotal = static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
    mName = NameOf(iRoot);
    mStartLocation = GetXmlAttribute(iRoot, "start_location", std::string());
    mOnInit = GetXmlAttribute(iRoot, "on_init", std::string());
    mOnLoad = GetXmlAttribute(iRoot, "on_load", std::string());
    mOnUpdate = GetXmlAttribute(iRoot, "on_update", std::string());
    mOnSavingState = GetXmlAttribute(iRoot, "on_saving_state", std::string());
    mOnLoadState = GetXmlAttribute(iRoot, "on_load_state", std::string());
    // Sections are handled in file order, and a repeated section adds to what the earlier one
    // gave.
    for (const TiXmlElement* child = iRoot->FirstChildElement(); child; child = child->NextSiblingElement())
    {
        const std::string& tag = child->ValueStr();
        if (tag == "LOCATIONS")
            ParseLocations(child);
        else if (tag == "GUIS")
            ParseGUIs(child);
        else if (tag == "SCRIPTS")
            ParseScripts(child);
    }
    return true;
}

void CLevelMan::ParseLocations(const TiXmlElement* iElement)
{
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        const std::string name = NameOf(child);
        if (child->ValueStr() != "LOCATION" || name.empty())
            continue;
        const std::wstring folder = PackFolder(kLocationsFolderName, name);
        if (folder.empty())
        {
            ReportSkippedPack("location", name, "not a folder name inside \"Locations\"");
            continue;
        }
        // The pack is only loaded here; StartLevel registers it once the whole file has been read.
        // Until it is released into the list, leaving the loop body frees it.
        std::unique_ptr<CLocationPack> pack(new (std::nothrow) CLocationPack());
        if (!pack)
            continue;
        if (!pack->Load(folder))
        {
            ReportSkippedPack("location", name, pack->GetLoadError());
            continue;
        }
        // From here the list is the pack's only holder until registration, which is why Unload
        // walks this list as well.
        mLevelLocationPacks.push_back(pack.release());
        StepProgress();
    }
}

void CLevelMan::ParseGUIs(const TiXmlElement* iElement)
{
    CGUIMan* guiMan = SGUIMan();
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        const std::string name = NameOf(child);
        if (name.empty())
            continue;
        // A screen that is already open under this name is used as it is: it is not loaded again
        // and takes no progress step.
        CGUIPack* pack = guiMan ? guiMan->FindPack(name) : nullptr;
        if (!pack)
        {
            const std::wstring folder = PackFolder(kGUIFolderName, name);
            if (folder.empty())
            {
                ReportSkippedPack("GUI", name, "not a folder name inside \"GUI\"");
                continue;
            }
            std::unique_ptr<CGUIPack> loaded(new (std::nothrow) CGUIPack());
            if (!loaded)
                continue;
            if (!loaded->Load(folder))
            {
                ReportSkippedPack("GUI", name, loaded->GetLoadError());
                continue;
            }
            // No owner yet: StartLevel either hands the pack to the GUI manager or deletes it.
            pack = loaded.release();
            StepProgress();
        }
        mLevelGUIPacks.push_back(pack);
        pack->SetListener(this);
    }
}

void CLevelMan::ParseScripts(const TiXmlElement* iElement)
{
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        const std::string name = NameOf(child);
        // The text stays empty until ReadLevelScripts fills it in.
        if (!name.empty())
            mScripts.push_back(TScriptFile{name, std::string()});
    }
}

void CLevelMan::ReadLevelScripts(const std::wstring& iFolder)
{
    CSource* source = AssetsSource();
    const std::wstring scripts = iFolder + L"/Scripts/";
    // Without the folder the scripts keep their empty texts and the level still starts.
    if (!source || !source->DirExists(scripts))
        return;
    for (TScriptFile& script : mScripts)
    {
        // One at a time, so that the bar moves with each file; an unreadable one is reported and stays empty.
        TScriptList one{script};
        ReadScriptFiles(*source, scripts, one);
        script = std::move(one.front());
        StepProgress();
    }
}

void CLevelMan::StartLevel()
{
    // Copies: the scripts and handlers that run may load and unload packs.
    std::vector<CLocationPack*> locations;
    // StartLevel registers all packs before it runs any code, so that a script of one pack can
    // reach the others. Then come the scripts, the level's on_init, OnInit of the locations and of
    // the new screens, and after that on_load in the same order.
    for (CLocationPack* pack : mLevelLocationPacks)
    {
        if (RegisterLocationPack(pack))
            locations.push_back(pack);
        else
            QueuePack(pack); // refused (a root named like a registered one): it goes, unstarted
    }
    // Refused packs are in the delete queue now and must leave this list, or Unload would queue
    // them a second time.
    mLevelLocationPacks = locations;
    std::vector<CGUIPack*> guis;
    CGUIMan* guiMan = SGUIMan();
    // Deleting a refused pack erases it from mLevelGUIPacks through OnPackDeleted, so the loop
    // needs a list of its own.
    const std::vector<CGUIPack*> levelGUIs = mLevelGUIPacks;
    for (CGUIPack* pack : levelGUIs)
    {
        // This screen was registered before the level came; it stays linked to the level but is
        // left out of both handler rounds.
        if (guiMan && guiMan->GetPackRegistry().Contains(pack))
            continue;
        if (guiMan && guiMan->RegisterPack(pack))
            guis.push_back(pack);
        else
            delete pack; // refused by the GUI manager; leaves the level's packs through OnPackDeleted
    }

    if (CLuaMan* luaMan = SLuaMan())
        luaMan->RunScripts(mScripts);
    RunText(mOnInit);
    // A location pack that an earlier handler unloads is only queued, so the pointers in this list
    // hold until PostUpdate.
    for (CLocationPack* pack : locations)
        pack->OnInit();
    for (CGUIPack* pack : guis)
        pack->OnInit();
    RunText(mOnLoad);
    for (CLocationPack* pack : locations)
        pack->OnLoad();
    for (CGUIPack* pack : guis)
        pack->OnLoad();
}

void CLevelMan::DrawProgress()
{
    if (mLoaderScreen)
        mLoaderScreen->DrawProgress(mProgressDone, mProgressTotal);
}

void CLevelMan::StepProgress()
{
    // Stops at the ceiling, since going past it would overflow the signed counter.
    if (mProgressDone < std::numeric_limits<int32_t>::max())
        ++mProgressDone;
    DrawProgress();
}

bool CLevelMan::LoadLocationPack(const std::string& iName)
{
    // The new pack is loaded completely before the old one of the same name is given up, so a
    // failed load leaves the old one in use. False can also mean that a handler failed; the pack
    // is registered then and stays.
    if (iName.empty())
        return false;
    const std::wstring folder = std::wstring(kLocationsFolderName) + L"/" + Utf8ToWide(iName);
    if (!IsSafeRelativePath(folder, false))
        return false;
    CLocationPack* pack = new (std::nothrow) CLocationPack();
    if (!pack)
        return false;
    if (!pack->Load(folder))
    {
        // The callers' messages name the pack only: the reason is told here.
        Log("Location pack \"" + MessageName(iName) + "\" not loaded: " + pack->GetLoadError());
        delete pack;
        return false;
    }
    // The old pack has to leave the registry first, because a root with a registered name is
    // refused.
    if (CLocationPack* old = FindLocationPack(iName))
        UnloadLocationPack(old);
    if (!RegisterLocationPack(pack))
    {
        delete pack;
        return false;
    }
    const bool initialised = pack->OnInit();
    const bool loaded = pack->OnLoad();
    return initialised && loaded;
}

bool CLevelMan::RegisterLocationPack(CLocationPack* iPack)
{
    // On false the pack still belongs to the caller, who has to delete or queue it. The root is
    // required because its tree supplies the objects to register.
    if (!iPack || !iPack->GetRoot() || mLocationRegistry.Contains(iPack))
        return false;
    // Nothing else has changed when the registry answers -1, so there is nothing to undo.
    if (mLocationRegistry.Register(iPack) == -1)
        return false;
    mLocationPacks.push_back(iPack);
    for (CGameObject* object : CollectTree(iPack->GetRoot()))
        mObjectRegistry.Register(object);
    return true;
}

bool CLevelMan::UnloadLocationPack(CLocationPack* iPack)
{
    if (!iPack || !mLocationRegistry.Contains(iPack))
        return false;
    mLocationRegistry.Unregister(iPack);
    mLocationPacks.erase(std::remove(mLocationPacks.begin(), mLocationPacks.end(), iPack),
                         mLocationPacks.end());
    // Queued now, it is no pack of the level file any more: Unload must not queue it a second time.
    mLevelLocationPacks.erase(std::remove(mLevelLocationPacks.begin(), mLevelLocationPacks.end(), iPack),
                              mLevelLocationPacks.end());
    // Each removal reaches OnUnregistered, which drops the hover, press and transition references
    // while the objects are still alive.
    for (CGameObject* object : CollectTree(iPack->GetRoot()))
        UnregisterObject(object);
    // If this pack is the current location it stays so, and can still be drawn, until PostUpdate
    // destroys it.
    QueuePack(iPack);
    return true;
}

CLocationPack* CLevelMan::FindLocationPack(const std::string& iName) const
{
    return dynamic_cast<CLocationPack*>(mLocationRegistry.FindByName(iName));
}

bool CLevelMan::SetCurrentLocation(CLocationPack* iPack)
{
    if (!iPack)
    {
        // Null is a valid choice and means that no location is shown; no handler runs for it.
        mCurrentLocation = nullptr;
        return true;
    }
    if (!mLocationRegistry.Contains(iPack))
    {
        Panic("LevelMan", 121, "LocationPack not found");
        return false;
    }
    // Set before the handler runs, so that code called from it already finds the new location. Key
    // presses follow later, when UpdateHover copies the pointer into mInputLocation.
    mCurrentLocation = iPack;
    iPack->OnSetCurrent();
    return true;
}

// ---- Objects

bool CLevelMan::DeleteObject(CGameObject* iObject)
{
    // A root has no parent and is refused here; it goes with its pack. A second call for the same
    // object fails too, because the first one took it out of the registry.
    if (!iObject || !mObjectRegistry.Contains(iObject) || !iObject->GetParent())
        return false;
    for (CGameObject* object : CollectTree(iObject))
        UnregisterObject(object);
    // The whole subtree has been unregistered, but only its top goes into the queue.
    mObjectQueue.Add(iObject);
    return true;
}

void CLevelMan::UnregisterObject(CGameObject* iObject)
{
    // The registry's listener (OnUnregistered) clears what pointed at the object.
    if (iObject)
        mObjectRegistry.Unregister(iObject);
}

void CLevelMan::RemoveFromClickQueue(CGameObject* iObject)
{
    mClickQueue.erase(iObject);
}

// ---- Transitions

bool CLevelMan::SetTransition(CObjectTransition* iTransition, bool iReverse)
{
    // Passing the transition that is already held changes nothing, and it must not reach the code
    // below, where two owners would hold it.
    if (iTransition && iTransition == mTransition.get())
        return true;
    // Ownership is taken here whatever the outcome: a transition lacking an object at either end
    // is deleted on return. Null just stops the running one and gives false.
    std::unique_ptr<CObjectTransition> given(iTransition);
    if (mTransition)
    {
        mTransition->Stop();
        mTransition.reset();
    }
    if (!given || !given->HasBothObjects())
        return false;
    mTransition = std::move(given);
    if (iReverse)
        mTransition->PlayBackward();
    else
        mTransition->PlayForward();
    return true;
}

void CLevelMan::SetLoaderScreen(const std::string& iName)
{
    CApplication* application = SApplication();
    // With an empty name or no application there is no loader screen, and DrawProgress does
    // nothing.
    mLoaderScreen = application && !iName.empty() ? application->FindLoaderScreen(iName) : nullptr;
}

// ---- Per frame

bool CLevelMan::UpdateHover(bool iAllowed)
{
    // Enter and Escape go to the location that was current at this point, so a change made by a
    // later handler does not redirect them before the next hover step.
    mInputLocation = mCurrentLocation;
    // The tree is walked again only when it changed since the list was made.
    CGameObject* root = mCurrentLocation ? mCurrentLocation->GetRoot() : nullptr;
    // Done even when iAllowed is false, because Update walks this list whether or not the mouse is
    // over the level.
    if (!root || root != mCollectedRoot || CGameObject::GetTreeVersion() != mCollectedVersion)
    {
        mCurrentObjects.clear();
        CollectTree(root, mCurrentObjects);
        mCollectedRoot = root;
        mCollectedVersion = CGameObject::GetTreeVersion();
    }

    // Emptied even when no test follows: with a GUI object under the mouse the level must keep no
    // old hits that OnClick could use.
    mHitList.clear();
    mClickQueue.clear();
    CRenderer* renderer = SRenderer();
    CInput* input = SInput();
    if (mCurrentLocation && iAllowed && renderer && input && renderer->GetCamera())
    {
        const TScreenRect& viewport = renderer->GetViewport();
        // From client pixels to viewport pixels: mouse x 500 in a viewport that begins at x 100
        // gives 400, which the camera then turns into world units.
        const CVector2 pixel(float(input->GetMouseX() - viewport.mX),
                             float(input->GetMouseY() - viewport.mY));
        HitTest(renderer->GetCamera()->ScreenToWorld(pixel));
    }
    // The hits run from back to front, so the last one is the object on top.
    mHover = mHitList.empty() ? nullptr : mHitList.back();
    return mHover != nullptr;
}

void CLevelMan::HitTest(const CVector2& iWorldPoint)
{
    mHitList.clear();
    mClickQueue.clear();
    CGameObject* root = mCurrentLocation ? mCurrentLocation->GetRoot() : nullptr;
    if (!root)
        return;
    root->CollectObjectsAt(iWorldPoint, mHitList);
    // Objects serving as cursors sit at the mouse: they are never hit.
    if (CGUIMan* guiMan = SGUIMan())
        guiMan->GetCursorMan().RemoveCursorObjects(mHitList);
    // The topmost hit is left out because OnClick serves it anyway: of the hits A, B, C only A and
    // B are looked at. Writing i + 1 on the left keeps an empty list from wrapping the unsigned
    // size.
    for (size_t i = 0; i + 1 < mHitList.size(); ++i)
        if (mHitList[i]->IsClickAlways())
            mClickQueue.insert(mHitList[i]);
}

void CLevelMan::Update()
{
    // The level's own text runs before the objects, so they update with whatever it has changed.
    if (!mOnUpdate.empty())
        if (CLuaMan* luaMan = SLuaMan())
            luaMan->RunString(mOnUpdate);
    // The objects stay alive until the post-update, whatever the updates delete meanwhile.
    // The objects a few places ahead are fetched while this one updates, their animations once the object
    // has come.
    constexpr size_t kAhead = 4;
    const size_t count = mCurrentObjects.size();
    for (size_t i = 0; i < count; ++i)
    {
        // With 20 objects, step 0 fetches object 8 and the animations of object 4. The first kind
        // of fetch ends after step 11 and the second after step 15, so neither index passes the
        // end of the list.
        if (i + 2 * kAhead < count)
            mCurrentObjects[i + 2 * kAhead]->PrefetchForUpdate();
        if (i + kAhead < count)
            mCurrentObjects[i + kAhead]->PrefetchAnimationsForUpdate();
        mCurrentObjects[i]->Update();
    }
    if (mTransition)
    {
        mTransition->Update();
        // A finished transition is dropped at once, and the next Render draws the current location
        // again.
        if (!mTransition->IsPlaying())
            mTransition.reset();
    }
}

void CLevelMan::PostUpdate()
{
    // Asked before the queues are emptied, while the pack can still be found in its queue.
    if (mCurrentLocation && mPackQueue.Contains(mCurrentLocation))
        mCurrentLocation = nullptr;
    if (mInputLocation && mPackQueue.Contains(mInputLocation))
        mInputLocation = nullptr;
    // Objects before packs: a queued object still hangs in its pack's tree and leaves it when destroyed, so
    // a pack closed in the same frame never destroys it a second time.
    const bool objects = mObjectQueue.DeleteAll();
    const bool packs = mPackQueue.DeleteAll();
    // When nothing was destroyed, the collected lists are still valid and are kept.
    if (!objects && !packs)
        return;
    // Nothing that was collected before the deletions may be reached afterwards.
    mCurrentObjects.clear();
    // With no collected root, the next UpdateHover walks the tree again even if the location is
    // the same.
    mCollectedRoot = nullptr;
    mHitList.clear();
    mClickQueue.clear();
    // The pointer is kept only if the registry still holds it; a hovered part that is not
    // registered itself is dropped as well.
    if (mHover && !mObjectRegistry.Contains(mHover))
        mHover = nullptr;
    if (mPressed && !mObjectRegistry.Contains(mPressed))
        mPressed = nullptr;
    if (CGameMan* gameMan = SGameMan())
        gameMan->RequestUnload();
}

void CLevelMan::Render()
{
    // While a transition runs it draws in place of the current location.
    if (mTransition)
    {
        mTransition->Render();
        return;
    }
    CGameObject* root = mCurrentLocation ? mCurrentLocation->GetRoot() : nullptr;
    CRenderer* renderer = SRenderer();
    if (!root || !renderer)
        return;
    renderer->SetModelViewMatrix(root->GetWorldMatrix());
    // A white backdrop in the root's own coordinates. The centre is the negated pivot: a pivot of
    // (10, 0) puts it at (-10, 0).
    renderer->FillRectCentered(CVector2() - root->GetPivot(), root->GetSize(), CRGBA(255, 255, 255, 255));
    root->Render();
}

bool CLevelMan::RenderHint()
{
    // True means that a level object is hovered, even if no box could be drawn for it.
    if (!mHover || !mCurrentLocation)
        return false;
    const CLocation* location = mCurrentLocation->GetLocation();
    const CInput* input = SInput();
    if (location && input)
        DrawHint(location->GetHintFont(), mHover->GetHintTextObject(), location->GetHintTextColor(),
                 location->GetHintBackColor(),
                 CVector2(float(input->GetMouseX()), float(input->GetMouseY())));
    return true;
}

// ---- Input

bool CLevelMan::OnClick(int iButtons)
{
    if (mHitList.empty())
        return false;
    // Handler texts may change the click queue (and delete objects, which only unregisters them), so the
    // walk is over a copy; every object stays alive until the post-update.
    const std::vector<CGameObject*> hits = mHitList;
    bool handled = false;
    CGameObject* topmost = hits.back();
    // CInput delivers OnMouseDown before OnClick, so a press handler may already have deleted this
    // object; the hit list is not corrected for that, hence the test.
    if (IsRegisteredOrPart(topmost))
        handled = topmost->OnClick(iButtons);
    // Goes on from the object below the topmost towards the back. With 3 hits, i starts at 2 and
    // the loop body sees 1 and then 0; testing before decrementing ends the loop without using a
    // wrapped index.
    for (size_t i = hits.size() - 1; i-- > 0;)
    {
        CGameObject* object = hits[i];
        // The live queue is asked, not a copy, so an object that an earlier handler took out of it
        // is passed over. OnClick stands to the left of ||, so it runs even when the click is
        // handled already.
        if (mClickQueue.count(object) != 0 && IsRegisteredOrPart(object))
            handled = object->OnClick(iButtons) || handled;
    }
    return handled;
}

bool CLevelMan::OnMouseDown(int iButtons)
{
    // A press that has had no release yet is ended first, for example when a second button goes
    // down while the first is held. The member is cleared before the call, so that the handler
    // finds no press pending.
    if (CGameObject* pressed = mPressed)
    {
        mPressed = nullptr;
        pressed->OnMouseUp(iButtons);
    }
    if (!mHover)
        return false;
    // Held until the release, so that moves and the release reach this object even after the mouse
    // has left it.
    mPressed = mHover;
    return mPressed->OnMouseDown(iButtons);
}

bool CLevelMan::OnMouseUp(int iButtons)
{
    if (CGameObject* pressed = mPressed)
    {
        mPressed = nullptr;
        pressed->OnMouseUp(iButtons);
    }
    // The release is reported as unhandled even when an object received it.
    return false;
}

bool CLevelMan::OnMouseMove()
{
    CGameObject* target = mPressed ? mPressed : mHover;
    if (!target)
        return false;
    target->OnMouseMove();
    return true;
}

bool CLevelMan::OnKeyDown(int iVirtualKey)
{
    if (!mInputLocation)
        return false;
    if (iVirtualKey == kEnterKey)
        return mInputLocation->OnEnter();
    if (iVirtualKey == kEscapeKey)
        return mInputLocation->OnEscape();
    return false;
}

// ---- Saved games

void CLevelMan::PrepareSave()
{
    // The handlers can change the state of the level, so this has to run before Save writes it.
    // The objects come first and the level's own text last.
    for (CGameObject* object : CollectRegisteredObjects())
        object->RunOnSaveState();
    RunText(mOnSavingState);
}

void CLevelMan::FinishLoad()
{
    // The counterpart of PrepareSave, for use after Load has succeeded: the objects' handlers run
    // first, so the level's text finds their work done.
    for (CGameObject* object : CollectRegisteredObjects())
        object->RunOnLoadState();
    RunText(mOnLoadState);
}

bool CLevelMan::Save(CStream& iStream)
{
    // Load reads the fields in exactly this order, so a change here needs the same change there.
    // The packs come first because the current location and the transition refer to them and their
    // objects.
    if (!iStream.WriteValue(static_cast<int32_t>(mLocationPacks.size())))
        return false;
    for (CLocationPack* pack : mLocationPacks)
        if (!pack->Serialize(iStream))
            return false;
    // A current location that has been unloaded but not yet destroyed is no longer registered, and
    // is written as -1.
    const int32_t current = mCurrentLocation && mLocationRegistry.Contains(mCurrentLocation)
                                ? mCurrentLocation->GetRegistryID()
                                : -1;
    if (!iStream.WriteValue(current) || !iStream.WriteString(mName) || !iStream.WriteString(mStartLocation) ||
        !iStream.WriteString(mLoaderScreen ? mLoaderScreen->GetName() : std::string()))
        return false;
    for (const std::string* text : {&mOnInit, &mOnLoad, &mOnUpdate, &mOnSavingState, &mOnLoadState})
        if (!iStream.WriteString(*text))
            return false;
    if (!iStream.WriteValue(static_cast<int32_t>(mLevelGUIPacks.size())))
        return false;
    // Only the ID is written. To find the screens again, Load needs the GUI manager to have
    // registered its packs beforehand.
    for (CGUIPack* pack : mLevelGUIPacks)
        if (!iStream.WriteValue(static_cast<int32_t>(pack->GetRegistryID())))
            return false;
    if (!mTransition)
        return iStream.WriteValue(false);
    // The kind precedes the transition's own record because LoadTransition needs it to create the
    // right object.
    return iStream.WriteValue(true) && iStream.WriteValue(static_cast<int32_t>(mTransition->GetKind())) &&
           mTransition->Serialize(iStream);
}

bool CLevelMan::Load(CStream& iStream)
{
    // Unload followed by PostUpdate destroys the old level here, not at the end of the frame, so
    // no old pack is left when the saved IDs are registered.
    Unload();
    mCurrentLocation = nullptr;
    PostUpdate();
    // PostUpdate returns early if nothing was queued, so the remaining references are cleared by
    // hand.
    mInputLocation = nullptr;
    mCurrentObjects.clear();
    mCollectedRoot = nullptr;
    if (!LoadLocationPacks(iStream))
        return false;

    int32_t current = -1;
    if (!iStream.ReadValue(current))
        return false;
    mCurrentLocation = current == -1 ? nullptr : dynamic_cast<CLocationPack*>(mLocationRegistry.Get(current));
    std::string loaderScreen;
    if (!iStream.ReadString(mName) || !iStream.ReadString(mStartLocation) ||
        !iStream.ReadString(loaderScreen))
        return false;
    SetLoaderScreen(loaderScreen);
    for (std::string* text : {&mOnInit, &mOnLoad, &mOnUpdate, &mOnSavingState, &mOnLoadState})
        if (!iStream.ReadString(*text))
            return false;

    int32_t count = 0;
    // An ID takes 4 bytes, so a count of 5 needs 20 more bytes in the stream. The product is
    // formed in 64 bits and cannot wrap.
    if (!iStream.ReadValue(count) || count < 0 || uint64_t(count) * 4 > iStream.GetRemaining())
        return false;
    // A manager made for checking still reads the IDs, to move through the record, but must not
    // make itself the listener of live GUI packs.
    CGUIMan* guiMan = mForCheck ? nullptr : SGUIMan();
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t id = -1;
        if (!iStream.ReadValue(id))
            return false;
        // Unknown IDs are skipped.
        if (CGUIPack* pack = guiMan ? dynamic_cast<CGUIPack*>(guiMan->GetPackRegistry().Get(id)) : nullptr)
            AddLevelGUIPack(pack);
    }
    return LoadTransition(iStream);
}

std::unique_ptr<CLevelMan> CLevelMan::CreateForCheck()
{
    // The constructor also publishes this manager's registry, so the transition in a checked
    // record finds its objects here.
    std::unique_ptr<CLevelMan> levelMan(new CLevelMan());
    levelMan->mForCheck = true;
    return levelMan;
}

bool CLevelMan::LoadLocationPacks(CStream& iStream)
{
    int32_t count = 0;
    // Refuses a count that the stream cannot hold: with 90 bytes left, 10 records of at least 9
    // bytes can fit, while 11 would need 99.
    if (!iStream.ReadValue(count) || count < 0 || uint64_t(count) * kMinPackRecord > iStream.GetRemaining())
        return false;
    std::vector<CGameObject*> objects;
    for (int32_t i = 0; i < count; ++i)
    {
        std::unique_ptr<CLocationPack> pack(new (std::nothrow) CLocationPack());
        // A registered location pack always has a location for its root; a record without one is damaged.
        if (!pack || !pack->Deserialize(iStream) || !pack->GetLocation() ||
            !mLocationRegistry.RegisterWithID(pack.get()))
        {
            // The failed pack is freed by its unique_ptr; the ones read before it are queued and
            // destroyed at once, so no half-read level remains.
            Unload();
            PostUpdate();
            return false;
        }
        mLocationPacks.push_back(pack.release());
        const std::vector<CGameObject*> tree = CollectTree(mLocationPacks.back()->GetRoot());
        objects.insert(objects.end(), tree.begin(), tree.end());
        NotifyItemLoaded();
    }
    // The objects keep their saved IDs, by which the records read later can refer to them.
    for (CGameObject* object : objects)
        mObjectRegistry.RegisterWithID(object);
    return true;
}

bool CLevelMan::LoadTransition(CStream& iStream)
{
    bool present = false;
    if (!iStream.ReadValue(present))
        return false;
    if (!present)
        return true;
    int32_t kind = ObjectTransitionKindNone;
    if (!iStream.ReadValue(kind))
        return false;
    // Created without its two objects; Deserialize supplies them, and a transition that still
    // lacks one is refused.
    std::unique_ptr<CObjectTransition> transition(CObjectTransition::Create(kind, nullptr, nullptr));
    // It resolves its objects in the level registry; one that fails is deleted as it stands.
    if (!transition || !transition->Deserialize(iStream) || !transition->HasBothObjects())
        return false;
    // As it was saved: not restarted.
    mTransition = std::move(transition);
    return true;
}

// ---- Listeners

void CLevelMan::OnPackDeleted(CPack* iPack)
{
    // The pack is being destroyed at this point, so only its address is compared.
    mLevelGUIPacks.erase(std::remove(mLevelGUIPacks.begin(), mLevelGUIPacks.end(), iPack),
                         mLevelGUIPacks.end());
}

void CLevelMan::OnUnregistered(CRegistry* iRegistry, CRegistryObject* iObject)
{
    if (iRegistry != &mObjectRegistry)
        return;
    CGameObject* object = dynamic_cast<CGameObject*>(iObject);
    if (!object)
        return;
    if (mHover == object)
        mHover = nullptr;
    if (mPressed == object)
        mPressed = nullptr;
    mClickQueue.erase(object);
    // A transition needs both of its objects, so losing either one ends it. mHitList is not
    // touched here, which is why OnClick checks each object.
    if (mTransition && (mTransition->GetBeginObject() == object || mTransition->GetEndObject() == object))
        mTransition.reset();
}

void CLevelMan::OnCleared(CRegistry* iRegistry, const TRegistryEntryList& iEntries)
{
    if (iRegistry != &mObjectRegistry)
        return;
    // One call stands for all the entries, so everything is dropped without looking at the list.
    mHover = nullptr;
    mPressed = nullptr;
    mClickQueue.clear();
    mTransition.reset();
}

// ---- Helpers

std::vector<CGameObject*> CLevelMan::CollectTree(CGameObject* iRoot)
{
    std::vector<CGameObject*> objects;
    CollectTree(iRoot, objects);
    return objects;
}

void CLevelMan::CollectTree(CGameObject* iRoot, std::vector<CGameObject*>& oObjects)
{
    // Adds to the end of the list, so that several trees can share one; a null root adds nothing.
    if (iRoot)
    {
        CGameObjectCollectVisitor visitor(&oObjects);
        iRoot->Accept(visitor);
    }
}

std::vector<CGameObject*> CLevelMan::CollectRegisteredObjects() const
{
    std::vector<CGameObject*> objects;
    // The objects come in the order in which their packs were registered.
    for (CLocationPack* pack : mLocationPacks)
        CollectTree(pack->GetRoot(), objects);
    return objects;
}

bool CLevelMan::IsRegisteredOrPart(CGameObject* iObject) const
{
    // A part has neither a parent nor an entry in the registry, so its event listener is followed
    // up to its owner: a part whose listener is a registered object P becomes P and gives true. A
    // deleted child still has its parent, which stops the loop, and gives false. So does a part
    // without a listener.
    while (iObject && !iObject->GetParent() && !mObjectRegistry.Contains(iObject))
        iObject = dynamic_cast<CGameObject*>(iObject->GetEventListener());
    return iObject && mObjectRegistry.Contains(iObject);
}

void CLevelMan::QueuePack(CLocationPack* iPack)
{
    // PostUpdate destroys the pack. Callers must also take it off the lists that Unload walks, or
    // it would be queued twice.
    mPackQueue.Add(iPack);
}
