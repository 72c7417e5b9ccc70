#pragma once

// Translation of SDL key events to the engine's virtual-key codes (platform/window/VirtualKeys.h). The
// arguments are SDL values (SDL_Keycode, SDL_Scancode, SDL_Keymod) passed as plain integers, so this
// header stays free of SDL.

// The virtual key of a key event, or VK_NONE when the key has none. Letters, digits and the punctuation
// keys follow the layout (the SDL keycode); keys whose layout character has no such code fall back to
// their position on a US keyboard (the scancode). Keypad keys without Num Lock give the navigation keys.
int VirtualKeyFromSdl(int iKeycode, int iScancode, unsigned iModifiers);

// True for a key event Windows reports as a system key, which the game never sees: either Alt key, F10, and
// any key while the left Alt is held without Ctrl. Right Alt is taken as AltGr (Ctrl+Alt on Windows), so
// keys typed with it are ordinary keys.
bool IsSystemKey(int iScancode, unsigned iModifiers);

// True while the modifiers hold the left Alt without Ctrl: the characters typed then are system
// characters, which the game never sees either.
bool IsSystemCharacterState(unsigned iModifiers);

// The control character Windows derives from a key press (Backspace 8, Tab 9, Enter 13, Escape 27;
// with Ctrl: letters 1..26, [ \ ] 27..29, Enter 10, Backspace 127), or 0 when the press types none or the
// character comes as text input instead.
int ControlCharacterForKey(int iVirtualKey, unsigned iModifiers);
