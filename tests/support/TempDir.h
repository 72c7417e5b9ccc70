#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it when destroyed.
class CTempDir
{
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // The folder's path, ending in "/".
    const std::string& GetPath() const { return mPath; }
    // Writes a file (creating its folders) under the temporary folder; returns its full path.
    std::string WriteFile(const std::string& iRelativePath, const std::string& iContent) const;

private:
    std::string mPath;
};
