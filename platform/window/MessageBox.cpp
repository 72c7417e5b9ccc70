#include "platform/window/MessageBox.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <strings.h>

namespace
{
bool IsSet(const char* iValue)
{
    return iValue && *iValue;
}

// SDL takes the first driver named in a comma-separated list.
bool NamesHeadlessDriver(const char* iDrivers)
{
    if (!IsSet(iDrivers))
        return false;
    const char* end = iDrivers;
    while (*end && *end != ',')
        ++end;
    size_t length = static_cast<size_t>(end - iDrivers);
    const char* const headless[] = {"offscreen", "dummy"};
    for (const char* name : headless)
        if (length == std::char_traits<char>::length(name) && strncasecmp(iDrivers, name, length) == 0)
            return true;
    return false;
}
} // namespace

EMessageSinkKind ChooseMessageSinkKind(const EnvironmentReader& iGetEnv)
{
    const char* panic = iGetEnv("VELLOMIRE_PANIC");
    if (panic && strcasecmp(panic, "stderr") == 0)
        return EMessageSinkKind::Stderr;
    if (NamesHeadlessDriver(iGetEnv("SDL_VIDEODRIVER")))
        return EMessageSinkKind::Stderr;
    if (!IsSet(iGetEnv("DISPLAY")) && !IsSet(iGetEnv("WAYLAND_DISPLAY")))
        return EMessageSinkKind::Stderr;
    return EMessageSinkKind::Box;
}

EMessageSinkKind ChooseMessageSinkKindNow()
{
    return ChooseMessageSinkKind([](const char* iName) { return std::getenv(iName); });
}

void ShowMessageBox(const char* iCaption, const char* iText)
{
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, iCaption, iText, nullptr);
}
