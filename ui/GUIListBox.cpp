/*
 * Shows a column of labels inside a clipped window and tracks which of them are selected. The
 * labels are children of mContent, mItems holds them in list order and mSelection is a subset of
 * mItems, so whatever adds or removes a label has to keep the three in step. Property setters
 * store a limited value, then lay out or restyle what depends on it. Mouse events from labels and
 * bar arrive in OnObjectEvent and end in the same public methods that other callers use.
 * RunSelectionChanged may re-enter the object, so an item held across it must be looked up again.
 */
#include "ui/GUIListBox.h"

#include "core/Panic.h"
#include "core/Quad.h"
#include "core/ScriptRunner.h"
#include "core/Stream.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "scene/GameObjectCollection.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "ui/GUIBuiltInChildren.h"
#include "ui/GUILabel.h"
#include "ui/GUIScrollBar.h"
#include "ui/GUIWindow.h"

#include <algorithm>
#include <string>

namespace
{
// Twice kMinScrollWidth: at the smallest width, half the box is still 10, so the range that
// OnScrollWidthSet clamps to does not turn inside out.
constexpr float kMinWidth = 20.0f;
constexpr float kMinScrollWidth = 10.0f;
constexpr float kMinButtonSize = 10.0f;
// A quarter turn clockwise: the bar's `min` end is at the top.
constexpr float kQuarterTurnClockwise = -1.5707964f;
// A saved name takes at least its length.
constexpr uint32_t kMinNameRecord = 4;

// Goes by property name, so a label without a bool "box_boundary" is left as it is, with no error.
void SetBoxBoundary(CGameObject* iObject)
{
    if (auto* box = dynamic_cast<CSimpleProperty<bool>*>(iObject->GetProperties().FindByName("box_boundary")))
        box->Set(true);
}
} // namespace

// The children are made before the setter hooks are bound, because setters such as OnEnabledSet
// and Relayout use mScroll and mContent without a null check.
CGUIListBox::CGUIListBox(const std::string& iName)
    : CGUIControl(iName), mItemHeight("item_height", 20.0f, 0.0f),
      mScrollPosition("scroll_position", 0.0f, 0.0f), mScrollWidth("scroll_width", 10.0f, 0.0f),
      mScrollBtnSize("scroll_btn_size", 10.0f, 0.0f), mItemFont("item_font", std::string(), std::string()),
      mItemTextColor("item_text_color", CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 255)),
      mItemMaterial("item_material"), mSelItemFont("selitem_font", std::string(), std::string()),
      mSelItemTextColor("selitem_text_color", CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255)),
      mSelItemMaterial("selitem_material"), mMultiselect("multiselect", false, false),
      mOnSelectionChanged("on_selection_changed", std::string(), std::string())
{
    mOwnProperties = {&mItemHeight,       &mScrollPosition,  &mScrollWidth,  &mScrollBtnSize,
                      &mItemFont,         &mItemTextColor,   &mItemMaterial, &mSelItemFont,
                      &mSelItemTextColor, &mSelItemMaterial, &mMultiselect,  &mOnSelectionChanged};
    GetProperties().AddProperties(mOwnProperties);
    mContent = MakeBuiltInChild<CGUIWindow>();
    mScroll = MakeBuiltInChild<CGUIScrollBar>();
    mScroll->SetEventListener(this);
    // Installed before the hooks are bound, as the sprite's `default`.
    mItemMaterial.SetMaterial(new CMaterial(), false);
    mSelItemMaterial.SetMaterial(new CMaterial(), false);
    mItemMaterial.SetHooks<&CGUIListBox::OnNormalStyleChanged, &CGameObject::OnMaterialChanged, nullptr>(
        this);
    mSelItemMaterial.SetHooks<&CGUIListBox::OnSelectedStyleChanged, &CGameObject::OnMaterialChanged, nullptr>(
        this);
    mItemFont.SetChangedHook<&CGUIListBox::OnNormalStyleChanged>(this);
    mItemTextColor.SetChangedHook<&CGUIListBox::OnNormalStyleChanged>(this);
    mSelItemFont.SetChangedHook<&CGUIListBox::OnSelectedStyleChanged>(this);
    mSelItemTextColor.SetChangedHook<&CGUIListBox::OnSelectedStyleChanged>(this);
    // The size keeps its bounds hook; the setter comes before it.
    CSimpleProperty<CVector2>& size = GetSizeProperty();
    size.SetHooks(size.GetOwner(), size.GetChangedHook(), PropertyHook<&CGUIListBox::OnSizeSet>);
    GetEnabledProperty().SetHooks<nullptr, &CGUIListBox::OnEnabledSet>(this);
    mItemHeight.SetHooks<nullptr, &CGUIListBox::OnItemHeightSet>(this);
    mScrollPosition.SetHooks<nullptr, &CGUIListBox::OnScrollPositionSet>(this);
    mScrollWidth.SetHooks<nullptr, &CGUIListBox::OnScrollWidthSet>(this);
    mScrollBtnSize.SetHooks<nullptr, &CGUIListBox::OnScrollBtnSizeSet>(this);
    mMultiselect.SetHooks<nullptr, &CGUIListBox::OnMultiselectSet>(this);
    SetTypeCode(GameObjectTypeListBox);
}

CGUIListBox::~CGUIListBox()
{
    NotifyDestroyOnce();
    GetAnimations().Clear();
    // These two only hold pointers. The labels belong to the content and die with it below.
    mItems.clear();
    mSelection.clear();
    // The members are null before either child is deleted, so an UpdateWorldTransform during the
    // deletion skips them.
    CGameObject* children[] = {mScroll, mContent};
    mScroll = nullptr;
    mContent = nullptr;
    for (CGameObject* child : children)
        delete child;
    // `size` and `enabled` belong to the base and outlive this class's members. Without their
    // setters, a late set in a base destructor cannot reach the deleted children.
    CSimpleProperty<CVector2>& size = GetSizeProperty();
    size.SetHooks(size.GetOwner(), size.GetChangedHook(), nullptr);
    GetEnabledProperty().SetHooks<nullptr, nullptr>(this);
    // The properties are members of this class, destroyed before the base is, so the base's
    // collection must not keep pointers to them.
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CGUIListBox::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeListBox);
}

// ---- Tree, hit tests, drawing

void CGUIListBox::UpdateWorldTransform()
{
    CGUIControl::UpdateWorldTransform();
    if (mContent)
        mContent->SetParentTransform(mWorld);
    if (mScroll)
        mScroll->SetParentTransform(mWorld);
}

// Tests in the reverse of the drawing order: the bar is drawn last, so it wins where it overlaps
// an item. CollectObjectsAt lists the same objects from back to front.
CGameObject* CGUIListBox::FindObjectAt(const CVector2& iPoint)
{
    if (!IsVisible())
        return nullptr;
    if (CGameObject* hit = mScroll->FindObjectAt(iPoint))
        return hit;
    // Items scrolled out of view keep their places outside the box. This test stops them from
    // being hit where the stencil hides them.
    if (ContainsPointInBox(iPoint))
        if (CGameObject* hit = mContent->FindObjectAt(iPoint))
            return hit;
    return CGUIControl::FindObjectAt(iPoint);
}

void CGUIListBox::CollectObjectsAt(const CVector2& iPoint, std::vector<CGameObject*>& oObjects)
{
    if (!IsVisible())
        return;
    CGUIControl::CollectObjectsAt(iPoint, oObjects);
    if (ContainsPointInBox(iPoint))
        mContent->CollectObjectsAt(iPoint, oObjects);
    mScroll->CollectObjectsAt(iPoint, oObjects);
}

void CGUIListBox::Update()
{
    CGUIControl::Update();
    mContent->UpdateTree();
}

void CGUIListBox::DrawSelf()
{
    CGUIControl::DrawSelf();
    CRenderer* renderer = SRenderer();
    if (renderer)
    {
        renderer->SetModelViewMatrix(mWorld);
        renderer->PushStencil(CQuad(mLocalBounds));
    }
    mContent->Render();
    if (renderer)
    {
        // The matrix is set again because the content was drawn in between and may have left its
        // own. Push and pop thus work in the same space.
        renderer->SetModelViewMatrix(mWorld);
        renderer->PopStencil();
    }
    mScroll->Render();
}

// ---- Loading and saving

bool CGUIListBox::LoadFromXml(const TiXmlElement* iElement)
{
    ClearItems();
    mNextNameSuffix = 0;
    if (!LoadBuiltInChildren(iElement, GetTypeName(), {{"scroll", mScroll}, {"content", mContent}}))
        return false;
    for (CGameObject* object : mContent->GetChildren())
    {
        // Other kinds of object stay in the content but take no row and send no events here. Load
        // is stricter and fails on them.
        if (auto* label = dynamic_cast<CGUILabel*>(object))
        {
            mItems.push_back(label);
            label->SetEventListener(this);
        }
    }
    if (!CGUIControl::LoadFromXml(iElement))
        return false;
    // The file's size and `scroll_width` were stored without their setters: their limits hold for them too.
    GetSizeProperty().Set(CGameObject::GetSize());
    // Comes last because the fonts, colours and materials to copy have only now been read.
    for (CGUILabel* item : mItems)
        SetItemStyle(item, false);
    return true;
}

void CGUIListBox::Init()
{
    CGUIControl::Init();
    Relayout();
}

bool CGUIListBox::Save(CStream& iStream)
{
    if (!CGUIControl::Save(iStream) || !mContent->Serialize(iStream) || !mScroll->Serialize(iStream))
        return false;
    // The count comes from mSelection but the names from mItems, so the record is consistent only
    // while every selected label is also an item.
    if (!iStream.WriteValue(int32_t(mSelection.size())))
        return false;
    // In list order, so that equal lists give equal records.
    for (CGUILabel* item : mItems)
        if (mSelection.count(item) != 0 && !iStream.WriteString(item->GetName()))
            return false;
    return true;
}

bool CGUIListBox::Load(CStream& iStream)
{
    // The pointers are dropped before the content is read, since they may not survive it.
    // ClearItems is not used, so emptying the selection runs no handler here.
    mItems.clear();
    mSelection.clear();
    mNextNameSuffix = 0;
    if (!CGUIControl::Load(iStream) || !mContent->Deserialize(iStream) || !mScroll->Deserialize(iStream))
        return false;
    for (CGameObject* object : mContent->GetChildren())
    {
        auto* label = dynamic_cast<CGUILabel*>(object);
        if (!label)
            return false;
        mItems.push_back(label);
        label->SetEventListener(this);
    }
    int32_t count = 0;
    // Checked before the loop so that a damaged count cannot start a long run of reads: with 100
    // bytes left, at most 25 names pass. The product is 64-bit because a large int32 times 4 would
    // overflow 32 bits.
    if (!iStream.ReadValue(count) || count < 0 || uint64_t(count) * kMinNameRecord > iStream.GetRemaining())
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        std::string name;
        if (!iStream.ReadString(name))
            return false;
        // Names are looked up among labels already put in mItems, which keeps the selection a
        // subset of the items. A repeated name collapses in the set.
        auto* label = dynamic_cast<CGUILabel*>(mContent->GetChildren().FindByName(name));
        if (!label)
            return false;
        mSelection.insert(label);
    }
    return true;
}

// ---- Events

void CGUIListBox::OnObjectEvent(CGameObject* iObject, int32_t iEvent)
{
    if (!iObject)
        return;
    if (iObject == mScroll)
    {
        // Moves count as well as the release, so the content follows the bar during a drag.
        if (iEvent == GameObjectEventMouseMove || iEvent == GameObjectEventMouseUp)
            SetScrollPosition(mScroll->GetValue());
        return;
    }
    if (iEvent != GameObjectEventMouseUp || (iObject->GetClassFlags() & GameObjectClassLabel) == 0)
        return;
    // Being a label is not enough: only one found in mItems has an index to select.
    const int index = IndexOf(iObject);
    if (index < 0)
        return;
    // Without `multiselect`, releasing over the selected item does not toggle it. SelectItem
    // clears it and selects it again, and the handler runs twice.
    if (IsMultiselect() && IsItemSelected(uint32_t(index)))
        DeselectItem(uint32_t(index));
    else
        SelectItem(uint32_t(index));
}

// ---- Items

void CGUIListBox::AddItem(const std::wstring& iText)
{
    CGUILabel* label = new CGUILabel(MakeItemName());
    label->FinishCreation();
    label->SetText(iText);
    SetBoxBoundary(label);
    // From a successful Add on, the content owns the label. Until then it belongs to this method,
    // hence the delete on refusal.
    if (!mContent->GetChildren().Add(label))
    {
        PANIC("Error adding item to listbox");
        delete label;
        return;
    }
    SetItemStyle(label, false);
    mItems.push_back(label);
    label->SetEventListener(this);
    // The items before it keep their places: only the new one is placed.
    PlaceFrame();
    // With three items of height 20 already there, the new one has index 3 and goes to y = -60,
    // while PlaceFrame has made the content 80 high.
    PlaceItem(mItems.size() - 1);
    PlaceContent();
}

std::string CGUIListBox::MakeItemName()
{
    const CGameObjectCollection& children = mContent->GetChildren();
    static const std::string kBase = "item";
    if (children.IsNameFree(kBase))
        return kBase;
    // The suffixes below the one found last time were taken then. The list's own deletions and loads start
    // the search again at 0, as MakeUniqueName's does, and so does a content with fewer children than then
    // (something left it by other means); otherwise it goes on from there. Without MakeUniqueName's limit
    // of 10,000 candidates, a list holds any number of items.
    if (children.GetCount() < mNamedChildCount)
        mNextNameSuffix = 0;
    std::string name;
    // With "item", "item_0" and "item_1" taken and the suffix at 2, this returns "item_2" and
    // leaves 3 for the next call.
    do
        name = kBase + "_" + std::to_string(mNextNameSuffix++);
    while (!children.IsNameFree(name));
    // Counts the label about to be added. If the content refuses it, the next call finds fewer
    // children than this and searches from 0 again.
    mNamedChildCount = children.GetCount() + 1;
    return name;
}

CGUILabel* CGUIListBox::GetItem(uint32_t iIndex) const
{
    return iIndex < mItems.size() ? mItems[iIndex] : nullptr;
}

bool CGUIListBox::DeleteItem(uint32_t iIndex)
{
    CGUILabel* item = GetItem(iIndex);
    if (!item)
        return false;
    // The handler sees the item unselected but still in the list, at its old index.
    if (mSelection.erase(item) != 0)
        RunSelectionChanged();
    // The handler may have changed the list meanwhile.
    const int index = IndexOf(item);
    // The index is searched anew: if the handler deleted item 2, former item 5 is now item 4. If
    // it deleted this very item, -1 keeps it from being dropped twice.
    if (index >= 0)
    {
        mItems.erase(mItems.begin() + index);
        DropObject(item);
        mNextNameSuffix = 0;
    }
    Relayout();
    return true;
}

void CGUIListBox::ClearItems()
{
    for (CGUILabel* item : mItems)
        item->SetEventListener(nullptr);
    mItems.clear();
    mSelection.clear();
    // Detached before the handler runs: what it adds stays.
    const TGameObjectList objects = mContent->GetChildren().GetMembers();
    for (CGameObject* object : objects)
        DropObject(object);
    mNextNameSuffix = 0;
    RunSelectionChanged();
    Relayout();
}

bool CGUIListBox::IsItemSelected(uint32_t iIndex) const
{
    CGUILabel* item = GetItem(iIndex);
    return item && mSelection.count(item) != 0;
}

bool CGUIListBox::SelectItem(uint32_t iIndex)
{
    CGUILabel* item = GetItem(iIndex);
    if (!item)
        return false;
    // Also clears when the item itself is the one selected, so a repeated call passes the test
    // below and selects it afresh.
    if (!IsMultiselect())
        ClearSelection();
    // The handler may have deleted the item meanwhile.
    if (IndexOf(item) < 0 || mSelection.count(item) != 0)
        return false;
    // Style and set are both updated before the handler, so a script that asks for the selection
    // gets the new state.
    SetItemStyle(item, true);
    mSelection.insert(item);
    RunSelectionChanged();
    return true;
}

bool CGUIListBox::DeselectItem(uint32_t iIndex)
{
    CGUILabel* item = GetItem(iIndex);
    if (!item || mSelection.count(item) == 0)
        return false;
    SetItemStyle(item, false);
    mSelection.erase(item);
    RunSelectionChanged();
    return true;
}

bool CGUIListBox::ClearSelection()
{
    for (CGUILabel* item : mSelection)
        SetItemStyle(item, false);
    // Emptied before the handler runs, so that anything the handler selects is kept.
    mSelection.clear();
    RunSelectionChanged();
    return true;
}

void CGUIListBox::SetItemStyle(CGUILabel* iItem, bool iSelected)
{
    if (!iItem)
        return;
    const CMaterial* material = (iSelected ? mSelItemMaterial : mItemMaterial).GetMaterial();
    // Each label gets its own clone, so a change to one item's material does not touch the style
    // or the other items. A style without material still replaces the old one, so no selected look
    // stays behind.
    iItem->GetDefaultMaterialProperty().Set(material ? material->Clone() : new CMaterial());
    iItem->SetTextColor((iSelected ? mSelItemTextColor : mItemTextColor).GetValue());
    iItem->SetFontId((iSelected ? mSelItemFont : mItemFont).GetValue());
}

void CGUIListBox::RunSelectionChanged()
{
    // Copied: the handler may change the property.
    const std::string code = mOnSelectionChanged.GetValue();
    if (code.empty() || !AreLuaHandlersEnabled())
        return;
    if (ScriptRunner runner = GetScriptRunner())
        runner(code);
}

// Compares addresses and never reads through the pointer, so callers may ask about an item that
// has already left the list.
int CGUIListBox::IndexOf(const CGameObject* iObject) const
{
    for (size_t i = 0; i < mItems.size(); ++i)
        if (mItems[i] == iObject)
            return int(i);
    return -1;
}

void CGUIListBox::DropObject(CGameObject* iObject)
{
    // The object lives on until the deferred deletion. Without a listener, its events no longer
    // reach the list box meanwhile.
    iObject->SetEventListener(nullptr);
    DeleteObjectDeferred(iObject);
}

// ---- Geometry

void CGUIListBox::Relayout()
{
    PlaceFrame();
    for (size_t i = 0; i < mItems.size(); ++i)
        PlaceItem(i);
    PlaceContent();
}

void CGUIListBox::PlaceFrame()
{
    const CVector2& size = CGameObject::GetSize();
    const float width = size.x, height = size.y;
    const float itemHeight = mItemHeight.GetValue();
    const float thickness = mScrollWidth.GetValue();
    const float listHeight = float(mItems.size()) * itemHeight;

    // The pivot of half the extents makes the position stand for the content's upper left corner.
    // For a 100 by 60 box, a bar of 10 and five items of 20, the content is 90 by 100 with pivot
    // (-45, 50), so it spans x 0 to 90 and y 0 down to -100.
    mContent->SetSize(CVector2(width - thickness, listHeight));
    mContent->SetPivot(CVector2(-(width - thickness) / 2.0f, listHeight / 2.0f));

    // The maximum goes in before the value, so that the position is set against the new list
    // length.
    mScroll->SetMax(listHeight);
    mScroll->SetValue(mScrollPosition.GetValue());
    mScroll->SetLargeChange(height);
    mScroll->SetPivot(CVector2(-height / 2.0f, -thickness / 2.0f));
    mScroll->SetSize(CVector2(height, thickness));
    // After the bar's size: its buttons are limited by its length.
    mScrollBtnSize.Set(mScrollBtnSize.GetValue());
    mScroll->SetAngle(kQuarterTurnClockwise);
    // The bar is laid out lying down, `height` long and `thickness` thick, from its pivot corner.
    // Turned clockwise about that corner, it runs down from the upper edge and fills the last
    // `thickness` units of the width. The rectangle's `bottom` is the upper edge here, as y grows
    // upwards.
    mScroll->SetPosition(CVector2(mLocalBounds.right - thickness, mLocalBounds.bottom));
    mScroll->SetSmallChange(itemHeight);
}

// Needs an index below mItems.size(), which is not checked. The label spans the whole box, so its
// right end lies beneath the bar.
void CGUIListBox::PlaceItem(size_t iIndex)
{
    const float width = CGameObject::GetSize().x;
    const float itemHeight = mItemHeight.GetValue();
    CGUILabel* item = mItems[iIndex];
    item->SetSize(CVector2(width, itemHeight));
    item->SetPivot(CVector2(-width / 2.0f, itemHeight / 2.0f));
    item->SetPosition(CVector2(0.0f, -float(iIndex) * itemHeight));
}

void CGUIListBox::PlaceContent()
{
    // A larger position lifts the content: at 40, two items of height 20 are above the upper edge
    // and clipped.
    mContent->SetPosition(CVector2(mLocalBounds.left, mLocalBounds.bottom + mScrollPosition.GetValue()));
}

// ---- Setters and hooks

void CGUIListBox::OnSizeSet(CSimpleProperty<CVector2>* iProperty, const CVector2& iValue)
{
    iProperty->Store(CVector2(std::max(iValue.x, kMinWidth), iValue.y));
    // The layout below needs the new rectangle; the bounds hook runs again after this setter.
    UpdateLocalBounds();
    // Only lowers the width; its setter does the raising. Shrinking the box to 30 with a bar of 40
    // gives 15.
    mScrollWidth.Set(std::min(mScrollWidth.GetValue(), iProperty->GetValue().x / 2.0f));
    Relayout();
}

void CGUIListBox::OnEnabledSet(CSimpleProperty<bool>* iProperty, const bool& iValue)
{
    iProperty->Store(iValue);
    mScroll->SetEnabled(iValue);
}

void CGUIListBox::OnItemHeightSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    iProperty->Store(iValue);
    Relayout();
}

// Items are placed relative to the content, so moving the content is enough and no Relayout is
// needed.
void CGUIListBox::OnScrollPositionSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    iProperty->Store(iValue);
    mScroll->SetValue(iValue);
    PlaceContent();
}

void CGUIListBox::OnScrollWidthSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // In a box 100 wide, 70 is stored as 50 and 4 as 10.
    iProperty->Store(ClampLowFirst(iValue, kMinScrollWidth, CGameObject::GetSize().x / 2.0f));
    Relayout();
}

// Must not call Relayout: PlaceFrame sets this property, so the two would call each other without
// end. The value is read back from the bar, so the property holds the size in effect rather than
// the one asked for.
void CGUIListBox::OnScrollBtnSizeSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    mScroll->SetBtnSize(iValue > kMinButtonSize ? iValue : kMinButtonSize);
    iProperty->Store(mScroll->GetBtnSize());
}

void CGUIListBox::OnMultiselectSet(CSimpleProperty<bool>* iProperty, const bool& iValue)
{
    iProperty->Store(iValue);
    // With two or more selected, all are dropped rather than one being picked to stay. A single
    // selected item is kept.
    if (!iValue && mSelection.size() > 1)
        ClearSelection();
}

// Reapplies the whole style even if one part changed. Selected items are skipped and get the new
// values when they are deselected.
void CGUIListBox::OnNormalStyleChanged(CProperty* iProperty)
{
    for (CGUILabel* item : mItems)
        if (mSelection.count(item) == 0)
            SetItemStyle(item, false);
}

void CGUIListBox::OnSelectedStyleChanged(CProperty* iProperty)
{
    for (CGUILabel* item : mItems)
        if (mSelection.count(item) != 0)
            SetItemStyle(item, true);
}
