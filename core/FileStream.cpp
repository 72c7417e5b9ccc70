#include "core/FileStream.h"

#include "core/Panic.h"
#include "platform/os/File.h"

namespace
{
// UTF-16 units (one per wchar_t) to UTF-8; unpaired surrogates become U+FFFD.
std::string PathToUtf8(const std::wstring& iPath)
{
    std::string result;
    result.reserve(iPath.size());
    for (size_t i = 0; i < iPath.size(); ++i)
    {
        uint32_t code = static_cast<uint32_t>(iPath[i]) & 0xFFFF;
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < iPath.size())
        {
            uint32_t low = static_cast<uint32_t>(iPath[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;
        if (code < 0x80)
            result += static_cast<char>(code);
        else if (code < 0x800)
        {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}
} // namespace

CFileStream::CFileStream(const std::wstring& iPath)
{
    uint32_t size = 0;
    mFile = OpenFileForReading(PathToUtf8(iPath), size);
    if (mFile == -1)
        return;
    mOpen = true;
    mSize = size;
    mPosition = 0;
}

CFileStream::~CFileStream()
{
    CloseFile(mFile);
}

void CFileStream::Seek(int32_t iOffset, int32_t iOrigin)
{
    if (!mOpen)
        return;
    int64_t result = -1;
    if (iOrigin == SeekSet)
        result = SeekFile(mFile, iOffset, FileOriginStart);
    else if (iOrigin == SeekCur)
        result = SeekFile(mFile, iOffset, FileOriginCurrent);
    else if (iOrigin == SeekEnd)
        result = SeekFile(mFile, -static_cast<int64_t>(iOffset), FileOriginEnd);
    if (result < 0)
        return;
    if (result > static_cast<int64_t>(UINT32_MAX))
    {
        // The position could not hold it; go back to where we were.
        SeekFile(mFile, mPosition, FileOriginStart);
        return;
    }
    mPosition = static_cast<uint32_t>(result);
}

bool CFileStream::Read(void* oBuffer, uint32_t iLength)
{
    if (!mOpen || iLength > GetRemaining())
        return false;
    if (ReadFile(mFile, oBuffer, iLength) != iLength)
    {
        // The file shrank (or failed) under us: undo the partial read.
        SeekFile(mFile, mPosition, FileOriginStart);
        return false;
    }
    int64_t offset = SeekFile(mFile, 0, FileOriginCurrent);
    if (offset >= 0 && offset <= static_cast<int64_t>(UINT32_MAX))
        mPosition = static_cast<uint32_t>(offset);
    return true;
}

bool CFileStream::Write(const void* iData, uint32_t iLength)
{
    Panic("FileStream", 60, "Function not implemented");
    return false;
}
