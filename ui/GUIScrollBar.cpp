/*
 * Turns a range, a page and a value held as properties into the places and lengths of three owned
 * buttons. The setter hooks store a value, bring it or its neighbours within limits and enter the
 * chain PlaceButtons, SizeButtons, PlaceSlider at the step the change needs. Input goes the other
 * way: the buttons report to OnObjectEvent, which sets the value through its setter and then
 * passes the event to the bar's own handlers. Writes by Store bypass the hooks, so one setter can
 * correct another property without recursion or a handler run.
 */
#include "ui/GUIScrollBar.h"

#include "core/Stream.h"
#include "scene/GameObjectTypes.h"
#include "ui/GUIBuiltInChildren.h"
#include "ui/GUIButton.h"

#include <algorithm>

namespace
{
// Ranges up to this count as empty.
constexpr float kNoRange = 0.0001f;
} // namespace

CGUIScrollBar::CGUIScrollBar(const std::string& iName)
    : CGUIControl(iName), mMin("min", 0.0f, 0.0f), mMax("max", 100.0f, 0.0f), mValue("value", 0.0f, 0.0f),
      mLargeChange("large_change", 10.0f, 0.0f), mSmallChange("small_change", 1.0f, 0.0f),
      mBtnSize("btn_size", 10.0f, 0.0f), mOnValueChanged("on_value_changed", std::string(), std::string())
{
    mOwnProperties = {&mMin, &mMax, &mValue, &mLargeChange, &mSmallChange, &mBtnSize, &mOnValueChanged};
    GetProperties().AddProperties(mOwnProperties);
    mLeft = MakeBuiltInChild<CGUIButton>();
    mRight = MakeBuiltInChild<CGUIButton>();
    mSlider = MakeBuiltInChild<CGUIButton>();
    for (CGUIButton* button : {mLeft, mRight, mSlider})
        button->SetEventListener(this);
    // Hooked only after the buttons exist, because these setters end in PlaceSlider, which uses
    // mSlider without a null check. `small_change` and `on_value_changed` get no hook: no button's
    // place depends on them.
    mMin.SetHooks<nullptr, &CGUIScrollBar::OnMinSet>(this);
    mMax.SetHooks<nullptr, &CGUIScrollBar::OnMaxSet>(this);
    mValue.SetHooks<nullptr, &CGUIScrollBar::OnValueSet>(this);
    mLargeChange.SetHooks<nullptr, &CGUIScrollBar::OnLargeChangeSet>(this);
    mBtnSize.SetHooks<nullptr, &CGUIScrollBar::OnBtnSizeSet>(this);
    SetTypeCode(GameObjectTypeScrollBar);
}

CGUIScrollBar::~CGUIScrollBar()
{
    NotifyDestroyOnce();
    CGUIButton* buttons[] = {mLeft, mRight, mSlider};
    // Cleared before the deletes, so that UpdateWorldTransform, which tests each pointer, skips
    // buttons that are being destroyed.
    mLeft = mRight = mSlider = nullptr;
    for (CGUIButton* button : buttons)
        delete button;
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CGUIScrollBar::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeScrollBar);
}

// ---- Tree, hit tests, drawing

void CGUIScrollBar::UpdateWorldTransform()
{
    CGUIControl::UpdateWorldTransform();
    for (CGUIButton* button : {mLeft, mRight, mSlider})
        if (button)
            button->SetParentTransform(mWorld);
}

CGameObject* CGUIScrollBar::FindObjectAt(const CVector2& iPoint)
{
    // The buttons carry their own `visible`; the bar's decides for them too.
    if (!IsVisible())
        return nullptr;
    for (CGUIButton* button : {mSlider, mRight, mLeft})
        if (CGameObject* hit = button->FindObjectAt(iPoint))
            return hit;
    return CGUIControl::FindObjectAt(iPoint);
}

void CGUIScrollBar::CollectObjectsAt(const CVector2& iPoint, std::vector<CGameObject*>& oObjects)
{
    if (!IsVisible())
        return;
    CGUIControl::CollectObjectsAt(iPoint, oObjects);
    for (CGUIButton* button : {mLeft, mRight, mSlider})
        button->CollectObjectsAt(iPoint, oObjects);
}

void CGUIScrollBar::DrawSelf()
{
    CGUIControl::DrawSelf();
    for (CGUIButton* button : {mSlider, mLeft, mRight})
        button->Render();
}

void CGUIScrollBar::OnGeometryChanged(CProperty* iProperty)
{
    // The owners of built-in bars (list boxes, scrollable windows) size and turn them through their
    // properties: the buttons follow a new rectangle at once.
    if (!(mLocalBounds == mPlacedBounds))
        PlaceButtons();
}

// ---- Loading and saving

bool CGUIScrollBar::LoadFromXml(const TiXmlElement* iElement)
{
    if (!LoadBuiltInChildren(iElement, GetTypeName(),
                             {{"btnleft", mLeft}, {"btnright", mRight}, {"btnslider", mSlider}}))
        return false;
    if (!CGUIControl::LoadFromXml(iElement))
        return false;
    // The file's values were stored without the setters; the same limits hold for them. The page's and the
    // buttons' setters keep the value in the range and place the buttons, and run no handler.
    if (mMax.GetValue() < mMin.GetValue())
        mMax.Store(mMin.GetValue());
    // Setting a property to its own value runs its limits: with a range of 0 to 100 a stored page
    // of 500 becomes 100. Max is corrected first because the page is measured against the range.
    mLargeChange.Set(mLargeChange.GetValue());
    mBtnSize.Set(mBtnSize.GetValue());
    return true;
}

void CGUIScrollBar::Init()
{
    CGUIControl::Init();
    PlaceButtons();
    for (CGUIButton* button : {mLeft, mRight, mSlider})
        button->SetEnabled(IsEnabled());
}

bool CGUIScrollBar::Save(CStream& iStream)
{
    return CGUIControl::Save(iStream) && mLeft->Serialize(iStream) && mRight->Serialize(iStream) &&
           mSlider->Serialize(iStream);
}

bool CGUIScrollBar::Load(CStream& iStream)
{
    return CGUIControl::Load(iStream) && mLeft->Deserialize(iStream) && mRight->Deserialize(iStream) &&
           mSlider->Deserialize(iStream);
}

// ---- Geometry

void CGUIScrollBar::PlaceButtons()
{
    // Remembered for OnGeometryChanged, which places the buttons again only when the rectangle
    // differs from this one.
    mPlacedBounds = mLocalBounds;
    mLeft->SetPosition(CVector2(mLocalBounds.left, mLocalBounds.top));
    mRight->SetPosition(CVector2(mLocalBounds.right, mLocalBounds.top));
    SizeButtons();
}

void CGUIScrollBar::SizeButtons()
{
    const float b = mBtnSize.GetValue();
    const float height = GetSize().y;
    // The pivot is an offset from the button's centre: here it puts the lower left corner on the
    // position, and the mirrored x below does the same with the right button's lower right corner.
    mLeft->SetPivot(CVector2(-b / 2.0f, -height / 2.0f));
    mLeft->SetSize(CVector2(b, height));
    mRight->SetPivot(CVector2(b / 2.0f, -height / 2.0f));
    mRight->SetSize(CVector2(b, height));
    PlaceSlider();
}

void CGUIScrollBar::PlaceSlider()
{
    const float b = mBtnSize.GetValue();
    const float height = GetSize().y;
    const float track = GetSize().x - 2.0f * b;
    const float range = mMax.GetValue() - mMin.GetValue();
    const bool hasRange = range > kNoRange;
    // Width 120 and `btn_size` 10 leave a track of 100; range 200 and page 50 then give length 25.
    // The outer min matters when the page exceeds the range: page 1 on a range of 0.5 would be
    // twice the track.
    const float length = std::min(hasRange ? track * mLargeChange.GetValue() / range : track, track);
    // With the same numbers value 150 gives offset 75, and 75 + 25 ends exactly at the track's
    // end. That value is max - page, where stepping up and dragging stop.
    const float offset = hasRange ? (mValue.GetValue() - mMin.GetValue()) * track / range : 0.0f;
    mSlider->SetSize(CVector2(length, height));
    mSlider->SetPivot(CVector2(-length / 2.0f, -height / 2.0f));
    mSlider->SetPosition(CVector2(mLocalBounds.left + b + offset, mLocalBounds.top));
}

// ---- Setters

void CGUIScrollBar::OnMinSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // The other end moves along if it is passed: min 150 over max 100 gives an empty range at 150,
    // and KeepInRange then brings the page to 0 and the value to 150.
    iProperty->Store(iValue);
    if (iValue > mMax.GetValue())
        mMax.Store(iValue);
    KeepInRange();
}

void CGUIScrollBar::OnMaxSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    iProperty->Store(iValue);
    if (iValue < mMin.GetValue())
        mMin.Store(iValue);
    KeepInRange();
}

void CGUIScrollBar::KeepInRange()
{
    // Only lowers the page: when the range grows again, the page keeps its reduced size until it
    // is set anew.
    mLargeChange.Store(std::min(mLargeChange.GetValue(), mMax.GetValue() - mMin.GetValue()));
    mValue.Store(ClampLowFirst(mValue.GetValue(), mMin.GetValue(), mMax.GetValue()));
    PlaceSlider();
}

void CGUIScrollBar::OnValueSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // Stored and placed before the handler runs, so a script reading the value there gets the
    // clamped one.
    iProperty->Store(ClampLowFirst(iValue, mMin.GetValue(), mMax.GetValue()));
    PlaceSlider();
    RunHandler(mOnValueChanged.GetValue());
}

void CGUIScrollBar::OnLargeChangeSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    const float range = mMax.GetValue() - mMin.GetValue();
    // The floor is tested first, so the page becomes 1 even on a range shorter than 1.
    iProperty->Store(iValue < 1.0f ? 1.0f : (iValue > range ? range : iValue));
    mValue.Store(ClampLowFirst(mValue.GetValue(), mMin.GetValue(), mMax.GetValue()));
    PlaceSlider();
}

// The limit comes from the width at the time of the call, so the size must be set first. Width 45
// allows at most 20; width 4 gives a negative bound, which becomes 0.
void CGUIScrollBar::OnBtnSizeSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // The two buttons leave at least 5 units of track; a bar too short for that has buttons of no length.
    iProperty->Store(std::max(0.0f, std::min(iValue, (GetSize().x - 5.0f) / 2.0f)));
    SizeButtons();
}

// ---- Events of the buttons

void CGUIScrollBar::OnObjectEvent(CGameObject* iObject, int32_t iEvent)
{
    if (!iObject || (iObject != mLeft && iObject != mRight && iObject != mSlider))
        return;
    // The value changes before the event is forwarded below, so the bar's listener reads the new
    // one. Going down, the setter's clamp stops at min; going up, the cap is max - page: 89.5 plus
    // 1 with max 100 and page 10 gives 90.
    if (iObject == mLeft && iEvent == GameObjectEventClick)
        SetValue(mValue.GetValue() - mSmallChange.GetValue());
    else if (iObject == mRight && iEvent == GameObjectEventClick)
        SetValue(
            std::min(mValue.GetValue() + mSmallChange.GetValue(), mMax.GetValue() - mLargeChange.GetValue()));
    else if (iObject == mSlider)
        OnSliderEvent(iEvent);

    switch (iEvent)
    {
    case GameObjectEventClick:
        OnClick(INPUT_BUTTON_LEFT);
        break;
    case GameObjectEventMouseDown:
        OnMouseDown(INPUT_BUTTON_LEFT);
        break;
    case GameObjectEventMouseUp:
        OnMouseUp(INPUT_BUTTON_LEFT);
        break;
    case GameObjectEventMouseMove:
        OnMouseMove();
        break;
    default:
        break;
    }
}

void CGUIScrollBar::OnSliderEvent(int32_t iEvent)
{
    if (iEvent == GameObjectEventMouseDown)
    {
        // A drag starts only if the mouse position could be had in the bar's local space. In that
        // space the same x arithmetic serves a bar turned by its angle.
        mDragging = GetMouseInLocalSpace(*this, mDragStart);
        mDragStartValue = mValue.GetValue();
    }
    else if (iEvent == GameObjectEventMouseUp)
        mDragging = false;
    else if (iEvent == GameObjectEventMouseMove && mDragging)
    {
        // A bar whose buttons leave no track (a size loaded without its setter) cannot be dragged.
        const float track = GetSize().x - 2.0f * mBtnSize.GetValue();
        CVector2 point;
        if (track <= 0.0f || !GetMouseInLocalSpace(*this, point))
            return;
        // Measured from the press, not from the last move, so a pull past an end and back does not
        // shift the value. Track 100 and range 200 turn 15 units of travel into 30 of value.
        const float delta = (point.x - mDragStart.x) * (mMax.GetValue() - mMin.GetValue()) / track;
        SetValue(std::min(mDragStartValue + delta, mMax.GetValue() - mLargeChange.GetValue()));
    }
}
