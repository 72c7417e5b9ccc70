/*
 * Each check takes the pending error from OpenAL, which also clears it, and turns any non-zero
 * code into a panic.
 */
#include "audio/OpenALError.h"

#include "core/Panic.h"
#include "platform/audio/OpenAL.h"

bool CheckOpenALError(const char* iSourceFile, int iLine)
{
    const int32_t code = AlGetError();
    if (code == AlNoError)
        return true;
    const char* text = AlGetErrorText(code);
    Panic(SourceTag(iSourceFile).c_str(), iLine, text && *text ? text : "Unknown OpenAL error");
    return false;
}
