/*
 * Decides which cursor the mouse shows and keeps it in step with scene objects that may be
 * destroyed while held. A change of one of the primary slot's three references goes through
 * SetReference, then PickCursor chooses the object and ApplyCursor the kind of cursor that shows
 * it. Changes made together are bracketed by SetDeferred so that they end in one pick. The
 * secondary slot has a single object and no such choice.
 */
#include "ui/CursorSlots.h"

#include "core/Stream.h"
#include "scene/GameObject.h"

// ---- Primary slot

CPrimaryCursorSlot::CPrimaryCursorSlot(ISystemCursorFinder* iFinder) : mFinder(iFinder), mReferences(this)
{
}

CPrimaryCursorSlot::~CPrimaryCursorSlot()
{
    Reset();
}

void CPrimaryCursorSlot::SetObjectCursor(CGameObject* iObject)
{
    Change(mObjectCursor, iObject);
}

void CPrimaryCursorSlot::SetScriptCursor(CGameObject* iObject)
{
    Change(mScriptCursor, iObject);
}

void CPrimaryCursorSlot::SetDefaultCursor(CGameObject* iObject)
{
    Change(mDefaultCursor, iObject);
}

void CPrimaryCursorSlot::Change(CGameObject*& ioReference, CGameObject* iObject)
{
    if (ioReference == iObject)
        return;
    SetReference(ioReference, iObject);
    if (!mDeferred)
        PickCursor();
}

void CPrimaryCursorSlot::SetReference(CGameObject*& ioReference, CGameObject* iObject)
{
    mReferences.Release(ioReference, false);
    ioReference = iObject;
    mReferences.AddRef(iObject);
}

void CPrimaryCursorSlot::SetVisible(bool iVisible)
{
    mVisible = iVisible;
    if (mActive)
        mActive->SetShown(iVisible);
}

void CPrimaryCursorSlot::SetUseSystemCursor(bool iUseSystemCursor)
{
    if (iUseSystemCursor == mUseSystemCursor)
        return;
    mUseSystemCursor = iUseSystemCursor;
    // The chosen object stays the same, so only the kind of cursor is chosen anew. Under a
    // deferral the closing pick does it.
    if (!mDeferred)
        ApplyCursor();
}

void CPrimaryCursorSlot::SetDeferred(bool iDeferred)
{
    // A plain flag, not a count: an inner SetDeferred(false), such as the one in Reset, also ends
    // an outer deferral.
    mDeferred = iDeferred;
    if (!iDeferred)
        PickCursor();
}

void CPrimaryCursorSlot::Reset()
{
    SetDeferred(true);
    SetObjectCursor(nullptr);
    SetScriptCursor(nullptr);
    SetDefaultCursor(nullptr);
    SetDeferred(false);
}

void CPrimaryCursorSlot::PickCursor()
{
    CGameObject* candidate = mDefaultCursor;
    if (mScriptCursor)
        candidate = mScriptCursor;
    if (mObjectCursor)
        candidate = mObjectCursor;
    // Both cursors are fed whichever is active, so SetUseSystemCursor can switch without a new
    // pick. The game cursor comes before ApplyCursor, which tests whether it holds an object.
    mGameCursor.SetObject(candidate);
    TCursorHolder* image =
        candidate && mFinder ? mFinder->FindSystemCursor(candidate->GetSystemCursor()) : nullptr;
    mSystemCursor.SetCurrentHandle(image);
    ApplyCursor();
}

void CPrimaryCursorSlot::ApplyCursor()
{
    CCursor* target = nullptr;
    if (!mUseSystemCursor && mGameCursor.GetObject())
        target = &mGameCursor;
    else
        target = &mSystemCursor;
    if (target != mActive)
    {
        // The other cursor is hidden also at the first choice, when none was active: the system cursor
        // starts shown, and the pointer must not show over a drawn cursor.
        CCursor* other = target == &mGameCursor ? static_cast<CCursor*>(&mSystemCursor) : &mGameCursor;
        other->SetShown(false);
        mActive = target;
        mActive->SetShown(mVisible);
    }
    // A newly held object still stands at its own position, so it is moved now rather than at the
    // next mouse move.
    mActive->FollowMouse();
}

void CPrimaryCursorSlot::Update()
{
    if (mActive)
        mActive->Update();
}

void CPrimaryCursorSlot::Render()
{
    if (mActive)
        mActive->Render();
}

void CPrimaryCursorSlot::OnMouseEnter()
{
    // Both are told, so the one that becomes active later already knows whether the mouse is
    // inside.
    mSystemCursor.SetInside(true);
    mGameCursor.SetInside(true);
}

void CPrimaryCursorSlot::OnMouseLeave()
{
    mSystemCursor.SetInside(false);
    mGameCursor.SetInside(false);
}

void CPrimaryCursorSlot::OnMouseMove()
{
    if (mActive)
        mActive->FollowMouse();
}

bool CPrimaryCursorSlot::Save(CStream& iStream)
{
    return iStream.WriteValue(mVisible) && iStream.WriteValue(mLocked);
}

bool CPrimaryCursorSlot::ReadRecord(CStream& iStream, bool& oVisible, bool& oLocked)
{
    return iStream.ReadValue(oVisible) && iStream.ReadValue(oLocked);
}

bool CPrimaryCursorSlot::Load(CStream& iStream)
{
    // Read into locals, so a failed read leaves the slot unchanged.
    bool visible = true;
    bool locked = false;
    if (!ReadRecord(iStream, visible, locked))
        return false;
    SetDeferred(true);
    SetVisible(visible);
    SetLocked(locked);
    SetDeferred(false);
    return true;
}

void CPrimaryCursorSlot::OnObjectDestroyed(CGameObject* iObject)
{
    // Without the deferral, clearing one reference could pick the dying object again through
    // another, say when it is both object and default cursor. The closing pick still restores
    // position and visibility on iObject if it was the chosen one, so this must run while those
    // calls work.
    SetDeferred(true);
    if (mObjectCursor == iObject)
        SetObjectCursor(nullptr);
    if (mScriptCursor == iObject)
        SetScriptCursor(nullptr);
    if (mDefaultCursor == iObject)
        SetDefaultCursor(nullptr);
    SetDeferred(false);
}

void CPrimaryCursorSlot::OnReferenceAdded(CReferenceMap<CGameObject*>* iMap, CGameObject* iObject)
{
    iObject->AddDestroyListener(this);
}

void CPrimaryCursorSlot::OnReferenceRemoved(CReferenceMap<CGameObject*>* iMap, CGameObject* iObject)
{
    iObject->RemoveDestroyListener(this);
}

// ---- Secondary slot

CSecondaryCursorSlot::~CSecondaryCursorSlot()
{
    Clear();
}

void CSecondaryCursorSlot::SetCursor(CGameObject* iObject)
{
    // Unwatching comes first, so setting the held object again leaves it watched once.
    if (mObject)
        mObject->RemoveDestroyListener(this);
    mObject = iObject;
    mGameCursor.SetObject(iObject);
    if (iObject)
        iObject->AddDestroyListener(this);
    mGameCursor.FollowMouse();
}

void CSecondaryCursorSlot::SetVisible(bool iVisible)
{
    mVisible = iVisible;
    mGameCursor.SetShown(iVisible);
}

bool CSecondaryCursorSlot::Save(CStream& iStream)
{
    return iStream.WriteValue(mVisible);
}

bool CSecondaryCursorSlot::ReadRecord(CStream& iStream, bool& oVisible)
{
    return iStream.ReadValue(oVisible);
}

bool CSecondaryCursorSlot::Load(CStream& iStream)
{
    bool visible = true;
    if (!ReadRecord(iStream, visible))
        return false;
    SetVisible(visible);
    return true;
}

void CSecondaryCursorSlot::OnObjectDestroyed(CGameObject* iObject)
{
    if (iObject == mObject)
        Clear();
}

void SetPrimaryCursorSlot(CPrimaryCursorSlot* iSlot)
{
    SetSettingsCursor(iSlot);
}
