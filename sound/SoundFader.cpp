/*
 * Fades a sound by computing its volume from the time since the fade began. The base class keeps
 * the clock and the active flag, and its Start, Update and Finish call the virtual OnStart and
 * OnFinish, where the two fades differ. A subclass's Update sets a volume only when the base
 * Update returns true, so the final volume set by OnFinish is not overwritten.
 */
#include "sound/SoundFader.h"

#include "core/Stream.h"
#include "sound/Sound.h"

#include <new>

namespace
{
// iValue clamped to 0..iTarget; NaN gives 0.
float ClampToTarget(float iValue, float iTarget)
{
    if (!(iValue > 0.0f))
        return 0.0f;
    return iValue < iTarget ? iValue : iTarget;
}
} // namespace

CSoundFader::CSoundFader(int32_t iType, CSound* iSound, float iDuration, float iTarget)
    : mType(iType), mSound(iSound), mDuration(iDuration), mTarget(iTarget)
{
}

bool CSoundFader::Save(CStream& iStream)
{
    return iStream.WriteValue(mType) && iStream.WriteValue(mDuration) && iStream.WriteValue(mTarget) &&
           iStream.WriteValue(mStartTime) && iStream.WriteValue(static_cast<uint8_t>(mActive ? 1 : 0));
}

bool CSoundFader::Load(CStream& iStream)
{
    int32_t type = 0;
    uint8_t active = 0;
    if (!iStream.ReadValue(type) || type != mType || !iStream.ReadValue(mDuration) ||
        !iStream.ReadValue(mTarget) || !iStream.ReadValue(mStartTime) || !iStream.ReadValue(active))
        return false;
    // Set directly and not through Start, whose OnStart would replace the start time just read. A
    // restored fade thus continues from its saved start.
    mActive = active != 0;
    return true;
}

bool CSoundFader::Update()
{
    if (!mActive || !mSound->IsPlaying())
        return false;
    mElapsed = GetSoundClock() - mStartTime;
    // With duration and elapsed time both 0 the fade finishes here, before a subclass divides by
    // the duration.
    if (mDuration <= mElapsed)
    {
        Finish();
        return false;
    }
    return true;
}

void CSoundFader::Start()
{
    if (mActive)
        return;
    OnStart();
    mActive = true;
}

void CSoundFader::Finish()
{
    if (!mActive)
        return;
    OnFinish();
    mActive = false;
}

void CSoundFader::OnStart()
{
    mStartTime = GetSoundClock();
    mElapsed = 0.0f;
}

void CSoundFader::OnFinish()
{
    mStartTime = 0.0f;
    mElapsed = 0.0f;
}

CSoundAscendFader::CSoundAscendFader(CSound* iSound, float iDuration, float iTarget, int32_t iPriority)
    : CSoundFader(TypeAscend, iSound, iDuration, iTarget), mPriority(iPriority)
{
}

bool CSoundAscendFader::Save(CStream& iStream)
{
    return CSoundFader::Save(iStream) && iStream.WriteValue(mPriority);
}

bool CSoundAscendFader::Load(CStream& iStream)
{
    return CSoundFader::Load(iStream) && iStream.ReadValue(mPriority);
}

bool CSoundAscendFader::Update()
{
    if (!CSoundFader::Update())
        return false;
    // With a duration of 4, a target of 0.8 and 1 second elapsed, the volume is 0.2.
    mSound->SetVolume(ClampToTarget(mElapsed / mDuration * mTarget, mTarget));
    return true;
}

void CSoundAscendFader::OnStart()
{
    CSoundFader::OnStart();
    // Silenced before Play, so the sound does not begin at its old volume.
    mSound->SetVolume(0.0f);
    mSound->Play(mPriority);
}

void CSoundAscendFader::OnFinish()
{
    // The last update normally falls short of the end, so the exact target is set here.
    mSound->SetVolume(mTarget);
    CSoundFader::OnFinish();
}

CSoundDescendFader::CSoundDescendFader(CSound* iSound, float iDuration, float iTarget)
    : CSoundFader(TypeDescend, iSound, iDuration, iTarget)
{
}

bool CSoundDescendFader::Update()
{
    if (!CSoundFader::Update())
        return false;
    // The remaining share of the time scales the target: 3 of 4 seconds elapsed with a target of
    // 0.8 gives 0.2.
    mSound->SetVolume(ClampToTarget((mDuration - mElapsed) / mDuration * mTarget, mTarget));
    return true;
}

void CSoundDescendFader::OnStart()
{
    mSound->SetVolume(mTarget);
    CSoundFader::OnStart();
}

void CSoundDescendFader::OnFinish()
{
    CSoundFader::OnFinish();
    // Stopped before the volume is restored; the other order would raise a still playing sound to
    // the target.
    mSound->Stop();
    mSound->SetVolume(mTarget);
}

CSoundFader* CreateSoundFader(int32_t iType, CSound* iSound)
{
    switch (iType)
    {
    case CSoundFader::TypeAscend:
        // These values are placeholders until Load overwrites them. Only the type must be right
        // already, since Load compares it. A failed allocation gives null, as an unknown type
        // does.
        return new (std::nothrow) CSoundAscendFader(iSound, 1.0f, 1.0f, 1);
    case CSoundFader::TypeDescend:
        return new (std::nothrow) CSoundDescendFader(iSound, 1.0f, 1.0f);
    default:
        return nullptr;
    }
}
