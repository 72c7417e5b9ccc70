#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <unordered_map>
#include <vector>

class CSoundSample;

// Whoever holds a lent voice: told when the pool takes the voice back to lend it to a more important sound.
class ISoundSampleHolder
{
public:
    virtual ~ISoundSampleHolder() = default;

    // iVoice is about to be stopped and lent to another holder: forget it now, without stopping or giving
    // it back (the pool does both). The voice is still this holder's while it is told.
    virtual void OnSampleStolen(CSoundSample* iVoice) = 0;
};

// Lends the device's voices out at five priority levels, 0 (music, the most important) to 4. When none is
// free, a request takes the voice lent longest ago from the least important busy level between 4 and its
// own. No lock: main thread only.
class CSoundSamplePool
{
public:
    static constexpr int32_t kLevelCount = 5;

    // Every voice free, lent in the order given. The voices are not owned.
    explicit CSoundSamplePool(const std::vector<CSoundSample*>& iVoices);
    // ReleaseAll.
    ~CSoundSamplePool();
    CSoundSamplePool(const CSoundSamplePool&) = delete;
    CSoundSamplePool& operator=(const CSoundSamplePool&) = delete;

    // A voice lent at iPriority clamped to 0..4, or null (see the class). Taking a busy voice prints a
    // console line and tells its holder first.
    CSoundSample* Acquire(int32_t iPriority, ISoundSampleHolder* iHolder = nullptr);
    // Takes a lent voice back and stops it (it stays in the sound thread's list until its next Update).
    // False, with nothing changed, for a voice that is not lent out.
    bool Release(CSoundSample* iVoice);
    // Takes a lent voice back without stopping it, so that it plays out what it holds. Acquire lends a free
    // voice that is still sounding only when no free voice is quiet. False as Release.
    bool LetFinish(CSoundSample* iVoice);
    // Release of every lent voice; a failure shows the panic "Error freeing sample".
    void ReleaseAll();

    size_t GetFreeCount() const { return mFree.size(); }
    size_t GetBusyCount() const { return mBusy.size(); }
    bool IsBusy(CSoundSample* iVoice) const { return mIndex.count(iVoice) != 0; }
    // The holder a lent voice was given to (null when none was named or the voice is free).
    ISoundSampleHolder* GetHolder(CSoundSample* iVoice) const;

private:
    struct TBusy
    {
        std::list<CSoundSample*>::iterator mPlace;      // in mBusy
        std::list<CSoundSample*>::iterator mLevelPlace; // in mLevels[the voice's pool priority]
        ISoundSampleHolder* mHolder;
    };

    std::vector<CSoundSample*> mAll;
    std::set<size_t> mFree;         // indexes into mAll; the first is lent next
    std::list<CSoundSample*> mBusy; // in order of lending
    std::unordered_map<CSoundSample*, TBusy> mIndex;
    std::list<CSoundSample*> mLevels[kLevelCount];      // the busy voices of each level, in order of lending
    std::unordered_map<CSoundSample*, size_t> mNumbers; // each voice's index in mAll

    // Out of the busy lists into the free set; false for a voice that is not lent out.
    bool TakeBack(CSoundSample* iVoice);
    // The free voice to lend next: the first that is quiet, else the first.
    std::set<size_t>::iterator PickFree();
};
