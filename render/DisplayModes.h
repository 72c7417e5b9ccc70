#pragma once

#include "platform/window/ScreenRect.h"

#include <cstdint>
#include <vector>

// A display mode: width and height in pixels and the bits a pixel takes.
struct TDisplayMode
{
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mBitsPerPixel = 0;
};

inline bool operator==(const TDisplayMode& iA, const TDisplayMode& iB)
{
    return iA.mWidth == iB.mWidth && iA.mHeight == iB.mHeight && iA.mBitsPerPixel == iB.mBitsPerPixel;
}

// Where CDisplayModes reads the screen. The default reads the primary display through the window layer;
// tests give their own.
class IDisplayQuery
{
public:
    virtual ~IDisplayQuery() = default;

    // The desktop's own mode (the one it returns to after a game's full-screen mode). False when unknown.
    virtual bool GetDesktopMode(TDisplayMode& oMode) = 0;
    // The mode the display runs in now. False when unknown.
    virtual bool GetCurrentMode(TDisplayMode& oMode) = 0;
    // The desktop's work area. False when unknown.
    virtual bool GetWorkArea(TScreenRect& oArea) = 0;
    // Every mode the display lists, in its order.
    virtual std::vector<TDisplayMode> EnumerateModes() = 0;
};

// What the renderer knows about the screen: the listed modes, the desktop mode, the desktop's work area and
// the mode it currently draws in. Owned by the renderer. Main thread only.
class CDisplayModes
{
public:
    // Empty list; desktop mode, work area and current mode zero.
    CDisplayModes();
    CDisplayModes(const CDisplayModes&) = delete;
    CDisplayModes& operator=(const CDisplayModes&) = delete;

    // Refresh, then Enumerate; true.
    bool Init();
    // Reads the desktop mode (its depth always 32) and, only while the display runs at the desktop's size,
    // the work area; otherwise the work area keeps its value.
    void Refresh();
    // Rebuilds the list from the display's modes, in its order, nothing filtered.
    void Enumerate();
    // The listed mode of the requested depth nearest to the requested size (|dw| + |dh|); the earliest of
    // equally near modes; the desktop mode when no mode of that depth is listed.
    TDisplayMode FindNearest(const TDisplayMode& iRequested) const;

    int GetModeCount() const { return int(mModes.size()); }
    // The mode at iIndex; a zero mode for an index outside the list.
    TDisplayMode GetMode(int iIndex) const;
    const TDisplayMode& GetDesktopMode() const { return mDesktopMode; }
    const TScreenRect& GetWorkArea() const { return mWorkArea; }
    const TDisplayMode& GetCurrentMode() const { return mCurrentMode; }
    void SetCurrentMode(const TDisplayMode& iMode) { mCurrentMode = iMode; }

    // Reads the screen through iQuery from now on (not owned); null goes back to the primary display.
    void SetQuery(IDisplayQuery* iQuery) { mQuery = iQuery; }

private:
    IDisplayQuery& Query() const;

    std::vector<TDisplayMode> mModes;
    TDisplayMode mDesktopMode;
    TScreenRect mWorkArea;
    TDisplayMode mCurrentMode;
    IDisplayQuery* mQuery = nullptr;
};
