/*
 * Turns the keycode, scancode and modifier bits of an SDL key event into a virtual key, tells
 * system keys from ordinary ones, and derives the control character a key press types. Regular
 * runs of keys are handled by arithmetic, irregular ones by small tables searched through Lookup.
 * ControlCharacterForKey works on a virtual key, not on SDL codes, so the translation has to come
 * first. Nothing is remembered between calls: the result depends on the arguments alone.
 */
#include "platform/window/KeyMap.h"

#include "platform/window/VirtualKeys.h"

#include <SDL.h>

namespace
{
// What mFrom holds depends on the table: a layout character, an SDL scancode or a virtual key.
// mKey is a virtual key, or a control character in the last two tables.
struct TKeyPair
{
    int mFrom;
    int mKey;
};

// Layout characters with a virtual key of their own (the US punctuation keys).
const TKeyPair kCharacterKeys[] = {
    {';', VK_OEM_1},      {'=', VK_OEM_PLUS}, {',', VK_OEM_COMMA}, {'-', VK_OEM_MINUS},
    {'.', VK_OEM_PERIOD}, {'/', VK_OEM_2},    {'`', VK_OEM_3},     {'[', VK_OEM_4},
    {'\\', VK_OEM_5},     {']', VK_OEM_6},    {'\'', VK_OEM_7},
};

// Keypad keys while Num Lock is off act as the navigation keys printed on them.
const TKeyPair kKeypadNavigationKeys[] = {
    {SDL_SCANCODE_KP_0, VK_INSERT}, {SDL_SCANCODE_KP_1, VK_END},         {SDL_SCANCODE_KP_2, VK_DOWN},
    {SDL_SCANCODE_KP_3, VK_NEXT},   {SDL_SCANCODE_KP_4, VK_LEFT},        {SDL_SCANCODE_KP_5, VK_CLEAR},
    {SDL_SCANCODE_KP_6, VK_RIGHT},  {SDL_SCANCODE_KP_7, VK_HOME},        {SDL_SCANCODE_KP_8, VK_UP},
    {SDL_SCANCODE_KP_9, VK_PRIOR},  {SDL_SCANCODE_KP_PERIOD, VK_DELETE},
};

// Keys by their position on a US keyboard; letters, digits, F keys and keypad digits are ranges (below).
const TKeyPair kScancodeKeys[] = {
    {SDL_SCANCODE_0, VK_0},
    {SDL_SCANCODE_RETURN, VK_RETURN},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, VK_BACK},
    {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {SDL_SCANCODE_NONUSHASH, VK_OEM_5},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {SDL_SCANCODE_GRAVE, VK_OEM_3},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},
    {SDL_SCANCODE_PAUSE, VK_PAUSE},
    {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR},
    {SDL_SCANCODE_DELETE, VK_DELETE},
    {SDL_SCANCODE_END, VK_END},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},
    {SDL_SCANCODE_LEFT, VK_LEFT},
    {SDL_SCANCODE_DOWN, VK_DOWN},
    {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},
    {SDL_SCANCODE_KP_PLUS, VK_ADD},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDL_SCANCODE_APPLICATION, VK_APPS},
    {SDL_SCANCODE_LCTRL, VK_CONTROL},
    {SDL_SCANCODE_RCTRL, VK_CONTROL},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT},
    {SDL_SCANCODE_LALT, VK_MENU},
    {SDL_SCANCODE_RALT, VK_MENU},
    {SDL_SCANCODE_LGUI, VK_LWIN},
    {SDL_SCANCODE_RGUI, VK_RWIN},
};

// Control characters of key presses without Ctrl, and with Ctrl (letters are a range, below).
const TKeyPair kPlainControlCharacters[] = {
    {VK_BACK, 0x08},
    {VK_TAB, 0x09},
    {VK_RETURN, 0x0D},
    {VK_ESCAPE, 0x1B},
};
// Tab and Escape have no entry here, so with Ctrl held they give 0.
const TKeyPair kCtrlControlCharacters[] = {
    {VK_OEM_4, 0x1B}, {VK_OEM_5, 0x1C}, {VK_OEM_6, 0x1D}, {VK_RETURN, 0x0A}, {VK_BACK, 0x7F},
};

// The first match wins. 0 stands for no entry, and VirtualKeyFromSdl tests it as VK_NONE, so a
// table must not use 0 as a real result.
template <size_t N> int Lookup(const TKeyPair (&iTable)[N], int iFrom)
{
    for (const TKeyPair& pair : iTable)
        if (pair.mFrom == iFrom)
            return pair.mKey;
    return 0;
}

int VirtualKeyFromCharacter(int iKeycode)
{
    // SDL's letter keycodes are the lower-case characters, with or without Shift: 'c' gives VK_A +
    // 2.
    if (iKeycode >= 'a' && iKeycode <= 'z')
        return VK_A + (iKeycode - 'a');
    if (iKeycode >= '0' && iKeycode <= '9')
        return VK_0 + (iKeycode - '0');
    return Lookup(kCharacterKeys, iKeycode);
}

int VirtualKeyFromScancode(int iScancode, unsigned iModifiers)
{
    if (iScancode >= SDL_SCANCODE_A && iScancode <= SDL_SCANCODE_Z)
        return VK_A + (iScancode - SDL_SCANCODE_A);
    // SDL numbers 0 after 9, so this range stops at 9 and 0 comes from kScancodeKeys.
    if (iScancode >= SDL_SCANCODE_1 && iScancode <= SDL_SCANCODE_9)
        return VK_0 + 1 + (iScancode - SDL_SCANCODE_1);
    if (iScancode >= SDL_SCANCODE_F1 && iScancode <= SDL_SCANCODE_F12)
        return VK_F1 + (iScancode - SDL_SCANCODE_F1);
    // SDL's F13 does not follow F12 directly, hence a second range; F13 gives VK_F1 + 12.
    if (iScancode >= SDL_SCANCODE_F13 && iScancode <= SDL_SCANCODE_F24)
        return VK_F1 + 12 + (iScancode - SDL_SCANCODE_F13);
    if (iScancode >= SDL_SCANCODE_KP_1 && iScancode <= SDL_SCANCODE_KP_PERIOD)
    {
        if (!(iModifiers & KMOD_NUM))
            return Lookup(kKeypadNavigationKeys, iScancode);
        // KP_0 lies nine after KP_1, so the sum below would make it VK_NUMPAD0 + 10; it and the
        // period are picked out first.
        if (iScancode == SDL_SCANCODE_KP_0)
            return VK_NUMPAD0;
        if (iScancode == SDL_SCANCODE_KP_PERIOD)
            return VK_DECIMAL;
        return VK_NUMPAD0 + 1 + (iScancode - SDL_SCANCODE_KP_1);
    }
    return Lookup(kScancodeKeys, iScancode);
}

bool IsKeypad(int iScancode)
{
    return iScancode >= SDL_SCANCODE_KP_DIVIDE && iScancode <= SDL_SCANCODE_KP_PERIOD;
}
} // namespace

int VirtualKeyFromSdl(int iKeycode, int iScancode, unsigned iModifiers)
{
    // Keypad keys have keycodes of their own in SDL, but a keypad '.' or '/' must never take the
    // character path.
    if (!IsKeypad(iScancode))
    {
        // The layout decides first: on a French keyboard the key in the US Q position sends 'a'
        // and gives VK_A. The top-row key that sends '&' finds no match and falls back to its
        // position, SDL_SCANCODE_1, which gives VK_0 + 1.
        int key = VirtualKeyFromCharacter(iKeycode);
        if (key != VK_NONE)
            return key;
    }
    return VirtualKeyFromScancode(iScancode, iModifiers);
}

bool IsSystemKey(int iScancode, unsigned iModifiers)
{
    // Tested by scancode, because the modifiers may no longer hold Alt when its own release
    // arrives.
    if (iScancode == SDL_SCANCODE_F10 || iScancode == SDL_SCANCODE_LALT || iScancode == SDL_SCANCODE_RALT)
        return true;
    return IsSystemCharacterState(iModifiers);
}

bool IsSystemCharacterState(unsigned iModifiers)
{
    return (iModifiers & KMOD_LALT) && !(iModifiers & KMOD_CTRL);
}

int ControlCharacterForKey(int iVirtualKey, unsigned iModifiers)
{
    // Either Alt rules a control character out, while IsSystemCharacterState looks at the left one
    // alone.
    if (iModifiers & KMOD_ALT)
        return 0;
    if (!(iModifiers & KMOD_CTRL))
        return Lookup(kPlainControlCharacters, iVirtualKey);
    // Ctrl+C gives 2 + 1 = 3.
    if (iVirtualKey >= VK_A && iVirtualKey <= VK_Z)
        return iVirtualKey - VK_A + 1;
    return Lookup(kCtrlControlCharacters, iVirtualKey);
}
