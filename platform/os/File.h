#pragma once

#include <cstdint>
#include <string>

// Read-only access to regular files through plain descriptors, so that engine code needs no system headers.
// Paths are UTF-8.

// Origins of SeekFile, in the C library's order.
enum EFileOrigin
{
    FileOriginStart = 0,
    FileOriginCurrent = 1,
    FileOriginEnd = 2
};

// Opens a regular file for reading (close-on-exec). Returns its descriptor and sets oSize to its length, or
// returns -1 when the path is empty or holds a NUL, the file cannot be opened, is not a regular file (a
// folder, a FIFO, a device) or is 4 GiB or larger.
int OpenFileForReading(const std::string& iPath, uint32_t& oSize);

// Reads up to iLength bytes at the descriptor's offset, retrying interrupted and short reads. Returns the
// number of bytes read: less than iLength only at the end of the file or on an error.
uint32_t ReadFile(int iFile, void* oBuffer, uint32_t iLength);

// Moves the descriptor's offset; returns the new offset, or -1 when the move fails (the offset is then
// unchanged).
int64_t SeekFile(int iFile, int64_t iOffset, EFileOrigin iOrigin);

// Closes the descriptor; -1 is ignored.
void CloseFile(int iFile);
