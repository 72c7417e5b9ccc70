/*
 * Recognises a sound file by its first bytes, has an implementation for that format open it, and
 * keeps the resulting stream and format numbers for readers to draw on. Load does all this under
 * one hold of the lock and clears everything again when CheckValid refuses, so another thread
 * finds either a complete sound or an empty source. Listeners hear of a load with the lock held,
 * but of destruction with it released, because voices then take locks that come earlier in the
 * order.
 */
#include "audio/SoundDataSource.h"

#include "audio/SoundDataSourceImp.h"
#include "audio/SoundDataSourceReader.h"
#include "core/MemoryStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

int32_t ProbeSoundFormat(const CMemoryStream* iStream)
{
    // Requiring more than 3 bytes guarantees the 4 that the comparisons below read.
    if (!iStream || !iStream->GetData() || iStream->GetSize() <= 3)
        return SoundFormatNone;
    const uint8_t* data = iStream->GetData();
    if (std::memcmp(data, "OggS", 4) == 0)
        return SoundFormatOgg;
    if (std::memcmp(data, "RIFF", 4) == 0)
        return SoundFormatWave;
    if (std::memcmp(data, "ID3", 3) == 0)
        return SoundFormatMp3;
    return SoundFormatNone;
}

CSoundDataSource::CSoundDataSource() = default;

CSoundDataSource::~CSoundDataSource()
{
    // Comes before Clear and outside the lock, so listeners can still query the source and remove
    // themselves while being told.
    NotifyDestroyed();
    CCriticalSectionLock lock(mLock);
    Clear();
}

bool CSoundDataSource::Load(CMemoryStream* iStream)
{
    CCriticalSectionLock lock(mLock);
    Clear();
    mImp = CreateSoundDataSourceImp(ProbeSoundFormat(iStream));
    if (mImp)
        mStream = mImp->Open(iStream);
    if (mStream)
    {
        mStreamSize = mStream->GetSize();
        mPcmLength = mImp->GetPcmLength();
        mChannels = mImp->GetChannels();
        mBitsPerSample = mImp->GetBitsPerSample();
        mSampleRate = mImp->GetSampleRate();
        // 16 bits and 2 channels give (16 / 8) * 2 = 4 bytes a block. A depth below 8 bits gives
        // 0, which CheckValid refuses.
        mBlockAlign = (mBitsPerSample / 8) * mChannels;
    }
    mValid = CheckValid();
    if (!mValid)
    {
        // The implementation's own reason is preferred; the general text stands in when it gives
        // an empty one.
        mRefusal = !mImp                 ? "not a known sound format"
                   : *mImp->GetRefusal() ? mImp->GetRefusal()
                                         : "no sound data";
        // Clear wipes mRefusal along with the rest, so the reason is copied out first and put back
        // afterwards.
        const std::string refusal = mRefusal;
        Clear();
        mRefusal = refusal;
    }
    // Sent after a refusal too, since the old content is gone either way; listeners then find the
    // source cleared.
    NotifyLoaded();
    return mValid;
}

bool CSoundDataSource::IsValid()
{
    CCriticalSectionLock lock(mLock);
    return mValid;
}

uint32_t CSoundDataSource::ReadAt(void* oBuffer, uint32_t iOffset, uint32_t iCount)
{
    CCriticalSectionLock lock(mLock);
    if (!mValid || !oBuffer || iOffset >= mStreamSize)
        return 0;
    // The offset is already known to be below mStreamSize, so the subtraction cannot wrap, whereas
    // iOffset + iCount could. With 100 bytes held, offset 90 and count 20 copy 10.
    const uint32_t count = std::min(iCount, mStreamSize - iOffset);
    std::memcpy(oBuffer, mStream->GetData() + iOffset, count);
    return count;
}

float CSoundDataSource::BytesToSeconds(uint32_t iBytes)
{
    CCriticalSectionLock lock(mLock);
    if (!mValid)
        return 0.0f;
    // A valid source has a non-zero rate and block align, so the divisor is not 0. At 44100 Hz and
    // 4 bytes a block, 176400 bytes are 1 second.
    return static_cast<float>(static_cast<double>(iBytes) / (static_cast<double>(mSampleRate) * mBlockAlign));
}

int32_t CSoundDataSource::SecondsToBytes(float iSeconds)
{
    CCriticalSectionLock lock(mLock);
    if (!mValid)
        return 0;
    // Clamped while still a double: a huge or NaN number of seconds never reaches the integer conversion.
    double value = static_cast<double>(mSampleRate) * iSeconds * mBlockAlign + 0.5;
    // The result is signed, so a PCM length above the int32_t maximum is limited to that maximum.
    const double limit = std::min<double>(mPcmLength, std::numeric_limits<int32_t>::max());
    // Written as a negation because comparisons with NaN are false: NaN becomes 0 here together
    // with negative values.
    if (!(value > 0.0))
        value = 0.0;
    value = std::min(value, limit);
    int32_t bytes = static_cast<int32_t>(value);
    // At 4 bytes a block, 10 becomes 10 - 2 = 8, so a seek does not land inside a block and mix up
    // bytes or channels.
    return bytes - bytes % mBlockAlign;
}

CSoundDataSourceReader* CSoundDataSource::CreateReader()
{
    CCriticalSectionLock lock(mLock);
    if (!mImp)
        return nullptr;
    // The reader adds itself to the listeners.
    return mImp->CreateReader(this);
}

void CSoundDataSource::AddListener(ISoundDataSourceListener* iListener)
{
    CCriticalSectionLock lock(mLock);
    // A listener entered twice would be told twice of each load.
    if (iListener && std::find(mListeners.begin(), mListeners.end(), iListener) == mListeners.end())
        mListeners.push_back(iListener);
}

void CSoundDataSource::RemoveListener(ISoundDataSourceListener* iListener)
{
    CCriticalSectionLock lock(mLock);
    // Removing a listener that is not in the list changes nothing.
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), iListener), mListeners.end());
}

uint32_t CSoundDataSource::GetPcmLength()
{
    CCriticalSectionLock lock(mLock);
    return mPcmLength;
}

uint32_t CSoundDataSource::GetStreamSize()
{
    CCriticalSectionLock lock(mLock);
    return mStreamSize;
}

int32_t CSoundDataSource::GetChannels()
{
    CCriticalSectionLock lock(mLock);
    return mChannels;
}

int32_t CSoundDataSource::GetBitsPerSample()
{
    CCriticalSectionLock lock(mLock);
    return mBitsPerSample;
}

int32_t CSoundDataSource::GetSampleRate()
{
    CCriticalSectionLock lock(mLock);
    return mSampleRate;
}

int32_t CSoundDataSource::GetBlockAlign()
{
    CCriticalSectionLock lock(mLock);
    return mBlockAlign;
}

int32_t CSoundDataSource::GetKind()
{
    CCriticalSectionLock lock(mLock);
    return mImp ? mImp->GetKind() : SoundFormatNone;
}

std::string CSoundDataSource::GetRefusal()
{
    CCriticalSectionLock lock(mLock);
    return mRefusal;
}

// Callers hold the lock. The listeners stay, because they follow the source across loads and not
// one particular content.
void CSoundDataSource::Clear()
{
    mStream.reset();
    mImp.reset();
    mValid = false;
    mStreamSize = 0;
    mPcmLength = 0;
    mChannels = 0;
    mBitsPerSample = 0;
    mSampleRate = 0;
    mBlockAlign = 0;
    mRefusal.clear();
}

bool CSoundDataSource::CheckValid() const
{
    // A channel count of 0 needs no test of its own, as it makes mBlockAlign 0.
    return mStream && mImp && mPcmLength != 0 && mSampleRate != 0 && mBlockAlign != 0 && mChannels <= 2;
}

void CSoundDataSource::NotifyLoaded()
{
    // Under the lock, over a copy: a listener may leave the list while it is told.
    mSnapshot = mListeners;
    for (ISoundDataSourceListener* listener : mSnapshot)
        listener->OnDataLoaded(this);
}

void CSoundDataSource::NotifyDestroyed()
{
    std::vector<ISoundDataSourceListener*> snapshot;
    {
        CCriticalSectionLock lock(mLock);
        snapshot = mListeners;
    }
    // Without the lock: voices take their own lock here, which comes before the source's. A voice deletes
    // its reader when told, so a listener that left the list meanwhile is skipped.
    for (ISoundDataSourceListener* listener : snapshot)
    {
        {
            CCriticalSectionLock lock(mLock);
            // An earlier listener in this loop may have deleted this one. The search compares
            // addresses only, so it does not touch an object that may be gone.
            if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
                continue;
        }
        listener->OnDataDestroyed(this);
    }
}
