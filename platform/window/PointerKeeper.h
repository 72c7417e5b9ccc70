#pragma once

#include "platform/window/ScreenRect.h"

// Where the pointer is: relative to the client area's top-left corner, and on the screen.
struct TPointerPosition
{
    int mX = 0;
    int mY = 0;
    int mScreenX = 0;
    int mScreenY = 0;
};

// The pointer as a window sees it (CPlatformWindow).
class IPointerWindow
{
public:
    virtual ~IPointerWindow() = default;
    // The pointer now, inside the client area or not; false when the window cannot tell.
    virtual bool QueryPointer(TPointerPosition& oPointer) const = 0;
    // Moves the pointer to the client pixel (iX, iY).
    virtual void WarpPointer(int iX, int iY) = 0;
    // Reports a move of the mouse to the client pixel (iX, iY) to the game, as the window's events do: for
    // when the window changed under a pointer that stood still, which the window system reports no move
    // for. False when it cannot.
    virtual bool PostPointerMove(int iX, int iY) = 0;
};

// Keeps the pointer on its place in the game's picture while the window changes under it: a switch between
// full screen and a window, or to another size. The place is noted before the change and the pointer put
// back on it after. A window manager may place the window later still, moving it under the pointer, so each
// later notice of the window's place or size puts the pointer back again, until the pointer moves. After
// each placement the game hears where the pointer is, as a move among the window's events: nothing else
// tells it when the window changed under a pointer that stood still. Main thread only.
class CPointerKeeper
{
public:
    // Before the window changes, iPicture being the rectangle the picture is drawn in and iClient the
    // client area (client pixels): a pointer inside the client area has its place in the picture noted. A
    // pointer still where the keeper put it keeps the place it was put on.
    void Capture(const IPointerWindow& iWindow, const TScreenRect& iPicture, const TScreenRect& iClient);
    // After the change: the pointer goes to the noted place in the new picture, kept inside the client
    // area; then the game hears where the pointer is, when it is inside.
    void Restore(IPointerWindow& iWindow, const TScreenRect& iPicture, const TScreenRect& iClient);
    // The window system moved or resized the window (iPictureChanged: the picture was drawn anew for a new
    // size): a pointer that has not moved since it was put on its place goes there again, and the game
    // hears where it is; a pointer that moved has its place forgotten. Without a place, the game hears
    // where the pointer is only when the picture changed.
    void Follow(IPointerWindow& iWindow, const TScreenRect& iPicture, const TScreenRect& iClient,
                bool iPictureChanged);

    // Whether a place is noted; the place as fractions of the picture's width and height.
    bool HasPlace() const { return mHasPlace; }
    double GetPlaceX() const { return mPlaceX; }
    double GetPlaceY() const { return mPlaceY; }

private:
    // Whether the pointer is where the keeper put it last.
    bool IsWherePut(const IPointerWindow& iWindow) const;
    // Puts the pointer on the place; notes where that is on the screen.
    void Place(IPointerWindow& iWindow, const TScreenRect& iPicture, const TScreenRect& iClient);
    // Queues a move to where the pointer is, when it is inside the client area.
    static void Report(IPointerWindow& iWindow, const TScreenRect& iClient);

    bool mHasPlace = false;
    double mPlaceX = 0.0;
    double mPlaceY = 0.0;
    bool mPut = false; // the pointer was put on the place, at (mPutX, mPutY) of the screen
    int mPutX = 0;
    int mPutY = 0;
};
