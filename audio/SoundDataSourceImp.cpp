/*
 * Turns a probed format kind into its implementation and gives the formats' Open one shared way to
 * fail. A refused file ends with the format at zero, a reason in mRefusal and a null stream. MP3
 * takes that path for any input.
 */
#include "audio/SoundDataSourceImp.h"

#include "audio/SoundDataSource.h"
#include "audio/SoundDataSourceOgg.h"
#include "audio/SoundDataSourceReader.h"
#include "audio/SoundDataSourceWav.h"
#include "core/MemoryStream.h"

#include <new>

void CSoundDataSourceImp::ClearFormat()
{
    mPcmLength = 0;
    mChannels = 0;
    mBitsPerSample = 0;
    mSampleRate = 0;
}

std::unique_ptr<CMemoryStream> CSoundDataSourceImp::Refuse(const std::string& iReason)
{
    // Open may have published a format before it failed, as the Ogg one does before its copy runs
    // out of memory, so the fields are zeroed again.
    ClearFormat();
    mRefusal = iReason;
    return nullptr;
}

std::string CSoundDataSourceImp::DescribeChannelCount(int32_t iChannels)
{
    return std::to_string(iChannels) + " channels; only 1 or 2 are playable";
}

CSoundDataSourceImpMp3::CSoundDataSourceImpMp3() : CSoundDataSourceImp(SoundFormatMp3)
{
}

std::unique_ptr<CMemoryStream> CSoundDataSourceImpMp3::Open(CMemoryStream* iInput)
{
    Reset();
    return Refuse("MP3 data is not playable");
}

CSoundDataSourceReader* CSoundDataSourceImpMp3::CreateReader(CSoundDataSource* iSource)
{
    return new (std::nothrow) CSoundDataSourceReaderMp3(iSource);
}

std::unique_ptr<CSoundDataSourceImp> CreateSoundDataSourceImp(int32_t iKind)
{
    // The allocations do not throw, so a null result can also mean that memory ran out.
    switch (iKind)
    {
    case SoundFormatOgg:
        return std::unique_ptr<CSoundDataSourceImp>(new (std::nothrow) CSoundDataSourceImpOgg());
    case SoundFormatWave:
        return std::unique_ptr<CSoundDataSourceImp>(new (std::nothrow) CSoundDataSourceImpWav());
    case SoundFormatMp3:
        return std::unique_ptr<CSoundDataSourceImp>(new (std::nothrow) CSoundDataSourceImpMp3());
    default:
        return nullptr;
    }
}
