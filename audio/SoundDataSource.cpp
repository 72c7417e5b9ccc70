#include "audio/SoundDataSource.h"

#include "core/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <new>

CSoundDataSource::~CSoundDataSource()
{
    std::vector<ISoundDataReader*> readers;
    {
        CCriticalSectionLock lock(mLock);
        readers.swap(mReaders);
    }
    // Outside the lock: a reader may call back into the source while it is told.
    for (ISoundDataReader* reader : readers)
        reader->OnSoundDataDestroyed(this);
    CCriticalSectionLock lock(mLock);
    Clear();
}

int32_t CSoundDataSource::DetectFormat(const uint8_t* iData, size_t iSize)
{
    if (!iData)
        return SoundFormatNone;
    if (iSize >= 4 && std::memcmp(iData, "OggS", 4) == 0)
        return SoundFormatOgg;
    if (iSize >= 4 && std::memcmp(iData, "RIFF", 4) == 0)
        return SoundFormatWave;
    if (iSize >= 3 && std::memcmp(iData, "ID3", 3) == 0)
        return SoundFormatMp3;
    return SoundFormatNone;
}

bool CSoundDataSource::Load(CMemoryStream* iStream)
{
    bool valid = false;
    std::vector<ISoundDataReader*> readers;
    {
        CCriticalSectionLock lock(mLock);
        Clear();
        const uint8_t* data = iStream ? iStream->GetData() : nullptr;
        const size_t size = iStream ? iStream->GetSize() : 0;
        const int32_t format = DetectFormat(data, size);
        if (format != SoundFormatNone)
        {
            // The decoders of the sound subsystem replace this copy with PCM data and its format.
            std::vector<uint8_t> copy;
            copy.reserve(size);
            copy.assign(data, data + size);
            mData.swap(copy);
            mFormat = format;
            mValid = true;
        }
        valid = mValid;
        readers = mReaders;
    }
    for (ISoundDataReader* reader : readers)
        reader->OnSoundDataLoaded(this);
    return valid;
}

bool CSoundDataSource::IsValid()
{
    CCriticalSectionLock lock(mLock);
    return mValid;
}

int32_t CSoundDataSource::GetFormat()
{
    CCriticalSectionLock lock(mLock);
    return mFormat;
}

std::vector<uint8_t> CSoundDataSource::GetData()
{
    CCriticalSectionLock lock(mLock);
    return mData;
}

size_t CSoundDataSource::GetDataSize()
{
    CCriticalSectionLock lock(mLock);
    return mData.size();
}

uint32_t CSoundDataSource::GetPcmLength()
{
    CCriticalSectionLock lock(mLock);
    return mPcmLength;
}

uint16_t CSoundDataSource::GetChannels()
{
    CCriticalSectionLock lock(mLock);
    return mChannels;
}

uint16_t CSoundDataSource::GetBitsPerSample()
{
    CCriticalSectionLock lock(mLock);
    return mBitsPerSample;
}

uint32_t CSoundDataSource::GetSampleRate()
{
    CCriticalSectionLock lock(mLock);
    return mSampleRate;
}

uint16_t CSoundDataSource::GetBlockAlign()
{
    CCriticalSectionLock lock(mLock);
    return mBlockAlign;
}

bool CSoundDataSource::AttachReader(ISoundDataReader* iReader)
{
    CCriticalSectionLock lock(mLock);
    if (!iReader || std::find(mReaders.begin(), mReaders.end(), iReader) != mReaders.end())
        return false;
    mReaders.push_back(iReader);
    return true;
}

bool CSoundDataSource::DetachReader(ISoundDataReader* iReader)
{
    CCriticalSectionLock lock(mLock);
    auto found = std::find(mReaders.begin(), mReaders.end(), iReader);
    if (found == mReaders.end())
        return false;
    mReaders.erase(found);
    return true;
}

void CSoundDataSource::Clear()
{
    mValid = false;
    mFormat = SoundFormatNone;
    std::vector<uint8_t>().swap(mData);
    mPcmLength = 0;
    mChannels = 0;
    mBitsPerSample = 0;
    mSampleRate = 0;
    mBlockAlign = 0;
}
