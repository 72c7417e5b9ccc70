#pragma once

// A rectangle in screen pixels: top-left corner and size.
struct TScreenRect
{
    int mX = 0;
    int mY = 0;
    int mWidth = 0;
    int mHeight = 0;
};

inline bool operator==(const TScreenRect& iA, const TScreenRect& iB)
{
    return iA.mX == iB.mX && iA.mY == iB.mY && iA.mWidth == iB.mWidth && iA.mHeight == iB.mHeight;
}
