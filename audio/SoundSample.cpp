/*
 * Binds a voice to one source at a time and keeps its reader in step with that binding. The
 * voice's lock covers each change and query, because the sound thread may be using the same
 * fields. A source that is destroyed unbinds itself through the same path as an ordinary change.
 */
#include "audio/SoundSample.h"

#include "audio/SoundDataSourceReader.h"

CSoundSample::~CSoundSample()
{
    // OnDataUnbound is not called here: the derived part of the voice is already destroyed.
    CCriticalSectionLock lock(mLock);
    delete mReader;
    mReader = nullptr;
    if (mDataSource)
        mDataSource->RemoveListener(this);
    mDataSource = nullptr;
}

void CSoundSample::OnDataDestroyed(CSoundDataSource* iSource)
{
    SetData(nullptr);
}

void CSoundSample::Seek(float iSeconds)
{
    CCriticalSectionLock lock(mLock);
    if (mReader)
        mReader->SeekSeconds(iSeconds);
}

void CSoundSample::SetData(CSoundDataSource* iSource)
{
    CCriticalSectionLock lock(mLock);
    if (iSource == mDataSource)
        return;
    // Runs while the old reader still exists; gets null when nothing was bound.
    OnDataUnbound(mDataSource);
    if (mDataSource)
    {
        mDataSource->RemoveListener(this);
        delete mReader;
        mReader = nullptr;
    }
    mDataSource = iSource;
    if (mDataSource)
    {
        mReader = mDataSource->CreateReader();
        mDataSource->AddListener(this);
    }
    OnDataBound(mDataSource);
}

bool CSoundSample::IsPlaying()
{
    CCriticalSectionLock lock(mLock);
    return mPlaying;
}

CSoundDataSource* CSoundSample::GetData()
{
    CCriticalSectionLock lock(mLock);
    return mDataSource;
}

uint32_t CSoundSample::GetReaderPosition()
{
    CCriticalSectionLock lock(mLock);
    return mReader ? mReader->GetPosition() : 0;
}
