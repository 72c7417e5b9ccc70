#pragma once

#include "core/Panic.h"

#include <mutex>
#include <string>
#include <vector>

// Records every message shown while it lives, in place of the message boxes, and restores the previous
// sink when destroyed. Thread-safe.
class CMessageRecorder
{
public:
    CMessageRecorder();
    ~CMessageRecorder();
    CMessageRecorder(const CMessageRecorder&) = delete;
    CMessageRecorder& operator=(const CMessageRecorder&) = delete;

    std::vector<TMessage> GetMessages() const;
    // The texts of the messages, in order.
    std::vector<std::string> GetTexts() const;
    size_t GetCount() const;
    void Clear();

private:
    mutable std::mutex mLock;
    std::vector<TMessage> mMessages;
    MessageSink mPrevious;
};
