#pragma once

#include "core/Serializable.h"

#include <cstdint>

class CSound;

// Ramps a sound's volume linearly over a time on the second clock: up to the target for a fade-in (which
// starts the sound), down from it for a fade-out (which stops the sound and gives it back the target
// volume). Made, started, updated each frame, finished and deleted by the sound manager.
//
// Saved record: int32 type, float duration, float target, float start time, uint8 active; a fade-in adds
// int32 priority. The elapsed time is recomputed from the start time at the next update.
class CSoundFader : public ISerializable
{
public:
    enum EType : int32_t
    {
        TypeAscend = 1,  // fade-in
        TypeDescend = 2, // fade-out
    };

    // Inactive; iSound is not owned. Durations and the target in seconds and volume.
    CSoundFader(int32_t iType, CSound* iSound, float iDuration, float iTarget);

    bool Save(CStream& iStream) override;
    // Fails unless the stored type is this fader's own, and on a short read.
    bool Load(CStream& iStream) override;

    // False while inactive or once the sound is not playing; otherwise the elapsed time, and at the end
    // Finish and false. Subclasses then set the volume.
    virtual bool Update();
    // Unless active: OnStart, then active.
    void Start();
    // When active: OnFinish, then inactive.
    void Finish();

    int32_t GetType() const { return mType; }
    CSound* GetSound() const { return mSound; }
    float GetDuration() const { return mDuration; }
    float GetTarget() const { return mTarget; }
    float GetStartTime() const { return mStartTime; }
    float GetElapsed() const { return mElapsed; }
    bool IsActive() const { return mActive; }

protected:
    // Start time := now; elapsed := 0.
    virtual void OnStart();
    // Start time and elapsed := 0.
    virtual void OnFinish();

    int32_t mType;
    CSound* mSound; // not owned
    float mDuration;
    float mTarget;
    float mStartTime = 0.0f;
    float mElapsed = 0.0f;
    bool mActive = false;
};

// The fade-in: starts the sound at volume 0 and at its priority, and leads the volume up to the target.
class CSoundAscendFader : public CSoundFader
{
public:
    CSoundAscendFader(CSound* iSound, float iDuration, float iTarget, int32_t iPriority);

    bool Save(CStream& iStream) override;
    bool Load(CStream& iStream) override;
    bool Update() override;

    int32_t GetPriority() const { return mPriority; }

protected:
    void OnStart() override;
    void OnFinish() override;

private:
    int32_t mPriority;
};

// The fade-out: leads the volume from the target down to 0, then stops the sound and gives it the target
// volume back.
class CSoundDescendFader : public CSoundFader
{
public:
    CSoundDescendFader(CSound* iSound, float iDuration, float iTarget);

    bool Update() override;

protected:
    void OnStart() override;
    void OnFinish() override;
};

// A fader of the type for a saved record to fill (owned by the caller): type 1 a fade-in of 1 s to 1 at
// priority 1, type 2 a fade-out of 1 s from 1; null for any other type.
CSoundFader* CreateSoundFader(int32_t iType, CSound* iSound);
