#pragma once

#include "core/Serializable.h"

#include <cstdint>
#include <list>
#include <unordered_map>

class CRegistry;
class CSound;
class CSoundMan;

// The scheduled stops of the sound manager: at a time on the second clock a playing sound that does not
// loop is faded out (or stopped at once). At most one entry per sound, kept in order of scheduling.
//
// Saved record: int32 count, then per entry int32 sound ID, float due time, float fade.
class CSoundScheduler : public ISerializable
{
public:
    // Sounds are found by ID in iRegistry when loading; due stops go to iManager. Neither is owned.
    CSoundScheduler(CSoundMan& iManager, CRegistry& iRegistry);

    // An entry due iDelay seconds from now with a fade of iFade seconds; false when the sound has one.
    bool Schedule(CSound* iSound, float iDelay, float iFade);
    void Remove(CSound* iSound);
    void Clear();
    // Drops the entries of sounds that stopped or loop; the due ones are faded out (fade above 0.0001 s)
    // or stopped.
    void Update();

    bool Save(CStream& iStream) override;
    // Clears, then reads the entries; false on a short read, a count the stream cannot hold, a sound ID
    // that is not registered, or a sound named twice.
    bool Load(CStream& iStream) override;

    struct TEntry
    {
        CSound* mSound;
        float mDue;  // second-clock seconds
        float mFade; // seconds
    };
    const std::list<TEntry>& GetEntries() const { return mEntries; }

private:
    CSoundMan& mManager;
    CRegistry& mRegistry;
    std::list<TEntry> mEntries;
    std::unordered_map<CSound*, std::list<TEntry>::iterator> mIndex;
};
