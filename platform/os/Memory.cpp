/*
 * Gets aligned blocks from mmap by mapping too much and trimming both ends.
 */
#include "platform/os/Memory.h"

#include <sys/mman.h>

#include <cstdint>

void* OsMapAligned(size_t iSize, size_t iAlignment, bool iHugePages)
{
    // Over-mapped by one alignment, then the ends outside the aligned range are given back.
    const size_t span = iSize + iAlignment;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    // Rounds up to a multiple of the alignment, which must be a power of two. With start 0x7000,
    // size and alignment 0x4000, this gives 0x8000: 0x1000 bytes go back in front and 0x3000
    // behind.
    const uintptr_t aligned = (start + iAlignment - 1) & ~uintptr_t(iAlignment - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const uintptr_t end = aligned + iSize;
    if (start + span > end)
        munmap(reinterpret_cast<void*>(end), start + span - end);
    void* memory = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    if (iHugePages)
        madvise(memory, iSize, MADV_HUGEPAGE);
#endif
    return memory;
}

void OsUnmap(void* iMemory, size_t iSize)
{
    if (iMemory)
        munmap(iMemory, iSize);
}
