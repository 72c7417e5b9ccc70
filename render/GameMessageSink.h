#pragma once

#include "core/Panic.h"

// The game's sink: the message on stderr, then, where the environment allows a box (ChooseMessageSinkKind),
// in a message box that blocks the calling thread until the player closes it.
void ShowGameMessage(const TMessage& iMessage);

// Makes ShowGameMessage the process-wide message sink (SetMessageSink).
void InstallGameMessageSink();
