/*
 * Stands between the window and the game manager. An event first updates the state kept here and
 * is then forwarded, so a receiver that asks SInput already sees the new state. The game manager
 * is looked up for each event, and while none is set the event counts as not handled.
 */
#include "app/Input.h"

#include "app/GameMan.h"
#include "core/TimeMan.h"

namespace
{
void ResetIdleTime()
{
    if (CTimeMan* timeMan = STimeMan())
        timeMan->ResetIdleTime();
}

IInputHandler* Target()
{
    return SGameMan();
}
} // namespace

void SetInput(CInput* iInput)
{
    // The two slots must change together: game code reads the state through the first, the window
    // delivers through the second.
    CSingletonSlot<CInput>::Set(iInput);
    SetInputHandler(iInput);
}

bool CInput::OnClick(int iButtons)
{
    return false;
}

bool CInput::OnMouseDown(int iButtons)
{
    ResetIdleTime();
    IInputHandler* target = Target();
    if (!target)
        return false;
    // Both results are stored before they are combined; a direct || would skip the click whenever
    // the press was handled.
    const bool down = target->OnMouseDown(iButtons);
    const bool click = target->OnClick(iButtons);
    return down || click;
}

bool CInput::OnMouseUp(int iButtons)
{
    ResetIdleTime();
    IInputHandler* target = Target();
    return target ? target->OnMouseUp(iButtons) : false;
}

bool CInput::OnMouseMove()
{
    // Runs for the mouse's own moves too, so moving alone keeps the game from counting as idle.
    ResetIdleTime();
    // The window reports leaving only; coming in is the first move after that.
    if (!mMouseInside)
        OnMouseEnter();
    IInputHandler* target = Target();
    return target ? target->OnMouseMove() : false;
}

bool CInput::OnMouseEnter()
{
    mMouseInside = true;
    IInputHandler* target = Target();
    return target ? target->OnMouseEnter() : false;
}

bool CInput::OnMouseLeave()
{
    mMouseInside = false;
    IInputHandler* target = Target();
    return target ? target->OnMouseLeave() : false;
}

bool CInput::OnKeyDown(int iVirtualKey)
{
    ResetIdleTime();
    // A code outside the table is not recorded, but it is still forwarded.
    if (iVirtualKey >= 0 && iVirtualKey < 256)
        mKeys[iVirtualKey] = 1;
    IInputHandler* target = Target();
    return target ? target->OnKeyDown(iVirtualKey) : false;
}

bool CInput::OnKeyUp(int iVirtualKey)
{
    ResetIdleTime();
    if (iVirtualKey >= 0 && iVirtualKey < 256)
        mKeys[iVirtualKey] = 0;
    IInputHandler* target = Target();
    return target ? target->OnKeyUp(iVirtualKey) : false;
}

bool CInput::OnChar(wchar_t iCharacter)
{
    IInputHandler* target = Target();
    return target ? target->OnChar(iCharacter) : false;
}

void CInput::SetMousePosition(int32_t iX, int32_t iY)
{
    mMouseX = iX;
    mMouseY = iY;
}

bool CInput::IsKeyDown(int iVirtualKey) const
{
    return iVirtualKey >= 0 && iVirtualKey < 256 && mKeys[iVirtualKey] != 0;
}

bool CInput::Save(CStream& iStream)
{
    return true;
}

bool CInput::Load(CStream& iStream)
{
    return true;
}
