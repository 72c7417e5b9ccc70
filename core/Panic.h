#pragma once

#include <cstddef>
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

// The most bytes of text a message keeps: a longer text (a script's error value may be megabytes) is cut,
// and a note of how much was left out takes the place of the rest (see ShortenMessageText).
constexpr size_t kMaxMessageText = 2000;

// The text as a message keeps it: whole up to kMaxMessageText bytes; longer, its first bytes up to a
// character's start followed by " ... (<n> more bytes left out)".
std::string ShortenMessageText(const std::string& iText);

// A name (a file, an object, a save) as a message quotes it, and a whole console line, on one line: a line
// feed, a carriage return and a tab are written "\n", "\r" and "\t", every other control character "\x" and
// two hex digits.
std::string MessageName(const std::string& iName);

// Receives every message. Called under a process-wide lock, so it may come from any thread.
using MessageSink = std::function<void(const TMessage&)>;

// Replaces the process-wide sink and returns the previous one. An empty sink restores the default (stderr).
MessageSink SetMessageSink(MessageSink iSink);

// Writes a message to stderr on one line, its caption and text with their control characters escaped as in
// MessageName; the default sink, and the copy every game sink keeps.
void WriteMessageToStderr(const TMessage& iMessage);

// Shows a plain box. The text is data, never a format; a long one is shortened (ShortenMessageText) and a NUL
// in it is written "\x00", for the box and for stderr alike.
void ShowMessage(const std::string& iCaption, const std::string& iText);

// Shows the panic box, captioned "Panic. File: <tag> line: <line>". The text is data, never a format; a
// long one is shortened (ShortenMessageText), and a NUL in it is written "\x00".
void Panic(const char* iFileTag, int iLine, const std::string& iText);

// The tag of a source path: its file name without folders and extension ("core/Registry.cpp" -> "Registry").
std::string SourceTag(const char* iPath);

#define PANIC(text) Panic(SourceTag(__FILE__).c_str(), __LINE__, (text))
