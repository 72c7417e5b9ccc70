/*
 * Makes pointer images from memory and chooses which one the window system shows. Changes of
 * holder, of the shown flag or of the mouse being inside all end in SelectHandle, which picks an
 * image by priority. Holders are borrowed, and only the arrow belongs to the cursor object.
 */
#include "ui/SystemCursor.h"

#include "core/MemoryStream.h"
#include "core/Panic.h"
#include "platform/image/CursorDecoder.h"

namespace
{
// Set while a system cursor exists.
bool sInstance = false;

void SetReason(std::string* oReason, const char* iReason)
{
    if (oReason)
        *oReason = iReason;
}
} // namespace

void DestroyCursor(TCursorHolder& ioHolder)
{
    const TCursorHandle handle = ioHolder.Get();
    if (handle.mDevice && handle.mCursor)
        handle.mDevice->FreeCursor(handle.mCursor);
    // Emptying the holder makes a second call free nothing.
    ioHolder.Set(TCursorHandle());
}

TCursorHolder* LoadCursorFromMemory(CMemoryStream* iStream, std::string* oReason)
{
    if (!iStream || iStream->GetSize() == 0 || !iStream->GetData())
    {
        SetReason(oReason, "the file is empty");
        return nullptr;
    }
    TDecodedCursor image;
    if (!DecodeCursor(iStream->GetData(), iStream->GetSize(), image))
    {
        SetReason(oReason, "not a cursor file");
        return nullptr;
    }
    ICursorDevice* device = SCursorDevice();
    TPlatformCursor* cursor = device ? device->CreateColorCursor(image.mPixels.data(), image.mWidth,
                                                                 image.mHeight, image.mHotX, image.mHotY)
                                     : nullptr;
    // A missing device and a device that fails both end here with the same reason.
    if (!cursor)
    {
        SetReason(oReason, "the window system made no pointer from it");
        return nullptr;
    }
    TCursorHandle handle;
    // The device is kept beside the image so that DestroyCursor frees it through its maker, even
    // if another device is installed by then.
    handle.mDevice = device;
    handle.mCursor = cursor;
    return new TCursorHolder(handle);
}

CSystemCursor::CSystemCursor() : mDevice(SCursorDevice())
{
    if (sInstance)
        Panic("SystemCursor", 15, "System cursor instance must owenly single");
    if (mDevice)
        mArrow = mDevice->CreateArrowCursor();
    SelectHandle();
    sInstance = true;
}

CSystemCursor::~CSystemCursor()
{
    SetCurrentHandle(nullptr);
    // Without this, a cursor destroyed while hidden would leave the pointer hidden.
    SetShowing(true);
    if (mDevice && mArrow)
        mDevice->FreeCursor(mArrow);
    sInstance = false;
}

void CSystemCursor::SetCurrentHandle(TCursorHolder* iHolder)
{
    // The holder is read again at later selections, so its owner must clear it here before
    // deleting it.
    mCurrent = iHolder;
    SelectHandle();
}

void CSystemCursor::SetDefaultHandle(TCursorHolder* iHolder)
{
    mDefault = iHolder;
    SelectHandle();
}

void CSystemCursor::SelectHandle()
{
    if (!mDevice)
        return;
    TCursorHolder* holder = mCurrent ? mCurrent : mDefault;
    mDevice->SetCursor(holder ? holder->Get().mCursor : mArrow);
}

void CSystemCursor::SetShowing(bool iShowing)
{
    if (iShowing == mShowing)
        return;
    mShowing = iShowing;
    if (mDevice)
        mDevice->ShowCursor(iShowing);
}

void CSystemCursor::Apply()
{
    // Inside and not shown gives false and hides the pointer; outside gives true whatever the
    // shown flag says.
    SetShowing(!IsInside() || IsShown());
    SelectHandle();
}
