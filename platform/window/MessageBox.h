#pragma once

#include <functional>

// Where the game's messages (panics, device errors, plain boxes) go.
enum class EMessageSinkKind
{
    Box,    // a modal message box without parent, plus a copy on stderr
    Stderr, // stderr only: no display to show a box on, or asked for by VELLOMIRE_PANIC=stderr
};

// Reads one environment variable; null when it is not set.
using EnvironmentReader = std::function<const char*(const char*)>;

// Chooses the sink from the environment: stderr when VELLOMIRE_PANIC is "stderr", when SDL_VIDEODRIVER
// names a driver without a screen ("offscreen", "dummy"), or when neither DISPLAY nor WAYLAND_DISPLAY
// is set; a box otherwise.
EMessageSinkKind ChooseMessageSinkKind(const EnvironmentReader& iGetEnv);

// ChooseMessageSinkKind over the process's environment.
EMessageSinkKind ChooseMessageSinkKindNow();

// An error box without parent window that blocks the calling thread until the player closes it.
void ShowMessageBox(const char* iCaption, const char* iText);
