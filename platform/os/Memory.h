#pragma once

#include <cstddef>

// Memory straight from the kernel, for allocators that keep their own blocks.

// Maps iSize bytes (a multiple of iAlignment, itself a power of two and a multiple of the page size) at an
// address that is a multiple of iAlignment, readable and writable, zero-filled. With iHugePages the kernel is
// asked to back it with huge pages, which it may decline. Null when no memory is left.
void* OsMapAligned(size_t iSize, size_t iAlignment, bool iHugePages);
// Gives back a range from OsMapAligned.
void OsUnmap(void* iMemory, size_t iSize);
