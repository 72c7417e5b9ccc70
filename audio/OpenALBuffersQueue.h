#pragma once

#include "platform/audio/OpenAL.h"

#include <cstdint>
#include <vector>

class COpenALSoundSample;

// The two OpenAL buffers through which a voice streams a long sound: chunks are read from the voice's
// reader into the stream buffer and uploaded, queued on the voice's source, and refilled once the source
// has played them. Used only inside the voice's operations, under the voice's and the device's locks;
// nothing is allocated while streaming.
class COpenALBuffersQueue
{
public:
    // Makes the two buffers and the zero-filled stream buffer of iBufferSize bytes.
    COpenALBuffersQueue(COpenALSoundSample* iVoice, int32_t iBufferSize);
    // UnqueueAll, then deletes the buffers that OpenAL still knows.
    ~COpenALBuffersQueue();
    COpenALBuffersQueue(const COpenALBuffersQueue&) = delete;
    COpenALBuffersQueue& operator=(const COpenALBuffersQueue&) = delete;

    // Takes the iCount oldest buffers off the source (at most the queued ones).
    void Unqueue(int32_t iCount);
    // Fills the stream buffer from the reader; a looping voice wraps to the start inside the chunk. Bytes
    // filled; 0 at the end of a voice that does not loop, or without a reader.
    uint32_t ReadChunk();
    // Uploads a chunk into each free buffer in order, up to the first empty chunk. Buffers filled.
    int32_t Fill();
    // Queues the first iCount free buffers on the source.
    void Queue(int32_t iCount);
    // Unqueues what the source has played, refills and queues it. Whether buffers are still queued.
    bool Refill();
    // The start of a stream: unqueues everything, then fills and queues what the reader gives.
    void Reset();
    void UnqueueAll();

    // The processed count the last Refill read.
    int32_t GetProcessed() const { return mProcessed; }
    const std::vector<TAlName>& GetQueued() const { return mQueued; }
    const std::vector<TAlName>& GetFree() const { return mFree; }
    TAlName GetBuffer(int iIndex) const { return mBuffers[iIndex]; }
    uint8_t* GetStreamBuffer() { return mStream.data(); }
    uint32_t GetStreamBufferSize() const { return static_cast<uint32_t>(mStream.size()); }

private:
    void RebuildFreeList();

    COpenALSoundSample* mVoice;
    std::vector<uint8_t> mStream;
    TAlName mBuffers[2] = {0, 0};
    std::vector<TAlName> mQueued; // oldest first
    std::vector<TAlName> mFree;   // buffer 0 before buffer 1
    int32_t mProcessed = 0;
};
