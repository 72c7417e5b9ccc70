#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Listeners in registration order, each at most once, told by walks that tolerate changes from inside: a
// listener added during a walk is told by the same walk, one removed before its turn is not told. Walks may
// nest. Not thread-safe.
template <class T> class CListenerList
{
public:
    // False for null or a listener already held.
    bool Add(T* iListener)
    {
        if (!iListener || Contains(iListener))
            return false;
        mListeners.push_back(iListener);
        return true;
    }

    // False when the listener is not held.
    bool Remove(T* iListener)
    {
        auto it = std::find(mListeners.begin(), mListeners.end(), iListener);
        if (it == mListeners.end())
            return false;
        size_t position = size_t(it - mListeners.begin());
        mListeners.erase(it);
        // Walks past this position move back one, so none skips the listener that took its place.
        for (size_t* walk : mWalks)
            if (position < *walk)
                --*walk;
        return true;
    }

    bool Contains(T* iListener) const
    {
        return std::find(mListeners.begin(), mListeners.end(), iListener) != mListeners.end();
    }

    // Calls iCall(listener) on each listener from the front, taking the next one only after the current
    // call has returned.
    template <class F> void ForEach(F iCall)
    {
        size_t next = 0;
        mWalks.push_back(&next);
        while (next < mListeners.size())
        {
            T* listener = mListeners[next++];
            iCall(listener);
        }
        mWalks.pop_back();
    }

    size_t Size() const { return mListeners.size(); }
    bool Empty() const { return mListeners.empty(); }
    void Clear() { mListeners.clear(); }
    const std::vector<T*>& Items() const { return mListeners; }

private:
    std::vector<T*> mListeners;
    std::vector<size_t*> mWalks; // the next position of every walk in progress
};
