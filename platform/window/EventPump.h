#pragma once

#include "platform/window/VideoSystem.h"

#include <cstdint>
#include <map>

class CPlatformWindow;
class IWindowEventHandler;

// The message pump: drains SDL's event queue and turns each event into the call the game's window
// procedure receives for the matching Windows message (IWindowEventHandler). It remembers the keys whose
// press it delivered, so that nothing stays down once the keys are up: each gets its release, even as a
// system key, and those still held when the window loses the focus are released then. Main thread only,
// except PostQuit.
class CEventPump
{
public:
    // iHandler may be null (events are then drained and dropped); it is not owned.
    explicit CEventPump(IWindowEventHandler* iHandler = nullptr);
    ~CEventPump();
    CEventPump(const CEventPump&) = delete;
    CEventPump& operator=(const CEventPump&) = delete;

    void SetHandler(IWindowEventHandler* iHandler) { mHandler = iHandler; }
    // The game window, or null. With a window, mouse positions are clamped to its client area, a
    // maximise is undone before OnMaximize (and ignored while the window is full screen), and the window
    // system's notices that it moved or resized it come as OnResize.
    void SetWindow(CPlatformWindow* iWindow) { mWindow = iWindow; }

    // Shows the message boxes queued by other threads (QueueMessageBox), then delivers every queued event.
    // Returns false as soon as the quit message is taken from the queue (after OnQuit); the events behind it
    // stay queued. True when the queue ran empty.
    bool Pump();

    // Queues the quit message. Safe from any thread; false when the event system is down.
    static bool PostQuit();

    // A load has begun, and input is refused while it runs: the key and button presses and the typed text
    // that reach the queue from now on are dropped when the pump next takes events, before it delivers any,
    // rather than acted on once the load is over. Moves and releases still come, so the game knows where
    // the mouse is and which keys are up. Events queued before stay. Main thread only.
    static void RefuseInputFromNow();

    // Makes SIGINT, SIGTERM and SIGHUP queue the quit message at the next Pump, so the game ends in order.
    // Remove restores the handlers that were there before.
    static bool InstallQuitSignalHandlers();
    static void RemoveQuitSignalHandlers();

private:
    // Drops the input refused since RefuseInputFromNow, once the window system's events are all queued.
    static void DropRefusedInput();
    void Dispatch(const void* iEvent); // an SDL_Event
    void DeliverText(const char* iUtf8);
    void DeliverKey(bool iDown, int iScancode, int iKeycode, unsigned iModifiers);
    // Every key whose press was delivered and whose release was not gets its release now.
    void ReleaseHeldKeys();
    void ClampToClient(int& ioX, int& ioY) const;

    CVideoSystem mVideo;
    IWindowEventHandler* mHandler = nullptr;
    CPlatformWindow* mWindow = nullptr;
    bool mLeaveArmed = false;   // a move came since the last leave, so the next leave is delivered
    unsigned mKeyModifiers = 0; // the modifiers of the last key event, for the text that follows it
    // The keys whose press was delivered and not yet their release: scancode -> the virtual key delivered.
    // Their release goes out as that key, whatever the modifiers are by then (a system key state included).
    std::map<int, int> mHeldKeys;
};
