#include "platform/window/EventPump.h"

#include "platform/window/KeyMap.h"
#include "platform/window/MessageBox.h"
#include "platform/window/PlatformWindow.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowEventHandler.h"

#include <SDL.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <mutex>

namespace
{
volatile std::sig_atomic_t gQuitSignalled = 0;
// Input is refused since gRefusedSince (SDL ticks) while gRefusingInput is set.
bool gRefusingInput = false;
Uint32 gRefusedSince = 0;
bool gSignalHandlersInstalled = false;
struct sigaction gPreviousInt;
struct sigaction gPreviousTerm;
struct sigaction gPreviousHup;

extern "C" void OnQuitSignal(int)
{
    gQuitSignalled = 1;
}

Uint32 QuitEventType()
{
    static std::once_flag sOnce;
    static Uint32 sType = SDL_USEREVENT;
    std::call_once(sOnce,
                   []
                   {
                       Uint32 type = SDL_RegisterEvents(1);
                       if (type != static_cast<Uint32>(-1))
                           sType = type;
                   });
    return sType;
}

int ButtonBit(Uint8 iSdlButton)
{
    switch (iSdlButton)
    {
    case SDL_BUTTON_LEFT:
        return MOUSE_BUTTON_LEFT;
    case SDL_BUTTON_RIGHT:
        return MOUSE_BUTTON_RIGHT;
    case SDL_BUTTON_MIDDLE:
        return MOUSE_BUTTON_MIDDLE;
    default:
        return 0;
    }
}

// SDL_FilterEvents' filter: keeps an event unless it is a press or typed text queued after iSince.
int KeepUnlessRefused(void* iSince, SDL_Event* iEvent)
{
    switch (iEvent->type)
    {
    case SDL_KEYDOWN:
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
        // Queued in the same millisecond as the load began counts as before it.
        return Sint32(iEvent->common.timestamp - *static_cast<Uint32*>(iSince)) <= 0;
    default:
        return 1;
    }
}
} // namespace

CEventPump::CEventPump(IWindowEventHandler* iHandler) : mHandler(iHandler)
{
    QuitEventType();
}

CEventPump::~CEventPump() = default;

bool CEventPump::Pump()
{
    if (gQuitSignalled)
    {
        gQuitSignalled = 0;
        PostQuit();
    }
    // The boxes other threads could not show themselves.
    ShowQueuedMessageBoxes();
    if (!mVideo.IsReady())
        return true;
    SDL_Event event;
    // A load may begin in any handler: what came while it ran is dropped before the next event is taken.
    for (DropRefusedInput(); SDL_PollEvent(&event); DropRefusedInput())
    {
        if (event.type == QuitEventType() || event.type == SDL_QUIT)
        {
            if (mHandler)
                mHandler->OnQuit();
            return false;
        }
        Dispatch(&event);
    }
    return true;
}

bool CEventPump::PostQuit()
{
    SDL_Event event;
    SDL_zero(event);
    event.type = QuitEventType();
    return SDL_PushEvent(&event) == 1;
}

void CEventPump::RefuseInputFromNow()
{
    if (gRefusingInput)
        return;
    gRefusingInput = true;
    gRefusedSince = SDL_GetTicks();
}

void CEventPump::DropRefusedInput()
{
    if (!gRefusingInput)
        return;
    gRefusingInput = false;
    // Events reach SDL's queue, stamped with the time, only when it is pumped: what the window system sent
    // during the load is stamped now.
    SDL_PumpEvents();
    SDL_FilterEvents(KeepUnlessRefused, &gRefusedSince);
}

bool CEventPump::InstallQuitSignalHandlers()
{
    if (gSignalHandlersInstalled)
        return true;
    struct sigaction action;
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnQuitSignal;
    // The first signal asks for the orderly end; a second one, should the end hang, ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    if (sigaction(SIGINT, &action, &gPreviousInt) != 0)
        return false;
    if (sigaction(SIGTERM, &action, &gPreviousTerm) != 0)
    {
        sigaction(SIGINT, &gPreviousInt, nullptr);
        return false;
    }
    // The terminal or the desktop session went away: the same orderly end, even when started ignoring it.
    if (sigaction(SIGHUP, &action, &gPreviousHup) != 0)
    {
        sigaction(SIGINT, &gPreviousInt, nullptr);
        sigaction(SIGTERM, &gPreviousTerm, nullptr);
        return false;
    }
    gSignalHandlersInstalled = true;
    return true;
}

void CEventPump::RemoveQuitSignalHandlers()
{
    if (!gSignalHandlersInstalled)
        return;
    sigaction(SIGINT, &gPreviousInt, nullptr);
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
    sigaction(SIGHUP, &gPreviousHup, nullptr);
    gSignalHandlersInstalled = false;
}

void CEventPump::ClampToClient(int& ioX, int& ioY) const
{
    int width = 0;
    int height = 0;
    if (mWindow && mWindow->IsCreated())
    {
        TScreenRect client = mWindow->GetClientRect();
        width = client.mWidth;
        height = client.mHeight;
    }
    ioX = std::max(ioX, 0);
    ioY = std::max(ioY, 0);
    if (width > 0)
        ioX = std::min(ioX, width - 1);
    if (height > 0)
        ioY = std::min(ioY, height - 1);
}

void CEventPump::DeliverText(const char* iUtf8)
{
    mHandler->OnText(iUtf8);
}

void CEventPump::DeliverKey(bool iDown, int iScancode, int iKeycode, unsigned iModifiers)
{
    auto held = mHeldKeys.find(iScancode);
    if (!iDown && held != mHeldKeys.end())
    {
        // A release always follows its delivered press, as the key it was pressed as.
        const int virtualKey = held->second;
        mHeldKeys.erase(held);
        mHandler->OnKeyUp(virtualKey);
        return;
    }
    if (IsSystemKey(iScancode, iModifiers))
        return;
    const int virtualKey = VirtualKeyFromSdl(iKeycode, iScancode, iModifiers);
    if (virtualKey == VK_NONE)
        return;
    if (!iDown)
    {
        mHandler->OnKeyUp(virtualKey);
        return;
    }
    mHeldKeys[iScancode] = virtualKey;
    mHandler->OnKeyDown(virtualKey);
    const int character = ControlCharacterForKey(virtualKey, iModifiers);
    if (character != 0)
        mHandler->OnChar(static_cast<uint16_t>(character));
}

void CEventPump::ReleaseHeldKeys()
{
    std::map<int, int> held;
    held.swap(mHeldKeys);
    for (const auto& key : held)
        mHandler->OnKeyUp(key.second);
}

void CEventPump::Dispatch(const void* iEvent)
{
    const SDL_Event& event = *static_cast<const SDL_Event*>(iEvent);
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
        mKeyModifiers = event.key.keysym.mod;
    if (!mHandler)
        return;

    switch (event.type)
    {
    case SDL_MOUSEMOTION:
    {
        int x = event.motion.x;
        int y = event.motion.y;
        ClampToClient(x, y);
        mHandler->OnMouseMove(x, y);
        mLeaveArmed = true;
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        int button = ButtonBit(event.button.button);
        if (button == 0)
            break;
        int x = event.button.x;
        int y = event.button.y;
        ClampToClient(x, y);
        if (event.type == SDL_MOUSEBUTTONDOWN)
            mHandler->OnMouseButtonDown(button, x, y);
        else
            mHandler->OnMouseButtonUp(button, x, y);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        DeliverKey(event.type == SDL_KEYDOWN, event.key.keysym.scancode, event.key.keysym.sym,
                   event.key.keysym.mod);
        break;
    case SDL_TEXTINPUT:
        if (!IsSystemCharacterState(mKeyModifiers))
            DeliverText(event.text.text);
        break;
    case SDL_WINDOWEVENT:
        switch (event.window.event)
        {
        case SDL_WINDOWEVENT_CLOSE:
            mHandler->OnClose();
            break;
        case SDL_WINDOWEVENT_LEAVE:
            // One leave per entry: only after a move inside the client area.
            if (mLeaveArmed)
            {
                mLeaveArmed = false;
                mHandler->OnMouseLeave();
            }
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            if (mWindow && mWindow->IsCreated())
            {
                if (mWindow->IsFullscreen())
                    break;
                // The game handles the maximise command itself; the window is never left maximised.
                mWindow->Restore();
            }
            mHandler->OnMaximize();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            mHandler->OnActivate(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The releases of the keys still held go to the window that has the focus now.
            ReleaseHeldKeys();
            mHandler->OnActivate(false);
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            mHandler->OnDisplayChange();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            mHandler->OnResize();
            break;
        default:
            break;
        }
        break;
    case SDL_SYSWMEVENT:
        if (mWindow && mWindow->IsResizeNotice(event.syswm.msg))
            mHandler->OnResize();
        break;
    case SDL_DISPLAYEVENT:
        mHandler->OnDisplayChange();
        break;
    default:
        break;
    }
}
