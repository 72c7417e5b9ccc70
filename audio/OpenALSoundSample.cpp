/*
 * Drives one OpenAL source in one of two ways, chosen when data is bound: a sound that fits the
 * buffer size is attached whole, a longer one goes through mQueue. Operations such as Play, Stop
 * and Seek lock the voice, then the device, and share the Locked helpers, which take no lock
 * themselves. For a stream, playing fills the queue and repeated Update calls keep it filled until
 * the reader gives no more and the queue drains, which stops the voice. mPlaying records what was
 * asked for, so Update and IsSounding also ask the source for its actual state.
 */
#include "audio/OpenALSoundSample.h"

#include "audio/OpenALBuffersQueue.h"
#include "audio/OpenALError.h"
#include "audio/SoundDataSourceReader.h"
#include "core/Log.h"

#include <new>

COpenALSoundSample::COpenALSoundSample(int32_t iBufferSize, CCriticalSection* iDeviceLock)
    : CSoundSample(iBufferSize), mDeviceLock(iDeviceLock)
{
    CCriticalSectionLock device(*mDeviceLock);
    // The queue's constructor calls OpenAL, so it runs inside the device lock. If the object
    // cannot be allocated mQueue stays null, which the other methods test for.
    mQueue.reset(new (std::nothrow) COpenALBuffersQueue(this, iBufferSize));
    AlGenSources(1, &mSource);
    AL_CHECK();
    AlSourcei(mSource, AlLooping, 0);
    AL_CHECK();
    AlSourcef(mSource, AlReferenceDistance, 1.0f);
    AL_CHECK();
}

COpenALSoundSample::~COpenALSoundSample()
{
    CCriticalSectionLock lock(mLock);
    CCriticalSectionLock device(*mDeviceLock);
    const bool known = AlIsSource(mSource);
    AL_CHECK();
    if (known)
    {
        // A source takes its buffer away only while it is not playing.
        AlSourceStop(mSource);
        AL_CHECK();
        // Buffer 0 detaches a whole sound and also empties a stream's queue, so the queue's own
        // unqueueing then finds nothing on the source and just clears its lists.
        AlSourcei(mSource, AlBuffer, 0);
        AL_CHECK();
    }
    // The queue still uses mSource while it is destroyed, so it has to go before the source is
    // deleted.
    mQueue.reset();
    AlDeleteSources(1, &mSource);
    AL_CHECK();
}

void COpenALSoundSample::Play()
{
    CCriticalSectionLock lock(mLock);
    CCriticalSectionLock device(*mDeviceLock);
    PlayLocked();
}

void COpenALSoundSample::PlayLocked()
{
    AlSourceStop(mSource);
    AL_CHECK();
    mPlaying = false;
    // Reset needs the source stopped to get all its buffers back. It reads on from where the
    // reader stands, and Seek relies on this to start at the new position.
    if (mStreaming && mQueue)
        mQueue->Reset();
    AlSourcePlay(mSource);
    AL_CHECK();
    // Set even when Reset had nothing to queue; the next Update that still gets no data finds the
    // stream's queue empty and stops the voice.
    mPlaying = true;
    mPaused = false;
}

void COpenALSoundSample::Stop()
{
    CCriticalSectionLock lock(mLock);
    CCriticalSectionLock device(*mDeviceLock);
    StopLocked();
}

void COpenALSoundSample::StopLocked()
{
    AlSourceStop(mSource);
    AL_CHECK();
    if (mStreaming && mQueue)
        mQueue->UnqueueAll();
    mPlaying = false;
    mPaused = false;
}

void COpenALSoundSample::Pause()
{
    CCriticalSectionLock lock(mLock);
    CCriticalSectionLock device(*mDeviceLock);
    AlSourcePause(mSource);
    AL_CHECK();
    mPaused = true;
}

void COpenALSoundSample::Resume()
{
    CCriticalSectionLock lock(mLock);
    CCriticalSectionLock device(*mDeviceLock);
    // Pause sets its flag on a voice that is not playing too, so mPaused alone does not prove that
    // there is something to continue.
    if (!mPaused || !mPlaying)
    {
        PlayLocked();
        return;
    }
    // A paused source plays on from where it stood; a stream that ran dry meanwhile plays its queue.
    AlSourcePlay(mSource);
    AL_CHECK();
    mPaused = false;
}

void COpenALSoundSample::Rewind()
{
    CCriticalSectionLock lock(mLock);
    CCriticalSectionLock device(*mDeviceLock);
    AlSourceRewind(mSource);
    AL_CHECK();
}

void COpenALSoundSample::Seek(float iSeconds)
{
    CCriticalSectionLock lock(mLock);
    CCriticalSectionLock device(*mDeviceLock);
    // Read before StopLocked clears the flag. Stopping also drops the chunks queued from the old
    // position, so they are not heard after the seek.
    const bool wasPlaying = mPlaying;
    if (wasPlaying)
        StopLocked();
    if (mReader)
        mReader->SeekSeconds(iSeconds);
    if (wasPlaying)
        PlayLocked();
}

void COpenALSoundSample::SetVolume(float iGain)
{
    CCriticalSectionLock lock(mLock);
    CCriticalSectionLock device(*mDeviceLock);
    AlSourcef(mSource, AlGain, iGain);
    AL_CHECK();
}

void COpenALSoundSample::SetLoop(bool iLoop)
{
    CCriticalSectionLock lock(mLock);
    CCriticalSectionLock device(*mDeviceLock);
    mLoop = iLoop;
    // A looping source does not report its buffers as processed, so with this on for a stream
    // Refill would get none back; ReadChunk does the looping there by testing mLoop.
    AlSourcei(mSource, AlLooping, mLoop && !mStreaming);
    AL_CHECK();
}

void COpenALSoundSample::SetStreaming(bool iStreaming)
{
    if (mStreaming && mQueue)
        mQueue->UnqueueAll();
    mStreaming = iStreaming;
    // The OpenAL flag depends on the mode as well as on mLoop: when a looping voice goes from a
    // short sound to a long one, it has to be turned off here.
    AlSourcei(mSource, AlLooping, mLoop && !mStreaming);
    AL_CHECK();
}

bool COpenALSoundSample::Update()
{
    CCriticalSectionLock lock(mLock);
    CCriticalSectionLock device(*mDeviceLock);
    // A sound uploaded whole needs no refilling, so its voice leaves the list at once. Its
    // mPlaying stays set, and IsSounding learns from the source when the sound has ended.
    if (!mPlaying || !mStreaming || !mQueue)
        return false;
    const bool queued = mQueue->Refill();
    // The count dates from before the refill. At 1 the source still had a buffer to play; at 2 it
    // had none, and queueing new buffers does not start a stopped source.
    if (queued && mQueue->GetProcessed() == 2)
    {
        // Both buffers played since the last pass: the source ran dry. Only a stopped source is started
        // again; a paused one waits for its resume.
        const int32_t state = AlGetSourcei(mSource, AlSourceState);
        AL_CHECK();
        if (state == AlStopped && !mPaused)
        {
            AlSourcePlay(mSource);
            AL_CHECK();
        }
        Log("-- 2 processed buffers.-----------------------------------");
    }
    if (!queued)
        StopLocked();
    return queued;
}

bool COpenALSoundSample::IsSounding()
{
    CCriticalSectionLock lock(mLock);
    CCriticalSectionLock device(*mDeviceLock);
    if (!mPlaying || mPaused)
        return false;
    const int32_t state = AlGetSourcei(mSource, AlSourceState);
    AL_CHECK();
    return state == AlPlaying || (mStreaming && mQueue && !mQueue->GetQueued().empty());
}

void COpenALSoundSample::OnDataUnbound(CSoundDataSource* iOldSource)
{
    CCriticalSectionLock device(*mDeviceLock);
    StopLocked();
    mFrequency = 0;
    mFormat = 0;
}

void COpenALSoundSample::OnDataBound(CSoundDataSource* iNewSource)
{
    CCriticalSectionLock device(*mDeviceLock);
    mFrequency = 0;
    mFormat = 0;
    // Buffer 0 may be filled again below, and OpenAL refuses new data for a buffer that a source
    // still holds.
    AlSourcei(mSource, AlBuffer, 0);
    AL_CHECK();
    AlSourcei(mSource, AlByteOffset, 0);
    AL_CHECK();
    if (mQueue)
        mQueue->UnqueueAll();
    if (!iNewSource)
        return;

    mFrequency = iNewSource->GetSampleRate();
    const int32_t channels = iNewSource->GetChannels();
    const int32_t bits = iNewSource->GetBitsPerSample();
    // For example, 16 bits and 1 channel give AlFormatMono16. Any channel count but 1 takes the
    // stereo format, as a source with more than 2 is not valid; a depth other than 8 or 16 keeps
    // the 0 set above.
    if (bits == 8)
        mFormat = channels == 1 ? AlFormatMono8 : AlFormatStereo8;
    else if (bits == 16)
        mFormat = channels == 1 ? AlFormatMono16 : AlFormatStereo16;

    // A sound of exactly the buffer size is uploaded whole.
    SetStreaming(iNewSource->GetPcmLength() > static_cast<uint32_t>(mBufferSize));
    // A stream is not filled here: PlayLocked has Reset read its first chunks.
    if (mStreaming || !mReader || !mQueue)
        return;
    mReader->Seek(0, CSoundDataSourceReader::SeekSet);
    // The stream buffer only carries the bytes to OpenAL here, and it has room for the whole sound
    // because a longer one has already returned as streamed.
    const uint32_t bytes = mReader->Read(mQueue->GetStreamBuffer(), mQueue->GetStreamBufferSize());
    if (bytes == 0)
        return;
    AlBufferData(mQueue->GetBuffer(0), mFormat, mQueue->GetStreamBuffer(), static_cast<int32_t>(bytes),
                 mFrequency);
    AL_CHECK();
    AlSourcei(mSource, AlBuffer, static_cast<int32_t>(mQueue->GetBuffer(0)));
    AL_CHECK();
    // From the start whatever the OpenAL version does with an offset on a stopped source.
    AlSourcei(mSource, AlByteOffset, 0);
    AL_CHECK();
}

bool COpenALSoundSample::IsStreaming()
{
    CCriticalSectionLock lock(mLock);
    return mStreaming;
}

int32_t COpenALSoundSample::GetFormat()
{
    CCriticalSectionLock lock(mLock);
    return mFormat;
}

int32_t COpenALSoundSample::GetFrequency()
{
    CCriticalSectionLock lock(mLock);
    return mFrequency;
}

std::vector<TAlName> COpenALSoundSample::GetQueuedBuffers()
{
    CCriticalSectionLock lock(mLock);
    // A copy, so a later refill does not change the list in the caller's hands.
    return mQueue ? mQueue->GetQueued() : std::vector<TAlName>();
}

int32_t COpenALSoundSample::GetLastProcessed()
{
    CCriticalSectionLock lock(mLock);
    return mQueue ? mQueue->GetProcessed() : 0;
}

TAlName COpenALSoundSample::GetBuffer(int iIndex) const
{
    return mQueue ? mQueue->GetBuffer(iIndex) : 0;
}

std::vector<uint8_t> COpenALSoundSample::GetLastChunk()
{
    CCriticalSectionLock lock(mLock);
    if (!mQueue)
        return std::vector<uint8_t>();
    // Covers the full buffer size: after a shorter chunk, the bytes behind it are those of earlier
    // reads or the initial zeros.
    return std::vector<uint8_t>(mQueue->GetStreamBuffer(),
                                mQueue->GetStreamBuffer() + mQueue->GetStreamBufferSize());
}
