/*
 * Keeps the state of one playback and works out its progress from the clock, while the listener is
 * told of changes and handles the voice. Setting a property runs its hook, which checks the value,
 * stores it and notifies; a plain Store changes the value silently, and the code relies on that
 * difference throughout. Play notes a start time and a start progress, and Update derives the
 * current progress from them. Data bound by property, by XML or from a saved record passes through
 * SetData, which keeps handle, duration, name and progress in step.
 */
#include "sound/Sound.h"

#include "audio/SoundDataSource.h"
#include "core/Panic.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "core/TimeMan.h"
#include "render/SoundData.h"

#include <atomic>
#include <cmath>

namespace
{
// Names are never reused within a run, whichever thread makes a sound.
std::atomic<uint32_t> sNextName{0};

// fetch_add returns the value before the increment in one atomic step, so two threads cannot
// receive the same number. The first sound gets "0" and the eleventh "a".
std::string NextRegistryName()
{
    return FormatString("%x", sNextName.fetch_add(1));
}

// Seconds read from outside data: anything not finite counts as 0.
float FiniteOrZero(float iValue)
{
    return std::isfinite(iValue) ? iValue : 0.0f;
}
} // namespace

float GetSoundClock()
{
    const CTimeMan* timeMan = STimeMan();
    return timeMan ? static_cast<float>(timeMan->GetSecondClockTime()) : 0.0f;
}

float ClampSoundVolume(float iVolume)
{
    // NaN fails both comparisons, so it would pass a plain clamp.
    if (!(iVolume > 0.0f))
        return 0.0f;
    return iVolume < 1.0f ? iVolume : 1.0f;
}

CSound::CSound()
    : mPlaying("playing", false, false), mProgress("progress", 0.0f, 0.0f), mVolume("volume", 1.0f, 1.0f),
      mLoop("loop", false, false), mData("data", std::string(), std::string()),
      mRegistryName(NextRegistryName())
{
    mPlaying.SetHooks<nullptr, &CSound::PlayingSetter>(this);
    mProgress.SetHooks<nullptr, &CSound::ProgressSetter>(this);
    mVolume.SetHooks<nullptr, &CSound::VolumeSetter>(this);
    mLoop.SetHooks<nullptr, &CSound::LoopSetter>(this);
    mData.SetHooks<nullptr, &CSound::DataSetter>(this);
    mProperties.AddProperties({&mPlaying, &mProgress, &mVolume, &mLoop, &mData});
}

CSound::~CSound()
{
    // The listener is called while the data and the voice pointer are still in place, so it can
    // read them.
    if (mListener)
        mListener->OnSoundDestroyed(this);
    // The resource may outlive this sound, so it must drop its pointer to the sound before the
    // handle is released.
    if (mDataHandle)
        mDataHandle->RemoveListener(this);
    mDataHandle.Release();
    // mProperties is declared before the properties and therefore destroyed after them; clearing
    // it here drops its pointers while they are still valid.
    mProperties.Clear();
}

void CSound::Play(int32_t iPriority)
{
    if (IsPlaying())
        return;
    // Stored directly because the property's setter panics. The fields below are filled before
    // OnPlay, so the listener sees a complete start.
    mPlaying.Store(true);
    mStartTime = GetSoundClock();
    mStartProgress = GetProgress();
    mPriority = iPriority;
    if (mListener)
        mListener->OnPlay(this, iPriority);
}

void CSound::Stop()
{
    if (!IsPlaying())
        return;
    // The progress stays where it was, so a later Play resumes from it.
    mPlaying.Store(false);
    if (mListener)
        mListener->OnStop(this);
    mPriority = -1;
}

// A false result does not stop the sound: IsPlaying stays true until the caller calls Stop.
bool CSound::Update()
{
    if (!IsPlaying())
        return true;
    if (mDuration <= 0.0f)
    {
        mProgress.Store(0.0f);
        return false;
    }
    const float elapsed = GetSoundClock() - mStartTime;
    if (GetLoop())
    {
        // Progress is computed from the start values and not added up per frame, so skipped frames
        // do no harm. Start progress 4, elapsed 9 and duration 5 give 13 modulo 5, which is 3. The
        // test above keeps a zero duration away from fmod, which would return NaN.
        mProgress.Store(std::fmod(mStartProgress + elapsed, mDuration));
        return true;
    }
    const float progress = mStartProgress + elapsed;
    if (mDuration > progress)
    {
        mProgress.Store(progress);
        return true;
    }
    mProgress.Store(mDuration);
    return false;
}

void CSound::SetData(const CResourceHandle& iData)
{
    if (mDataHandle)
        mDataHandle->RemoveListener(this);
    mDataHandle = iData;
    // GetSource reads mDataHandle, so the new handle must be assigned first. A handle to another
    // resource type has no source and is treated as no data.
    if (CSoundDataSource* source = GetSource())
    {
        mDuration = source->BytesToSeconds(source->GetPcmLength());
        // Set would run DataSetter, which calls this method again.
        mData.Store(mDataHandle->GetName());
    }
    else
    {
        mDuration = 0.0f;
        mData.Store(std::string());
    }
    // Setting the progress to its own value looks idle but runs the clamp against the new
    // duration: 8 seconds in 5-second data becomes 5, and without data it becomes 0. It must
    // follow the change of mDuration.
    mProgress.Set(GetProgress());
    if (mDataHandle)
        mDataHandle->AddListener(this);
    if (mListener)
        mListener->OnDataChanged(this);
}

CSoundDataSource* CSound::GetSource() const
{
    CResource* resource = mDataHandle.Get();
    // The type is tested before the static_cast, which checks nothing itself.
    if (!resource || resource->GetType() != RESOURCE_TYPE_SOUND_DATA)
        return nullptr;
    return static_cast<CSoundData*>(resource)->GetSource();
}

bool CSound::LoadFromXml(const TiXmlElement* iElement)
{
    mProperties.LoadFromXml(iElement);
    SanitiseLoadedValues();
    BindNamedData();
    return true;
}

bool CSound::Save(CStream& iStream)
{
    // The order must match the reads in Load. The chain ends at the first failed write.
    return CRegistryObject::Save(iStream) && mProperties.Serialize(iStream) &&
           iStream.WriteValue(mStartTime) && iStream.WriteValue(mStartProgress) &&
           iStream.WriteValue(mDuration) && iStream.WriteValue(mPriority);
}

bool CSound::Load(CStream& iStream)
{
    int32_t id = -1;
    if (!iStream.ReadValue(id))
        return false;
    // Called between reading the ID and taking it over, so the listener still finds the sound
    // under its old ID.
    if (mListener)
        mListener->OnRecordLoading(this);
    SetRegistryID(id);
    if (!mProperties.Deserialize(iStream) || !iStream.ReadValue(mStartTime) ||
        !iStream.ReadValue(mStartProgress) || !iStream.ReadValue(mDuration) || !iStream.ReadValue(mPriority))
        return false;
    mStartTime = FiniteOrZero(mStartTime);
    mStartProgress = FiniteOrZero(mStartProgress);
    // Cleaning comes before binding, because binding clamps the progress and notifies the
    // listener, which should not meet raw values.
    SanitiseLoadedValues();
    BindNamedData();
    return true;
}

void CSound::OnResourceLoaded(CResource* iResource)
{
    // Duration and progress are left alone here and on unloading, so the sound's clock runs on
    // while its data is away.
    if (mListener)
        mListener->OnDataChanged(this);
}

void CSound::OnResourceUnloading(CResource* iResource)
{
    if (mListener)
        mListener->OnDataChanged(this);
}

void CSound::OnSampleStolen(CSoundSample* iVoice)
{
    // A notice about some other voice must not clear the one in use now.
    if (mVoice == iVoice)
        mVoice = nullptr;
}

void CSound::PlayingSetter(CSimpleProperty<bool>* iProperty, const bool& iValue)
{
    PANIC("Playing property is read-only");
}

void CSound::ProgressSetter(CSimpleProperty<float>* iProperty, const float& iValue)
{
    float progress = iValue > 0.0f ? iValue : 0.0f; // NaN gives 0 as well
    if (progress > mDuration)
        progress = mDuration;
    iProperty->Store(progress);
    // Unlike volume and loop, this notifies even when the value is unchanged.
    if (mListener)
        mListener->OnProgressChanged(this);
}

void CSound::VolumeSetter(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // Clamped before the comparison, so setting 3 on a sound already at 1 notifies nobody.
    const float volume = ClampSoundVolume(iValue);
    if (volume == iProperty->GetValue())
        return;
    iProperty->Store(volume);
    if (mListener)
        mListener->OnVolumeChanged(this);
}

void CSound::LoopSetter(CSimpleProperty<bool>* iProperty, const bool& iValue)
{
    if (iValue == iProperty->GetValue())
        return;
    iProperty->Store(iValue);
    if (mListener)
        mListener->OnLoopChanged(this);
}

void CSound::DataSetter(CSimpleProperty<std::string>* iProperty, const std::string& iValue)
{
    CSoundDataMan* manager = SSoundDataMan();
    // iValue itself is not stored; SetData stores the name of the resource it gets, or an empty
    // string.
    SetData(manager ? manager->Get(iValue) : CResourceHandle());
}

void CSound::BindNamedData()
{
    CSoundDataMan* manager = SSoundDataMan();
    SetData(manager ? manager->Get(GetDataId()) : CResourceHandle());
}

void CSound::SanitiseLoadedValues()
{
    mVolume.Store(ClampSoundVolume(GetVolume()));
    // An infinite progress becomes 0 here, whereas ProgressSetter would turn positive infinity
    // into the full duration.
    if (!std::isfinite(GetProgress()))
        mProgress.Store(0.0f);
}
