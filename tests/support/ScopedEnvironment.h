#pragma once

#include <string>

// Process settings a test changes and must give back: each restores what it found when destroyed.

// An environment variable.
class CEnvironmentVariable
{
public:
    explicit CEnvironmentVariable(const char* iName);
    ~CEnvironmentVariable();
    CEnvironmentVariable(const CEnvironmentVariable&) = delete;
    CEnvironmentVariable& operator=(const CEnvironmentVariable&) = delete;

    void Set(const std::string& iValue);
    void Unset();

private:
    std::string mName;
    std::string mValue;
    bool mSet = false;
};

// The application's executable folder (core/System.h), pointed at a test folder while it lives.
class CScopedApplicationFolder
{
public:
    // iFolder is UTF-8; a trailing "/" is added when missing.
    explicit CScopedApplicationFolder(const std::string& iFolder);
    ~CScopedApplicationFolder();
    CScopedApplicationFolder(const CScopedApplicationFolder&) = delete;
    CScopedApplicationFolder& operator=(const CScopedApplicationFolder&) = delete;

private:
    std::wstring mPrevious;
};
