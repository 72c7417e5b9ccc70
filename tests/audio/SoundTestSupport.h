#pragma once

#include "audio/SoundDevice.h"
#include "audio/SoundSample.h"
#include "core/FileSystemSource.h"
#include "core/TimeMan.h"
#include "render/SoundData.h"
#include "sound/SoundMan.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The sound tests above the device: sounds, faders, the sound manager and sound objects, on a second clock
// the test moves, over sound data from a temporary asset folder and voices that only record what they
// are told.

// A voice that records its last gain, loop flag and seek, and counts plays, pauses and resumes. Its Update
// drops it from the sound thread's list at once.
class CRecordingSoundSample final : public CSoundSample
{
public:
    CRecordingSoundSample() : CSoundSample(1024) {}

    void Play() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void Rewind() override {}
    void Seek(float iSeconds) override;
    void SetVolume(float iGain) override { mGain = iGain; }
    void SetLoop(bool iLoop) override { mLoop = iLoop; }
    bool Update() override { return false; }

    float mGain = -1.0f;
    bool mLoop = false;
    float mSeek = -1.0f;
    bool mPaused = false;
    int mPlays = 0;
    int mPauses = 0;
    int mResumes = 0;
};

// A device of recording voices with the real pool and sound thread; it records the listener's gain.
class CRecordingSoundDevice final : public CSoundDevice
{
public:
    explicit CRecordingSoundDevice(int32_t iVoiceCount) : CSoundDevice(iVoiceCount, 1024) {}
    ~CRecordingSoundDevice() override { ShutdownOnce(); }

    void SetMasterVolume(float iGain) override { mMasterGain = iGain; }
    CSoundSample* CreateSample() override { return new CRecordingSoundSample(); }
    CRecordingSoundSample* Voice(size_t iIndex) const
    {
        return static_cast<CRecordingSoundSample*>(GetVoices()[iIndex]);
    }

    float mMasterGain = -1.0f;
};

// The samples of the sound data "click": 0.25 s of a 1000 Hz tone at amplitude 12000, kClickRate Hz.
constexpr int kClickRate = 22050;
std::vector<int16_t> ClickTone();

// Installs, while it lives (and then gives back the services it found): a time manager on a counter the test
// moves (1000 counts a second, the second clock running), a sound-data manager over a temporary asset folder,
// and a sound manager over a recording device (system, sound and music volumes 1). The index "sounds.xml"
// holds 8-bit mono WAVE data of 8000 Hz (8000 bytes a second): "d1" (1 s), "d2" (2 s), "d25" (2.5 s), "d5" (5
// s), "d10" (10 s); "click" holds ClickTone as 16-bit mono WAVE data; "broken" names a file that is no
// sound and "gone" a file that does not exist. The master fade runs on a clock of its own that each of its
// sleeps moves on (no real waiting); mMasterTrace gets the system volume at each sleep. Panics are recorded.
class CSoundWorld
{
public:
    explicit CSoundWorld(int32_t iVoiceCount = 16);
    // The same over another device (owned; already initialised); mDevice is then null.
    explicit CSoundWorld(std::unique_ptr<CSoundDevice> iDevice);
    ~CSoundWorld();
    CSoundWorld(const CSoundWorld&) = delete;
    CSoundWorld& operator=(const CSoundWorld&) = delete;

    // Moves the second clock on by iSeconds, then one sound-manager update.
    void Advance(double iSeconds);
    // Moves the second clock on without an update.
    void Tick(double iSeconds);
    // The sound data of the ID (a null handle when unknown or unreadable).
    CResourceHandle Data(const std::string& iId);
    // A new registered sound bound to the data of the ID (owned by the caller).
    CSound* NewSound(const std::string& iDataId);
    // A new temporary sound of the data, played at the priority (owned by the manager).
    CSound* PlayTemporary(const std::string& iDataId, int32_t iPriority);
    // The recording voice a sound holds, or null.
    // (Over another device, the voice is not a recording one: use GetVoice.)
    CRecordingSoundSample* VoiceOf(const CSound* iSound) const;

    CMessageRecorder mMessages;
    CTempDir mTemp;
    std::unique_ptr<CFileSystemSource> mAssets;
    int64_t mTicks = 0;
    std::unique_ptr<CTimeMan> mTimeMan;
    std::unique_ptr<CSoundDataMan> mDataMan;
    std::unique_ptr<CSoundMan> mSoundMan;
    CRecordingSoundDevice* mDevice = nullptr; // owned by the sound manager
    int64_t mFadeTicks = 0;
    std::vector<float> mMasterTrace;

private:
    CTimeMan* mPreviousTimeMan;
    CSoundDataMan* mPreviousDataMan;
    CSoundMan* mPreviousSoundMan;

    // The sound data and its index in the temporary folder; mAssets over it.
    void WriteAssets();
};

// The bytes of a whole memory stream.
std::string StreamBytes(CMemoryStream& iStream);
