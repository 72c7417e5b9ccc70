#pragma once

#include "core/HandleHolder.h"
#include "platform/window/CursorDevice.h"
#include "ui/Cursor.h"

#include <string>

class CMemoryStream;

// A pointer image and the cursor device that made it (and frees it).
struct TCursorHandle
{
    ICursorDevice* mDevice = nullptr;
    TPlatformCursor* mCursor = nullptr;
};
// The holder of one system cursor image; the cursor manager owns the holders of its "SystemCursors" files.
using TCursorHolder = CHandleHolder<TCursorHandle>;

// Frees the held image through its device (nothing when it holds none) and leaves the holder empty.
void DestroyCursor(TCursorHolder& ioHolder);

// A new holder of a pointer image made from the bytes of a ".cur" file (the whole stream), owned by the
// caller; null when the stream is null or empty, the bytes are no cursor file we read, no cursor device is
// installed or the device makes no image. oReason, when given, then says why.
TCursorHolder* LoadCursorFromMemory(CMemoryStream* iStream, std::string* oReason = nullptr);

// The window system's pointer, over the game's window: the image of the shown cursor object's system cursor
// (the current holder), else the default system cursor (the default holder), else the standard arrow. It is
// hidden only while the mouse is inside the window and the cursor is not shown; the device is told only of
// changes. It works through the cursor device installed when it was made (none: it does nothing).
// One at a time: a second one shows the panic "System cursor instance must owenly single" and still works.
class CSystemCursor : public CCursor
{
public:
    // Showing; no holders; the arrow made and selected.
    CSystemCursor();
    // The current holder cleared, the pointer shown, the arrow freed.
    ~CSystemCursor() override;

    // Store the holder (not owned; null for none), then SelectHandle.
    void SetCurrentHandle(TCursorHolder* iHolder);
    void SetDefaultHandle(TCursorHolder* iHolder);
    TCursorHolder* GetCurrentHandle() const { return mCurrent; }
    TCursorHolder* GetDefaultHandle() const { return mDefault; }
    // Shows the current holder's image, else the default holder's, else the arrow (or, without an arrow,
    // the window system's default pointer).
    void SelectHandle();
    // Tells the device to show or hide the pointer, only when iShowing differs from the last state told.
    void SetShowing(bool iShowing);
    bool IsShowing() const { return mShowing; }

protected:
    void ApplyShown() override { Apply(); }
    void ApplyInside() override { Apply(); }

private:
    // Showing while the mouse is outside or the cursor is shown; then SelectHandle.
    void Apply();

    ICursorDevice* mDevice;
    bool mShowing = true;
    TCursorHolder* mDefault = nullptr; // not owned
    TCursorHolder* mCurrent = nullptr; // not owned
    TPlatformCursor* mArrow = nullptr; // owned
};
