/*
 * Lets successful graphics results through without formatting anything, and turns failed ones into
 * a text that goes to Panic.
 */
#include "render/DXError.h"

#include "core/Panic.h"

#include <cstdio>
#include <vector>

std::string FormatDXError(const char* iCallText, GfxResult iResult, const char* iFunction, int iLine)
{
    // Passing null for %s is undefined behaviour, so a null text becomes an empty one.
    const char* call = iCallText ? iCallText : "";
    const char* function = iFunction ? iFunction : "";
    const char* format = "DX error. \ncrash in: %s \ncode: %x \nfunction: %s \nline: %i";
    // This first pass only measures; the length excludes the terminator, hence the extra byte in
    // the buffer.
    int length = std::snprintf(nullptr, 0, format, call, unsigned(iResult), function, iLine);
    if (length <= 0)
        return std::string();
    std::vector<char> text(size_t(length) + 1);
    std::snprintf(text.data(), text.size(), format, call, unsigned(iResult), function, iLine);
    return std::string(text.data(), size_t(length));
}

bool CheckDXResult(GfxResult iResult, const char* iCallText, const char* iFunction, const char* iFileTag,
                   int iLine)
{
    if (GfxSucceeded(iResult))
        return true;
    // The caller sees false only if Panic returns.
    Panic(iFileTag, iLine, FormatDXError(iCallText, iResult, iFunction, iLine));
    return false;
}
