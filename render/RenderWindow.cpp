#include "render/RenderWindow.h"

#include "platform/window/EventPump.h"

CWindowWin::CWindowWin(int iX, int iY, int iWidth, int iHeight, const std::wstring& iTitle,
                       const std::wstring& iClassName, IWindowEventHandler* iWindowProc)
    : mWindowRect{iX, iY, iWidth, iHeight}, mTitle(iTitle), mClassName(iClassName), mWindowProc(iWindowProc)
{
}

CWindowWin::~CWindowWin() = default;
void CWindowWin::SetTitle(const std::wstring& iTitle) { mTitle = iTitle; }
void CWindowWin::SetWindowRect(int iX, int iY, int iWidth, int iHeight) {}
void CWindowWin::SetClientRect(int iX, int iY, int iWidth, int iHeight) {}
void CWindowWin::SetCaption(bool iCaption) {}
void CWindowWin::SetPopup(bool iPopup) {}
void CWindowWin::Show() {}
void CWindowWin::Hide() {}
bool CWindowWin::IsForeground() const { return false; }
void CWindowWin::ConnectPump(CEventPump& ioPump) {}
void CWindowWin::ApplyWindowRect() {}
void CWindowWin::GetFrame(int& oTop, int& oLeft, int& oBottom, int& oRight) const {}
TScreenRect CWindowWin::OuterOfClient(const TScreenRect& iClient) const { return iClient; }
void CWindowWin::ApplyFullscreen() {}
