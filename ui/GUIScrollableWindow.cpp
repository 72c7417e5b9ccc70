/*
 * Shows a content window through a smaller one by moving it under the clip, and keeps two scroll
 * bars in step with it. A set `content_size` or `scroll_position` goes to the bars' ranges or
 * values and then to Layout or PlaceContent; a user's move comes back through OnObjectEvent, which
 * stores the bars' values and places the content. The tree does not walk the content and the bars,
 * so transforms, hit tests and drawing are handed to them here. The bars clamp what they are
 * given, so a range must be set before the page or value that depends on it.
 */
#include "ui/GUIScrollableWindow.h"

#include "core/Stream.h"
#include "core/StringUtils.h"
#include "scene/GameObjectTypes.h"
#include "ui/GUIBuiltInChildren.h"
#include "ui/GUIScrollBar.h"

#include <algorithm>

namespace
{
// Twice kMinScrollWidth: half the smaller side of a window sized by OnSizeSet is then at least the
// least thickness, which keeps the clamp bounds in OnScrollWidthSet in order.
constexpr float kMinSide = 20.0f;
constexpr float kMinScrollWidth = 10.0f;
constexpr float kMinButtonSize = 10.0f;
// A quarter turn clockwise: the vertical bar's `min` end is at the top.
constexpr float kQuarterTurnClockwise = -1.5707964f;
} // namespace

CGUIScrollableWindow::CGUIScrollableWindow(const std::string& iName)
    : CGUIWindow(iName), mContentSize("content_size", CVector2(), CVector2()),
      mScrollPosition("scroll_position", CVector2(), CVector2()), mScrollWidth("scroll_width", 10.0f, 0.0f),
      mScrollBtnSize("scroll_btn_size", 10.0f, 0.0f)
{
    mOwnProperties = {&mContentSize, &mScrollPosition, &mScrollWidth, &mScrollBtnSize};
    GetProperties().AddProperties(mOwnProperties);
    mContent = MakeBuiltInChild<CGUIWindow>();
    mHScroll = MakeBuiltInChild<CGUIScrollBar>();
    mVScroll = MakeBuiltInChild<CGUIScrollBar>();
    mHScroll->SetEventListener(this);
    mVScroll->SetEventListener(this);
    // The size keeps its bounds hook; the setter comes before it.
    CSimpleProperty<CVector2>& size = GetSizeProperty();
    size.SetHooks(size.GetOwner(), size.GetChangedHook(), PropertyHook<&CGUIScrollableWindow::OnSizeSet>);
    GetEnabledProperty().SetHooks<nullptr, &CGUIScrollableWindow::OnEnabledSet>(this);
    mContentSize.SetHooks<nullptr, &CGUIScrollableWindow::OnContentSizeSet>(this);
    mScrollPosition.SetHooks<nullptr, &CGUIScrollableWindow::OnScrollPositionSet>(this);
    mScrollWidth.SetHooks<nullptr, &CGUIScrollableWindow::OnScrollWidthSet>(this);
    mScrollBtnSize.SetHooks<nullptr, &CGUIScrollableWindow::OnScrollBtnSizeSet>(this);
    SetTypeCode(GameObjectTypeScrollableWindow);
}

CGUIScrollableWindow::~CGUIScrollableWindow()
{
    NotifyDestroyOnce();
    CGameObject* children[] = {mHScroll, mVScroll, mContent};
    mHScroll = mVScroll = nullptr;
    mContent = nullptr;
    for (CGameObject* child : children)
        delete child;
    // The base's hooks again: the setters of this class are gone.
    CSimpleProperty<CVector2>& size = GetSizeProperty();
    size.SetHooks(size.GetOwner(), size.GetChangedHook(), nullptr);
    GetEnabledProperty().SetHooks<nullptr, nullptr>(this);
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CGUIScrollableWindow::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeScrollableWindow);
}

// ---- Tree, hit tests, drawing

void CGUIScrollableWindow::UpdateWorldTransform()
{
    CGUIWindow::UpdateWorldTransform();
    for (CGameObject* child : {static_cast<CGameObject*>(mContent), static_cast<CGameObject*>(mHScroll),
                               static_cast<CGameObject*>(mVScroll)})
        if (child)
            child->SetParentTransform(mWorld);
}

CGameObject* CGUIScrollableWindow::FindObjectAt(const CVector2& iPoint)
{
    if (!IsVisible())
        return nullptr;
    if (CGameObject* hit = mHScroll->FindObjectAt(iPoint))
        return hit;
    if (CGameObject* hit = mVScroll->FindObjectAt(iPoint))
        return hit;
    // Children may lie anywhere in the larger content; without the box test those hidden by the
    // clip would still answer to the mouse.
    if (ContainsPointInBox(iPoint))
        if (CGameObject* hit = mContent->FindObjectAt(iPoint))
            return hit;
    return CGUIWindow::FindObjectAt(iPoint);
}

void CGUIScrollableWindow::CollectObjectsAt(const CVector2& iPoint, std::vector<CGameObject*>& oObjects)
{
    if (!IsVisible())
        return;
    CGUIWindow::CollectObjectsAt(iPoint, oObjects);
    if (ContainsPointInBox(iPoint))
        mContent->CollectObjectsAt(iPoint, oObjects);
    mHScroll->CollectObjectsAt(iPoint, oObjects);
    mVScroll->CollectObjectsAt(iPoint, oObjects);
}

bool CGUIScrollableWindow::AddChild(CGameObject* iChild)
{
    // The child lands in the content's list, not in the window's own, which is why
    // FindByPathThroughContent looks in both.
    return mContent->AddChild(iChild);
}

void CGUIScrollableWindow::Update()
{
    CGUIWindow::Update();
    mContent->UpdateTree();
}

void CGUIScrollableWindow::DrawSelf()
{
    CGUIWindow::DrawSelf();
    // The content may extend under the bars' strips, so the bars are rendered after it to stay
    // visible.
    mContent->Render();
    mHScroll->Render();
    mVScroll->Render();
}

// ---- Loading and saving

bool CGUIScrollableWindow::LoadFromXml(const TiXmlElement* iElement)
{
    mContent->DeleteChildren();
    if (!LoadBuiltInChildren(iElement, GetTypeName(),
                             {{"hscroll", mHScroll}, {"vscroll", mVScroll}, {"content", mContent}}))
        return false;
    if (!CGUIWindow::LoadFromXml(iElement))
        return false;
    // The file's size, `scroll_width` and `scroll_btn_size` were stored without their setters: their limits
    // hold for them too, and the bars take the button size as a script's setter gives it to them.
    GetSizeProperty().Set(CGameObject::GetSize());
    // Comes after the size, whose setter runs Layout: that gives the bars the lengths from which
    // they take their own button limit, (length - 5) / 2.
    mScrollBtnSize.Set(mScrollBtnSize.GetValue());
    return true;
}

void CGUIScrollableWindow::Init()
{
    CGUIWindow::Init();
    SizeContent();
    const CVector2& content = mContentSize.GetValue();
    const CVector2& position = mScrollPosition.GetValue();
    // Ranges first, because SetValue clamps to them: with max still at its starting 100, position
    // 300 in content 800 wide would leave the bar at 100.
    mHScroll->SetMax(content.x);
    mVScroll->SetMax(content.y);
    mHScroll->SetValue(position.x);
    mVScroll->SetValue(position.y);
    Layout();
}

bool CGUIScrollableWindow::Save(CStream& iStream)
{
    return CGUIWindow::Save(iStream) && mHScroll->Serialize(iStream) && mVScroll->Serialize(iStream) &&
           mContent->Serialize(iStream);
}

bool CGUIScrollableWindow::Load(CStream& iStream)
{
    return CGUIWindow::Load(iStream) && mHScroll->Deserialize(iStream) && mVScroll->Deserialize(iStream) &&
           mContent->Deserialize(iStream);
}

// ---- Events of the bars

void CGUIScrollableWindow::OnObjectEvent(CGameObject* iObject, int32_t iEvent)
{
    if (!iObject || (iObject != mHScroll && iObject != mVScroll))
        return;
    if (iEvent != GameObjectEventMouseUp && iEvent != GameObjectEventMouseMove)
        return;
    // Store instead of Set, because the setter would hand the values back to the bars and run
    // their `on_value_changed` again. A position that was set beyond the range is replaced here by
    // the bars' clamped values.
    mScrollPosition.Store(CVector2(mHScroll->GetValue(), mVScroll->GetValue()));
    PlaceContent();
}

// ---- Geometry

void CGUIScrollableWindow::SizeContent()
{
    const CVector2& content = mContentSize.GetValue();
    // With y positive, unlike in the bars' pivots, the position means the upper left corner, so
    // growing content extends right and down from it. Content of 400 by 300 gives (-200, 150).
    mContent->SetPivot(CVector2(-content.x / 2.0f, content.y / 2.0f));
    mContent->SetSize(content);
}

void CGUIScrollableWindow::Layout()
{
    const CVector2& size = GetSize();
    const float thickness = mScrollWidth.GetValue();
    // A window of 200 by 100 with thickness 10 and both bars shown has a visible area of 190 by
    // 90, which leaves the lower right corner free of both bars.
    mVisibleArea = size;
    if (mHScroll->IsVisible())
        mVisibleArea.y = size.y - thickness;
    if (mVScroll->IsVisible())
        mVisibleArea.x = size.x - thickness;
    // The page is the visible part, so content 400 wide can be dragged to 400 - 190 = 210, where
    // its right edge meets the vertical bar. The page is capped at the bar's range, so `max` has
    // to be current by now.
    mHScroll->SetLargeChange(mVisibleArea.x);
    mVScroll->SetLargeChange(mVisibleArea.y);

    mHScroll->SetPivot(CVector2(-mVisibleArea.x / 2.0f, -thickness / 2.0f));
    mHScroll->SetSize(CVector2(mVisibleArea.x, thickness));
    mHScroll->SetPosition(CVector2(mLocalBounds.left, mLocalBounds.top));

    // Sized as if lying flat, 90 long and 10 thick, then turned about its lower left corner. From
    // the upper edge at right - 10 the turn sends its length downwards and its thickness to the
    // right, flush with the window's edge.
    mVScroll->SetPivot(CVector2(-mVisibleArea.y / 2.0f, -thickness / 2.0f));
    mVScroll->SetSize(CVector2(mVisibleArea.y, thickness));
    mVScroll->SetAngle(kQuarterTurnClockwise);
    mVScroll->SetPosition(CVector2(mLocalBounds.right - thickness, mLocalBounds.bottom));
    PlaceContent();
}

void CGUIScrollableWindow::PlaceContent()
{
    const CVector2& scroll = mScrollPosition.GetValue();
    // In this rectangle `bottom` is the larger y, the upper edge; adding scroll y lifts the
    // content and so shows what lies further down.
    mContent->SetPosition(CVector2(mLocalBounds.left - scroll.x, mLocalBounds.bottom + scroll.y));
}

CVector2 CGUIScrollableWindow::GetScrollSize() const
{
    const CVector2& content = mContentSize.GetValue();
    const CVector2& size = CGameObject::GetSize();
    return CVector2(std::max(content.x - size.x, 0.0f), std::max(content.y - size.y, 0.0f));
}

// ---- Setters

void CGUIScrollableWindow::OnSizeSet(CSimpleProperty<CVector2>* iProperty, const CVector2& iValue)
{
    iProperty->Store(CVector2(std::max(iValue.x, kMinSide), std::max(iValue.y, kMinSide)));
    // The layout below needs the new rectangle; the bounds hook runs again after this setter.
    UpdateLocalBounds();
    const CVector2& size = iProperty->GetValue();
    // The size must be stored by now, since OnScrollWidthSet reads it for its own limit. Shrinking
    // to 200 by 30 takes a thickness of 25 down to 15.
    mScrollWidth.Set(std::min(mScrollWidth.GetValue(), std::min(size.x, size.y) / 2.0f));
    Layout();
}

void CGUIScrollableWindow::OnEnabledSet(CSimpleProperty<bool>* iProperty, const bool& iValue)
{
    iProperty->Store(iValue);
    mHScroll->SetEnabled(iValue);
    mVScroll->SetEnabled(iValue);
}

void CGUIScrollableWindow::OnContentSizeSet(CSimpleProperty<CVector2>* iProperty, const CVector2& iValue)
{
    iProperty->Store(iValue);
    SizeContent();
    // Before Layout, which would otherwise cap the pages at the old ranges. SetMax may also lower
    // a bar's value; `scroll_position` stays as it was set.
    mHScroll->SetMax(iValue.x);
    mVScroll->SetMax(iValue.y);
    Layout();
}

void CGUIScrollableWindow::OnScrollPositionSet(CSimpleProperty<CVector2>* iProperty, const CVector2& iValue)
{
    iProperty->Store(iValue);
    mHScroll->SetValue(iValue.x);
    mVScroll->SetValue(iValue.y);
    PlaceContent();
}

void CGUIScrollableWindow::OnScrollWidthSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    const CVector2& size = CGameObject::GetSize();
    iProperty->Store(ClampLowFirst(iValue, kMinScrollWidth, std::min(size.x, size.y) / 2.0f));
    Layout();
}

void CGUIScrollableWindow::OnScrollBtnSizeSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    const float wanted = iValue > kMinButtonSize ? iValue : kMinButtonSize;
    // The first bar is the vertical one when the horizontal one is longer than the vertical one is thick.
    const bool verticalFirst = mHScroll->GetSize().x > mVScroll->GetSize().y;
    CGUIScrollBar* first = verticalFirst ? mVScroll : mHScroll;
    CGUIScrollBar* second = verticalFirst ? mHScroll : mVScroll;
    // The bar may cut the wish to its own limit, and the result goes to the property and the other
    // bar: lengths 190 and 90 with 60 wanted give 42.5. On a short bar this limit also undercuts
    // kMinButtonSize.
    first->SetBtnSize(wanted);
    iProperty->Store(first->GetBtnSize());
    second->SetBtnSize(iProperty->GetValue());
}

CGameObject* CGUIScrollableWindow::FindByPathThroughContent(CGameObject* iFrom, const std::string& iPath)
{
    std::vector<std::string> pieces;
    SplitString(iPath, '/', pieces);
    CGameObject* object = iFrom;
    for (const std::string& piece : pieces)
    {
        if (!object)
            return nullptr;
        // A direct child wins over one of the same name in the content. Both places are tried for
        // each piece, so a path can pass through scrollable windows nested in one another.
        CGameObject* child = object->GetChildren().FindByName(piece);
        auto* window = dynamic_cast<CGUIScrollableWindow*>(object);
        if (!child && window && window->GetContent())
            child = window->GetContent()->GetChildren().FindByName(piece);
        object = child;
    }
    return object;
}
