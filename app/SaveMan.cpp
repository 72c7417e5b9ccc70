#include "app/SaveMan.h"

#include "app/Application.h"
#include "app/GUIMan.h"
#include "app/GameMan.h"
#include "app/Input.h"
#include "app/LevelMan.h"
#include "app/LoaderScreen.h"
#include "app/Profile.h"
#include "app/ProfileMan.h"
#include "app/SavedGameCheck.h"
#include "core/FileSystemSource.h"
#include "core/MemoryStream.h"
#include "core/Panic.h"
#include "core/PathValidator.h"
#include "core/Source.h"
#include "core/StringUtils.h"
#include "core/TimeMan.h"
#include "render/BackgroundResourceLoader.h"
#include "render/FontMan.h"
#include "render/MagicParticleSystemMan.h"
#include "render/Renderer.h"
#include "render/SoundData.h"
#include "render/TextureMan.h"
#include "scene/GameObject.h"
#include "scene/anim/Animation.h"
#include "scene/anim/AnimationMan.h"
#include "scripting/LuaMan.h"
#include "sound/SoundMan.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace
{
// The memory stream of a save grows in steps of 3 MiB.
constexpr uint32_t kSaveGrowthStep = 3 * 1024 * 1024;
// Why a save failed when memory lacked in writing it, as the script state's own part says it.
const char* const kLacksMemory = "not enough memory";
// The records that are not packs, each one step of a load's progress.
constexpr int64_t kFixedSteps = 8;

// The current profile's folder, or null.
CSource* ProfileSource()
{
    CProfileMan* profileMan = SProfileMan();
    return profileMan ? profileMan->GetCurrentProfileSource() : nullptr;
}

// The profile a save is written for. The handlers a save runs may delete it: its folder is looked up again,
// by the profile's identity, once they have run.
class CSaveProfile
{
public:
    CSaveProfile()
    {
        CProfileMan* profileMan = SProfileMan();
        mProfile = profileMan ? profileMan->GetCurrentProfile() : nullptr;
        if (mProfile)
        {
            mFolderName = mProfile->GetFolderName();
            mDisplayName = mProfile->GetDisplayName();
        }
    }

    // The profile's folder while the profile is still one of the manager's; null when it is gone.
    CSource* GetSource() const
    {
        CProfileMan* profileMan = SProfileMan();
        CProfile* profile = profileMan && mProfile ? profileMan->FindProfile(mDisplayName) : nullptr;
        return profile == mProfile && profile && profile->GetFolderName() == mFolderName
                   ? profile->GetSource()
                   : nullptr;
    }

private:
    CProfile* mProfile = nullptr; // compared only, never followed before it is found in the manager
    std::wstring mFolderName;
    std::wstring mDisplayName;
};

bool IsSaveName(const std::string& iName)
{
    return iName.find('\0') == std::string::npos && IsSafeFileName(Utf8ToWide(iName));
}

std::wstring SaveFileName(const std::string& iName)
{
    return Utf8ToWide(iName) + L".sav";
}

// The camera is in no saved game: the temporary animations scripts started on it would lose their
// registration when the animation registry is cleared, and never be released. They end here.
void AbortCameraAnimations()
{
    CRenderer* renderer = SRenderer();
    CAnimationMan* animationMan = SAnimationMan();
    CGameObject* camera = renderer ? dynamic_cast<CGameObject*>(renderer->GetCamera()) : nullptr;
    if (!camera || !animationMan)
        return;
    // Removing one deletes it, which takes each of its entries out of the queue: search again after each.
    for (;;)
    {
        const std::vector<CAnimation*>& queue = animationMan->GetAutoreleaseQueue();
        auto found = std::find_if(queue.begin(), queue.end(),
                                  [camera](CAnimation* iAnimation)
                                  {
                                      return iAnimation->GetOwner() == camera &&
                                             !iAnimation->GetParentComposite() &&
                                             camera->GetAnimations().Contains(iAnimation);
                                  });
        if (found == queue.end())
            return;
        camera->GetAnimations().Remove(*found);
    }
}

// Pending background loads and resources that failed to load belong to the game being left.
void DropPendingResources()
{
    if (CBackgroundResourceLoader* loader = SBackgroundResourceLoader())
    {
        loader->ClearRequests();
        loader->ClearResults();
    }
    if (CTextureMan* textureMan = STextureMan())
        textureMan->DropInvalid();
    if (CFontMan* fontMan = SFontMan())
        fontMan->DropInvalid();
    if (CMagicParticleSystemMan* particleMan = SMagicParticleSystemMan())
        particleMan->DropInvalid();
    if (CSoundDataMan* soundDataMan = SSoundDataMan())
        soundDataMan->DropInvalid();
}

bool Serialize(ISerializable* iRecord, CStream& iStream)
{
    return iRecord && iRecord->Serialize(iStream);
}

// Whether a save whose records failed lacked memory in writing them: the stream they were gathered in, or the
// open one they were copied to, closed (a memory stream closes when it cannot grow), or the script state's
// part said so.
bool LackedMemory(const CMemoryStream& iSave, const CMemoryStream* iCopy)
{
    const CLuaMan* luaMan = SLuaMan();
    return !iSave.IsOpen() || (iCopy && !iCopy->IsOpen()) || (luaMan && luaMan->HasSaveLackedMemory());
}

} // namespace

CSaveMan::CSaveMan() = default;

CSaveMan::~CSaveMan() = default;

// ---- Requests and queries

bool CSaveMan::RequestSave(const std::string& iName)
{
    return Request(iName, false);
}

bool CSaveMan::RequestLoad(const std::string& iName)
{
    return Request(iName, true);
}

bool CSaveMan::Request(const std::string& iName, bool iIsLoad)
{
    if (!IsSaveName(iName))
    {
        PANIC(FormatString("Invalid save name '%s'", MessageName(iName).c_str()));
        return false;
    }
    mRequestName = iName;
    mIsLoad = iIsLoad;
    mPending = true;
    return true;
}

bool CSaveMan::IsSaveExists(const std::string& iName)
{
    CSource* source = ProfileSource();
    if (!source)
    {
        PANIC("Profile does not exist");
        return false;
    }
    return IsSaveName(iName) && source->FileExists(SaveFileName(iName));
}

bool CSaveMan::DeleteSave(const std::string& iName)
{
    CSource* source = ProfileSource();
    if (!source)
    {
        PANIC("Profile does not exist");
        return false;
    }
    return IsSaveName(iName) && source->DeleteFile(SaveFileName(iName));
}

bool CSaveMan::GetSaveLoaderScreen(const std::string& iName, std::string& oName)
{
    CSource* source = ProfileSource();
    if (!source)
    {
        PANIC("Profile does not exist");
        return false;
    }
    if (!IsSaveName(iName))
        return false;
    std::unique_ptr<CMemoryStream> stream(source->Open(SaveFileName(iName)));
    return stream && stream->ReadString(oName);
}

// ---- Carrying out

void CSaveMan::ProcessRequest()
{
    if (!mPending)
        return;
    // Copies: the handlers that run meanwhile may make requests, which are dropped below.
    const std::string name = mRequestName;
    const bool isLoad = mIsLoad;
    const CSaveProfile profile;
    CSource* source = profile.GetSource();
    if (!source)
        PANIC("Profile does not exists");
    else if (isLoad)
    {
        errno = 0;
        std::unique_ptr<CMemoryStream> stream(source->Open(SaveFileName(name)));
        const int openError = errno;
        std::string reason;
        if (!stream)
            PANIC(FormatString("Error loading state from file \"%s.sav\": %s", name.c_str(),
                               DescribeOpenFailure(*source, SaveFileName(name), openError).c_str()));
        else if (!LoadState(*stream, reason))
            PANIC(FormatString("Error loading state from \"%s.sav\": %s", name.c_str(), reason.c_str()));
    }
    else
    {
        CMemoryStream stream(nullptr, 0, kSaveGrowthStep);
        std::string reason;  // why the save was not gathered
        std::string refusal; // why the player's folder takes no save
        if (!SaveState(stream, reason))
            PANIC(reason.empty() ? "Error saving state" : "Error saving state: " + reason);
        // The handlers that ran may have deleted the player the game is saved for.
        else if (!(source = profile.GetSource()))
            PANIC("Profile does not exists");
        else if (!WritePlayerFile(*source, SaveFileName(name), &stream, refusal))
            PANIC(refusal.empty() ? "Error saving state to file" : "Error saving state to file: " + refusal);
    }
    mPending = false;
}

bool CSaveMan::SaveState(CStream& iStream)
{
    std::string reason;
    return SaveState(iStream, reason);
}

bool CSaveMan::SaveState(CStream& iStream, std::string& oReason)
{
    oReason.clear();
    CGUIMan* guiMan = SGUIMan();
    CLevelMan* levelMan = SLevelMan();
    if (!guiMan || !levelMan)
        return false;
    guiMan->PrepareSave();
    levelMan->PrepareSave();
    // The mark at the end covers every byte before it, so the records are gathered in memory first: in the
    // stream itself when it is an open, empty one that grows, else apart and then copied.
    CMemoryStream* memory = dynamic_cast<CMemoryStream*>(&iStream);
    const bool direct =
        memory && !dynamic_cast<CBindableMemoryStream*>(memory) && memory->IsOpen() && memory->GetSize() == 0;
    CMemoryStream* copy = !direct && memory && memory->IsOpen() ? memory : nullptr;
    CMemoryStream apart(nullptr, 0, kSaveGrowthStep);
    CMemoryStream& save = direct ? *memory : apart;
    bool gathered = false;
    bool lacked = false;
    try
    {
        gathered = SaveRecords(save) && AppendSaveMark(save, GetSaveGameName()) &&
                   (direct || iStream.Write(save.GetData(), save.GetSize()));
    }
    catch (const std::bad_alloc&)
    {
        lacked = true;
    }
    if (!gathered)
    {
        if (lacked || LackedMemory(save, copy))
            oReason = kLacksMemory;
        if (direct)
            save.Truncate(0);
        return false;
    }
    if (CApplication* application = SApplication())
        application->RunHandler(ApplicationOnSaveState);
    return true;
}

bool CSaveMan::SaveRecords(CStream& iStream)
{
    CGUIMan* guiMan = SGUIMan();
    CLevelMan* levelMan = SLevelMan();
    CLoaderScreen* screen = levelMan->GetLoaderScreen();
    if (!iStream.WriteString(screen ? screen->GetName() : std::string()) ||
        !iStream.WriteValue(static_cast<int32_t>(guiMan->GetPacks().size())) ||
        !iStream.WriteValue(static_cast<int32_t>(levelMan->GetLocationRegistry().GetCount())))
        return false;
    return Serialize(STimeMan(), iStream) && Serialize(SInput(), iStream) && Serialize(SLuaMan(), iStream) &&
           Serialize(guiMan, iStream) && Serialize(levelMan, iStream) && Serialize(SGameMan(), iStream) &&
           Serialize(SAnimationMan(), iStream) && Serialize(SSoundMan(), iStream);
}

bool CSaveMan::LoadState(CStream& iStream)
{
    std::string reason;
    return LoadState(iStream, reason);
}

bool CSaveMan::LoadState(CStream& iStream, std::string& oReason)
{
    // The whole save is read through into managers of the check's own before anything of the running game
    // is replaced: a save that is damaged, cut short or of another game leaves the game as it was. A save in
    // memory is read where it lies.
    std::vector<uint8_t> copy;
    uint8_t* bytes = nullptr;
    const uint32_t size = iStream.GetRemaining();
    if (CMemoryStream* memory = dynamic_cast<CMemoryStream*>(&iStream))
    {
        bytes = memory->GetData() + memory->GetPosition();
    }
    else
    {
        copy.resize(size);
        bytes = copy.data();
        if (size != 0 && !iStream.Read(bytes, size))
        {
            oReason = "it does not read; nothing was changed";
            return false;
        }
    }
    TSaveLayout layout;
    TSavedGameContents contents;
    // The mark first: the code of another game's save does not run.
    bool accepted = ReadSaveLayout(bytes, size, layout, oReason) && CheckSavedGameMark(layout, oReason);
    if (accepted)
    {
        CBindableMemoryStream records(bytes, layout.mRecordsSize);
        accepted = CheckSavedGameRecords(records, contents, oReason) &&
                   CheckSavedGameBelongs(layout, contents, oReason);
    }
    if (!accepted)
    {
        oReason += "; nothing was changed";
        return false;
    }
    CBindableMemoryStream records(bytes, layout.mRecordsSize);
    uint32_t scriptStateEnd = 0;
    if (!LoadSavedScriptState(records, contents, scriptStateEnd, oReason))
    {
        oReason += "; nothing was changed";
        return false;
    }
    records.Seek(0, CStream::SeekSet);
    if (!ApplyState(records, scriptStateEnd))
    {
        oReason = "it was read through, but loading it failed part-way; the game is as far as it got";
        return false;
    }
    return true;
}

bool CSaveMan::ApplyState(CStream& iStream, uint32_t iScriptStateEnd)
{
    std::string screen;
    if (!iStream.ReadString(screen))
        return false;
    CApplication* application = SApplication();
    mLoaderScreen = application && !screen.empty() ? application->FindLoaderScreen(screen) : nullptr;
    int32_t guiPacks = 0;
    int32_t locationPacks = 0;
    if (!iStream.ReadValue(guiPacks) || !iStream.ReadValue(locationPacks))
        return false;
    DropPendingResources();

    // The counts come from the file: they size nothing but the bar, and cannot make it wrap.
    const int64_t total = int64_t(guiPacks) + int64_t(locationPacks) + kFixedSteps;
    mProgressDone = 0;
    mProgressTotal = static_cast<int32_t>(
        std::max<int64_t>(0, std::min<int64_t>(total, std::numeric_limits<int32_t>::max())));
    DrawProgress();

    if (!LoadRecords(iStream, iScriptStateEnd))
        return false;
    if (CGUIMan* guiMan = SGUIMan())
        guiMan->FinishLoad();
    if (CLevelMan* levelMan = SLevelMan())
        levelMan->FinishLoad();
    if (CGameMan* gameMan = SGameMan())
        gameMan->RequestUnload();
    if (application)
        application->RunHandler(ApplicationOnLoadState);
    return true;
}

bool CSaveMan::LoadRecords(CStream& iStream, uint32_t iScriptStateEnd)
{
    CGUIMan* guiMan = SGUIMan();
    CLevelMan* levelMan = SLevelMan();
    CAnimationMan* animationMan = SAnimationMan();
    CSoundMan* soundMan = SSoundMan();
    if (!guiMan || !levelMan || !animationMan || !soundMan)
        return false;
    if (!LoadRecord(STimeMan(), iStream) || !LoadRecord(SInput(), iStream))
        return false;
    // The script state is in place already.
    iStream.Seek(static_cast<int32_t>(iScriptStateEnd), CStream::SeekSet);
    StepProgress();
    AbortCameraAnimations();
    animationMan->GetRegistry().Clear();
    const bool scene = LoadPacks(*guiMan, *guiMan, iStream) && LoadPacks(*levelMan, *levelMan, iStream) &&
                       LoadRecord(SGameMan(), iStream) && LoadRecord(animationMan, iStream);
    if (!scene)
    {
        // The sound record is not reached: the sound manager still gives the sounds of the sound objects
        // read so far IDs of their own, as its own failed loads do.
        CMemoryStream nothing;
        soundMan->Load(nothing);
        return false;
    }
    return LoadRecord(soundMan, iStream);
}

bool CSaveMan::LoadRecord(ISerializable* iRecord, CStream& iStream)
{
    if (!iRecord || !iRecord->Deserialize(iStream))
        return false;
    StepProgress();
    return true;
}

bool CSaveMan::LoadPacks(CLoader& iLoader, ISerializable& iRecord, CStream& iStream)
{
    iLoader.SetLoaderListener(this);
    const bool loaded = LoadRecord(&iRecord, iStream);
    iLoader.SetLoaderListener(nullptr);
    return loaded;
}

void CSaveMan::OnItemLoaded(CLoader* iLoader)
{
    StepProgress();
}

void CSaveMan::DrawProgress()
{
    if (mLoaderScreen)
        mLoaderScreen->DrawProgress(mProgressDone, mProgressTotal);
}

void CSaveMan::StepProgress()
{
    if (mProgressDone < std::numeric_limits<int32_t>::max())
        ++mProgressDone;
    DrawProgress();
}
