#pragma once

#include "core/RGBA.h"
#include "core/SimpleProperty.h"
#include "render/MaterialProperty.h"
#include "scene/GameObjectListener.h"
#include "ui/GUIControl.h"

#include <set>
#include <string>
#include <vector>

class CGUILabel;
class CGUIScrollBar;
class CGUIWindow;

// A vertical list of text items, one label each, in a clipped content window with a vertical scroll bar
// along its right edge; one item or several may be selected. Items come from scripts or from the XML;
// normal and selected items get their own font, text colour and material. `on_selection_changed` runs as
// it stands (only with handlers enabled) after every change of the selection. An item is selected when the
// mouse is released over it. Type code 20 (LISTBOX), class bit 0x80000.
//
// Properties after the control's: `item_height` (20, default 0), `scroll_position` (0, not clamped),
// `scroll_width` (10, default 0; between 10 and half the width), `scroll_btn_size` (10, default 0; at least
// 10), `item_font`, `item_text_color` (0,0,0,255), `item_material`, `selitem_font`, `selitem_text_color`
// (255,255,255,255), `selitem_material`, `multiselect` (false), `on_selection_changed`. `size` is at least
// 20 wide; `enabled` passes on to the scroll bar. The limits hold for a file's values too.
//
// Built-in children: `content` (a WINDOW holding the items) and `scroll`. Items leave through the deferred
// deleter: detached and forgotten at once, destroyed at the post-update, so a handler may delete the item
// it was called from. Binary form: the object's, `content`, `scroll`, then the int32 count and the names of
// the selected items, in list order.
class CGUIListBox : public CGUIControl, public IGameObjectEventListener
{
public:
    explicit CGUIListBox(const std::string& iName);
    // Tells the destroy listeners, deletes `scroll` and `content` (with the items), takes its properties
    // out.
    ~CGUIListBox() override;

    // "LISTBOX".
    const std::string& GetTypeName() const override;

    // The sprite's step, then `content` and `scroll` take the world matrix.
    void UpdateWorldTransform() override;
    // Nothing while invisible; else `scroll`, then `content` only inside the box, else the object's own.
    CGameObject* FindObjectAt(const CVector2& iPoint) override;
    // Nothing while invisible; else the object's own, `content`'s inside the box only, then `scroll`'s.
    void CollectObjectsAt(const CVector2& iPoint, std::vector<CGameObject*>& oObjects) override;
    // The sprite's update, then `content`'s whole subtree.
    void Update() override;
    // The background; `content` clipped to the list box's rectangle; `scroll` unclipped.
    void DrawSelf() override;
    // ClearItems; `scroll` and `content` from INTERNAL (without it the load fails), the labels of `content`
    // become the items; the object's own loading; every item gets the normal style.
    bool LoadFromXml(const TiXmlElement* iElement) override;
    // The object's Init, then Relayout.
    void Init() override;
    bool Save(CStream& iStream) override;
    // False when `content` holds anything but labels or a selected name names none of them.
    bool Load(CStream& iStream) override;

    // `scroll` released or moved: `scroll_position` := its value. An item released: selected (toggled with
    // `multiselect`).
    void OnObjectEvent(CGameObject* iObject, int32_t iEvent) override;

    // A new label "item" (or the first free "item_N", N from 0 without limit) showing the text, appended and
    // placed (the other items stay where they are). A label the content refuses shows the panic "Error
    // adding item to listbox" and is deleted: no item.
    void AddItem(const std::wstring& iText);
    // The item at the index, or null past the end.
    CGUILabel* GetItem(uint32_t iIndex) const;
    size_t GetItemCount() const { return mItems.size(); }
    // False past the end. A selected item leaves the selection (the handler runs); the item goes.
    bool DeleteItem(uint32_t iIndex);
    // Every item goes and the selection empties (the handler runs once); other content objects go too.
    void ClearItems();
    bool IsItemSelected(uint32_t iIndex) const;
    // False past the end. Without `multiselect` the selection is cleared first (the handler runs); false
    // when the item is still selected; else it is selected (the handler runs again).
    bool SelectItem(uint32_t iIndex);
    // False past the end or for an unselected item; else it leaves the selection and the handler runs.
    bool DeselectItem(uint32_t iIndex);
    // Every selected item back to the normal style, the selection emptied, the handler run (also for an
    // empty selection).
    bool ClearSelection();
    size_t GetSelectedCount() const { return mSelection.size(); }
    // The item's `default` material := a clone of the style's material, its `text_color` and `font` :=
    // the style's, through their setters.
    void SetItemStyle(CGUILabel* iItem, bool iSelected);

    // The content, the scroll bar and the items placed from the size, the item count and the properties.
    void Relayout();
    // `content` at (left, bottom + scroll_position).
    void PlaceContent();

    float GetItemHeight() const { return mItemHeight.GetValue(); }
    void SetItemHeight(float iHeight) { mItemHeight.Set(iHeight); }
    float GetScrollPosition() const { return mScrollPosition.GetValue(); }
    void SetScrollPosition(float iPosition) { mScrollPosition.Set(iPosition); }
    float GetScrollWidth() const { return mScrollWidth.GetValue(); }
    void SetScrollWidth(float iWidth) { mScrollWidth.Set(iWidth); }
    float GetScrollBtnSize() const { return mScrollBtnSize.GetValue(); }
    void SetScrollBtnSize(float iSize) { mScrollBtnSize.Set(iSize); }
    bool IsMultiselect() const { return mMultiselect.GetValue(); }
    void SetMultiselect(bool iOn) { mMultiselect.Set(iOn); }
    const std::string& GetOnSelectionChanged() const { return mOnSelectionChanged.GetValue(); }

    CGUIWindow* GetContent() const { return mContent; }
    CGUIScrollBar* GetScroll() const { return mScroll; }

private:
    void OnSizeSet(CSimpleProperty<CVector2>* iProperty, const CVector2& iValue);
    void OnEnabledSet(CSimpleProperty<bool>* iProperty, const bool& iValue);
    void OnItemHeightSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnScrollPositionSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnScrollWidthSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnScrollBtnSizeSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnMultiselectSet(CSimpleProperty<bool>* iProperty, const bool& iValue);
    void OnNormalStyleChanged(CProperty* iProperty);
    void OnSelectedStyleChanged(CProperty* iProperty);
    // Relayout's first step: the content's size and the scroll bar from the item count.
    void PlaceFrame();
    // Relayout's step for the item at the index.
    void PlaceItem(size_t iIndex);
    // The name of a new item: "item" when free, else the first free "item_N" (see mNextNameSuffix).
    std::string MakeItemName();
    // Runs `on_selection_changed` as it stands, while handlers are enabled.
    void RunSelectionChanged();
    // The index of the item, or -1.
    int IndexOf(const CGameObject* iObject) const;
    // Detaches the object and hands it to the deferred deleter.
    static void DropObject(CGameObject* iObject);

    CSimpleProperty<float> mItemHeight;
    CSimpleProperty<float> mScrollPosition;
    CSimpleProperty<float> mScrollWidth;
    CSimpleProperty<float> mScrollBtnSize;
    CSimpleProperty<std::string> mItemFont;
    CSimpleProperty<CRGBA> mItemTextColor;
    CMaterialProperty mItemMaterial;
    CSimpleProperty<std::string> mSelItemFont;
    CSimpleProperty<CRGBA> mSelItemTextColor;
    CMaterialProperty mSelItemMaterial;
    CSimpleProperty<bool> mMultiselect;
    CSimpleProperty<std::string> mOnSelectionChanged;
    std::vector<CProperty*> mOwnProperties;
    CGUIWindow* mContent = nullptr;   // owned
    CGUIScrollBar* mScroll = nullptr; // owned
    std::vector<CGUILabel*> mItems;   // children of the content, in list order
    std::set<CGUILabel*> mSelection;
    // Where MakeItemName looks first: every "item_N" below it was taken when the content last had
    // mNamedChildCount children (deletions and loads start again at 0). A list filled item by item costs
    // in proportion to its length.
    uint32_t mNextNameSuffix = 0;
    size_t mNamedChildCount = 0;
};
