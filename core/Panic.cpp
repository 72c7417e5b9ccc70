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
    std::fprintf(stderr, "\n[%s] %s\n", iMessage.mCaption.c_str(), iMessage.mText.c_str());
    std::fflush(stderr);
}

static void Deliver(const TMessage& iMessage)
{
    std::lock_guard<std::recursive_mutex> lock(SinkLock());
    if (Sink())
        Sink()(iMessage);
    else
        WriteMessageToStderr(iMessage);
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
