#pragma once

#include "core/FileSystemSource.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A PNG file of iWidth x iHeight RGBA pixels given as 0xAARRGGBB words, rows top first.
std::string PngFile(int iWidth, int iHeight, const std::vector<uint32_t>& iArgb);
// A JPEG file of one colour.
std::string JpegFile(int iWidth, int iHeight, uint8_t iRed, uint8_t iGreen, uint8_t iBlue);

// An asset folder in a temporary folder, read through a folder source.
class CAssetFolder
{
public:
    CAssetFolder();

    // Writes a file under the folder.
    void Write(const std::string& iPath, const std::string& iContent) const
    {
        mTemp.WriteFile(iPath, iContent);
    }
    // A new source over the folder, owned by the caller.
    CFileSystemSource* OpenSource() const;
    CFileSystemSource* GetSource() const { return mSource.get(); }
    const std::string& GetPath() const { return mTemp.GetPath(); }

private:
    CTempDir mTemp;
    std::unique_ptr<CFileSystemSource> mSource;
};

std::wstring WidenAscii(const std::string& iText);
