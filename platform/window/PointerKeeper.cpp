/*
 * Turns the pointer's pixel into fractions of the picture before the window changes, and back into
 * a pixel of the new picture afterwards. Capture notes the fractions; Restore and Follow warp to
 * them through Place and then tell the game through Report. Place also records the screen position
 * it reads back after the warp, and IsWherePut compares against it to tell a pointer left alone
 * from one that was moved.
 */
#include "platform/window/PointerKeeper.h"

#include <algorithm>
#include <cmath>

namespace
{
bool IsInside(const TPointerPosition& iPointer, const TScreenRect& iClient)
{
    return iPointer.mX >= 0 && iPointer.mY >= 0 && iPointer.mX < iClient.mWidth &&
           iPointer.mY < iClient.mHeight;
}

// The client pixel at the fraction of a side of the picture, kept inside the client area.
int PixelAt(double iFraction, int iPictureStart, int iPictureSide, int iClientSide)
{
    // Pixel 200 of an 800 wide picture was noted as 200.5 / 800 = 0.250625; in a picture 1440 wide
    // starting at 240 that gives 240 + floor(360.9) = 600. A place beside the picture has a
    // fraction below 0 or from 1 up, so the clamp is needed.
    const int pixel = iPictureStart + int(std::floor(iFraction * iPictureSide));
    return std::max(0, std::min(pixel, iClientSide - 1));
}
} // namespace

void CPointerKeeper::Capture(const IPointerWindow& iWindow, const TScreenRect& iPicture,
                             const TScreenRect& iClient)
{
    // The window may not have settled since the last change: the place stays what it was.
    if (mHasPlace && IsWherePut(iWindow))
        return;
    // Forgotten before the checks, so that a pointer outside or unreadable leaves no stale place
    // for Restore to warp to.
    mHasPlace = false;
    mPut = false;
    TPointerPosition pointer;
    if (iPicture.mWidth <= 0 || iPicture.mHeight <= 0 || !iWindow.QueryPointer(pointer) ||
        !IsInside(pointer, iClient))
        return;
    // The middle of the pixel, so that the same pixel comes back at the same size.
    mPlaceX = (pointer.mX + 0.5 - iPicture.mX) / iPicture.mWidth;
    mPlaceY = (pointer.mY + 0.5 - iPicture.mY) / iPicture.mHeight;
    mHasPlace = true;
}

void CPointerKeeper::Restore(IPointerWindow& iWindow, const TScreenRect& iPicture, const TScreenRect& iClient)
{
    if (mHasPlace)
        Place(iWindow, iPicture, iClient);
    Report(iWindow, iClient);
}

void CPointerKeeper::Follow(IPointerWindow& iWindow, const TScreenRect& iPicture, const TScreenRect& iClient,
                            bool iPictureChanged)
{
    // Compared in screen pixels: a window sliding under a resting pointer changes its client
    // position but not its screen one.
    if (mHasPlace && !IsWherePut(iWindow))
        mHasPlace = mPut = false;
    if (mHasPlace)
    {
        TPointerPosition pointer;
        const bool moved = !iWindow.QueryPointer(pointer) ||
                           pointer.mX != PixelAt(mPlaceX, iPicture.mX, iPicture.mWidth, iClient.mWidth) ||
                           pointer.mY != PixelAt(mPlaceY, iPicture.mY, iPicture.mHeight, iClient.mHeight);
        // Already on its pixel in an unchanged picture: stopping here keeps a notice from causing
        // another warp and move.
        if (!moved && !iPictureChanged)
            return;
        Place(iWindow, iPicture, iClient);
        Report(iWindow, iClient);
        return;
    }
    if (iPictureChanged)
        Report(iWindow, iClient);
}

bool CPointerKeeper::IsWherePut(const IPointerWindow& iWindow) const
{
    TPointerPosition pointer;
    return mPut && iWindow.QueryPointer(pointer) && pointer.mScreenX == mPutX && pointer.mScreenY == mPutY;
}

void CPointerKeeper::Place(IPointerWindow& iWindow, const TScreenRect& iPicture, const TScreenRect& iClient)
{
    iWindow.WarpPointer(PixelAt(mPlaceX, iPicture.mX, iPicture.mWidth, iClient.mWidth),
                        PixelAt(mPlaceY, iPicture.mY, iPicture.mHeight, iClient.mHeight));
    TPointerPosition pointer;
    // When the position cannot be read back, mPut is false and the next Follow drops the place.
    mPut = iWindow.QueryPointer(pointer);
    mPutX = pointer.mScreenX;
    mPutY = pointer.mScreenY;
}

void CPointerKeeper::Report(IPointerWindow& iWindow, const TScreenRect& iClient)
{
    TPointerPosition pointer;
    if (iWindow.QueryPointer(pointer) && IsInside(pointer, iClient))
        iWindow.PostPointerMove(pointer.mX, pointer.mY);
}
