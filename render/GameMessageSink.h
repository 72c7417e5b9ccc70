#pragma once

#include "core/Panic.h"

// The game's sink: the message on stderr, then, where the environment allows a box (ChooseMessageSinkKind),
// in a message box that blocks the calling thread until the player closes it. On any thread but the main
// one the box is queued instead and shown at the main thread's next message pump; the call returns at once.
void ShowGameMessage(const TMessage& iMessage);

// Makes ShowGameMessage the process-wide message sink (SetMessageSink).
void InstallGameMessageSink();
