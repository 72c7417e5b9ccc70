/*
 * Decodes Ogg Vorbis through vorbisfile, which reaches its input by callbacks over a cursor. Open
 * runs a short-lived decoder over the input in memory to learn the format and PCM length, then
 * returns a copy of the compressed file. Each reader opens a decoder of its own, whose callbacks
 * fetch the compressed bytes through the source's ReadAt. A reader therefore has two positions:
 * mCompressedPosition in the file, moved by vorbisfile, and mPosition in PCM bytes, taken from the
 * decoder after each seek or read.
 */
#include "audio/SoundDataSourceOgg.h"

#include "core/MemoryStream.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// The file being opened, read through vorbisfile's callbacks.
struct TMemoryCursor
{
    const uint8_t* mData = nullptr;
    uint64_t mSize = 0;
    uint64_t mPosition = 0;
};

// A byte count of a callback, as vorbisfile gives it (size x count), without overflow.
uint64_t CallbackBytes(size_t iSize, size_t iCount)
{
    // Dividing first finds an overflow before the product is formed. The cap is 32 bits wide
    // because OggReaderRead narrows the result: 5000000000 items of 1 byte become 4294967295.
    if (iSize != 0 && iCount > UINT32_MAX / iSize)
        return UINT32_MAX;
    return static_cast<uint64_t>(iSize) * iCount;
}

// The target of a seek with C's origins, clamped to 0..iSize.
uint64_t SeekTarget(uint64_t iPosition, uint64_t iSize, int64_t iOffset, int iOrigin)
{
    // An origin other than SEEK_CUR and SEEK_END counts from the start.
    int64_t base = 0;
    if (iOrigin == SEEK_CUR)
        base = static_cast<int64_t>(iPosition);
    else if (iOrigin == SEEK_END)
        base = static_cast<int64_t>(iSize);
    // Bounding the offset to about 8 GiB either way keeps the sum below within 64 bits. With a
    // size of 1000 and a position of 900, SEEK_CUR and +200 give 1100, which is then clamped to
    // 1000.
    const int64_t offset = std::max<int64_t>(std::min<int64_t>(iOffset, INT32_MAX * 4LL), INT32_MIN * 4LL);
    const int64_t target = base + offset;
    return static_cast<uint64_t>(
        std::max<int64_t>(0, std::min<int64_t>(target, static_cast<int64_t>(iSize))));
}

size_t OggMemoryRead(void* oBuffer, size_t iSize, size_t iCount, void* iCursor)
{
    TMemoryCursor& cursor = *static_cast<TMemoryCursor*>(iCursor);
    // SeekTarget keeps the position within the size, so this subtraction cannot wrap below zero.
    const uint64_t count = std::min(CallbackBytes(iSize, iCount), cursor.mSize - cursor.mPosition);
    if (count == 0)
        return 0;
    std::memcpy(oBuffer, cursor.mData + cursor.mPosition, count);
    cursor.mPosition += count;
    return count;
}

// A seek within the data never fails: it is clamped.
int OggMemorySeek(void* iCursor, ogg_int64_t iOffset, int iOrigin)
{
    TMemoryCursor& cursor = *static_cast<TMemoryCursor*>(iCursor);
    cursor.mPosition = SeekTarget(cursor.mPosition, cursor.mSize, iOffset, iOrigin);
    return 0;
}

// ov_clear calls this, but neither cursor owns its bytes, so there is nothing to release. The
// readers' decoders use it too.
int OggMemoryClose(void*)
{
    return 0;
}

long OggMemoryTell(void* iCursor)
{
    return static_cast<long>(static_cast<TMemoryCursor*>(iCursor)->mPosition);
}

// The format of every link must be the last link's, which the source publishes.
bool LinksAgree(OggVorbis_File& iFile)
{
    // A chained file may change format from link to link, while the source publishes a single one:
    // 44100 Hz followed by 22050 Hz would play part of the sound at the wrong speed.
    const vorbis_info* last = ov_info(&iFile, -1);
    if (!last)
        return false;
    const long links = ov_streams(&iFile);
    for (long link = 0; link < links; ++link)
    {
        const vorbis_info* info = ov_info(&iFile, static_cast<int>(link));
        if (!info || info->channels != last->channels || info->rate != last->rate)
            return false;
    }
    return true;
}
} // namespace

// Defined here so that the header does not need vorbisfile. The reader's destructor has to stay in
// this file as well, since unique_ptr needs the complete type to delete it.
struct CSoundDataSourceReaderOgg::TDecoder
{
    OggVorbis_File mFile;
};

CSoundDataSourceImpOgg::CSoundDataSourceImpOgg() : CSoundDataSourceImp(SoundFormatOgg)
{
}

std::unique_ptr<CMemoryStream> CSoundDataSourceImpOgg::Open(CMemoryStream* iInput)
{
    Reset();
    mRefusal.clear();
    if (!iInput || iInput->GetSize() == 0 || !iInput->GetData())
        return Refuse("the file is empty");
    TMemoryCursor cursor;
    cursor.mData = iInput->GetData();
    cursor.mSize = iInput->GetSize();
    const ov_callbacks callbacks = {OggMemoryRead, OggMemorySeek, OggMemoryClose, OggMemoryTell};
    OggVorbis_File file;
    if (ov_open_callbacks(&cursor, &file, nullptr, 0, callbacks) < 0)
    {
        ov_clear(&file);
        return Refuse("the Ogg Vorbis decoder refuses the data");
    }
    // The reason is collected instead of returned at once, so that the single ov_clear below
    // serves success and refusal alike. It must come after the last use of info, which points into
    // the decoder's state.
    std::string refusal;
    const vorbis_info* info = ov_info(&file, -1);
    const ogg_int64_t samples = ov_pcm_total(&file, -1);
    if (!info || samples < 0)
        refusal = "the Ogg Vorbis decoder refuses the data";
    else if (!LinksAgree(file))
        refusal = "the Ogg Vorbis links differ in channels or rate";
    else if (info->channels < 1 || info->channels > 2)
        refusal = DescribeChannelCount(info->channels);
    else if (info->rate <= 0 || info->rate > INT32_MAX)
        refusal = "the Ogg Vorbis decoder refuses the data";
    else if (static_cast<uint64_t>(samples) * 2 * info->channels > UINT32_MAX)
        refusal = "the sound is longer than 4 GiB of PCM";
    else
    {
        mChannels = info->channels;
        mSampleRate = static_cast<int32_t>(info->rate);
        mBitsPerSample = 16;
        // Two bytes per sample and channel: one second of stereo at 44100 Hz is 44100 * 2 * 2 =
        // 176400 bytes. The check above lets stereo reach 1073741823 samples, 4294967292 bytes, so
        // the cast loses nothing.
        mPcmLength = static_cast<uint32_t>(samples * 2 * info->channels);
    }
    ov_clear(&file);
    if (!refusal.empty())
        return Refuse(refusal);
    std::unique_ptr<CMemoryStream> copy(new (std::nothrow)
                                            CMemoryStream(iInput->GetData(), iInput->GetSize(), 1024));
    if (!copy || !copy->IsOpen())
        return Refuse("out of memory");
    return copy;
}

CSoundDataSourceReader* CSoundDataSourceImpOgg::CreateReader(CSoundDataSource* iSource)
{
    return new (std::nothrow) CSoundDataSourceReaderOgg(iSource);
}

CSoundDataSourceReaderOgg::CSoundDataSourceReaderOgg(CSoundDataSource* iSource)
    : CSoundDataSourceReader(iSource), mDecoder(new (std::nothrow) TDecoder())
{
    if (!iSource)
        return;
    // Both values must be set before OpenDecoder. It gives up on a block align of 0, and
    // vorbisfile already seeks while opening: with a compressed size of 0 those seeks would all be
    // clamped to offset 0.
    mBlockAlign = iSource->GetBlockAlign();
    mCompressedSize = iSource->GetStreamSize();
    OpenDecoder();
}

CSoundDataSourceReaderOgg::~CSoundDataSourceReaderOgg()
{
    // Detach calls the virtual Close, which from the base destructor would be the empty base
    // version and leave the decoder uncleared. The base's own Detach then finds mClosed set and
    // returns.
    Detach();
}

void CSoundDataSourceReaderOgg::OpenDecoder()
{
    if (!mDecoder || mBlockAlign <= 0)
        return;
    mCompressedPosition = 0;
    const ov_callbacks callbacks = {OggReaderRead, OggReaderSeek, OggMemoryClose, OggReaderTell};
    if (ov_open_callbacks(this, &mDecoder->mFile, nullptr, 0, callbacks) < 0)
    {
        ov_clear(&mDecoder->mFile);
        return;
    }
    mDecoderOpen = true;
}

void CSoundDataSourceReaderOgg::CloseDecoder()
{
    // Close can come twice, first when the source is loaded again and then from Detach; the flag
    // lets ov_clear run just once for each opened decoder.
    if (!mDecoderOpen)
        return;
    ov_clear(&mDecoder->mFile);
    mDecoderOpen = false;
}

bool CSoundDataSourceReaderOgg::SeekTo(uint32_t iTarget)
{
    if (!mDecoderOpen)
        return false;
    // vorbisfile counts samples per channel, not bytes, so a target inside a block is rounded
    // down: with a block align of 4, byte 1002 becomes sample 250 and the position 1000. The
    // position is read back from the decoder, a negative answer counting as 0.
    ov_pcm_seek(&mDecoder->mFile, iTarget / mBlockAlign);
    mPosition = static_cast<uint32_t>(std::max<ogg_int64_t>(0, ov_pcm_tell(&mDecoder->mFile)) * mBlockAlign);
    return true;
}

uint32_t CSoundDataSourceReaderOgg::ReadData(void* oBuffer, uint32_t iCount)
{
    if (!mDecoderOpen)
        return 0;
    char* buffer = static_cast<char*>(oBuffer);
    uint32_t filled = 0;
    // One ov_read returns at most what a single decoded packet holds, often far less than asked,
    // so the loop goes on until the buffer is full. The end of the data (0) and an error
    // (negative) both stop it, and the bytes filled so far are still returned.
    while (filled < iCount)
    {
        const int want = static_cast<int>(std::min<uint32_t>(iCount - filled, INT_MAX));
        int link = 0;
        // Little-endian, 16-bit words, signed.
        const long got = ov_read(&mDecoder->mFile, buffer + filled, want, 0, 2, 1, &link);
        if (got <= 0)
            break;
        filled += static_cast<uint32_t>(got);
    }
    mPosition = static_cast<uint32_t>(std::max<ogg_int64_t>(0, ov_pcm_tell(&mDecoder->mFile)) * mBlockAlign);
    return filled;
}

size_t CSoundDataSourceReaderOgg::OggReaderRead(void* oBuffer, size_t iSize, size_t iCount, void* iReader)
{
    CSoundDataSourceReaderOgg& reader = *static_cast<CSoundDataSourceReaderOgg*>(iReader);
    CSoundDataSource* source = reader.mSource.load();
    if (!source)
        return 0;
    const uint32_t count = static_cast<uint32_t>(CallbackBytes(iSize, iCount));
    // This runs inside vorbisfile calls made by OpenDecoder, SeekTo and ReadData. The position
    // advances by what ReadAt delivered, which may be less than asked.
    const uint32_t read = source->ReadAt(oBuffer, reader.mCompressedPosition, count);
    reader.mCompressedPosition += read;
    return read;
}

int CSoundDataSourceReaderOgg::OggReaderSeek(void* iReader, int64_t iOffset, int iOrigin)
{
    CSoundDataSourceReaderOgg& reader = *static_cast<CSoundDataSourceReaderOgg*>(iReader);
    reader.mCompressedPosition = static_cast<uint32_t>(
        SeekTarget(reader.mCompressedPosition, reader.mCompressedSize, iOffset, iOrigin));
    return 0;
}

long CSoundDataSourceReaderOgg::OggReaderTell(void* iReader)
{
    return static_cast<long>(static_cast<CSoundDataSourceReaderOgg*>(iReader)->mCompressedPosition);
}
