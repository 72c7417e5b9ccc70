/*
 * Puts hand-made SDL events into the queue, runs the event pump and compares the handler calls it
 * makes, in order, with a list of strings. The queue belongs to SDL and is shared by the whole
 * process, so the fixture keeps video up and empties the queue around each test. The tables cover
 * the translation of single events and the pairing of presses with releases. The tests after them
 * cover the ways to quit, the refusal of input during a load, and the limits a window sets.
 */
#include "platform/window/EventPump.h"
#include "platform/window/PlatformWindow.h"
#include "platform/window/WindowEventHandler.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
// Writes every call as one line, e.g. "down 1 10 20".
class CCallRecorder : public IWindowEventHandler
{
public:
    // The button is recorded as the pump hands it over, the bit 1, 2 or 4, and not as SDL's own
    // button number.
    void OnMouseButtonDown(int iButton, int iX, int iY) override { Add("down", iButton, iX, iY); }
    void OnMouseButtonUp(int iButton, int iX, int iY) override { Add("up", iButton, iX, iY); }
    void OnMouseMove(int iX, int iY) override { mCalls.push_back("move " + Str(iX) + " " + Str(iY)); }
    void OnMouseLeave() override { mCalls.push_back("leave"); }
    void OnKeyDown(int iKey) override { mCalls.push_back("keydown " + Str(iKey)); }
    void OnKeyUp(int iKey) override { mCalls.push_back("keyup " + Str(iKey)); }
    // The text is copied into the line, so the record does not depend on how long the event's
    // buffer lives.
    void OnText(const char* iUtf8) override { mCalls.push_back("text " + std::string(iUtf8)); }
    // The unit is widened to int, so it is written as a number: Enter gives "char 13".
    void OnChar(uint16_t iUnit) override { mCalls.push_back("char " + Str(iUnit)); }
    void OnClose() override { mCalls.push_back("close"); }
    void OnMaximize() override { mCalls.push_back("maximize"); }
    void OnActivate(bool iActive) override { mCalls.push_back(iActive ? "activate 1" : "activate 0"); }
    void OnDisplayChange() override { mCalls.push_back("display"); }
    void OnResize() override { mCalls.push_back("resize"); }
    void OnQuit() override { mCalls.push_back("quit"); }

    std::vector<std::string> mCalls;

private:
    static std::string Str(int iValue) { return std::to_string(iValue); }
    void Add(const char* iWhat, int iButton, int iX, int iY)
    {
        mCalls.push_back(std::string(iWhat) + " " + Str(iButton) + " " + Str(iX) + " " + Str(iY));
    }
};

// Fields not set stay 0, the window id included. The time stamp does not matter here, as
// SDL_PushEvent sets it when the event is queued.
SDL_Event Motion(int iX, int iY)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = iX;
    event.motion.y = iY;
    return event;
}

// The pressed or released state follows from the type, so the two cannot disagree. iClicks is 2
// for the second press of a double click.
SDL_Event Button(Uint32 iType, Uint8 iButton, int iX, int iY, Uint8 iClicks = 1)
{
    SDL_Event event = {};
    event.type = iType;
    event.button.button = iButton;
    event.button.state = iType == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = iClicks;
    event.button.x = iX;
    event.button.y = iY;
    return event;
}

SDL_Event Wheel()
{
    SDL_Event event = {};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = 1;
    return event;
}

// Pushing an event does not change SDL's own keyboard state, so the modifiers held at that moment
// have to be given by hand in iModifiers.
SDL_Event Key(Uint32 iType, SDL_Keycode iKey, SDL_Scancode iScancode, Uint16 iModifiers = KMOD_NONE,
              Uint8 iRepeat = 0)
{
    SDL_Event event = {};
    event.type = iType;
    event.key.state = iType == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = iRepeat;
    event.key.keysym.sym = iKey;
    event.key.keysym.scancode = iScancode;
    event.key.keysym.mod = iModifiers;
    return event;
}

// The event holds a small fixed buffer and SDL_strlcpy cuts what does not fit, so test texts must
// be short.
SDL_Event Text(const char* iUtf8)
{
    SDL_Event event = {};
    event.type = SDL_TEXTINPUT;
    SDL_strlcpy(event.text.text, iUtf8, sizeof(event.text.text));
    return event;
}

SDL_Event WindowEvent(Uint8 iWhat)
{
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.event = iWhat;
    return event;
}

SDL_Event DisplayEvent(Uint8 iWhat)
{
    SDL_Event event = {};
    event.type = SDL_DISPLAYEVENT;
    event.display.event = iWhat;
    return event;
}

// The list of calls is compared as a whole: a call too many or in the wrong order fails the case
// as surely as a missing one.
struct TPumpCase
{
    const char* mName;
    std::vector<SDL_Event> mEvents;
    std::vector<std::string> mCalls;
};

class EventPumpTest : public ::testing::Test
{
protected:
    // Starting video can queue events of its own; they must be gone before a test pushes its
    // first.
    void SetUp() override
    {
        ASSERT_TRUE(mVideo.IsReady()) << mVideo.GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Runs while mVideo still exists, as members are destroyed after TearDown, and leaves nothing
    // for the next test.
    void TearDown() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }

    // Static, so that a handler defined inside a test can queue events too. A failed assertion
    // ends Push alone and not the test that called it.
    static void Push(const std::vector<SDL_Event>& iEvents)
    {
        // Each event is copied because SDL_PushEvent takes a pointer it may write through. It
        // returns 1 when the event was queued, 0 when a filter dropped it and a negative number on
        // failure.
        for (SDL_Event event : iEvents)
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    // Each case's events, pumped into a fresh pump, make its calls.
    static void PumpEach(const std::vector<TPumpCase>& iCases)
    {
        for (const TPumpCase& c : iCases)
        {
            // The pump remembers held keys and whether a leave is due, so each case gets a new
            // one. The queue is shared, and each case counts on the pump before it having emptied
            // it.
            CCallRecorder recorder;
            CEventPump pump(&recorder);
            Push(c.mEvents);
            // True means that no quit was met.
            EXPECT_TRUE(pump.Pump()) << c.mName;
            EXPECT_EQ(recorder.mCalls, c.mCalls) << c.mName;
        }
    }

    CVideoSystem mVideo;
};

// Keys arrive as Windows virtual-key codes: SDLK_a, which is 97, becomes 65, Shift 16 and the
// right arrow 39. The left Alt alone turns a key into a system key, which is dropped, while the
// right Alt, or left Alt with Ctrl, counts as AltGr and lets the key through.
TEST_F(EventPumpTest, EventsBecomeTheWindowProcedureCalls)
{
    const Uint32 down = SDL_KEYDOWN;
    const Uint32 up = SDL_KEYUP;
    // In the leave case the first leave gives nothing, as no move came before it. The moves to 1 2
    // and 3 4 make one leave due, the repeated leave is swallowed, and the move to 5 6 makes the
    // next one due.
    const std::vector<TPumpCase> cases = {
        {"buttons give bits 1, 2 and 4 with the position",
         {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 20),
          Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 11, 21),
          Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 2),
          Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 1, 2),
          Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 3, 4),
          Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_MIDDLE, 3, 4)},
         {"down 1 10 20", "up 1 11 21", "down 2 1 2", "up 2 1 2", "down 4 3 4", "up 4 3 4"}},
        {"a double click is a second press",
         {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5, 1),
          Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 5, 5, 1),
          Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5, 2)},
         {"down 1 5 5", "up 1 5 5", "down 1 5 5"}},
        {"side buttons and the wheel are not delivered",
         {Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 5, 5), Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_X2, 5, 5),
          Wheel()},
         {}},
        {"moves report client pixels, never negative",
         {Motion(640, 480), Motion(-5, -7)},
         {"move 640 480", "move 0 0"}},
        {"a leave comes once per run of moves",
         {WindowEvent(SDL_WINDOWEVENT_LEAVE), Motion(1, 2), Motion(3, 4), WindowEvent(SDL_WINDOWEVENT_LEAVE),
          WindowEvent(SDL_WINDOWEVENT_LEAVE), WindowEvent(SDL_WINDOWEVENT_ENTER), Motion(5, 6),
          WindowEvent(SDL_WINDOWEVENT_LEAVE)},
         {"move 1 2", "move 3 4", "leave", "move 5 6", "leave"}},
        {"key press, auto-repeat and release",
         {Key(down, SDLK_a, SDL_SCANCODE_A), Key(down, SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 1),
          Key(up, SDLK_a, SDL_SCANCODE_A)},
         {"keydown 65", "keydown 65", "keyup 65"}},
        {"Enter, Backspace and Escape type their control character after the press",
         {Key(down, SDLK_RETURN, SDL_SCANCODE_RETURN), Key(up, SDLK_RETURN, SDL_SCANCODE_RETURN),
          Key(down, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), Key(down, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)},
         {"keydown 13", "char 13", "keyup 13", "keydown 8", "char 8", "keydown 27", "char 27"}},
        {"shift and arrows",
         {Key(down, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT),
          Key(down, SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_LSHIFT), Key(up, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT)},
         {"keydown 16", "keydown 39", "keyup 16"}},
        {"system keys are dropped: Alt, keys with Alt, F10",
         {Key(down, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT), Key(down, SDLK_x, SDL_SCANCODE_X, KMOD_LALT),
          Key(up, SDLK_x, SDL_SCANCODE_X, KMOD_LALT), Key(up, SDLK_LALT, SDL_SCANCODE_LALT),
          Key(down, SDLK_F10, SDL_SCANCODE_F10), Key(up, SDLK_F10, SDL_SCANCODE_F10),
          Key(down, SDLK_x, SDL_SCANCODE_X)},
         {"keydown 88"}},
        {"keys typed with AltGr are ordinary",
         {Key(down, SDLK_q, SDL_SCANCODE_Q, KMOD_RALT),
          Key(down, SDLK_e, SDL_SCANCODE_E, KMOD_LALT | KMOD_LCTRL)},
         {"keydown 81", "keydown 69"}},
        {"text comes as it was typed, in UTF-8",
         {Text("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), Text("\xC3(")},
         {"text a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "text \xC3("}},
        {"text typed with Alt held is dropped",
         {Key(down, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT), Key(down, SDLK_f, SDL_SCANCODE_F, KMOD_LALT),
          Text("f"), Key(up, SDLK_f, SDL_SCANCODE_F, KMOD_LALT), Key(up, SDLK_LALT, SDL_SCANCODE_LALT),
          Text("g")},
         {"text g"}},
        {"window events",
         {WindowEvent(SDL_WINDOWEVENT_CLOSE), WindowEvent(SDL_WINDOWEVENT_MAXIMIZED),
          WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST),
          WindowEvent(SDL_WINDOWEVENT_DISPLAY_CHANGED), DisplayEvent(SDL_DISPLAYEVENT_CONNECTED),
          WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED), WindowEvent(SDL_WINDOWEVENT_MOVED),
          WindowEvent(SDL_WINDOWEVENT_RESTORED)},
         {"close", "maximize", "activate 1", "activate 0", "display", "display", "resize"}},
    };
    // A text event has no modifier field, so in the Alt case the pump can know that "f" was typed
    // with Alt held only from the key events before it. Once Alt is up, "g" passes.
    PumpEach(cases);
}

// Nothing stays down once the keys are up: a release follows its delivered press as the same key, whatever
// is held by then, and the keys still held when the window loses the focus are released there.
TEST_F(EventPumpTest, EveryDeliveredPressGetsItsRelease)
{
    const Uint32 down = SDL_KEYDOWN;
    const Uint32 up = SDL_KEYUP;
    // The modifiers of a key's own press already include that key, as SDL reports them.
    const SDL_Event altDown = Key(down, SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT);
    const SDL_Event focusLost = WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    // The keypad case shows that the code sent with the press has to be remembered: with Num Lock
    // the 8 is 104, and the release must say 104 again although Num Lock is off by then. On losing
    // the focus, Alt gets no release because its press was not delivered, and in the last case
    // nothing is released twice.
    const std::vector<TPumpCase> cases = {
        {"Shift released while the left Alt is held",
         {Key(down, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), altDown,
          Key(up, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LALT), Key(up, SDLK_LALT, SDL_SCANCODE_LALT),
          Key(down, SDLK_m, SDL_SCANCODE_M)},
         {"keydown 16", "keyup 16", "keydown 77"}},
        {"a letter released while the left Alt is held",
         {Key(down, SDLK_a, SDL_SCANCODE_A), altDown, Key(up, SDLK_a, SDL_SCANCODE_A, KMOD_LALT)},
         {"keydown 65", "keyup 65"}},
        {"a keypad key released after Num Lock went off is released as pressed",
         {Key(down, SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NUM), Key(up, SDLK_KP_8, SDL_SCANCODE_KP_8)},
         {"keydown 104", "keyup 104"}},
        {"the keys held when the focus goes are released before the window is deactivated",
         {Key(down, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT),
          Key(down, SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT), focusLost},
         {"keydown 16", "keydown 65", "keyup 65", "keyup 16", "activate 0"}},
        {"with the left Alt held too, and its release later",
         {Key(down, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), altDown, focusLost,
          Key(up, SDLK_LALT, SDL_SCANCODE_LALT)},
         {"keydown 16", "keyup 16", "activate 0"}},
        {"a press with the left Alt held is not delivered; a release without Alt is",
         {altDown, Key(down, SDLK_x, SDL_SCANCODE_X, KMOD_LALT), Key(up, SDLK_LALT, SDL_SCANCODE_LALT),
          Key(up, SDLK_x, SDL_SCANCODE_X), focusLost},
         {"keyup 88", "activate 0"}},
    };
    PumpEach(cases);
}

// The quit stands between two moves. The first pump delivers what is before it, reports the quit
// and returns false; the second goes on with the move left in the queue.
TEST_F(EventPumpTest, QuitMessageEndsThePumpAndLeavesLaterEventsQueued)
{
    CCallRecorder recorder;
    CEventPump pump(&recorder);
    Push({Motion(1, 1)});
    ASSERT_TRUE(CEventPump::PostQuit());
    Push({Motion(2, 2)});

    EXPECT_FALSE(pump.Pump());
    EXPECT_EQ(recorder.mCalls, (std::vector<std::string>{"move 1 1", "quit"}));
    EXPECT_TRUE(pump.Pump());
    EXPECT_EQ(recorder.mCalls, (std::vector<std::string>{"move 1 1", "quit", "move 2 2"}));
}

// SDL_QUIT pushed directly must have the same effect as PostQuit: one quit call and a false
// result.
TEST_F(EventPumpTest, SessionQuitIsTheQuitMessage)
{
    CCallRecorder recorder;
    CEventPump pump(&recorder);
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    Push({quit});
    EXPECT_FALSE(pump.Pump());
    EXPECT_EQ(recorder.mCalls, std::vector<std::string>{"quit"});
}

// The second pump returns true, so the quit was taken out of the queue even though nobody was told
// of it.
TEST_F(EventPumpTest, WithoutHandlerEventsAreDroppedButQuitStillEndsThePump)
{
    CEventPump pump(nullptr);
    Push({Motion(1, 1), Key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A)});
    ASSERT_TRUE(CEventPump::PostQuit());
    EXPECT_FALSE(pump.Pump());
    EXPECT_TRUE(pump.Pump());
}

TEST_F(EventPumpTest, InterruptTerminateAndHangUpSignalsPostTheQuitMessage)
{
    // The handlers are installed and removed in each round, so every signal is tried on a fresh
    // installation.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        CCallRecorder recorder;
        CEventPump pump(&recorder);
        ASSERT_TRUE(CEventPump::InstallQuitSignalHandlers());
        // raise returns after the handler has run. Without a handler these signals would by
        // default end the test program.
        std::raise(signal);
        // Queued after the signal and still delivered before the quit, because the signal leaves
        // just a flag that the pump turns into a quit later.
        Push({Motion(3, 3)});
        // The quit is queued when the pump runs, behind what was already waiting.
        EXPECT_FALSE(pump.Pump()) << signal;
        CEventPump::RemoveQuitSignalHandlers();
        EXPECT_EQ(recorder.mCalls, (std::vector<std::string>{"move 3 3", "quit"})) << signal;
        // The flag was consumed: the next pump does not quit again.
        EXPECT_TRUE(pump.Pump()) << signal;
    }
}

TEST_F(EventPumpTest, AHangUpIgnoredAtStartStillEndsTheGameAndIsIgnoredAgainAfter)
{
    struct sigaction ignore = {};
    // A program started with nohup finds SIGHUP ignored like this. The earlier setting is kept in
    // previous, so the test can put it back.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    ASSERT_EQ(0, sigaction(SIGHUP, &ignore, &previous));
    CCallRecorder recorder;
    CEventPump pump(&recorder);
    ASSERT_TRUE(CEventPump::InstallQuitSignalHandlers());
    // Were the signal still ignored, this would do nothing and the pump would return true.
    std::raise(SIGHUP);
    EXPECT_FALSE(pump.Pump());
    CEventPump::RemoveQuitSignalHandlers();
    EXPECT_EQ(recorder.mCalls, (std::vector<std::string>{"quit"}));
    struct sigaction restored = {};
    // One call does two things: it puts back the setting from before the test and hands out the
    // one in force until now, which must be the SIG_IGN that was found at installation.
    ASSERT_EQ(0, sigaction(SIGHUP, &previous, &restored));
    EXPECT_EQ(SIG_IGN, restored.sa_handler);
}

// Waits until SDL's millisecond clock has moved on, so that what is queued next is stamped later.
void NextTick()
{
    // The clock counts whole milliseconds, so an event queued within the same one as the start of
    // a load would carry the same time as those queued before it.
    const Uint32 start = SDL_GetTicks();
    while (SDL_GetTicks() == start)
        SDL_Delay(1);
}

// What a load refuses: the presses and typed text queued after it began. What was queued before, and the
// moves, releases and window events, are delivered.
TEST_F(EventPumpTest, PressesAndTextThatCameDuringALoadAreDropped)
{
    CCallRecorder recorder;
    CEventPump pump(&recorder);
    Push({Key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A), Motion(1, 1)});
    // Both events above are already waiting, so they count as input from before the load although
    // the pump has not run yet.
    CEventPump::RefuseInputFromNow();
    NextTick();
    // Of these, the presses of B, Escape and the mouse button and the text are refused. The
    // release of A passes, or the key would seem to stay down, and so does the mouse release, even
    // though its own press was refused.
    Push({Key(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B), Text("b"), Key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A),
          Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5), Wheel(), Motion(6, 6),
          Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 6, 6),
          Key(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE), WindowEvent(SDL_WINDOWEVENT_CLOSE)});
    EXPECT_TRUE(pump.Pump());
    EXPECT_EQ(recorder.mCalls, (std::vector<std::string>{"keydown 65", "move 1 1", "keyup 65", "move 6 6",
                                                         "up 1 6 6", "close"}));

    // Once the load's events are gone, input comes again.
    recorder.mCalls.clear();
    // No call lifts the refusal: it ends by itself after the pump has dealt with the events of the
    // load.
    Push({Key(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B)});
    EXPECT_TRUE(pump.Pump());
    EXPECT_EQ(recorder.mCalls, std::vector<std::string>{"keydown 66"});
}

// A load that an event's handler runs (a click on "New game"): what came while it ran is dropped before the
// pump goes on, what was queued behind that event before is not.
TEST_F(EventPumpTest, ALoadInAHandlerDropsWhatCameWhileItRan)
{
    class CLoadOnEnter : public CCallRecorder
    {
    public:
        void OnKeyDown(int iKey) override
        {
            // Recorded before the load starts, so the press of Enter stands first in the list.
            CCallRecorder::OnKeyDown(iKey);
            // Enter alone starts the load; the press of A that follows is just recorded.
            if (iKey != 13)
                return;
            // The order is that of a real load: it begins, time passes, and then input arrives
            // while it runs.
            CEventPump::RefuseInputFromNow();
            NextTick();
            Push({Key(SDL_KEYDOWN, SDLK_x, SDL_SCANCODE_X),
                  Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 2, 2),
                  Key(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN)});
        }
    } recorder;
    CEventPump pump(&recorder);
    // Both presses are queued before the load begins. So A is delivered, and "char 13" still
    // follows Enter although the load ran between the two calls; X and the mouse press, queued in
    // the handler, are dropped.
    Push({Key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN), Key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A)});
    // What came during the load is queued behind what the pump had taken in when it began: the release comes
    // with the next pump.
    EXPECT_TRUE(pump.Pump());
    EXPECT_TRUE(pump.Pump());
    EXPECT_EQ(recorder.mCalls, (std::vector<std::string>{"keydown 13", "char 13", "keydown 65", "keyup 13"}));
}

// In a client area of 200 x 100 the last pixel is (199, 99), so (250, 150) becomes (199, 99) and
// (-3, 50) becomes (0, 50). Button positions are limited too: x 300 becomes 199 while y 5 stays.
TEST_F(EventPumpTest, WithAWindowPositionsStayInsideTheClientArea)
{
    CPlatformWindow window;
    ASSERT_TRUE(window.Create("clamp", TScreenRect{0, 0, 200, 100}, true)) << window.GetError();
    // Creating a window queues events of its own, which would otherwise show up among the recorded
    // calls.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    CCallRecorder recorder;
    CEventPump pump(&recorder);
    pump.SetWindow(&window);
    Push({Motion(250, 150), Motion(-3, 50), Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 300, 5)});
    EXPECT_TRUE(pump.Pump());
    EXPECT_EQ(recorder.mCalls, (std::vector<std::string>{"move 199 99", "move 0 50", "down 1 199 5"}));
}

// The same event is pushed twice, first in full screen and then in a window. The recorder serves
// both halves, so the single "maximize" at the end can come from the second alone.
TEST_F(EventPumpTest, MaximiseIsIgnoredWhileFullScreen)
{
    CPlatformWindow window;
    ASSERT_TRUE(window.Create("maximise", TScreenRect{0, 0, 320, 200}, true)) << window.GetError();
    CCallRecorder recorder;
    CEventPump pump(&recorder);
    pump.SetWindow(&window);
    ASSERT_TRUE(window.SetFullscreenDesktop());
    // The switch to full screen can queue window events; they are removed so that the pump sees
    // the pushed one alone.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Push({WindowEvent(SDL_WINDOWEVENT_MAXIMIZED)});
    EXPECT_TRUE(pump.Pump());
    EXPECT_TRUE(recorder.mCalls.empty());

    ASSERT_TRUE(window.SetWindowed());
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Push({WindowEvent(SDL_WINDOWEVENT_MAXIMIZED)});
    EXPECT_TRUE(pump.Pump());
    EXPECT_EQ(recorder.mCalls, std::vector<std::string>{"maximize"});
    // The event was made by hand and the pump only passes it on to the handler; it does not
    // maximise the window itself.
    EXPECT_FALSE(window.IsMaximized());
}
} // namespace
