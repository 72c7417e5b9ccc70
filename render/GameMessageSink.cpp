#include "render/GameMessageSink.h"

#include "platform/window/MessageBox.h"

void ShowGameMessage(const TMessage& iMessage)
{
    // The copy comes first, so it is there even when the box cannot be shown or is never closed.
    WriteMessageToStderr(iMessage);
    if (ChooseMessageSinkKindNow() != EMessageSinkKind::Box)
        return;
    // A box blocks its thread: another thread (the sound thread, holding its locks) leaves it to the main
    // thread's next pump.
    if (IsMainThread())
        ShowMessageBox(iMessage.mCaption.c_str(), iMessage.mText.c_str());
    else
        QueueMessageBox(iMessage.mCaption.c_str(), iMessage.mText.c_str());
}

void InstallGameMessageSink()
{
    SetMessageSink(ShowGameMessage);
}
