#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

template <class T> class CReferenceMap;

// Told when a pointer enters a reference map and when it leaves it.
template <class T> class IReferenceMapListener
{
public:
    virtual ~IReferenceMapListener() = default;

    virtual void OnReferenceAdded(CReferenceMap<T>* iMap, T iPointer) = 0;
    virtual void OnReferenceRemoved(CReferenceMap<T>* iMap, T iPointer) = 0;
};

// Reference counts of pointers, so that a pointer held several times is added and removed once: the
// listener hears of a pointer when its first reference comes and when its last one goes. Main thread only.
template <class T> class CReferenceMap
{
public:
    // The listener (not owned) may be null.
    explicit CReferenceMap(IReferenceMapListener<T>* iListener = nullptr) : mListener(iListener) {}
    CReferenceMap(const CReferenceMap&) = delete;
    CReferenceMap& operator=(const CReferenceMap&) = delete;

    // Null is ignored; a known pointer's count grows; a new pointer enters with count 1 and the listener's
    // OnReferenceAdded runs.
    void AddRef(T iPointer)
    {
        if (!iPointer)
            return;
        auto found = mCounts.find(iPointer);
        if (found != mCounts.end())
        {
            ++found->second;
            return;
        }
        mCounts[iPointer] = 1;
        if (mListener)
            mListener->OnReferenceAdded(this, iPointer);
    }

    // Null and unknown pointers are ignored; the count drops by one; at 0, or at once with iForce, the
    // pointer leaves the map and the listener's OnReferenceRemoved runs.
    void Release(T iPointer, bool iForce)
    {
        auto found = mCounts.find(iPointer);
        if (!iPointer || found == mCounts.end())
            return;
        if (--found->second > 0 && !iForce)
            return;
        mCounts.erase(found);
        if (mListener)
            mListener->OnReferenceRemoved(this, iPointer);
    }

    // The pointer's count; 0 when it is not in the map.
    int32_t GetCount(T iPointer) const
    {
        auto found = mCounts.find(iPointer);
        return found == mCounts.end() ? 0 : found->second;
    }
    size_t GetSize() const { return mCounts.size(); }

private:
    std::map<T, int32_t> mCounts;
    IReferenceMapListener<T>* mListener;
};
