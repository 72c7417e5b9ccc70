#pragma once

#include "core/Singleton.h"

// The sound-data manager: sound data by ID from the index "sounds.xml". For now the index is empty.
class CSoundDataMan : public CSingleton
{
public:
    CSoundDataMan() = default;
    CSoundDataMan(const CSoundDataMan&) = delete;
    CSoundDataMan& operator=(const CSoundDataMan&) = delete;

    // Drops the cached resources that nothing else holds.
    void CollectGarbage();
};

// The shared instance, or null before the holder sets it.
inline CSoundDataMan* SSoundDataMan()
{
    return CSingletonSlot<CSoundDataMan>::Get();
}
inline void SetSoundDataMan(CSoundDataMan* iSoundDataMan)
{
    CSingletonSlot<CSoundDataMan>::Set(iSoundDataMan);
}
