#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

// An owning queue of objects waiting for the post-update step: a handler text or an input dispatch may still
// point at what it asked to delete, so the managers queue packs and objects and destroy them only once the
// frame's handlers have run. A queued element belongs to the queue; only DeleteAll (or the destructor)
// destroys it, through its virtual destructor. Main thread only.
template <class T> class CDeleteQueue
{
public:
    CDeleteQueue() = default;
    // DeleteAll.
    ~CDeleteQueue() { DeleteAll(); }
    CDeleteQueue(const CDeleteQueue&) = delete;
    CDeleteQueue& operator=(const CDeleteQueue&) = delete;

    // Takes the element; false for null or an element already queued.
    bool Add(T* iElement)
    {
        if (!iElement || !mIndex.insert(iElement).second)
            return false;
        mList.push_back(iElement);
        return true;
    }

    bool Contains(const T* iElement) const { return mIndex.count(const_cast<T*>(iElement)) != 0; }

    // Destroys every queued element, first queued first; whether the queue held anything. Elements that a
    // destructor queues meanwhile are destroyed in the same call.
    bool DeleteAll()
    {
        if (mList.empty())
            return false;
        while (!mList.empty())
        {
            std::vector<T*> list;
            list.swap(mList);
            mIndex.clear();
            for (T* element : list)
                delete element;
        }
        return true;
    }

    size_t GetCount() const { return mList.size(); }
    bool IsEmpty() const { return mList.empty(); }

private:
    std::vector<T*> mList;
    std::unordered_set<T*> mIndex;
};
