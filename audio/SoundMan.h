#pragma once

#include "core/SettingsServices.h"
#include "core/Singleton.h"

#include <memory>

class CSoundDevice;

// The sound manager: the sound device made at start-up, the volumes of sound effects and of music, each 0..1
// (1 until set), and the pause that follows the window focus. Sounds themselves are not played yet.
class CSoundMan : public CSingleton, public ISettingsSound
{
public:
    CSoundMan();
    // Deletes the device (its sound thread ends first).
    ~CSoundMan() override;
    CSoundMan(const CSoundMan&) = delete;
    CSoundMan& operator=(const CSoundMan&) = delete;

    // Makes the sound device: 16 voices of 0x18000 bytes, through OpenAL or else silent. False, after the
    // device's panic, when no device starts (which ends the start-up).
    bool Init() override;

    // Clamps to 0..1 (NaN becomes 0) and stores the volume of sound effects.
    void SetSoundVolume(float iVolume) override;
    // Clamps to 0..1 (NaN becomes 0) and stores the volume of music.
    void SetMusicVolume(float iVolume) override;
    float GetSoundVolume() const override { return mSoundVolume; }
    float GetMusicVolume() const override { return mMusicVolume; }

    // Once per frame, also while the game is paused. Nothing to do until sounds play.
    void Update();
    // Pauses (true) or resumes (false) every playing sound; follows the window focus.
    void Pause(bool iPause) { mPaused = iPause; }
    bool IsPaused() const { return mPaused; }

    // The device, null before Init.
    CSoundDevice* GetDevice() const { return mDevice.get(); }

    static constexpr int32_t kVoiceCount = 16;
    static constexpr int32_t kBufferSize = 0x18000; // bytes of each voice's stream buffer

private:
    std::unique_ptr<CSoundDevice> mDevice;
    float mSoundVolume = 1.0f;
    float mMusicVolume = 1.0f;
    bool mPaused = false;
};

// The shared sound manager, or null before the holder sets it.
inline CSoundMan* SSoundMan()
{
    return CSingletonSlot<CSoundMan>::Get();
}
// Installs the shared sound manager (null clears it); it then also serves the settings' volumes
// (SSettingsSound).
void SetSoundMan(CSoundMan* iSoundMan);
