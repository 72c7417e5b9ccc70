#include "render/RenderWindow.h"

#include "core/Panic.h"
#include "core/StringUtils.h"
#include "platform/window/DisplayModes.h"
#include "platform/window/EventPump.h"

#include <algorithm>
#include <new>

namespace
{
// The panics of this window carry the tag of the window's own source.
const char* const kFileTag = "WindowWin";

// True when the display lists a mode (or has a desktop mode) of exactly this size.
bool IsDisplayModeSize(int iWidth, int iHeight)
{
    TPlatformDisplayMode desktop;
    if (GetDesktopDisplayMode(desktop) && desktop.mWidth == iWidth && desktop.mHeight == iHeight)
        return true;
    for (const TPlatformDisplayMode& mode : EnumerateDisplayModes())
        if (mode.mWidth == iWidth && mode.mHeight == iHeight)
            return true;
    return false;
}

bool IsDesktopSize(int iWidth, int iHeight)
{
    TPlatformDisplayMode desktop;
    return GetDesktopDisplayMode(desktop) && desktop.mWidth == iWidth && desktop.mHeight == iHeight;
}
} // namespace

CWindowWin::CWindowWin(int iX, int iY, int iWidth, int iHeight, const std::wstring& iTitle,
                       const std::wstring& iClassName, IWindowEventHandler* iWindowProc)
    : mWindowRect{iX, iY, iWidth, iHeight}, mTitle(iTitle), mClassName(iClassName), mWindowProc(iWindowProc)
{
    // The window system stands where the window class would be registered.
    mVideo.reset(new (std::nothrow) CVideoSystem());
    if (!mVideo || !mVideo->IsReady())
    {
        // The window system's reason on a line of its own ("No display: ...").
        const std::string reason = mVideo ? mVideo->GetError() : std::string();
        Panic(kFileTag, __LINE__,
              "Error registering window class in system" + (reason.empty() ? reason : "\n" + reason));
        mVideo.reset();
        return;
    }

    mClientRect = TScreenRect{iX, iY, iWidth, iHeight};
    mWindowRect = OuterOfClient(mClientRect);
    if (!mWindow.Create(WideToUtf8(mTitle), mClientRect, true))
    {
        Panic(kFileTag, __LINE__, "Error creating window");
        return;
    }
    mHandle = mWindow.GetNativeHandle();
    mCreated = true;
}

CWindowWin::~CWindowWin()
{
    if (mHandle)
        mWindow.Destroy();
    mHandle = nullptr;
}

void CWindowWin::SetTitle(const std::wstring& iTitle)
{
    mTitle = iTitle;
    mWindow.SetTitle(WideToUtf8(iTitle));
}

void CWindowWin::SetWindowRect(int iX, int iY, int iWidth, int iHeight)
{
    mWindowRect = TScreenRect{iX, iY, iWidth, iHeight};
    ApplyWindowRect();
}

void CWindowWin::SetClientRect(int iX, int iY, int iWidth, int iHeight)
{
    mClientRect = TScreenRect{iX, iY, iWidth, iHeight};
    mWindowRect = OuterOfClient(mClientRect);
    if (!mCreated)
        return;
    mWindow.SetCaptioned(mCaption);
    ApplyFullscreen();
    if (!mFullscreenMode)
        mWindow.SetClientRect(mClientRect);
}

void CWindowWin::SetCaption(bool iCaption)
{
    if (iCaption == mCaption)
        return;
    mCaption = iCaption;
    ApplyWindowRect();
}

void CWindowWin::SetPopup(bool iPopup)
{
    if (iPopup == mPopup)
        return;
    mPopup = iPopup;
    ApplyWindowRect();
}

void CWindowWin::Show()
{
    mVisible = true;
    mWindow.Show();
}

void CWindowWin::Hide()
{
    mVisible = false;
    mWindow.Hide();
}

bool CWindowWin::IsForeground() const
{
    return mCreated && mWindow.HasInputFocus();
}

void CWindowWin::ConnectPump(CEventPump& ioPump)
{
    ioPump.SetHandler(mWindowProc);
    ioPump.SetWindow(&mWindow);
}

void CWindowWin::ApplyWindowRect()
{
    if (!mCreated)
        return;
    mWindow.SetCaptioned(mCaption);
    ApplyFullscreen();
    if (!mFullscreenMode)
    {
        // The window system places the client area: take the frame off the outer rectangle.
        int top = 0, left = 0, bottom = 0, right = 0;
        GetFrame(top, left, bottom, right);
        TScreenRect client{mWindowRect.mX + left, mWindowRect.mY + top,
                           std::max(1, mWindowRect.mWidth - left - right),
                           std::max(1, mWindowRect.mHeight - top - bottom)};
        mWindow.SetClientRect(client);
    }
    mClientRect = GrantedClientRect();
}

void CWindowWin::RefreshClientRect()
{
    if (mCreated)
        mClientRect = GrantedClientRect();
}

TScreenRect CWindowWin::GrantedClientRect() const
{
    // Not what SDL recorded: a switch nobody carried out leaves the window as it was.
    const TScreenRect client = mWindow.QueryClientRect();
    return TScreenRect{0, 0, client.mWidth, client.mHeight};
}

void CWindowWin::GetFrame(int& oTop, int& oLeft, int& oBottom, int& oRight) const
{
    oTop = oLeft = oBottom = oRight = 0;
    // Only the captioned style has a frame; the window manager tells its size once the window is shown.
    if (mCreated && mCaption)
        mWindow.GetBorders(oTop, oLeft, oBottom, oRight);
}

TScreenRect CWindowWin::OuterOfClient(const TScreenRect& iClient) const
{
    int top = 0, left = 0, bottom = 0, right = 0;
    GetFrame(top, left, bottom, right);
    return TScreenRect{iClient.mX - left, iClient.mY - top, iClient.mWidth + left + right,
                       iClient.mHeight + top + bottom};
}

void CWindowWin::ApplyFullscreen()
{
    const bool wanted = mPopup && !mCaption && mWindowRect.mX == 0 && mWindowRect.mY == 0 &&
                        IsDisplayModeSize(mWindowRect.mWidth, mWindowRect.mHeight);
    if (wanted)
    {
        bool switched = IsDesktopSize(mWindowRect.mWidth, mWindowRect.mHeight)
                            ? mWindow.SetFullscreenDesktop()
                            : mWindow.SetFullscreenMode(mWindowRect.mWidth, mWindowRect.mHeight);
        // Where the switch does not take (refused, or no window manager to carry it out), a borderless
        // window over the same rectangle stands in.
        mFullscreenMode = switched;
        return;
    }
    if (mFullscreenMode || mWindow.IsFullscreen())
        mWindow.SetWindowed();
    mFullscreenMode = false;
}
