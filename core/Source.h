#pragma once

#include <string>
#include <vector>

class CMemoryStream;

// A root from which the engine reads files by relative path ("/" separated, UTF-16 units per wchar_t)
// and, where the source allows it, writes and deletes files and folders. Folders may be named with or
// without a trailing "/". A source that does not support an operation answers false, null or "".
class CSource
{
public:
    enum EKind
    {
        KindNone = 0,
        KindFileSystem = 1,
        KindZip = 2
    };

    virtual ~CSource() = default;

    virtual std::wstring GetFullPath(const std::wstring& iPath) { return std::wstring(); }
    // The whole file as a memory stream owned by the caller; null when it cannot be read.
    virtual CMemoryStream* Open(const std::wstring& iPath) { return nullptr; }
    virtual bool FileExists(const std::wstring& iPath) { return false; }
    // Fills oNames with the names (without folder) of the files in iFolder matching iMask ("*.png").
    virtual bool ListFiles(const std::wstring& iFolder, const std::wstring& iMask,
                           std::vector<std::wstring>& oNames)
    {
        return false;
    }
    virtual bool SaveFile(const std::wstring& iFolder, const std::wstring& iName, CMemoryStream* iContent)
    {
        return false;
    }
    virtual bool DeleteFile(const std::wstring& iPath) { return false; }
    virtual bool DirExists(const std::wstring& iPath) { return false; }
    virtual bool ListDirs(const std::wstring& iFolder, std::vector<std::wstring>& oNames) { return false; }
    virtual bool CreateDir(const std::wstring& iParent, const std::wstring& iName) { return false; }
    virtual bool DeleteDir(const std::wstring& iPath) { return false; }

    int GetKind() const { return mKind; }
    bool IsValid() const { return mValid; }

protected:
    int mKind = KindNone;
    bool mValid = false;
};

// Why Open could not read the file iPath of the source, for messages: "no such file", "it is a folder",
// "it is not a regular file (a FIFO, a socket or a device)", "the archive entry cannot be read (compressed or
// damaged)" or "the file cannot be read"; iError is errno as a failed Open left it, so that a file the game
// lacked the memory to read says so: "the file cannot be read (not enough memory)".
std::string DescribeOpenFailure(CSource& iSource, const std::wstring& iPath, int iError = 0);
