#include "app/SavedGameCheck.h"

#include "app/Application.h"
#include "app/GUIMan.h"
#include "app/GUIPack.h"
#include "app/GameMan.h"
#include "app/Input.h"
#include "app/LevelMan.h"
#include "app/LocationPack.h"
#include "core/ConfigMan.h"
#include "core/MemoryStream.h"
#include "core/NameHash.h"
#include "core/Panic.h"
#include "core/Source.h"
#include "core/Store.h"
#include "core/StringUtils.h"
#include "core/TimeMan.h"
#include "core/XmlHelpers.h"
#include "platform/os/MemoryFile.h"
#include "scene/GameObject.h"
#include "scene/GameObjectVisitor.h"
#include "scene/SceneServices.h"
#include "scene/anim/AnimationMan.h"
#include "scripting/LuaMan.h"
#include "scripting/SavedCodeGuard.h"
#include "scripting/ScriptStateCheck.h"
#include "sound/SoundMan.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace
{
// The last 8 bytes of a marked save: the tag and the format's number.
constexpr char kMarkTag[8] = {'V', 'M', 'S', 'A', 'V', 'E', 0, 1};
// The tag, the CRC-32 and the name's byte count.
constexpr uint32_t kMarkTail = sizeof(kMarkTag) + 4 + 4;

uint32_t ReadUint32(const uint8_t* iData)
{
    uint32_t value = 0;
    std::memcpy(&value, iData, sizeof(value));
    return value;
}

// While a saved game is checked, the services that scene objects reach as they load are the check's own: a
// scratch animation manager (its registry takes the objects' animations) and sound manager (it takes their
// sounds; without a device, and its fade of the output runs on a clock that needs no waiting), no GUI
// manager (no cursor finder, no deferred deleter: objects go at once), and the scratch level manager's
// registry. The running ones are put back at the end. Whatever was read must be gone before this ends.
class CCheckServices
{
public:
    CCheckServices()
        : mGUIMan(SGUIMan()), mAnimationMan(SAnimationMan()), mSoundMan(SSoundMan()),
          mLevelRegistry(SLevelObjectRegistry()), mAnimations(new CAnimationMan()), mSounds(new CSoundMan())
    {
        auto clock = std::make_shared<int64_t>(0);
        mSounds->SetMasterFadeClock([clock] { return *clock += 1000; }, 1000, [](int) {});
        SetGUIMan(nullptr);
        SetAnimationMan(mAnimations.get());
        SetSoundMan(mSounds.get());
    }

    ~CCheckServices()
    {
        mSounds.reset();
        SetSoundMan(mSoundMan);
        mAnimations.reset();
        SetAnimationMan(mAnimationMan);
        SetGUIMan(mGUIMan);
        SetLevelObjectRegistry(mLevelRegistry);
    }

    CCheckServices(const CCheckServices&) = delete;
    CCheckServices& operator=(const CCheckServices&) = delete;

    CAnimationMan& GetAnimationMan() { return *mAnimations; }
    CSoundMan& GetSoundMan() { return *mSounds; }

private:
    CGUIMan* mGUIMan;
    CAnimationMan* mAnimationMan;
    CSoundMan* mSoundMan;
    CRegistry* mLevelRegistry;
    std::unique_ptr<CAnimationMan> mAnimations;
    std::unique_ptr<CSoundMan> mSounds;
};

// The messages the check's own reading shows on the main thread (a record that does not read gives a panic
// at each level it passes through) are kept from the player: the refusal says what failed. Messages of other
// threads go on as ever.
class CCheckMessages
{
public:
    CCheckMessages() : mThread(std::this_thread::get_id())
    {
        mPrevious = SetMessageSink(
            [this](const TMessage& iMessage)
            {
                if (std::this_thread::get_id() == mThread)
                    mTexts.push_back(iMessage.mText);
                else if (mPrevious)
                    mPrevious(iMessage);
                else
                    WriteMessageToStderr(iMessage);
            });
    }
    ~CCheckMessages() { SetMessageSink(mPrevious); }
    CCheckMessages(const CCheckMessages&) = delete;
    CCheckMessages& operator=(const CCheckMessages&) = delete;

    // The first text kept that says more than that a record failed; "" when there is none.
    std::string GetDetail() const
    {
        for (const std::string& text : mTexts)
            if (text != "Deserialization error" && text != "Serialization error")
                return text;
        return std::string();
    }

private:
    std::thread::id mThread;
    MessageSink mPrevious;
    std::vector<std::string> mTexts;
};

// What the check has read; it lives until the last record is read, as the objects of a real load do (the
// animation and sound records name what they hold).
struct TCheckedGame
{
    std::vector<std::unique_ptr<CGameObject>> mCursors;
    std::vector<std::unique_ptr<CGUIPack>> mGUIPacks;
    std::unique_ptr<CLevelMan> mLevel;
    std::unique_ptr<CGameMan> mGame;
    TScriptStateRecord mScriptRecord;
    TScriptStateVerdict mScriptState;
    std::shared_ptr<TPersistBlobScan> mScriptScan;
};

// The script state record, its blob checked in the check process with the running manager's script tables
// sealed. False when the record does not read or the blob does not load; oRefusal is the whole reason when
// the save's code or its check is why ("its script state calls level.load while it makes box", "its script
// state's check makes no progress ...").
bool CheckScriptState(const TScriptStateRecord& iRecord, TScriptStateVerdict& oVerdict, TPersistBlobScan& oScan,
                      std::string& oRefusal)
{
    CLuaMan* running = SLuaMan();
    const bool loaded = CheckScriptStateBlob(running ? running->GetScriptTables() : CLuaMan::TTableList(),
                                             iRecord.GetBlobData(), iRecord.GetBlobSize(), oVerdict, &oScan);
    std::string refusal = SavedCodeRefusalOf(oVerdict.mError);
    // The guard refuses a call of the sealed tables before it is made; they raise if one gets through.
    if (refusal.empty() && !oVerdict.mFirstSealedCall.empty())
        refusal = "calls " + oVerdict.mFirstSealedCall + " while it is made";
    oRefusal = !oVerdict.mCheckFailure.empty() ? oVerdict.mCheckFailure
               : refusal.empty()               ? std::string()
                                               : "its script state " + refusal;
    return loaded && oRefusal.empty();
}

// Whether every object of the level's location packs that carries an ID is registered under it: of two
// objects with one ID or one name, the level's load registers only the first.
bool HasRegisteredItsObjects(CLevelMan& iLevel)
{
    std::vector<CGameObject*> objects;
    CGameObjectCollectVisitor visitor(&objects);
    for (CLocationPack* pack : iLevel.GetLocationPacks())
        if (pack->GetRoot())
            pack->GetRoot()->Accept(visitor);
    const CRegistry& registry = iLevel.GetObjectRegistry();
    return std::all_of(objects.begin(), objects.end(),
                       [&registry](CGameObject* iObject) {
                           return iObject->GetRegistryID() == -1 ||
                                  registry.Get(iObject->GetRegistryID()) == iObject;
                       });
}

// The records in their order, each named for the reason of a failure. The script state's blob is only
// read here: it is checked last (CheckScriptState), as its check costs a process.
bool ReadRecords(CStream& iStream, CCheckServices& ioServices, TCheckedGame& oGame, std::string& oFailed)
{
    std::string screen;
    int32_t counts[2] = {};
    CTimeMan time;
    CInput input;
    oGame.mLevel = CLevelMan::CreateForCheck();
    oGame.mGame.reset(new CGameMan(std::vector<IInputHandler*>()));
    const struct
    {
        const char* mName;
        std::function<bool()> mRead;
    } records[] = {
        {"head",
         [&] {
             return iStream.ReadString(screen) && iStream.ReadValue(counts[0]) &&
                    iStream.ReadValue(counts[1]);
         }},
        {"time", [&] { return time.Load(iStream); }},
        {"input", [&] { return input.Load(iStream); }},
        {"script state", [&] { return CLuaMan::ReadRecord(iStream, oGame.mScriptRecord); }},
        {"GUI", [&] { return CGUIMan::CheckRecord(iStream, oGame.mCursors, oGame.mGUIPacks); }},
        {"level", [&] { return oGame.mLevel->Load(iStream) && HasRegisteredItsObjects(*oGame.mLevel); }},
        {"game", [&] { return oGame.mGame->Load(iStream); }},
        {"animation", [&] { return ioServices.GetAnimationMan().Load(iStream); }},
        {"sound", [&] { return ioServices.GetSoundMan().Load(iStream); }},
    };
    for (const auto& record : records)
    {
        if (!record.mRead())
        {
            oFailed = record.mName;
            return false;
        }
    }
    return true;
}

// The levels, location packs and GUI packs of the running game's assets, by name.
class CGameAssets
{
public:
    enum EKind
    {
        KindLevel,
        KindLocation,
        KindGUI
    };

    // Whether the game has one of that kind and name: the folder of that name holds its file, or one of the
    // kind's files names its root so.
    bool Has(EKind iKind, const std::string& iName)
    {
        CStore* store = SStore();
        CSource* source = store ? store->GetAssetsSource() : nullptr;
        if (!source || iName.empty())
            return false;
        const std::wstring folder = Utf8ToWide(iName);
        if (folder.find_first_of(L"/\\") == std::wstring::npos && folder != L"." && folder != L".." &&
            source->FileExists(std::wstring(Folder(iKind)) + L"/" + folder + File(iKind)))
            return true;
        return Names(iKind, *source).count(iName) != 0;
    }

private:
    static const wchar_t* Folder(EKind iKind)
    {
        return iKind == KindLevel      ? kLevelsFolderName
               : iKind == KindLocation ? kLocationsFolderName
                                       : kGUIFolderName;
    }
    static const wchar_t* File(EKind iKind)
    {
        return iKind == KindLevel ? L"/level.xml" : iKind == KindLocation ? L"/location.xml" : L"/gui.xml";
    }
    // The name of the level, the location or the desktop a file describes; "" when it has none.
    static std::string RootName(EKind iKind, const TiXmlElement* iRoot)
    {
        const TiXmlElement* element = iRoot;
        if (element && iKind == KindLocation)
            element = element->FirstChildElement("LOCATION");
        else if (element && iKind == KindGUI)
            element = element->FirstChildElement("GUI")
                          ? element->FirstChildElement("GUI")->FirstChildElement()
                          : nullptr;
        return element ? GetXmlAttribute(element, "name", std::string()) : std::string();
    }
    // Read once per kind, only when a name is not a folder's.
    const std::set<std::string>& Names(EKind iKind, CSource& ioSource)
    {
        auto found = mNames.find(iKind);
        if (found != mNames.end())
            return found->second;
        std::set<std::string>& names = mNames[iKind];
        std::vector<std::wstring> folders;
        ioSource.ListDirs(Folder(iKind), folders);
        for (const std::wstring& folder : folders)
        {
            std::unique_ptr<TiXmlDocument> document(
                LoadXmlDocument(ioSource, std::wstring(Folder(iKind)) + L"/" + folder + File(iKind)));
            if (document)
                names.insert(RootName(iKind, document->RootElement()));
        }
        names.erase(std::string());
        return names;
    }

    std::map<EKind, std::set<std::string>> mNames;
};
} // namespace

std::string GetSaveGameName()
{
    CConfigMan* config = SConfigMan();
    return config ? WideToUtf8(config->GetPersonalFolderName()) : std::string();
}

bool AppendSaveMark(CMemoryStream& ioSave, const std::string& iGame)
{
    ioSave.Seek(0, CStream::SeekEnd);
    if (!ioSave.Write(iGame.data(), static_cast<uint32_t>(iGame.size())) ||
        !ioSave.WriteValue(static_cast<uint32_t>(iGame.size())) || !ioSave.IsOpen())
        return false;
    const uint32_t crc = Crc32(ioSave.GetData(), ioSave.GetSize());
    return ioSave.WriteValue(crc) && ioSave.Write(kMarkTag, sizeof(kMarkTag));
}

bool ReadSaveLayout(const uint8_t* iData, uint32_t iSize, TSaveLayout& oLayout, std::string& oReason)
{
    oLayout = TSaveLayout();
    oLayout.mRecordsSize = iSize;
    // The tag without its number: a mark of another format.
    if (iSize < kMarkTail ||
        std::memcmp(iData + iSize - sizeof(kMarkTag), kMarkTag, sizeof(kMarkTag) - 1) != 0)
        return true;
    if (iData[iSize - 1] != kMarkTag[sizeof(kMarkTag) - 1])
    {
        oReason = "it is of a later save format";
        return false;
    }
    const uint32_t crc = ReadUint32(iData + iSize - sizeof(kMarkTag) - 4);
    const uint32_t nameSize = ReadUint32(iData + iSize - kMarkTail);
    if (nameSize > iSize - kMarkTail || Crc32(iData, iSize - sizeof(kMarkTag) - 4) != crc)
    {
        oReason = "it is damaged (its checksum does not match its content)";
        return false;
    }
    oLayout.mMarked = true;
    oLayout.mRecordsSize = iSize - kMarkTail - nameSize;
    oLayout.mGame.assign(reinterpret_cast<const char*>(iData + oLayout.mRecordsSize), nameSize);
    return true;
}

bool CheckSavedGameRecords(CStream& iRecords, TSavedGameContents& oContents, std::string& oReason)
{
    CCheckMessages messages;
    CCheckServices services;
    TCheckedGame game;
    std::string failed;
    if (!ReadRecords(iRecords, services, game, failed))
    {
        oReason = "its " + failed + " record is cut short or damaged";
        const std::string detail = messages.GetDetail();
        if (!detail.empty())
            oReason += " (" + detail + ")";
        return false;
    }
    if (iRecords.GetRemaining() != 0)
    {
        oReason = std::to_string(iRecords.GetRemaining()) + " bytes follow its last record";
        return false;
    }
    std::string refusal;
    game.mScriptScan = std::make_shared<TPersistBlobScan>();
    if (!CheckScriptState(game.mScriptRecord, game.mScriptState, *game.mScriptScan, refusal))
    {
        oReason = !refusal.empty()
                      ? refusal
                      : "its script state record is cut short or damaged (" + game.mScriptState.mError + ")";
        return false;
    }
    oContents = TSavedGameContents();
    oContents.mLevel = game.mLevel->GetName();
    for (CLocationPack* pack : game.mLevel->GetLocationPacks())
        oContents.mLocationPacks.push_back(pack->GetName());
    for (const std::unique_ptr<CGUIPack>& pack : game.mGUIPacks)
        oContents.mGUIPacks.push_back(pack->GetName());
    oContents.mMadeScriptBlob = game.mScriptState.mMade;
    if (!oContents.mMadeScriptBlob)
        oContents.mScriptScan = std::move(game.mScriptScan);
    return true;
}

bool LoadSavedScriptState(CStream& iRecords, const TSavedGameContents& iContents, uint32_t& oEnd,
                          std::string& oReason)
{
    std::string screen;
    int32_t counts[2] = {};
    CTimeMan time;
    CInput input;
    CLuaMan* luaMan = SLuaMan();
    if (!iRecords.ReadString(screen) || !iRecords.ReadValue(counts[0]) || !iRecords.ReadValue(counts[1]) ||
        !time.Load(iRecords) || !input.Load(iRecords) || !luaMan)
    {
        oReason = "its script state record is not reached";
        return false;
    }
    TScriptStateRecord record;
    if (!CLuaMan::ReadRecord(iRecords, record))
    {
        oReason = "its script state record is cut short or damaged";
        return false;
    }
    const bool made = iContents.mMadeScriptBlob != nullptr;
    if (made)
    {
        record.mBlobData = iContents.mMadeScriptBlob->GetData();
        record.mBlobSize = static_cast<uint32_t>(iContents.mMadeScriptBlob->GetSize());
    }
    // Its own panic would say again what the reason says.
    const CCheckMessages messages;
    if (!luaMan->LoadRecord(record, false, made ? nullptr : iContents.mScriptScan.get()))
    {
        const std::string& error = luaMan->GetLoadError();
        const std::string refusal = SavedCodeRefusalOf(error);
        // Lua's lack of memory is the game's, whether or not code made what it loads.
        if (error == kLuaLacksMemory)
            oReason = kScriptStateLacksMemory;
        else if (!refusal.empty())
            oReason = "its script state " + refusal;
        else if (made)
            oReason = "its script state's code makes what the game cannot load (" + error + ")";
        else
            oReason = "its script state does not load again (" + error + ")";
        return false;
    }
    oEnd = iRecords.GetPosition();
    return true;
}

bool CheckSavedGameMark(const TSaveLayout& iLayout, std::string& oReason)
{
    const std::string game = GetSaveGameName();
    if (iLayout.mMarked && iLayout.mGame != game)
    {
        oReason = "it was saved by another game (\"" + iLayout.mGame + "\", this is \"" + game + "\")";
        return false;
    }
    return true;
}

bool CheckSavedGameBelongs(const TSaveLayout& iLayout, const TSavedGameContents& iContents,
                           std::string& oReason)
{
    if (!CheckSavedGameMark(iLayout, oReason))
        return false;
    CGameAssets assets;
    for (const std::string& name : iContents.mLocationPacks)
    {
        if (!assets.Has(CGameAssets::KindLocation, name))
        {
            oReason = "it holds the location pack \"" + name + "\", which this game does not have";
            return false;
        }
    }
    for (const std::string& name : iContents.mGUIPacks)
    {
        if (!assets.Has(CGameAssets::KindGUI, name))
        {
            oReason = "it holds the GUI pack \"" + name + "\", which this game does not have";
            return false;
        }
    }
    // Without the mark, only what a save holds can show that it is this game's.
    if (!iLayout.mMarked && iContents.mLevel.empty() && iContents.mLocationPacks.empty() &&
        iContents.mGUIPacks.empty())
    {
        oReason = "it has no mark of this game and holds no level or pack of it";
        return false;
    }
    const bool vouched = iLayout.mMarked || !iContents.mLocationPacks.empty();
    if (!iContents.mLevel.empty() && !vouched && !assets.Has(CGameAssets::KindLevel, iContents.mLevel))
    {
        oReason = "it holds the level \"" + iContents.mLevel + "\", which this game does not have";
        return false;
    }
    return true;
}
