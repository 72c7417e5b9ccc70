#pragma once

#include <cstddef>

// Makes every C++ allocation (operator new) of iBytes or more fail with std::bad_alloc while it lives, as a
// container of the code under test meets a lack of memory; Lua's own allocations (malloc) go through. Only in
// a test program that links FailingNew.cpp, which replaces operator new. One at a time.
class CFailingNew
{
public:
    explicit CFailingNew(size_t iBytes);
    ~CFailingNew();
    CFailingNew(const CFailingNew&) = delete;
    CFailingNew& operator=(const CFailingNew&) = delete;

    // The allocations that failed so far.
    size_t GetFailures() const;
};

// The variable that makes the allocations of a program the test starts fail so (the check process, which is
// the test program started again): the bytes, read when it starts.
extern const char* const kFailingNewVariable;
