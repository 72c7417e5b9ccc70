#include "render/WindowProc.h"

#include "core/StringUtils.h"

#include "core/AppServices.h"
#include "core/InputHandler.h"
#include "core/SettingsServices.h"
#include "render/Renderer.h"

namespace
{
// The input singleton while the engine takes events, else null.
IInputSink* ReadyInput()
{
    return gEngineReady ? SInputHandler() : nullptr;
}
} // namespace

void CWindowProc::OnMouseButtonDown(int iButton, int iX, int iY)
{
    IInputSink* input = ReadyInput();
    if (!input)
        return;
    // A press where no move has brought the mouse (a touch screen, a tablet) is a move there first, so that
    // the press goes to what is under it.
    if (input->GetMouseX() != iX || input->GetMouseY() != iY)
        OnMouseMove(iX, iY);
    input->OnMouseDown(iButton);
}

void CWindowProc::OnMouseButtonUp(int iButton, int iX, int iY)
{
    if (IInputSink* input = ReadyInput())
        input->OnMouseUp(iButton);
}

void CWindowProc::OnMouseMove(int iX, int iY)
{
    if (!gEngineReady)
        return;
    if (IInputSink* input = SInputHandler())
    {
        // Positions travel as two unsigned 16-bit halves of one word.
        input->SetMousePosition(int32_t(uint16_t(iX)), int32_t(uint16_t(iY)));
        input->OnMouseMove();
    }
    // Each entry into the client area asks for exactly one leave notification.
    mTrackingLeave = true;
}

void CWindowProc::OnMouseLeave()
{
    // A leave is only notified when one was asked for since the last one.
    if (!gEngineReady || !mTrackingLeave)
        return;
    mTrackingLeave = false;
    if (IInputSink* input = SInputHandler())
        input->OnMouseLeave();
}

void CWindowProc::OnKeyDown(int iVirtualKey)
{
    if (IInputSink* input = ReadyInput())
        input->OnKeyDown(iVirtualKey);
}

void CWindowProc::OnKeyUp(int iVirtualKey)
{
    if (IInputSink* input = ReadyInput())
        input->OnKeyUp(iVirtualKey);
}

void CWindowProc::OnText(const char* iUtf8)
{
    for (wchar_t unit : Utf8ToWide(iUtf8))
        OnChar(static_cast<uint16_t>(unit));
}

void CWindowProc::OnChar(uint16_t iUnit)
{
    if (IInputSink* input = ReadyInput())
        input->OnChar(wchar_t(iUnit));
}

void CWindowProc::OnClose()
{
    if (!gEngineReady)
        return;
    if (ICloseHandler* handler = SCloseHandler())
        handler->Close();
}

void CWindowProc::OnMaximize()
{
    if (gEngineReady)
        ApplyMaximizeCommand();
}

void CWindowProc::OnDisplayChange()
{
    if (!gEngineReady)
        return;
    if (CRenderer* renderer = SRenderer())
        if (CDisplayModes* modes = renderer->GetDisplayModes())
            modes->Refresh();
}

void CWindowProc::OnResize()
{
    if (CRenderer* renderer = SRenderer())
        renderer->OnWindowResized();
}

void ApplyMaximizeCommand()
{
    if (CRenderer* renderer = SRenderer())
        renderer->SetFullscreen(true);
    if (IProfileFolder* profiles = SProfileFolder())
        profiles->SaveSettingsInForce();
}
