/*
 * Loads cursor objects from XML or a saved game and pointer images from files, keeps both in maps
 * by name key, and feeds them to two cursor slots. Each frame Update passes the active object's
 * cursor to the primary slot, which looks images up here by name. The slots hold plain pointers
 * into the maps, so Clear and ClearSystemCursors make them let go before deleting. Images must be
 * loaded before cursor objects, since the XML root names a default image.
 */
#include "ui/CursorMan.h"

#include "core/ConfigMan.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/Panic.h"
#include "core/Settings.h"
#include "core/Source.h"
#include "core/Store.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "core/XmlHelpers.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"

#include <tinyxml.h>

#include <algorithm>
#include <set>

namespace
{
const wchar_t* const kCursorsFile = L"Cursors/Cursors.xml";
const wchar_t* const kSystemCursorsFolder = L"SystemCursors";
// The smallest record of a cursor object: its type code twice, registry ID, and the counts that follow.
constexpr uint32_t kMinCursorRecord = 20;

void LogSystemCursorNotLoaded(const std::wstring& iPath, const std::string& iReason)
{
    Log("System cursor \"" + WideToUtf8(iPath) + "\" not loaded: " + iReason);
}
} // namespace

CCursorMan::CCursorMan() : mPrimarySlot(this)
{
}

CCursorMan::~CCursorMan()
{
    // Runs while the slots and both maps still exist. Clear also takes this off the active
    // object's destroy listeners, which no member's destructor would do.
    Clear();
    ClearSystemCursors();
}

bool CCursorMan::Init()
{
    LoadSystemCursors();
    if (!LoadCursors())
    {
        PANIC("Cursors/Cursors.xml is missing or invalid");
        return false;
    }
    if (const CConfigMan* config = SConfigMan())
        mPrimarySlot.SetUseSystemCursor(config->GetSettings().GetUseSystemCursor());
    return true;
}

// ---- Loading

void CCursorMan::LoadSystemCursors()
{
    ClearSystemCursors();
    CStore* store = SStore();
    CSource* source = store ? store->GetAssetsSource() : nullptr;
    std::vector<std::wstring> names;
    if (!source || !source->ListFiles(kSystemCursorsFolder, L"*.cur", names))
        return;
    for (const std::wstring& name : names)
    {
        const std::string utf8 = WideToUtf8(name);
        const CNameHash key(utf8);
        auto stored = mSystemCursors.find(key);
        // Two listed names can share a key. The earlier image is destroyed before the later file
        // is tried, so if that one fails to load, neither remains.
        if (stored != mSystemCursors.end())
        {
            DestroyCursor(*stored->second);
            mSystemCursors.erase(stored);
        }
        const std::wstring path = std::wstring(kSystemCursorsFolder) + L"/" + name;
        std::unique_ptr<CMemoryStream> stream(source->Open(path));
        std::string reason;
        TCursorHolder* holder = stream ? LoadCursorFromMemory(stream.get(), &reason) : nullptr;
        if (!stream)
            reason = DescribeOpenFailure(*source, path);
        if (holder)
            mSystemCursors[key].reset(holder);
        else
            LogSystemCursorNotLoaded(path, reason);
    }
}

bool CCursorMan::LoadCursors()
{
    CStore* store = SStore();
    CSource* source = store ? store->GetAssetsSource() : nullptr;
    if (source)
        return LoadCursors(*source);
    Clear();
    return false;
}

bool CCursorMan::LoadCursors(CSource& iSource)
{
    Clear();
    std::unique_ptr<TiXmlDocument> document(LoadXmlDocument(iSource, kCursorsFile));
    const TiXmlElement* root = document ? document->RootElement() : nullptr;
    if (!root)
        return false;
    const std::string defaultCursor = GetXmlAttribute(root, "default_cursor", std::string());
    const std::string defaultSystemCursor = GetXmlAttribute(root, "default_system_cursor", std::string());
    const TiXmlElement* layer = root->FirstChildElement("LAYER");
    if (!layer)
        return false;
    for (const TiXmlElement* element = layer->FirstChildElement(); element;
         element = element->NextSiblingElement())
    {
        std::unique_ptr<CGameObject> object(CreateGameObjectByName(element->ValueStr(), std::string()));
        if (!object || !object->LoadFromXml(element))
        {
            Log("Cursor \"" + element->ValueStr() +
                "\" of Cursors/Cursors.xml skipped: " + (object ? "it does not load" : "not an object type"));
            continue;
        }
        object->Link();
        Store(std::move(object));
    }
    // The default can only be found after the loop has stored the objects. An unknown name gives
    // null, and with no other reference the primary slot falls back to the system cursor.
    mPrimarySlot.SetDefaultCursor(FindGameCursor(defaultCursor));
    mPrimarySlot.GetSystemCursor().SetDefaultHandle(FindSystemCursor(defaultSystemCursor));
    ReportMissingSystemCursors(iSource, defaultSystemCursor);
    return true;
}

void CCursorMan::ReportMissingSystemCursors(CSource& iSource, const std::string& iDefault)
{
    // A set gives one log line per missing file, however many objects name it: five cursors naming
    // one absent file are reported once.
    std::set<std::string> names = {iDefault};
    for (const auto& stored : mCursorObjects)
        names.insert(stored.second->GetSystemCursor());
    for (const std::string& name : names)
    {
        if (name.empty() || FindSystemCursor(name))
            continue;
        const std::wstring path = std::wstring(kSystemCursorsFolder) + L"/" + Utf8ToWide(name);
        if (!iSource.FileExists(path))
            LogSystemCursorNotLoaded(path, DescribeOpenFailure(iSource, path));
    }
}

void CCursorMan::Store(std::unique_ptr<CGameObject> iObject)
{
    const CNameHash key(iObject->GetName());
    // The old object leaves the map before it is deleted, so nothing finds it while it goes.
    std::unique_ptr<CGameObject> old;
    auto stored = mCursorObjects.find(key);
    if (stored != mCursorObjects.end())
        old = std::move(stored->second);
    mCursorObjects[key] = std::move(iObject);
    old.reset();
}

void CCursorMan::Clear()
{
    // The slots let go while the objects still exist, since that puts the position and visibility
    // of a held cursor back and removes the destroy listeners. Dropping the active object sends it
    // OnMouseLeave, so that too needs a live object.
    mPrimarySlot.Reset();
    mSecondarySlot.Clear();
    SetActiveObject(nullptr);
    // Each object leaves the map before it is deleted, so nothing finds it while it goes.
    while (!mCursorObjects.empty())
    {
        std::unique_ptr<CGameObject> object = std::move(mCursorObjects.begin()->second);
        mCursorObjects.erase(mCursorObjects.begin());
    }
}

void CCursorMan::ClearSystemCursors()
{
    // The system cursor must not hold an image that is about to be destroyed. Its current image
    // then stays null until the primary slot's next pick.
    mPrimarySlot.GetSystemCursor().SetCurrentHandle(nullptr);
    mPrimarySlot.GetSystemCursor().SetDefaultHandle(nullptr);
    for (auto& stored : mSystemCursors)
        DestroyCursor(*stored.second);
    mSystemCursors.clear();
}

// ---- Lookups

CGameObject* CCursorMan::FindGameCursor(const std::string& iName)
{
    auto found = mCursorObjects.find(CNameHash(iName));
    return found == mCursorObjects.end() ? nullptr : found->second.get();
}

TCursorHolder* CCursorMan::FindSystemCursor(const std::string& iName)
{
    auto found = mSystemCursors.find(CNameHash(iName));
    return found == mSystemCursors.end() ? nullptr : found->second.get();
}

bool CCursorMan::IsCursorObject(const CGameObject* iObject) const
{
    // Only the chosen object of the primary slot counts. A default cursor passed over for a script
    // cursor is not the current one, so it stays in a hit list.
    return iObject && (iObject == mPrimarySlot.GetCurrentCursor() || iObject == mSecondarySlot.GetObject());
}

void CCursorMan::RemoveCursorObjects(std::vector<CGameObject*>& ioObjects) const
{
    ioObjects.erase(std::remove_if(ioObjects.begin(), ioObjects.end(),
                                   [this](const CGameObject* iObject) { return IsCursorObject(iObject); }),
                    ioObjects.end());
}

// ---- The active object

void CCursorMan::SetActiveObject(CGameObject* iObject)
{
    if (iObject == mActiveObject)
        return;
    // Listener and field move before either event goes out, so a handler that reads
    // GetActiveObject already sees the new object.
    CGameObject* old = mActiveObject;
    if (old)
        old->RemoveDestroyListener(this);
    mActiveObject = iObject;
    if (iObject)
        iObject->AddDestroyListener(this);
    if (old)
        old->OnMouseLeave();
    if (iObject)
        iObject->OnMouseEnter();
}

void CCursorMan::OnObjectDestroyed(CGameObject* iObject)
{
    if (iObject == mActiveObject)
        SetActiveObject(nullptr);
}

// ---- Per frame and per event

void CCursorMan::Update()
{
    // While locked, the object cursor is left as it was, not cleared. Otherwise an active object
    // without a cursor gives null, which lets the script or default cursor through. An unchanged
    // reference returns early, so this does not pick every frame.
    if (!mPrimarySlot.IsLocked())
        mPrimarySlot.SetObjectCursor(mActiveObject ? mActiveObject->GetCursorObject() : nullptr);
    mPrimarySlot.Update();
    mSecondarySlot.Update();
}

void CCursorMan::Render()
{
    mSecondarySlot.Render();
    mPrimarySlot.Render();
}

void CCursorMan::OnMouseEnter()
{
    mPrimarySlot.OnMouseEnter();
    mSecondarySlot.OnMouseEnter();
}

void CCursorMan::OnMouseLeave()
{
    mPrimarySlot.OnMouseLeave();
    mSecondarySlot.OnMouseLeave();
}

void CCursorMan::OnMouseMove()
{
    mPrimarySlot.OnMouseMove();
    mSecondarySlot.OnMouseMove();
}

// ---- Saved games

std::string CCursorMan::StandardName(CGameObject* iObject)
{
    // Compares the pointer, not just the name: another object that shares a cursor's name gives an
    // empty string, because Load would find the manager's own object under that name instead.
    if (iObject && FindGameCursor(iObject->GetName()) == iObject)
        return iObject->GetName();
    return std::string();
}

bool CCursorMan::Save(CStream& iStream)
{
    if (!iStream.WriteValue(static_cast<int32_t>(mCursorObjects.size())))
        return false;
    // The type code goes ahead of each object's own data so that ReadObjects can make the right
    // kind of object before deserializing it.
    for (auto& stored : mCursorObjects)
        if (!iStream.WriteValue(stored.second->GetTypeCode()) || !stored.second->Serialize(iStream))
            return false;
    return mPrimarySlot.Serialize(iStream) && mSecondarySlot.Serialize(iStream) &&
           iStream.WriteString(StandardName(mPrimarySlot.GetDefaultCursor())) &&
           iStream.WriteString(StandardName(mPrimarySlot.GetScriptCursor()));
}

bool CCursorMan::Load(CStream& iStream)
{
    Clear();
    std::vector<std::unique_ptr<CGameObject>> objects;
    // Objects read before a failure are kept: if the third of five cannot be read, the first two
    // are stored and the result is still false.
    const bool read = ReadObjects(iStream, objects);
    for (std::unique_ptr<CGameObject>& object : objects)
        Store(std::move(object));
    if (!read)
        return false;
    std::string defaultCursor;
    std::string scriptCursor;
    if (!mPrimarySlot.Deserialize(iStream) || !mSecondarySlot.Deserialize(iStream) ||
        !iStream.ReadString(defaultCursor) || !iStream.ReadString(scriptCursor))
        return false;
    mPrimarySlot.SetDefaultCursor(FindGameCursor(defaultCursor));
    mPrimarySlot.SetScriptCursor(FindGameCursor(scriptCursor));
    return true;
}

// Must read the same fields in the same order as Load. The slot records go through the static
// ReadRecord, so no slot changes, and the second slot's byte may overwrite visible because both
// values are dropped. The caller owns the objects read, also after a failure.
bool CCursorMan::CheckRecord(CStream& iStream, std::vector<std::unique_ptr<CGameObject>>& oObjects)
{
    bool visible = true;
    bool locked = false;
    std::string defaultCursor;
    std::string scriptCursor;
    return ReadObjects(iStream, oObjects) && CPrimaryCursorSlot::ReadRecord(iStream, visible, locked) &&
           CSecondaryCursorSlot::ReadRecord(iStream, visible) && iStream.ReadString(defaultCursor) &&
           iStream.ReadString(scriptCursor);
}

bool CCursorMan::ReadObjects(CStream& iStream, std::vector<std::unique_ptr<CGameObject>>& oObjects)
{
    int32_t count = 0;
    // The bound stops a damaged count before any object is made: with 100 bytes left, 5 objects
    // pass (5 x 20 = 100) and 6 do not. The product is 64-bit because a large count times 20 would
    // wrap in 32 bits.
    if (!iStream.ReadValue(count) || count < 0 || uint64_t(count) * kMinCursorRecord > iStream.GetRemaining())
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t typeCode = 0;
        if (!iStream.ReadValue(typeCode))
            return false;
        std::unique_ptr<CGameObject> object(CreateGameObject(static_cast<uint32_t>(typeCode), std::string()));
        if (!object || !object->Deserialize(iStream))
            return false;
        oObjects.push_back(std::move(object));
    }
    return true;
}
