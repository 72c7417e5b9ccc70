/*
 * Checks a path one slash-separated segment at a time, by its text alone; the file name check
 * rules out slashes first and leaves the rest to the path check.
 */
#include "core/PathValidator.h"

bool IsSafeRelativePath(const std::wstring& iPath, bool iAllowEmpty)
{
    if (iPath.empty())
        return iAllowEmpty;
    if (iPath.front() == L'/')
        return false;
    size_t start = 0;
    for (;;)
    {
        size_t end = iPath.find(L'/', start);
        std::wstring segment =
            iPath.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (segment == L"." || segment == L"..")
            return false;
        // The explicit length 2 keeps the NUL in the searched set.
        if (segment.find_first_of(std::wstring(L"\\\0", 2)) != std::wstring::npos)
            return false;
        if (end == std::wstring::npos)
            return true;
        start = end + 1;
    }
}

bool IsSafeFileName(const std::wstring& iName)
{
    return !iName.empty() && iName.find(L'/') == std::wstring::npos && IsSafeRelativePath(iName, false);
}
