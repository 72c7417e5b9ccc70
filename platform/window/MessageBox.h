#pragma once

#include <cstddef>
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

// What ShowMessageBox calls to show a box (tests put a fake in its place). Returns the previous one; a null
// function restores SDL's box.
using MessageBoxFunction = void (*)(const char* iCaption, const char* iText);
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction iFunction);

// Whether the calling thread is the program's main thread (the one that started the process).
bool IsMainThread();

// Keeps a box for the main thread, which shows it at its next message pump (ShowQueuedMessageBoxes): a
// thread other than the main one never waits on a box. Safe from any thread.
void QueueMessageBox(const char* iCaption, const char* iText);
// Shows the queued boxes in order, each blocking until closed. Main thread only (the event pump calls it).
// The number shown.
size_t ShowQueuedMessageBoxes();
