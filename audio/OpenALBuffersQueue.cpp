/*
 * Moves PCM from a voice's reader to its OpenAL source through two buffers, each listed in either
 * mQueued or mFree. A refill runs Unqueue, Fill and Queue in that order: played buffers come off
 * the source, are filled one after the other through the shared stream buffer, and go back on at
 * the tail. Fill works from the front of mFree, so the count it returns is the stretch that Queue
 * must take, and mFree must not change between the two.
 */
#include "audio/OpenALBuffersQueue.h"

#include "audio/OpenALError.h"
#include "audio/OpenALSoundSample.h"
#include "audio/SoundDataSourceReader.h"

#include <algorithm>

COpenALBuffersQueue::COpenALBuffersQueue(COpenALSoundSample* iVoice, int32_t iBufferSize)
    : mVoice(iVoice), mStream(static_cast<size_t>(std::max(iBufferSize, 0)), 0)
{
    mQueued.reserve(2);
    mFree.reserve(2);
    AlGenBuffers(2, mBuffers);
    AL_CHECK();
    RebuildFreeList();
}

COpenALBuffersQueue::~COpenALBuffersQueue()
{
    UnqueueAll();
    for (TAlName buffer : mBuffers)
    {
        const bool known = AlIsBuffer(buffer);
        AL_CHECK();
        if (!known)
            continue;
        AlDeleteBuffers(1, &buffer);
        AL_CHECK();
    }
}

void COpenALBuffersQueue::RebuildFreeList()
{
    // Walking mBuffers instead of appending what was released keeps the order fixed: with buffer 0
    // queued the list is just buffer 1, with none queued it is 0, then 1.
    mFree.clear();
    for (TAlName buffer : mBuffers)
        if (std::find(mQueued.begin(), mQueued.end(), buffer) == mQueued.end())
            mFree.push_back(buffer);
}

void COpenALBuffersQueue::Unqueue(int32_t iCount)
{
    const int32_t count = std::min<int32_t>(iCount, static_cast<int32_t>(mQueued.size()));
    if (count <= 0)
        return;
    // OpenAL gives back only processed buffers, and stopping a source marks its whole queue as
    // processed; PlayLocked and StopLocked therefore stop it first. The source's own count can
    // also be 0 here, after its buffer was set to 0, and then only the lists are brought up to
    // date.
    const int32_t queuedOnSource = AlGetSourcei(mVoice->mSource, AlBuffersQueued);
    AL_CHECK();
    if (count == 1)
    {
        TAlName name = mQueued[0];
        if (queuedOnSource > 0)
        {
            AlSourceUnqueueBuffers(mVoice->mSource, 1, &name);
            AL_CHECK();
        }
        // The source names the buffer it took off; the list follows it.
        if (mQueued.size() == 2 && name != mQueued[0])
            std::swap(mQueued[0], mQueued[1]);
        mQueued.erase(mQueued.begin());
    }
    else
    {
        TAlName names[2] = {mQueued[0], mQueued[1]};
        const int32_t taken = std::min(queuedOnSource, 2);
        if (taken > 0)
        {
            AlSourceUnqueueBuffers(mVoice->mSource, taken, names);
            AL_CHECK();
        }
        mQueued.clear();
    }
    RebuildFreeList();
}

uint32_t COpenALBuffersQueue::ReadChunk()
{
    CSoundDataSourceReader* reader = mVoice->mReader;
    if (!reader)
        return 0;
    const uint32_t capacity = GetStreamBufferSize();
    uint32_t filled = 0;
    while (filled < capacity)
    {
        if (reader->GetPosition() >= reader->GetSize())
        {
            if (!mVoice->mLoop)
                break;
            // With a capacity of 100 bytes and 30 left of a 500-byte sound, a looping voice reads
            // 30, wraps, and reads 70, so the chunk has no gap at the seam.
            reader->Seek(0, CSoundDataSourceReader::SeekSet);
        }
        const uint32_t read = reader->Read(mStream.data() + filled, capacity - filled);
        // Without this exit a looping voice whose reader gives nothing would go round for ever.
        if (read == 0)
            break;
        filled += read;
    }
    return filled;
}

int32_t COpenALBuffersQueue::Fill()
{
    int32_t count = 0;
    for (TAlName buffer : mFree)
    {
        const uint32_t bytes = ReadChunk();
        if (bytes == 0)
            break;
        // OpenAL copies the bytes during this call, so the next chunk may overwrite the same
        // stream buffer.
        AlBufferData(buffer, mVoice->mFormat, mStream.data(), static_cast<int32_t>(bytes),
                     mVoice->mFrequency);
        AL_CHECK();
        ++count;
    }
    return count;
}

void COpenALBuffersQueue::Queue(int32_t iCount)
{
    const int32_t count = std::min<int32_t>(iCount, static_cast<int32_t>(mFree.size()));
    if (count <= 0)
        return;
    AlSourceQueueBuffers(mVoice->mSource, count, mFree.data());
    AL_CHECK();
    mQueued.insert(mQueued.end(), mFree.begin(), mFree.begin() + count);
    RebuildFreeList();
}

bool COpenALBuffersQueue::Refill()
{
    // Kept in a member because the voice's Update later needs the count from before the refill.
    mProcessed = AlGetSourcei(mVoice->mSource, AlBuffersProcessed);
    AL_CHECK();
    if (mProcessed > 0)
        Unqueue(mProcessed);
    const int32_t filled = Fill();
    if (filled > 0)
        Queue(filled);
    // The queue decides, not the filled count: once the reader has ended, a last buffer may still
    // be playing and must be heard out.
    return !mQueued.empty();
}

void COpenALBuffersQueue::Reset()
{
    Unqueue(static_cast<int32_t>(mQueued.size()));
    Queue(Fill());
}

void COpenALBuffersQueue::UnqueueAll()
{
    Unqueue(static_cast<int32_t>(mQueued.size()));
}
