#pragma once

#include "core/Registry.h"
#include "core/Serializable.h"
#include "core/SettingsServices.h"
#include "core/Singleton.h"
#include "core/TimeMan.h"
#include "sound/Sound.h"
#include "sound/SoundList.h"
#include "sound/SoundScheduler.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

class CSoundDevice;
class CSoundFader;
class CSoundSample;

// The engine's sound service: the sound device, the registry of every sound, the voices of the playing
// sounds, three volumes (system: the listener's gain; sound effects and music: each sound's gain is its
// volume times the one of its group), the faders and the scheduled stops, the sounds scripts started
// (temporary: deleted once stopped) or loaded, the pause that follows the window focus, and all of it in
// saved games.
//
// Priorities: 0 is music, 1..4 sound effects (4 the usual one); the priority picks the volume group (0
// music, any other sound), the voice pool's level (clamped there) and the current-sound slot (0..4 only).
// A sound whose voice the pool lends to a more important one plays on silently by its own clock. Main
// thread only; the sound thread touches only voices.
//
// Saved section: the loaded sounds (count and records), the temporary ones, the IDs of the temporary
// sounds stopped but not yet deleted, the IDs of the playing list, the faders (type, sound ID, record),
// the scheduler, then the system, sound and music volumes (floats).
class CSoundMan : public CSingleton,
                  public ISoundListener,
                  public IRegistryListener,
                  public ISerializable,
                  public ISettingsSound
{
public:
    static constexpr int32_t kVoiceCount = 16;
    static constexpr int32_t kBufferSize = 0x18000; // bytes of each voice's stream buffer
    static constexpr int32_t kSlotCount = 5;        // current-sound slots, priorities 0..4

    // Nothing made; every volume 0, not paused.
    CSoundMan();
    // Clear, then deletes the device (its sound thread ends first).
    ~CSoundMan() override;
    CSoundMan(const CSoundMan&) = delete;
    CSoundMan& operator=(const CSoundMan&) = delete;

    // Makes the device (16 voices of 0x18000 bytes, through OpenAL or else silent), sets the system volume
    // to 1 and the other two from the settings in force, and registers the sound object with the object
    // factories. False, after the device's panic, when no device starts (which ends the start-up).
    bool Init() override;
    // Uses iDevice (owned) instead of making one; for tests. The volumes are left as they are.
    void InitWithDevice(std::unique_ptr<CSoundDevice> iDevice);

    // A new sound, registered (the manager is its listener); owned by the caller.
    CSound* CreateSound();
    // The sound's Play or Stop; false for a sound not registered here.
    bool Play(CSound* iSound, int32_t iPriority);
    bool Stop(CSound* iSound);
    // Nothing for a sound not registered here or a fade under 0.0001 s. Otherwise ends the sound's fader
    // and starts a fade-in to its present volume, which plays it at the priority.
    void PlayWithFadeIn(CSound* iSound, int32_t iPriority, float iFade);
    // Ends the sound's fader and starts a fade-out from its present volume.
    void FadeOut(CSound* iSound, float iFade);
    // Finishes and deletes the sound's fader, if any.
    void EndFaders(CSound* iSound);
    // For a registered sound: stops it (faded out over iFade seconds when above 0.0001) iDelay seconds of
    // the second clock from now, unless it loops or stopped by then. A second schedule keeps the first.
    void ScheduleStop(CSound* iSound, float iDelay, float iFade);
    void Unschedule(CSound* iSound);
    // False when the sound is not registered here or already in the set. The sets own their sounds.
    bool AddTemporarySound(CSound* iSound);
    bool AddLoadedSound(CSound* iSound);
    // False when absent; the sound is then the caller's.
    bool RemoveTemporarySound(CSound* iSound);
    bool RemoveLoadedSound(CSound* iSound);
    bool IsLoaded(CSound* iSound) const { return mLoaded.Contains(iSound); }
    bool IsTemporary(CSound* iSound) const { return mTemporary.Contains(iSound); }
    // Deletes every loaded sound.
    void UnloadAll();
    // Stops every playing sound.
    void StopAll();
    // The sound started last at that priority; null when none or outside 0..4.
    CSound* GetPlayingSound(int32_t iIndex) const;

    // Each clamped to 0..1 (NaN gives 0) and stored. The system volume is the listener's gain; the sound
    // and music volumes are applied to the voices of the playing sounds of their group at once.
    void SetSystemVolume(float iVolume);
    void SetSoundVolume(float iVolume) override;
    void SetMusicVolume(float iVolume) override;
    float GetSystemVolume() const { return mSystemVolume; }
    float GetSoundVolume() const override { return mSoundVolume; }
    float GetMusicVolume() const override { return mMusicVolume; }

    // Once per frame, also while the game is paused: the scheduled stops, the faders, the playing sounds'
    // clocks (ended ones are stopped; their voices go back unstopped and play out what the output has not
    // played yet), then the deletion of the temporary sounds stopped since the last update.
    void Update();
    // Pauses (true) or resumes (false) the voices of the playing sounds; follows the window focus. A
    // resumed voice goes on where it stood. Nothing when already in that state.
    void Pause(bool iPause);
    bool IsPaused() const { return mPaused; }
    // Lowers the system volume from 1 to 0 over iSeconds of real time, blocking the caller (the frame
    // stands still), in steps of 50 ms; ends at 0. Under 0.0001 s straight to 0.
    void FadeOutMaster(float iSeconds);
    // The real-time counter and the sleep FadeOutMaster uses (tests give theirs): counts per second beside
    // the counter; iSleep takes milliseconds. An empty counter or sleep restores the default.
    void SetMasterFadeClock(CounterSource iCounter, int64_t iFrequency, std::function<void(int)> iSleep);
    // Every voice stopped, the temporary and loaded sounds deleted, the other sounds stopped and let go
    // of (the registry is cleared), the faders and scheduled stops dropped.
    void Clear();

    // The saved section (see the class).
    bool Save(CStream& iStream) override;
    // Reads the sounds first, then silences the output over one second (FadeOutMaster), clears, registers
    // the sounds read and the sounds that wait for their saved IDs, and restores the playing list, the
    // faders, the scheduled stops and the volumes. False at the first short read or bad record: the sounds
    // read but not yet taken over are deleted, the waiting ones registered under fresh IDs and the system
    // volume before the load restored; the rest stays as far as it was rebuilt.
    bool Load(CStream& iStream) override;

    // ISoundListener: the sounds' notifications become voice operations. Sounds not registered here (those
    // waiting for their saved IDs) reach no voice.
    void OnSoundDestroyed(CSound* iSound) override;
    void OnPlay(CSound* iSound, int32_t iPriority) override;
    void OnStop(CSound* iSound) override;
    void OnProgressChanged(CSound* iSound) override;
    void OnLoopChanged(CSound* iSound) override;
    void OnVolumeChanged(CSound* iSound) override;
    void OnDataChanged(CSound* iSound) override;
    // The sound leaves the registry (forgotten everywhere) and waits for the saved game's sound section.
    void OnRecordLoading(CSound* iSound) override;

    // IRegistryListener: registered sounds get the manager as listener; unregistered ones lose it and are
    // forgotten (playing list with its voice, sets, faders, scheduled stops).
    void OnRegistered(CRegistry* iRegistry, CRegistryObject* iObject) override;
    void OnUnregistered(CRegistry* iRegistry, CRegistryObject* iObject) override;
    void OnEntriesChanged(CRegistry* iRegistry, const TRegistryEntryList& iEntries) override;
    void OnCleared(CRegistry* iRegistry, const TRegistryEntryList& iEntries) override;

    CRegistry& GetRegistry() { return mRegistry; }
    // The sound registered under the ID, or null.
    CSound* FindSound(int32_t iID) const;
    // The device, null before Init.
    CSoundDevice* GetDevice() const { return mDevice.get(); }
    bool IsReady() const { return mReady; }
    const CSoundList& GetPlayingList() const { return mPlaying; }
    // The sound's fader, or null.
    CSoundFader* GetFader(CSound* iSound) const;
    const CSoundScheduler& GetScheduler() const { return mScheduler; }
    // Sounds read from a saved record that wait for the sound section to register them.
    const CSoundList& GetWaitingSounds() const { return mWaiting; }
    bool IsStopNoted(CSound* iSound) const { return mStopped.Contains(iSound); }

private:
    // Gain, stop, data (let go of first, so data loaded again binds anew), gain, loop and progress.
    void BindVoice(CSound* iSound, CSoundSample* iVoice);
    // The voice gain of a sound: its volume times the volume of its group.
    float GainOf(const CSound* iSound) const;
    void SetCurrentSound(int32_t iPriority, CSound* iSound);
    // Empties the slot of the sound's priority when it holds the sound: another sound started there later
    // stays current.
    void LeaveSlot(CSound* iSound);
    // Out of the playing list (its slot left, voice given back), the sets, the notes, faders and schedule.
    void Forget(CSound* iSound);
    void RemoveFromPlaying(CSound* iSound);
    bool IsRegistered(CSound* iSound) const { return iSound && mRegistry.Contains(iSound); }
    // The voices of the playing sounds of one group (music or not) get their gains again.
    void ApplyGains(bool iMusic);
    void UpdateFaders();
    void UpdateSounds();
    void DeleteStoppedTemporaries();

    // Load's steps after the sounds are read; false at the first failure.
    bool LoadState(CStream& iStream, std::vector<CSound*>& ioLoaded, std::vector<CSound*>& ioTemporary);
    bool RegisterRead(std::vector<CSound*>& ioSounds, CSoundList& oSet);
    bool RegisterWaiting();
    bool LoadFaders(CStream& iStream);
    // After a failed load: the sounds read but not taken over are deleted, the waiting ones get fresh IDs.
    void AbandonLoad(std::vector<CSound*>& ioLoaded, std::vector<CSound*>& ioTemporary);

    bool mReady = false;
    CRegistry mRegistry;
    CSoundList mPlaying;
    CSound* mSlots[kSlotCount] = {};
    std::list<CSoundFader*> mFaders; // owned
    std::unordered_map<CSound*, std::list<CSoundFader*>::iterator> mFaderIndex;
    CSoundScheduler mScheduler;
    CSoundList mTemporary;                     // owned
    CSoundList mLoaded;                        // owned
    CSoundList mStopped;                       // stopped since the last update
    CSoundList mWaiting;                       // not owned: sound objects' sounds read from a saved record
    std::vector<CSound*> mFinishedSounds;      // scratch of one update
    std::vector<CSoundFader*> mFinishedFaders; // scratch of one update
    bool mPaused = false;
    float mSystemVolume = 0.0f;
    float mSoundVolume = 0.0f;
    float mMusicVolume = 0.0f;
    CounterSource mFadeCounter;
    int64_t mFadeFrequency = 0;
    std::function<void(int)> mFadeSleep;
    std::unique_ptr<CSoundDevice> mDevice;
};

// The shared sound manager, or null before the holder sets it.
inline CSoundMan* SSoundMan()
{
    return CSingletonSlot<CSoundMan>::Get();
}
// Installs the shared sound manager (null clears it); it then also serves the settings' volumes
// (SSettingsSound).
void SetSoundMan(CSoundMan* iSoundMan);
