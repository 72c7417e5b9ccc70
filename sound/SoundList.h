#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <vector>

class CSound;

// Sounds in the order they were added, each at most once, with an index: adding, removing and the
// membership test take constant time. Pointers only; nothing is owned.
class CSoundList
{
public:
    // False when the sound is null or in the list.
    bool Add(CSound* iSound)
    {
        if (!iSound || mIndex.count(iSound))
            return false;
        mIndex[iSound] = mList.insert(mList.end(), iSound);
        return true;
    }
    // False when the sound is not in the list.
    bool Remove(CSound* iSound)
    {
        auto found = mIndex.find(iSound);
        if (found == mIndex.end())
            return false;
        mList.erase(found->second);
        mIndex.erase(found);
        return true;
    }
    bool Contains(CSound* iSound) const { return mIndex.count(iSound) != 0; }
    void Clear()
    {
        mList.clear();
        mIndex.clear();
    }
    size_t Size() const { return mList.size(); }
    bool Empty() const { return mList.empty(); }
    // A copy, for walks that may change the list.
    std::vector<CSound*> ToVector() const { return std::vector<CSound*>(mList.begin(), mList.end()); }

    std::list<CSound*>::const_iterator begin() const { return mList.begin(); }
    std::list<CSound*>::const_iterator end() const { return mList.end(); }

private:
    std::list<CSound*> mList;
    std::unordered_map<CSound*, std::list<CSound*>::iterator> mIndex;
};
