#pragma once

#include "core/Stream.h"

#include <string>

// A read-only stream over a file. The size is taken when the file is opened and never changes.
class CFileStream : public CStream
{
public:
    // Opens the file (UTF-16 path) for reading; on failure the stream stays closed. Folders, FIFOs and other
    // non-regular files, and files of 4 GiB or more, are refused.
    explicit CFileStream(const std::wstring& iPath);
    ~CFileStream() override;
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    // Moves the file's offset; when the move fails or would leave 0..4 GiB the position stays where it was.
    void Seek(int32_t iOffset, int32_t iOrigin) override;
    // Reads exactly iLength bytes and advances, or fails. A file that shrank since it was opened fails the
    // read with the position kept (the buffer may then hold part of the bytes).
    bool Read(void* oBuffer, uint32_t iLength) override;
    // Not supported: the panic "Function not implemented", false.
    bool Write(const void* iData, uint32_t iLength) override;

private:
    int mFile = -1; // descriptor, -1 when no file is open
};
