/*
 * Joins the level and GUI managers into one sequence of frame steps and one route for input. The
 * frame steps look the managers up through their singletons at each call, while the handler list
 * that Dispatch walks is fixed at construction. Two gates hold input back: the enabled flag, which
 * a level load clears, and a pending saved-game load, which blocks presses, clicks and typed text
 * but lets moves and releases through. Resource clean-up waits for a flag that the managers can
 * raise themselves.
 */
#include "app/GameMan.h"

#include "app/Application.h"
#include "app/GUIMan.h"
#include "app/Input.h"
#include "app/LevelMan.h"
#include "app/SaveMan.h"
#include "core/Stream.h"
#include "platform/window/EventPump.h"
#include "render/FontMan.h"
#include "render/MagicParticleSystemMan.h"
#include "render/SoundData.h"
#include "render/TextureMan.h"
#include "scene/LightMask.h"
#include "ui/CursorMan.h"

namespace
{
constexpr int kShiftKey = 16;
constexpr int kMKey = 77;
constexpr int kHKey = 72;
} // namespace

CGameMan::CGameMan() : mLightMask(new CLightMask())
{
    // The GUI goes in first so that it can take an event before the level sees it. The pointers
    // are not refreshed later, so both managers have to be set before this object is built and
    // stay alive while it dispatches.
    if (CGUIMan* guiMan = SGUIMan())
        mHandlers.push_back(guiMan);
    if (CLevelMan* levelMan = SLevelMan())
        mHandlers.push_back(levelMan);
}

CGameMan::CGameMan(const std::vector<IInputHandler*>& iHandlers) : mLightMask(new CLightMask())
{
    for (IInputHandler* handler : iHandlers)
        if (handler)
            mHandlers.push_back(handler);
}

CGameMan::~CGameMan() = default;

void CGameMan::UpdateCursor()
{
    if (CInput* input = SInput())
    {
        // Remembered so that OnMouseDown can tell whether the mouse has moved since this hit test.
        mHoverX = input->GetMouseX();
        mHoverY = input->GetMouseY();
    }
    CGUIMan* guiMan = SGUIMan();
    CLevelMan* levelMan = SLevelMan();
    const bool overGUI = guiMan && guiMan->UpdateHover(true);
    CGameObject* hovered = guiMan ? guiMan->GetHoveredObject() : nullptr;
    // A GUI object under the mouse hides the level from the hit test.
    if (levelMan && levelMan->UpdateHover(!overGUI))
        hovered = levelMan->GetHoveredObject();
    if (guiMan)
        guiMan->GetCursorMan().SetActiveObject(hovered);
}

void CGameMan::SetInputEnabled(bool iEnabled)
{
    // Only the change from enabled to disabled tells the pump; a repeated call with false does
    // not.
    if (mInputEnabled && !iEnabled)
        CEventPump::RefuseInputFromNow();
    mInputEnabled = iEnabled;
}

bool CGameMan::IsSavedGameLoadAskedFor()
{
    const CSaveMan* saveMan = SSaveMan();
    // Both conditions count: a pending request that is not a load leaves input open.
    return saveMan && saveMan->IsPending() && saveMan->IsLoadRequested();
}

void CGameMan::Update()
{
    if (CLevelMan* levelMan = SLevelMan())
        levelMan->Update();
    if (CGUIMan* guiMan = SGUIMan())
        guiMan->Update();
    mLightMask->Update();
}

void CGameMan::PostUpdate()
{
    if (CLevelMan* levelMan = SLevelMan())
        levelMan->PostUpdate();
    if (CGUIMan* guiMan = SGUIMan())
        guiMan->PostUpdate();
    // The load asked for is carried out after this step, maybe long: the presses that reach the message
    // pump from now on are dropped (those of this frame's pump, after the request, were refused above).
    if (IsSavedGameLoadAskedFor())
        CEventPump::RefuseInputFromNow();
    // Checked after the managers' post-updates: the level manager raises the flag when it has
    // destroyed something, so the resources freed by that go in the same call.
    if (!mUnloadRequested)
        return;
    if (CTextureMan* textureMan = STextureMan())
        textureMan->CollectGarbage();
    if (CFontMan* fontMan = SFontMan())
        fontMan->CollectGarbage();
    if (CMagicParticleSystemMan* particleMan = SMagicParticleSystemMan())
        particleMan->CollectGarbage();
    if (CSoundDataMan* soundDataMan = SSoundDataMan())
        soundDataMan->CollectGarbage();
    mUnloadRequested = false;
}

void CGameMan::Render()
{
    CLevelMan* levelMan = SLevelMan();
    CGUIMan* guiMan = SGUIMan();
    if (levelMan)
        levelMan->Render();
    // Drawn between the two managers, so the mask lies over the level but under the GUI.
    mLightMask->Render();
    if (guiMan)
        guiMan->Render();
    // The hint goes last, above the cursors.
    const bool guiHint = guiMan && guiMan->RenderHint();
    if (!guiHint && levelMan)
        levelMan->RenderHint();
}

template <class TEvent> bool CGameMan::Dispatch(TEvent iEvent)
{
    // Each public event wraps its arguments in a callable that returns whether the handler took
    // the event. After the first true the remaining handlers do not see it.
    if (!mInputEnabled)
        return false;
    for (IInputHandler* handler : mHandlers)
        if (iEvent(*handler))
            return true;
    return false;
}

bool CGameMan::OnClick(int iButtons)
{
    if (IsSavedGameLoadAskedFor())
        return false;
    return Dispatch([&](IInputHandler& iHandler) { return iHandler.OnClick(iButtons); });
}

bool CGameMan::OnMouseDown(int iButtons)
{
    if (IsSavedGameLoadAskedFor())
        return false;
    // The hover step runs once a frame, before the events: a move in the same frame as the press has not
    // been hit-tested yet, and the press must go to what is under the mouse where it was pressed.
    CInput* input = SInput();
    // With input disabled the press is refused anyway, so the extra hit test is skipped.
    if (mInputEnabled && input && (input->GetMouseX() != mHoverX || input->GetMouseY() != mHoverY))
        UpdateCursor();
    return Dispatch([&](IInputHandler& iHandler) { return iHandler.OnMouseDown(iButtons); });
}

bool CGameMan::OnMouseUp(int iButtons)
{
    return Dispatch([&](IInputHandler& iHandler) { return iHandler.OnMouseUp(iButtons); });
}

bool CGameMan::OnMouseMove()
{
    return Dispatch([&](IInputHandler& iHandler) { return iHandler.OnMouseMove(); });
}

bool CGameMan::OnMouseEnter()
{
    return Dispatch([&](IInputHandler& iHandler) { return iHandler.OnMouseEnter(); });
}

bool CGameMan::OnMouseLeave()
{
    return Dispatch([&](IInputHandler& iHandler) { return iHandler.OnMouseLeave(); });
}

bool CGameMan::OnKeyDown(int iVirtualKey)
{
    // The flag is tested here as well as in Dispatch, because the hot keys run before Dispatch is
    // reached.
    if (!mInputEnabled || IsSavedGameLoadAskedFor())
        return false;
    if (HandleHotkeys())
        return true;
    return Dispatch([&](IInputHandler& iHandler) { return iHandler.OnKeyDown(iVirtualKey); });
}

bool CGameMan::OnKeyUp(int iVirtualKey)
{
    return Dispatch([&](IInputHandler& iHandler) { return iHandler.OnKeyUp(iVirtualKey); });
}

bool CGameMan::OnChar(wchar_t iCharacter)
{
    if (IsSavedGameLoadAskedFor())
        return false;
    return Dispatch([&](IInputHandler& iHandler) { return iHandler.OnChar(iCharacter); });
}

bool CGameMan::HandleHotkeys()
{
    CInput* input = SInput();
    if (!input || !input->IsKeyDown(kShiftKey))
        return false;
    EApplicationHandler handler;
    if (input->IsKeyDown(kMKey))
        handler = ApplicationOnShiftM;
    else if (input->IsKeyDown(kHKey))
        handler = ApplicationOnShiftH;
    else
        return false;
    CApplication* application = SApplication();
    if (!application)
        return false;
    application->RunHandler(handler);
    // A hot key with a text swallows the key, even when its script failed.
    return !application->GetHandler(handler).GetValue().empty();
}

bool CGameMan::Save(CStream& iStream)
{
    const uint8_t enabled = mInputEnabled ? 1 : 0;
    // Load reads the byte and the mask's record in this same order.
    return iStream.Write(&enabled, 1) && mLightMask->Serialize(iStream);
}

bool CGameMan::Load(CStream& iStream)
{
    uint8_t enabled = 0;
    if (!iStream.Read(&enabled, 1))
        return false;
    // Any nonzero byte counts as enabled. The flag is set directly, not through SetInputEnabled,
    // so restoring a disabled state does not make the pump refuse input.
    mInputEnabled = enabled != 0;
    return mLightMask->Deserialize(iStream);
}
