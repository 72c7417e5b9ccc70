/*
 * Takes over the message sink for its lifetime and stores what arrives. The mutex covers both the
 * sink and the readers, which return copies so that no caller holds the live list.
 */
#include "tests/support/MessageRecorder.h"

CMessageRecorder::CMessageRecorder()
{
    mPrevious = SetMessageSink([this](const TMessage& iMessage) {
        std::lock_guard<std::mutex> lock(mLock);
        mMessages.push_back(iMessage);
    });
}

CMessageRecorder::~CMessageRecorder()
{
    // Nested recorders must go in reverse order of creation, or the sink of a destroyed one comes
    // back.
    SetMessageSink(std::move(mPrevious));
}

std::vector<TMessage> CMessageRecorder::GetMessages() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mMessages;
}

std::vector<std::string> CMessageRecorder::GetTexts() const
{
    std::lock_guard<std::mutex> lock(mLock);
    std::vector<std::string> texts;
    for (const TMessage& message : mMessages)
        texts.push_back(message.mText);
    return texts;
}

size_t CMessageRecorder::GetCount() const
{
    std::lock_guard<std::mutex> lock(mLock);
    return mMessages.size();
}

void CMessageRecorder::Clear()
{
    std::lock_guard<std::mutex> lock(mLock);
    mMessages.clear();
}
