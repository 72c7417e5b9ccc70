#pragma once

// A holder of one handle or pointer, its only field. Set overwrites the value (the previous one is not
// released) and returns the holder, so a caller can fill and read it in one expression. It cannot fail.
template <class T> class CHandleHolder
{
public:
    CHandleHolder() = default;
    explicit CHandleHolder(T iValue) : mValue(iValue) {}

    CHandleHolder& Set(T iValue)
    {
        mValue = iValue;
        return *this;
    }
    T Get() const { return mValue; }
    // For pointers: the held pointer.
    T operator->() const { return mValue; }

private:
    T mValue{};
};
