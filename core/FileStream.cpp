#include "core/FileStream.h"

#include "core/Panic.h"
#include "core/StringUtils.h"
#include "platform/os/File.h"

namespace
{
// A path holding NUL would otherwise name the shorter path before it.
std::string PathToUtf8(const std::wstring& iPath)
{
    if (iPath.find(L'\0') != std::wstring::npos)
        return std::string();
    return WideToUtf8(iPath);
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
