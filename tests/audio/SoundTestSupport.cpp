/*
 * Implements the recording voice and builds the sound world. The constructor writes the assets,
 * then sets up and installs the time manager, the sound-data manager and the sound manager in that
 * order; the destructor undoes this in reverse. Tests move mTicks through Tick or Advance, while
 * the master fade moves mFadeTicks by itself, so neither clock depends on real time.
 */
#include "tests/audio/SoundTestSupport.h"

#include "core/MemoryStream.h"
#include "core/StringUtils.h"
#include "tests/support/WaveFile.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<CSoundDevice> MakeRecordingDevice(int32_t iVoiceCount)
{
    auto device = std::make_unique<CRecordingSoundDevice>(iVoiceCount);
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions work only in functions that
    // return void.
    EXPECT_TRUE(device->Init());
    return device;
}
} // namespace

void CRecordingSoundSample::Play()
{
    CCriticalSectionLock lock(mLock);
    // A new play also clears a pause left from before; the counts go on across plays.
    mPlaying = true;
    mPaused = false;
    mPlays++;
}

void CRecordingSoundSample::Stop()
{
    CCriticalSectionLock lock(mLock);
    mPlaying = false;
    mPaused = false;
}

void CRecordingSoundSample::Pause()
{
    mPaused = true;
    mPauses++;
}

void CRecordingSoundSample::Resume()
{
    mPaused = false;
    mResumes++;
}

void CRecordingSoundSample::Seek(float iSeconds)
{
    mSeek = iSeconds;
}

CSoundWorld::CSoundWorld(int32_t iVoiceCount) : CSoundWorld(MakeRecordingDevice(iVoiceCount))
{
    // The downcast holds because the delegated constructor was given the device made by
    // MakeRecordingDevice.
    mDevice = static_cast<CRecordingSoundDevice*>(mSoundMan->GetDevice());
}

CSoundWorld::CSoundWorld(std::unique_ptr<CSoundDevice> iDevice)
    : mPreviousTimeMan(STimeMan()), mPreviousDataMan(SSoundDataMan()), mPreviousSoundMan(SSoundMan())
{
    WriteAssets();
    mTimeMan = std::make_unique<CTimeMan>([this] { return mTicks; }, 1000);
    mTimeMan->SetGamePaused(false);
    mTimeMan->Update();
    SetTimeMan(mTimeMan.get());
    mDataMan = std::make_unique<CSoundDataMan>();
    mDataMan->SetSource(mAssets.get());
    EXPECT_TRUE(mDataMan->Init());
    SetSoundDataMan(mDataMan.get());
    mSoundMan = std::make_unique<CSoundMan>();
    mSoundMan->InitWithDevice(std::move(iDevice));
    mSoundMan->SetSystemVolume(1.0f);
    mSoundMan->SetSoundVolume(1.0f);
    mSoundMan->SetMusicVolume(1.0f);
    // The clock counts 1000 a second, so a sleep's milliseconds are added as they are. The volume
    // is recorded before the clock moves, so each entry is the level at the start of that sleep.
    mSoundMan->SetMasterFadeClock([this] { return mFadeTicks; }, 1000,
                                  [this](int iMilliseconds)
                                  {
                                      mMasterTrace.push_back(mSoundMan->GetSystemVolume());
                                      mFadeTicks += iMilliseconds;
                                  });
    SetSoundMan(mSoundMan.get());
}

std::vector<int16_t> ClickTone()
{
    return MakeTone(0.25, kClickRate, 1000.0, 12000);
}

void CSoundWorld::WriteAssets()
{
    std::string index = "<?xml version=\"1.0\"?>\n<SOUNDS>\n";
    const struct
    {
        const char* mId;
        double mSeconds;
    } datas[] = {{"d1", 1.0}, {"d2", 2.0}, {"d25", 2.5}, {"d5", 5.0}, {"d10", 10.0}};
    for (const auto& data : datas)
    {
        // One byte a sample: 2.5 s makes 20000 bytes. 128 is the midpoint of unsigned 8-bit PCM,
        // hence silence.
        const std::vector<uint8_t> wave =
            BuildWave(1, 8000, 8, std::vector<uint8_t>(static_cast<size_t>(data.mSeconds * 8000), 128));
        mTemp.WriteFile(std::string("Assets/") + data.mId + ".wav", std::string(wave.begin(), wave.end()));
        index += FormatString("  <SOUND ID=\"%s\" path=\"%s.wav\"/>\n", data.mId, data.mId);
    }
    // A click that can be heard: a quarter second of tone, at the rate the tests' wave writer records.
    const std::vector<uint8_t> click = BuildWave(1, kClickRate, 16, SampleBytes(ClickTone()));
    mTemp.WriteFile("Assets/click.wav", std::string(click.begin(), click.end()));
    index += "  <SOUND ID=\"click\" path=\"click.wav\"/>\n";
    mTemp.WriteFile("Assets/broken.wav", "no sound at all");
    // "gone" gets an index entry but no file, so that looking it up meets a missing file.
    index +=
        "  <SOUND ID=\"broken\" path=\"broken.wav\"/>\n  <SOUND ID=\"gone\" path=\"gone.wav\"/>\n</SOUNDS>\n";
    mTemp.WriteFile("Assets/sounds.xml", index);
    mAssets = std::make_unique<CFileSystemSource>(Utf8ToWide(mTemp.GetPath() + "Assets"));
}

CSoundWorld::~CSoundWorld()
{
    // Each accessor gets its earlier service back before the object it pointed to is deleted, so
    // it never points to a destroyed one. The sound manager goes first, while the data and time
    // managers are still installed.
    SetSoundMan(mPreviousSoundMan);
    mSoundMan.reset();
    SetSoundDataMan(mPreviousDataMan);
    mDataMan.reset();
    SetTimeMan(mPreviousTimeMan);
    mTimeMan.reset();
}

void CSoundWorld::Advance(double iSeconds)
{
    // The clock moves first, so the update already sees the new time.
    Tick(iSeconds);
    mSoundMan->Update();
}

void CSoundWorld::Tick(double iSeconds)
{
    // Adding a half rounds to the nearest count: 0.0126 s gives 13.1, cut to 13, where plain
    // truncation would give 12.
    mTicks += static_cast<int64_t>(iSeconds * 1000.0 + 0.5);
    mTimeMan->Update();
}

CResourceHandle CSoundWorld::Data(const std::string& iId)
{
    return mDataMan->Get(iId);
}

CSound* CSoundWorld::NewSound(const std::string& iDataId)
{
    CSound* sound = mSoundMan->CreateSound();
    sound->SetData(Data(iDataId));
    return sound;
}

CSound* CSoundWorld::PlayTemporary(const std::string& iDataId, int32_t iPriority)
{
    CSound* sound = NewSound(iDataId);
    // The manager takes the sound over before it is played. A failed expectation is reported but
    // does not stop the helper, which still returns the sound.
    EXPECT_TRUE(mSoundMan->AddTemporarySound(sound));
    EXPECT_TRUE(mSoundMan->Play(sound, iPriority));
    return sound;
}

CRecordingSoundSample* CSoundWorld::VoiceOf(const CSound* iSound) const
{
    return static_cast<CRecordingSoundSample*>(iSound->GetVoice());
}

std::string StreamBytes(CMemoryStream& iStream)
{
    // The explicit size keeps zero bytes, which would otherwise end the string early.
    return std::string(reinterpret_cast<const char*>(iStream.GetData()), iStream.GetSize());
}
