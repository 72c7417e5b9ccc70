#pragma once

#include "audio/SoundSamplePool.h"
#include "core/PropertySet.h"
#include "core/Registry.h"
#include "core/SimpleProperty.h"
#include "render/Resource.h"

#include <cstdint>
#include <string>

class CSound;
class CSoundDataSource;
class CSoundSample;
class TiXmlElement;

// What a sound tells the one who drives its voice: the sound manager for every registered sound.
class ISoundListener
{
public:
    virtual ~ISoundListener() = default;

    // The sound is being destroyed (its destructor's first step).
    virtual void OnSoundDestroyed(CSound* iSound) = 0;
    // The sound has just started playing at iPriority.
    virtual void OnPlay(CSound* iSound, int32_t iPriority) = 0;
    // The sound has just stopped (its priority is still the one it played at).
    virtual void OnStop(CSound* iSound) = 0;
    virtual void OnProgressChanged(CSound* iSound) = 0;
    virtual void OnLoopChanged(CSound* iSound) = 0;
    virtual void OnVolumeChanged(CSound* iSound) = 0;
    // Other data was bound, or the bound data was loaded again or is going.
    virtual void OnDataChanged(CSound* iSound) = 0;
    // The sound is about to read its saved record and take the registry ID written there: it must leave
    // the registry now, and waits for the saved game's sound section to register it under that ID.
    virtual void OnRecordLoading(CSound* iSound) = 0;
};

// One playback that scripts and sound objects describe and save: the sound data it plays ("data", an ID of
// "sounds.xml"), whether it plays, where it stands (progress, seconds), its volume (0..1) and its loop flag,
// as the five properties "playing", "progress", "volume", "loop" and "data". It keeps its own clock on the
// time manager's second clock and ends when its progress reaches its duration, whatever its voice does.
// It never touches the device: it tells its listener, which drives the voice. Made by the sound manager
// (CSoundMan::CreateSound). Main thread only.
//
// Saved record: int32 registry ID, the property set, float start time, float start progress, float
// duration, int32 priority (-1 when stopped).
class CSound : public IPropertyEventHandler,
               public CRegistryObject,
               public IResourceListener,
               public ISoundSampleHolder
{
public:
    // Every property at its default, no data, stopped (priority -1), no voice, no listener, registry ID -1;
    // the next registry name of the process ("0", "1", ... "a", ...).
    CSound();
    // Tells the listener first, then lets go of the data.
    ~CSound() override;
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // When stopped: playing, from the current progress, now on the second clock; then OnPlay. Nothing
    // while playing.
    void Play(int32_t iPriority);
    // When playing: stopped, then OnStop, then priority -1. Nothing while stopped.
    void Stop();
    // Advances the progress (stored without notification) by the second clock; false once a sound that
    // does not loop has reached its duration, and for a playing sound without data. True while stopped.
    bool Update();
    // Binds the data of the handle (a null handle binds none): duration and "data" follow it, the progress
    // is clamped to the new duration (OnProgressChanged), then OnDataChanged.
    void SetData(const CResourceHandle& iData);
    // The properties from the element's attributes (no setters run; the volume is clamped to 0..1), then
    // the data named by "data" (an unknown ID binds none). Always true.
    bool LoadFromXml(const TiXmlElement* iElement);

    // The saved record (see the class).
    bool Save(CStream& iStream) override;
    // Reads the record: the registry ID (after OnRecordLoading), the properties without setters, the timing
    // fields and the priority; then binds the data named by "data" again, which replaces the duration read.
    // False on a short read.
    bool Load(CStream& iStream) override;

    // The lower-case hexadecimal name given at construction.
    std::string GetRegistryName() override { return mRegistryName; }

    // The bound data was loaded again or is going: OnDataChanged.
    void OnResourceLoaded(CResource* iResource) override;
    void OnResourceUnloading(CResource* iResource) override;
    // The pool lends the voice to another sound: the sound forgets it and plays on silently.
    void OnSampleStolen(CSoundSample* iVoice) override;

    bool IsPlaying() const { return mPlaying.GetValue(); }
    float GetProgress() const { return mProgress.GetValue(); }
    // Through the property: clamped to 0..duration (NaN gives 0), then OnProgressChanged.
    void SetProgress(float iSeconds) { mProgress.Set(iSeconds); }
    float GetVolume() const { return mVolume.GetValue(); }
    // Through the property: clamped to 0..1 (NaN gives 0); OnVolumeChanged only when it changed.
    void SetVolume(float iVolume) { mVolume.Set(iVolume); }
    bool GetLoop() const { return mLoop.GetValue(); }
    // Through the property; OnLoopChanged only when it changed.
    void SetLoop(bool iLoop) { mLoop.Set(iLoop); }
    const std::string& GetDataId() const { return mData.GetValue(); }
    // Through the property: the data of that ID from the sound-data manager (none when unknown).
    void SetDataId(const std::string& iDataId) { mData.Set(iDataId); }

    float GetDuration() const { return mDuration; }   // seconds of the bound data, 0 without
    float GetStartTime() const { return mStartTime; } // second-clock seconds of the last start
    float GetStartProgress() const { return mStartProgress; }
    // The priority it was started with, -1 while stopped.
    int32_t GetPriority() const { return mPriority; }
    // The bound data's source, or null.
    CSoundDataSource* GetSource() const;
    const CResourceHandle& GetData() const { return mDataHandle; }

    // The voice lent to the sound, kept by the sound manager; null while it has none.
    CSoundSample* GetVoice() const { return mVoice; }
    void SetVoice(CSoundSample* iVoice) { mVoice = iVoice; }
    ISoundListener* GetListener() const { return mListener; }
    void SetListener(ISoundListener* iListener) { mListener = iListener; }

    CPropertySet& GetProperties() { return mProperties; }

private:
    void PlayingSetter(CSimpleProperty<bool>* iProperty, const bool& iValue);
    void ProgressSetter(CSimpleProperty<float>* iProperty, const float& iValue);
    void VolumeSetter(CSimpleProperty<float>* iProperty, const float& iValue);
    void LoopSetter(CSimpleProperty<bool>* iProperty, const bool& iValue);
    void DataSetter(CSimpleProperty<std::string>* iProperty, const std::string& iValue);
    // Binds the data the "data" value names.
    void BindNamedData();
    // Volume and progress read from outside data, made usable (stored without notification).
    void SanitiseLoadedValues();

    CPropertySet mProperties;
    CSimpleProperty<bool> mPlaying;
    CSimpleProperty<float> mProgress;
    CSimpleProperty<float> mVolume;
    CSimpleProperty<bool> mLoop;
    CSimpleProperty<std::string> mData;

    std::string mRegistryName;
    float mDuration = 0.0f;
    float mStartTime = 0.0f;
    float mStartProgress = 0.0f;
    int32_t mPriority = -1;
    CResourceHandle mDataHandle;
    CSoundSample* mVoice = nullptr;      // not owned
    ISoundListener* mListener = nullptr; // not owned
};

// The time manager's second clock in seconds, as sounds and faders read it; 0 without a time manager.
float GetSoundClock();
// A volume clamped to 0..1; NaN gives 0.
float ClampSoundVolume(float iVolume);
