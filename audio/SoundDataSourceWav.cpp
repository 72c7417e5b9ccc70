#include "audio/SoundDataSourceWav.h"

#include "core/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace
{
uint16_t ReadLe16(const uint8_t* iBytes)
{
    return static_cast<uint16_t>(iBytes[0] | iBytes[1] << 8);
}

uint32_t ReadLe32(const uint8_t* iBytes)
{
    return static_cast<uint32_t>(iBytes[0]) | static_cast<uint32_t>(iBytes[1]) << 8 |
           static_cast<uint32_t>(iBytes[2]) << 16 | static_cast<uint32_t>(iBytes[3]) << 24;
}

constexpr uint64_t kHeaderSize = 8; // a chunk's id and size
constexpr uint32_t kFmtSize = 16;   // the part of "fmt " that is read
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint32_t kSubFormatAt = 24; // of an extensible "fmt ": its sub-format, led by the plain tag
} // namespace

CSoundDataSourceImpWav::CSoundDataSourceImpWav() : CSoundDataSourceImp(SoundFormatWave)
{
}

std::unique_ptr<CMemoryStream> CSoundDataSourceImpWav::Open(CMemoryStream* iInput)
{
    Reset();
    mRefusal.clear();
    if (!iInput || iInput->GetSize() == 0 || !iInput->GetData())
        return Refuse("the file is empty");
    const uint8_t* data = iInput->GetData();
    const uint64_t size = iInput->GetSize();
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return Refuse("not a RIFF/WAVE file");

    // Offsets in 64 bits: a chunk size near 4 GiB never wraps around.
    uint64_t at = 12;
    std::unique_ptr<CMemoryStream> pcm;
    bool haveFormat = false;
    bool extensible = false;
    for (int handled = 0; handled < 2;)
    {
        if (size - at < kHeaderSize)
            return Refuse("the file ends inside a chunk header");
        const uint8_t* id = data + at;
        const uint64_t chunkSize = ReadLe32(data + at + 4);
        at += kHeaderSize;
        const uint64_t remaining = size - at;
        if (std::memcmp(id, "fmt ", 4) == 0)
        {
            if (chunkSize < kFmtSize || remaining < kFmtSize)
                return Refuse("the \"fmt \" chunk is shorter than 16 bytes");
            const uint16_t tag = ReadLe16(data + at);
            // An extensible header is refused, but only after its format: 24 bits or 4 channels are the
            // better reason, as the file would not play as plain PCM either.
            extensible = tag == kTagExtensible;
            const bool subFormatKnown =
                extensible && chunkSize >= kSubFormatAt + 2 && remaining >= kSubFormatAt + 2;
            if ((!extensible && tag != kTagPcm) ||
                (subFormatKnown && ReadLe16(data + at + kSubFormatAt) != kTagPcm))
                return Refuse("the data is not PCM");
            mChannels = ReadLe16(data + at + 2);
            mSampleRate = static_cast<int32_t>(std::min<uint32_t>(ReadLe32(data + at + 4), INT32_MAX));
            mBitsPerSample = ReadLe16(data + at + 14);
            haveFormat = true;
            ++handled;
        }
        else if (std::memcmp(id, "data", 4) == 0)
        {
            if (chunkSize > remaining)
                return Refuse("the \"data\" chunk runs past the end of the file");
            pcm.reset(new (std::nothrow) CMemoryStream(data + at, static_cast<uint32_t>(chunkSize), 1024));
            if (!pcm || !pcm->IsOpen())
                return Refuse("out of memory");
            mPcmLength = static_cast<uint32_t>(chunkSize);
            ++handled;
        }
        // Chunks lie back to back, an odd size followed by one fill byte.
        at += std::min(chunkSize + (chunkSize & 1), remaining);
    }
    if (!pcm)
        return Refuse("two \"fmt \" chunks and no \"data\" chunk");
    if (!haveFormat)
        return Refuse("two \"data\" chunks and no \"fmt \" chunk");
    if (mBitsPerSample != 8 && mBitsPerSample != 16)
        return Refuse(std::to_string(mBitsPerSample) + " bits per sample; only 8 or 16 are playable");
    const uint32_t blockAlign = static_cast<uint32_t>(mBitsPerSample / 8 * mChannels);
    if (blockAlign == 0 || mChannels > 2)
        return Refuse(DescribeChannelCount(mChannels));
    if (extensible)
        return Refuse(
            "an extensible \"fmt \" header (format tag 0xFFFE); only plain PCM (format tag 1) is read");
    const uint32_t whole = mPcmLength - mPcmLength % blockAlign;
    if (whole != mPcmLength)
    {
        // A part block at the end would make the upload fail and misalign the channels of a loop.
        pcm.reset(new (std::nothrow) CMemoryStream(pcm->GetData(), whole, 1024));
        if (!pcm || !pcm->IsOpen())
            return Refuse("out of memory");
        mPcmLength = whole;
    }
    return pcm;
}

CSoundDataSourceReader* CSoundDataSourceImpWav::CreateReader(CSoundDataSource* iSource)
{
    return new (std::nothrow) CSoundDataSourceReaderWav(iSource);
}

bool CSoundDataSourceReaderWav::SeekTo(uint32_t iTarget)
{
    mPosition = iTarget;
    return true;
}

uint32_t CSoundDataSourceReaderWav::ReadData(void* oBuffer, uint32_t iCount)
{
    // Never past the size: after a new load the size is 0 and the new data is not this reader's.
    const uint32_t count = std::min(iCount, mSize - std::min(mPosition, mSize));
    const uint32_t read = mSource.load()->ReadAt(oBuffer, mPosition, count);
    if (read > 0)
        mPosition = std::min(mSize, mPosition + read);
    return read;
}
