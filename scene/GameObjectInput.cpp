// The input events, handler texts, hint text and cursor of CGameObject.
#include "scene/GameObject.h"

#include "core/ScriptRunner.h"
#include "core/XmlHelpers.h"
#include "scene/SceneServices.h"

void CGameObject::Update()
{
    // on_update runs as stored: no "{0}" and no test of lua_handlers_enabled.
    if (mWalkFlags & kWalkOnUpdate)
    {
        // An empty runner skips the script only; the animations below still advance.
        if (ScriptRunner runner = GetScriptRunner())
            runner(mOnUpdate.GetValue());
    }
    UpdateAnimations();
}

// True means that handlers are enabled and there was a text to run; it says nothing about how the
// script ended.
bool CGameObject::RunHandler(const std::string& iText)
{
    if (!mLuaHandlersEnabled.GetValue())
        return false;
    RunScriptHook(iText, GetRegistryID());
    return !iText.empty();
}

void CGameObject::TellEvent(int32_t iEvent)
{
    if (mEventListener)
        mEventListener->OnObjectEvent(this, iEvent);
}

bool CGameObject::OnClick(int iButtons)
{
    bool handled = false;
    if (iButtons == INPUT_BUTTON_LEFT || iButtons == INPUT_BUTTON_RIGHT)
    {
        const std::string& text =
            iButtons == INPUT_BUTTON_LEFT ? mOnClick.GetValue() : mOnRightClick.GetValue();
        RunHandler(text);
        // Depends on the text alone, so a click with a handler text counts as handled even while
        // handlers are disabled, unlike in OnMouseDown and OnMouseUp.
        handled = !text.empty();
    }
    TellEvent(GameObjectEventClick);
    return handled;
}

bool CGameObject::OnMouseDown(int iButtons)
{
    // The button test comes first, so other buttons never run the script, yet the listener below
    // is told of every button.
    const bool handled = iButtons == INPUT_BUTTON_LEFT && RunHandler(mOnMouseDown.GetValue());
    TellEvent(GameObjectEventMouseDown);
    return handled;
}

bool CGameObject::OnMouseUp(int iButtons)
{
    const bool handled = iButtons == INPUT_BUTTON_LEFT && RunHandler(mOnMouseUp.GetValue());
    TellEvent(GameObjectEventMouseUp);
    return handled;
}

bool CGameObject::OnMouseMove()
{
    TellEvent(GameObjectEventMouseMove);
    return false;
}

bool CGameObject::OnMouseEnter()
{
    // Set before the script and the listener run, so both see the new hover state.
    mHovered = true;
    RunHandler(mOnMouseEnter.GetValue());
    TellEvent(GameObjectEventMouseEnter);
    return false;
}

bool CGameObject::OnMouseLeave()
{
    mHovered = false;
    RunHandler(mOnMouseLeave.GetValue());
    TellEvent(GameObjectEventMouseLeave);
    return false;
}

void CGameObject::SetCursor(CGameObject* iCursor)
{
    HoldCursorObject(iCursor);
    mCursor.Store(iCursor ? iCursor->GetName() : std::string());
}

void CGameObject::ResolveCursor()
{
    IGameCursorFinder* finder = SGameCursorFinder();
    if (!finder)
    {
        // Without a finder the object is let go but the stored name stays, so a later call can
        // still resolve it. When a finder exists and knows no such cursor, the name is emptied as
        // well.
        HoldCursorObject(nullptr);
        return;
    }
    HoldCursorObject(finder->FindGameCursor(mCursor.GetValue()));
    if (!mCursorObject)
        mCursor.Store(std::string());
}

// Keeps the destroy watch on exactly the object held: it leaves the old one before the pointer is
// overwritten and joins the new one after. The early return avoids registering twice on the same
// object.
void CGameObject::HoldCursorObject(CGameObject* iCursor)
{
    if (iCursor == mCursorObject)
        return;
    if (mCursorObject)
        mCursorObject->RemoveDestroyListener(&mCursorWatch);
    mCursorObject = iCursor;
    if (iCursor)
        iCursor->AddDestroyListener(&mCursorWatch);
}

void CGameObject::CCursorWatch::OnObjectDestroyed(CGameObject* iObject)
{
    // Clears the pointer before it can dangle. This also calls RemoveDestroyListener on iObject
    // from within its own notification; the cursor name is left as it was.
    if (iObject == mOwner->mCursorObject)
        mOwner->HoldCursorObject(nullptr);
}

void CGameObject::OnCursorChanged(CProperty* iProperty)
{
    ResolveCursor();
}

// Text and text id exclude each other, and the one set last wins: setting an id shows the
// looked-up text and empties mHintText, and setting a text then empties the id. Without a text
// service the hint is empty but the id is kept.
void CGameObject::RefreshHintText(bool iFromId)
{
    if (iFromId)
    {
        ILocaleTexts* texts = SLocaleTexts();
        mHintTextObject.SetText(texts ? texts->GetText(mHintTextId.GetValue()) : std::wstring());
        mHintText.Store(std::wstring());
    }
    else
    {
        mHintTextObject.SetText(mHintText.GetValue());
        mHintTextId.Store(std::string());
    }
}

void CGameObject::OnHintTextSet(CSimpleProperty<std::wstring>* iProperty, const std::wstring& iValue)
{
    // Must come before the refresh, which reads the value back from the property.
    iProperty->Store(iValue);
    RefreshHintText(false);
}

void CGameObject::OnHintTextIdSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue)
{
    iProperty->Store(iValue);
    RefreshHintText(true);
}
