#include "core/Panic.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{
std::recursive_mutex& SinkLock()
{
    static std::recursive_mutex sLock;
    return sLock;
}

MessageSink& Sink()
{
    static MessageSink sSink;
    return sSink;
}
} // namespace

MessageSink SetMessageSink(MessageSink iSink)
{
    std::lock_guard<std::recursive_mutex> lock(SinkLock());
    MessageSink previous = std::move(Sink());
    Sink() = std::move(iSink);
    return previous;
}

void WriteMessageToStderr(const TMessage& iMessage)
{
    // One line whatever the text holds: a line feed or an escape sequence in it is shown, not obeyed.
    const std::string line =
        "\n[" + MessageName(iMessage.mCaption) + "] " + MessageName(iMessage.mText) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The text with each NUL written "\x00": a sink that takes C text (the box) would end it there.
static std::string WithoutNul(const std::string& iText)
{
    std::string text;
    text.reserve(iText.size());
    for (char c : iText)
    {
        if (c == '\0')
            text += "\\x00";
        else
            text += c;
    }
    return text;
}

static void Deliver(TMessage iMessage)
{
    // Every sink, the box and stderr get a text a player can read, whole.
    iMessage.mCaption = WithoutNul(ShortenMessageText(iMessage.mCaption));
    iMessage.mText = WithoutNul(ShortenMessageText(iMessage.mText));
    std::lock_guard<std::recursive_mutex> lock(SinkLock());
    if (Sink())
        Sink()(iMessage);
    else
        WriteMessageToStderr(iMessage);
}

std::string ShortenMessageText(const std::string& iText)
{
    if (iText.size() <= kMaxMessageText)
        return iText;
    // Back to the start of a UTF-8 character, so that the cut leaves no part of one.
    size_t kept = kMaxMessageText;
    while (kept > 0 && (static_cast<unsigned char>(iText[kept]) & 0xC0) == 0x80)
        --kept;
    return iText.substr(0, kept) + " ... (" + std::to_string(iText.size() - kept) + " more bytes left out)";
}

std::string MessageName(const std::string& iName)
{
    std::string name;
    name.reserve(iName.size());
    for (char c : iName)
    {
        const unsigned char code = static_cast<unsigned char>(c);
        if (c == '\n')
            name += "\\n";
        else if (c == '\r')
            name += "\\r";
        else if (c == '\t')
            name += "\\t";
        else if (code < 0x20 || code == 0x7F)
        {
            const char* const digits = "0123456789ABCDEF";
            name += "\\x";
            name += digits[code >> 4];
            name += digits[code & 0xF];
        }
        else
            name += c;
    }
    return name;
}

void ShowMessage(const std::string& iCaption, const std::string& iText)
{
    Deliver(TMessage{iCaption, iText, std::string(), 0});
}

void Panic(const char* iFileTag, int iLine, const std::string& iText)
{
    std::string tag = iFileTag ? iFileTag : "";
    TMessage message;
    message.mCaption = "Panic. File: " + tag + " line: " + std::to_string(iLine);
    message.mText = iText;
    message.mFile = tag;
    message.mLine = iLine;
    Deliver(message);
}

std::string SourceTag(const char* iPath)
{
    if (!iPath)
        return std::string();
    const char* name = std::strrchr(iPath, '/');
    name = name ? name + 1 : iPath;
    const char* dot = std::strrchr(name, '.');
    return dot ? std::string(name, dot) : std::string(name);
}
