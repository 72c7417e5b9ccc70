/*
 * Keeps the shown and inside flags of a cursor and lends a scene object to the mouse. A change of
 * flag reaches the derived cursor through ApplyShown or ApplyInside; Update and Render reach the
 * object only while both flags hold. SetObject brackets the loan by saving and restoring position
 * and visibility.
 */
#include "ui/Cursor.h"

#include "core/InputHandler.h"
#include "render/ICamera.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"

void CCursor::SetShown(bool iShown)
{
    if (iShown == mShown)
        return;
    mShown = iShown;
    ApplyShown();
}

void CCursor::SetInside(bool iInside)
{
    if (iInside == mInside)
        return;
    mInside = iInside;
    ApplyInside();
}

CGameCursor::~CGameCursor()
{
    SetObject(nullptr);
}

void CGameCursor::SetObject(CGameObject* iObject)
{
    // Restoring comes before saving, so handing in the held object again saves its own values, not
    // the mouse position.
    if (mObject)
    {
        mObject->SetPosition(mSavedPosition);
        mObject->SetVisible(mSavedVisible);
    }
    mObject = iObject;
    if (!iObject)
        return;
    mSavedPosition = iObject->GetPosition();
    mSavedVisible = iObject->IsVisible();
    iObject->SetVisible(IsShown());
}

void CGameCursor::FollowMouse()
{
    IInputSink* input = SInputHandler();
    CRenderer* renderer = SRenderer();
    if (!mObject || !input || !renderer || !renderer->GetCamera())
        return;
    const TScreenRect& viewport = renderer->GetViewport();
    const CVector2 pixel(float(input->GetMouseX() - viewport.mX), float(input->GetMouseY() - viewport.mY));
    mObject->SetPosition(renderer->GetCamera()->ScreenToWorld(pixel));
}

void CGameCursor::Update()
{
    if (IsDrawn())
        mObject->UpdateTree();
}

void CGameCursor::Render()
{
    if (IsDrawn())
        mObject->Render();
}

void CGameCursor::ApplyShown()
{
    if (mObject)
        mObject->SetVisible(IsShown());
}
