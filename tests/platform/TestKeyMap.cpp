/*
 * Checks the translation of SDL key events into Windows terms with three tables. The first gives
 * the virtual key code for a key, the second says whether a key press counts as a system key, and
 * the third gives the control character that a virtual key types. Each row is one direct call with
 * constants, so no window and no event queue is involved, and the row's name is printed when it
 * fails.
 */
#include "platform/window/KeyMap.h"
#include "platform/window/VirtualKeys.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace
{
// One key press as SDL reports it, and the code it must give. The keycode depends on the keyboard
// layout, while the scancode names the position on the keyboard; the rows where the two disagree
// show which one wins. An expected code of 0 means that the key has none.
struct TKeyCase
{
    const char* mName;
    int mKeycode;
    int mScancode;
    unsigned mModifiers;
    int mVirtualKey;
};

TEST(KeyMap, SdlKeysGiveWindowsVirtualKeys)
{
    // A Latin letter follows the layout: SDLK_z on the US Y key gives 0x5A. A character without a
    // code of its own falls back to the position, so Cyrillic 0x0444 on the A key gives 0x41, and
    // '&' on the 1 key gives 0x31. Keypad keys go by position first: '/' from the keypad is 0x6F
    // and not the 0xBF of the main slash key. Num Lock decides between digits and navigation, as
    // with keypad 7, which is Home (0x24) without it. Left and right Shift share one code, and so
    // do the two Ctrl keys.
    const TKeyCase cases[] = {
        {"letter a", SDLK_a, SDL_SCANCODE_A, KMOD_NONE, 0x41},
        {"letter z", SDLK_z, SDL_SCANCODE_Z, KMOD_NONE, 0x5A},
        {"shifted letter keeps its code", SDLK_h, SDL_SCANCODE_H, KMOD_LSHIFT, 0x48},
        {"German layout: Z on the US Y key", SDLK_z, SDL_SCANCODE_Y, KMOD_NONE, 0x5A},
        {"Cyrillic letter falls back to the key position", 0x0444, SDL_SCANCODE_A, KMOD_NONE, 0x41},
        {"digit 0", SDLK_0, SDL_SCANCODE_0, KMOD_NONE, 0x30},
        {"digit 9", SDLK_9, SDL_SCANCODE_9, KMOD_NONE, 0x39},
        {"French layout: & on the 1 key", '&', SDL_SCANCODE_1, KMOD_NONE, 0x31},
        {"Return", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, 0x0D},
        {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, 0x0D},
        {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, 0x1B},
        {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, 0x08},
        {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, 0x09},
        {"Space", SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, 0x20},
        {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_NONE, 0x2E},
        {"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_NONE, 0x2D},
        {"Home", SDLK_HOME, SDL_SCANCODE_HOME, KMOD_NONE, 0x24},
        {"End", SDLK_END, SDL_SCANCODE_END, KMOD_NONE, 0x23},
        {"Page Up", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_NONE, 0x21},
        {"Page Down", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE, 0x22},
        {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, 0x25},
        {"Up", SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, 0x26},
        {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_NONE, 0x27},
        {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_NONE, 0x28},
        {"left Shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0x10},
        {"right Shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, 0x10},
        {"left Ctrl", SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, 0x11},
        {"right Ctrl", SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL, 0x11},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, 0x70},
        {"F12", SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE, 0x7B},
        {"Pause", SDLK_PAUSE, SDL_SCANCODE_PAUSE, KMOD_NONE, 0x13},
        {"Caps Lock", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, KMOD_NONE, 0x14},
        {"keypad 0 with Num Lock", SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NUM, 0x60},
        {"keypad 1 with Num Lock", SDLK_KP_1, SDL_SCANCODE_KP_1, KMOD_NUM, 0x61},
        {"keypad 9 with Num Lock", SDLK_KP_9, SDL_SCANCODE_KP_9, KMOD_NUM, 0x69},
        {"keypad . with Num Lock", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NUM, 0x6E},
        {"keypad 7 without Num Lock is Home", SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NONE, 0x24},
        {"keypad 5 without Num Lock is Clear", SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NONE, 0x0C},
        {"keypad . without Num Lock is Delete", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NONE, 0x2E},
        {"keypad *", SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, KMOD_NONE, 0x6A},
        {"keypad +", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_NONE, 0x6B},
        {"keypad -", SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, KMOD_NONE, 0x6D},
        {"keypad / typing '/' stays keypad", '/', SDL_SCANCODE_KP_DIVIDE, KMOD_NUM, 0x6F},
        {"semicolon", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, KMOD_NONE, 0xBA},
        {"equals", SDLK_EQUALS, SDL_SCANCODE_EQUALS, KMOD_NONE, 0xBB},
        {"comma", SDLK_COMMA, SDL_SCANCODE_COMMA, KMOD_NONE, 0xBC},
        {"minus", SDLK_MINUS, SDL_SCANCODE_MINUS, KMOD_NONE, 0xBD},
        {"period", SDLK_PERIOD, SDL_SCANCODE_PERIOD, KMOD_NONE, 0xBE},
        {"slash", SDLK_SLASH, SDL_SCANCODE_SLASH, KMOD_NONE, 0xBF},
        {"grave", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, KMOD_NONE, 0xC0},
        {"left bracket", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, KMOD_NONE, 0xDB},
        {"backslash", SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, KMOD_NONE, 0xDC},
        {"right bracket", SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, KMOD_NONE, 0xDD},
        {"quote", SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, KMOD_NONE, 0xDE},
        {"unknown key", SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, KMOD_NONE, 0},
        {"media key has no code", SDLK_AUDIONEXT, SDL_SCANCODE_AUDIONEXT, KMOD_NONE, 0},
    };
    for (const TKeyCase& c : cases)
        EXPECT_EQ(VirtualKeyFromSdl(c.mKeycode, c.mScancode, c.mModifiers), c.mVirtualKey) << c.mName;
}

TEST(KeyMap, SystemKeysAreAltF10AndKeysWithLeftAlt)
{
    // The Alt keys count whatever the modifiers say, because on release the modifier may already
    // be gone. F10 counts with no Alt at all. Other keys need left Alt without Ctrl: AltGr arrives
    // either as right Alt or as Ctrl with left Alt, and it types characters, so neither form may
    // turn a letter into a system key.
    const struct
    {
        const char* mName;
        int mScancode;
        unsigned mModifiers;
        bool mSystem;
    } cases[] = {
        {"left Alt itself", SDL_SCANCODE_LALT, KMOD_LALT, true},
        {"left Alt released", SDL_SCANCODE_LALT, KMOD_NONE, true},
        {"right Alt itself", SDL_SCANCODE_RALT, KMOD_RALT, true},
        {"F10", SDL_SCANCODE_F10, KMOD_NONE, true},
        {"F10 with Shift", SDL_SCANCODE_F10, KMOD_LSHIFT, true},
        {"letter with left Alt", SDL_SCANCODE_X, KMOD_LALT, true},
        {"F4 with left Alt", SDL_SCANCODE_F4, KMOD_LALT, true},
        {"letter with Ctrl and Alt (AltGr)", SDL_SCANCODE_Q, KMOD_LALT | KMOD_LCTRL, false},
        {"letter with right Alt (AltGr)", SDL_SCANCODE_Q, KMOD_RALT, false},
        {"plain letter", SDL_SCANCODE_X, KMOD_NONE, false},
        {"F9", SDL_SCANCODE_F9, KMOD_NONE, false},
        {"Ctrl letter", SDL_SCANCODE_C, KMOD_LCTRL, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSystemKey(c.mScancode, c.mModifiers), c.mSystem) << c.mName;
}

TEST(KeyMap, ControlCharactersFollowTheKeyAndModifiers)
{
    // Ctrl with a letter gives the letter's code minus 64: 'A' is 65 and gives 1, 'Z' is 90 and
    // gives 26. The same sum on the character '[' (91) gives 27, but the key arrives as VK_OEM_4,
    // whose value is not 91, so it needs a rule of its own. Ctrl also changes Enter from 13 to 10
    // and Backspace from 8 to 127.
    const struct
    {
        const char* mName;
        int mVirtualKey;
        unsigned mModifiers;
        // 0 means that the key gives no control character. A plain letter must give 0 because its
        // text comes through text input and would otherwise be typed twice. An AltGr letter must
        // too, although Ctrl is among its modifiers: Ctrl Q alone would give 17.
        int mCharacter;
    } cases[] = {
        {"Backspace", VK_BACK, KMOD_NONE, 8},
        {"Tab", VK_TAB, KMOD_NONE, 9},
        {"Enter", VK_RETURN, KMOD_NONE, 13},
        {"Shift Enter", VK_RETURN, KMOD_LSHIFT, 13},
        {"Escape", VK_ESCAPE, KMOD_NONE, 27},
        {"plain letter types through text input", 'A', KMOD_NONE, 0},
        {"Ctrl A", 'A', KMOD_LCTRL, 1},
        {"Ctrl Z", 'Z', KMOD_RCTRL, 26},
        {"Ctrl [", VK_OEM_4, KMOD_LCTRL, 27},
        {"Ctrl Enter", VK_RETURN, KMOD_LCTRL, 10},
        {"Ctrl Backspace", VK_BACK, KMOD_LCTRL, 127},
        {"Ctrl Tab", VK_TAB, KMOD_LCTRL, 0},
        {"AltGr letter", 'Q', KMOD_RALT | KMOD_LCTRL, 0},
        {"arrow", VK_LEFT, KMOD_NONE, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlCharacterForKey(c.mVirtualKey, c.mModifiers), c.mCharacter) << c.mName;
}
} // namespace
