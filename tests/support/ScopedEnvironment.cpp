/*
 * Saves a process-wide setting in the constructor and puts it back in the destructor, so guards of
 * the same setting must end in reverse order.
 */
#include "tests/support/ScopedEnvironment.h"

#include "core/StringUtils.h"
#include "core/System.h"

#include <cstdlib>

CEnvironmentVariable::CEnvironmentVariable(const char* iName) : mName(iName)
{
    const char* value = std::getenv(iName);
    // An unset variable and an empty one both leave mValue empty; mSet tells them apart for the
    // destructor.
    mSet = value != nullptr;
    if (value)
        mValue = value;
}

CEnvironmentVariable::~CEnvironmentVariable()
{
    if (mSet)
        setenv(mName.c_str(), mValue.c_str(), 1);
    else
        unsetenv(mName.c_str());
}

void CEnvironmentVariable::Set(const std::string& iValue)
{
    setenv(mName.c_str(), iValue.c_str(), 1);
}

void CEnvironmentVariable::Unset()
{
    unsetenv(mName.c_str());
}

CScopedApplicationFolder::CScopedApplicationFolder(const std::string& iFolder)
    : mPrevious(GetApplicationFolder())
{
    SetApplicationFolder(Utf8ToWide(iFolder));
}

CScopedApplicationFolder::~CScopedApplicationFolder()
{
    SetApplicationFolder(mPrevious);
}
