#pragma once

#include <functional>
#include <string>

// A message the engine shows to the player: a panic (an error the engine survives), a device error, or a
// plain box such as "lock count error". mFile is the source tag and mLine the line for panics; both are
// empty/0 for plain boxes.
struct TMessage
{
    std::string mCaption;
    std::string mText;
    std::string mFile;
    int mLine = 0;
};

// Receives every message. Called under a process-wide lock, so it may come from any thread.
using MessageSink = std::function<void(const TMessage&)>;

// Replaces the process-wide sink and returns the previous one. An empty sink restores the default (stderr).
MessageSink SetMessageSink(MessageSink iSink);

// Writes a message to stderr; the default sink, and the copy every game sink keeps.
void WriteMessageToStderr(const TMessage& iMessage);

// Shows a plain box. The text is data, never a format.
void ShowMessage(const std::string& iCaption, const std::string& iText);

// Shows the panic box, captioned "Panic. File: <tag> line: <line>". The text is data, never a format.
void Panic(const char* iFileTag, int iLine, const std::string& iText);

// The tag of a source path: its file name without folders and extension ("core/Registry.cpp" -> "Registry").
std::string SourceTag(const char* iPath);

#define PANIC(text) Panic(SourceTag(__FILE__).c_str(), __LINE__, (text))
