#pragma once

#include <cstdint>

// Mouse button bits of the input events.
enum EMouseButton : int32_t
{
    MouseButtonLeft = 1,
    MouseButtonRight = 2,
    MouseButtonMiddle = 4
};

// The nine input events, in this order. Each answers whether it handled the event; the base handles none.
// A press delivers OnMouseDown and then OnClick, a release OnMouseUp.
class IInputHandler
{
public:
    virtual ~IInputHandler() = default;

    virtual bool OnClick(int32_t iButtons) { return false; }
    virtual bool OnMouseDown(int32_t iButtons) { return false; }
    virtual bool OnMouseUp(int32_t iButtons) { return false; }
    virtual bool OnMouseMove() { return false; }
    virtual bool OnMouseEnter() { return false; }
    virtual bool OnMouseLeave() { return false; }
    // Virtual-key codes.
    virtual bool OnKeyDown(int32_t iKey) { return false; }
    virtual bool OnKeyUp(int32_t iKey) { return false; }
    // One UTF-16 unit.
    virtual bool OnChar(wchar_t iCharacter) { return false; }
};
