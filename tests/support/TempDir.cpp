/*
 * Makes a randomly named folder for a test, fills it with files on request and removes it at the
 * end.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

CTempDir::CTempDir()
{
    std::random_device device;
    fs::path base = fs::temp_directory_path();
    for (;;)
    {
        fs::path candidate = base / ("vellomire-test-" + std::to_string(device()));
        std::error_code error;
        // True only when this call made the folder; a name already taken leads to another draw.
        if (fs::create_directory(candidate, error))
        {
            mPath = candidate.string() + "/";
            return;
        }
    }
}

CTempDir::~CTempDir()
{
    // With an error code, remove_all reports file system errors without throwing out of the
    // destructor.
    std::error_code error;
    fs::remove_all(mPath, error);
}

std::string CTempDir::WriteFile(const std::string& iRelativePath, const std::string& iContent) const
{
    // An absolute iRelativePath would replace mPath here instead of extending it.
    fs::path path = fs::path(mPath) / iRelativePath;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(iContent.data(), static_cast<std::streamsize>(iContent.size()));
    return path.string();
}
