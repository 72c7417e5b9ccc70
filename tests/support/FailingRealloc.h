#pragma once

#include <cstddef>

// Makes every realloc of iBytes or more that the program's own code calls return null while it lives, as a
// memory stream's growth meets a lack of memory; the shared libraries' own calls go through. Only in a test
// program that links FailingRealloc.cpp with -Wl,--wrap=realloc. One at a time.
class CFailingRealloc
{
public:
    explicit CFailingRealloc(size_t iBytes);
    ~CFailingRealloc();
    CFailingRealloc(const CFailingRealloc&) = delete;
    CFailingRealloc& operator=(const CFailingRealloc&) = delete;

    // The reallocs that failed so far.
    size_t GetFailures() const;
};
