#pragma once

#include "core/SimpleProperty.h"
#include "core/Vector2.h"
#include "ui/GUIScrollableWindow.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Where the source of a clone lives: a location (the level registry) or a GUI pack (the GUI registry).
enum ELayoutSide : int32_t
{
    LayoutSideLocation = 0,
    LayoutSideGUI = 1
};

// One item of a layout window: the clone of a source object, its place in the item list, and the source's
// registry ID on its side (-1 on the other).
struct TLayoutItem
{
    CGameObject* mClone = nullptr; // a child of the content
    int32_t mIndex = 0;
    int32_t mGUISourceId = -1;
    int32_t mLocationSourceId = -1;
};

// A scrollable window that lays the objects of its content out in a grid of equal cells (rows from left to
// right, or columns from top to bottom when `vertical`) and grows its content to fit them. Its items are
// clones of objects of a GUI pack or a location, named by registry ID (an inventory, a list of saved
// games); further clones can hang below them. A click on a content object runs `on_item_click` with its
// first "{0}" replaced by the object's name as a quoted Lua string, whatever `lua_handlers_enabled` holds.
// Type code 22 (LAYOUTWINDOW), class bit 0x400000.
//
// Properties after the scrollable window's: `vertical` (false), `row_size` (5, default 1; at least 1),
// `item_size` (100;100), `item_offset` (10;10), `content_offset` (10;10; the margin before the first cell,
// x from the left, y from the top) and `on_item_click`; each of the first five lays the content out again.
//
// Clones keep their sources' registry IDs; the clone maps find every object of every clone subtree by that
// ID on its side. Clones leave through the deferred deleter: detached (and forgotten by the maps) at once,
// destroyed at the post-update, so a handler may delete the clone it was called from. Binary form: the
// scrollable window's, then the location clone map and the GUI clone map (int32 count, then per entry the
// int32 ID and the clone's path from the content as a string), then the items (int32 count, then per item
// the int32 location and GUI source IDs).
class CGUILayoutWindow : public CGUIScrollableWindow
{
public:
    explicit CGUILayoutWindow(const std::string& iName);
    ~CGUILayoutWindow() override;

    // "LAYOUTWINDOW".
    const std::string& GetTypeName() const override;
    // Into the content (keeping its world placement), then Relayout when it was added.
    bool AddChild(CGameObject* iChild) override;
    // The scrollable window's loading; on success every content object reports its events here.
    bool LoadFromXml(const TiXmlElement* iElement) override;
    // The scrollable window's Init, then Relayout.
    void Init() override;
    bool Save(CStream& iStream) override;
    // The scrollable window's form, then the maps and items, each clone found again by its path and ID;
    // false at the first entry that does not match.
    bool Load(CStream& iStream) override;
    // Every content object reports its events here, then Init.
    void AfterLoad() override;

    // The scrollable window's handling of its bars; then a click of any other object runs `on_item_click`.
    void OnObjectEvent(CGameObject* iObject, int32_t iEvent) override;

    // Appends a clone of the source as an item of its side, replacing an earlier item of the same source.
    // False for null, a source without registry ID, or a clone the content refuses (it is deleted).
    bool AddItem(CGameObject* iSource, ELayoutSide iSide);
    // Removes the item of that source: false for -1 or no such item.
    bool DeleteItem(int32_t iSourceId, ELayoutSide iSide);
    // Removes every item; content objects that are no items stay.
    void ClearItems();
    // Clones the source below the clone of iParentId on the parent's side; no item, no relayout. False for
    // null, an unknown parent, or a clone the parent refuses (it is deleted).
    bool AddChild(int32_t iParentId, CGameObject* iSource, ELayoutSide iParentSide, ELayoutSide iSourceSide);
    // Removes a clone hung below another clone. False, changing nothing, when either is unknown, when the
    // child is an item's clone or is no child of the parent.
    bool DeleteChild(int32_t iParentId, int32_t iChildId, ELayoutSide iParentSide, ELayoutSide iChildSide);
    // Removes everything hung below the clone of that ID; false when there is no such clone.
    bool ClearChilds(int32_t iId, ELayoutSide iSide);

    // The item of that source, or null.
    const TLayoutItem* GetItemIndexGUI(int32_t iSourceId) const { return FindItem(iSourceId, LayoutSideGUI); }
    const TLayoutItem* GetItemIndexLocation(int32_t iSourceId) const
    {
        return FindItem(iSourceId, LayoutSideLocation);
    }
    // The clone carrying that registry ID on that side, or null.
    CGameObject* GetObjectGUI(int32_t iId) const { return FindClone(iId, LayoutSideGUI); }
    CGameObject* GetObjectLocation(int32_t iId) const { return FindClone(iId, LayoutSideLocation); }
    const std::vector<TLayoutItem>& GetItems() const { return mItems; }

    // Lays every content object out in its cell, in children order, and sets `content_size` to fit.
    void Relayout();

    bool IsVertical() const { return mVertical.GetValue(); }
    void SetVertical(bool iOn) { mVertical.Set(iOn); }
    int GetRowSize() const { return mRowSize.GetValue(); }
    void SetRowSize(int iSize) { mRowSize.Set(iSize); }
    const CVector2& GetItemSize() const { return mItemSize.GetValue(); }
    void SetItemSize(const CVector2& iSize) { mItemSize.Set(iSize); }
    const CVector2& GetItemOffset() const { return mItemOffset.GetValue(); }
    void SetItemOffset(const CVector2& iOffset) { mItemOffset.Set(iOffset); }
    const CVector2& GetContentOffset() const { return mContentOffset.GetValue(); }
    void SetContentOffset(const CVector2& iOffset) { mContentOffset.Set(iOffset); }
    const std::string& GetOnItemClick() const { return mOnItemClick.GetValue(); }

private:
    using TCloneMap = std::map<int32_t, CGameObject*>;

    void OnRowSizeSet(CSimpleProperty<int>* iProperty, const int& iValue);
    void OnLayoutChanged(CProperty* iProperty);
    const TLayoutItem* FindItem(int32_t iSourceId, ELayoutSide iSide) const;
    CGameObject* FindClone(int32_t iId, ELayoutSide iSide) const;
    TCloneMap& CloneMap(ELayoutSide iSide) { return iSide == LayoutSideGUI ? mGUIClones : mLocationClones; }
    // Every object of the subtree (iWithRoot: the root too) enters the side's clone map and the side map.
    void EnterClones(CGameObject* iRoot, ELayoutSide iSide);
    // Every object of the subtree (iWithRoot: the root too) leaves the clone map of its own side and the
    // side map.
    void ForgetClones(CGameObject* iRoot, bool iWithRoot);
    // Detaches the clone and hands it to the deferred deleter.
    static void DropClone(CGameObject* iClone);
    // The item indices and the item maps from the item list.
    void ReindexItems();
    // Every content object reports its events here.
    void ListenToContent();
    bool SaveCloneMap(CStream& iStream, const TCloneMap& iMap);
    bool LoadCloneMap(CStream& iStream, ELayoutSide iSide);
    void ClearMaps();

    CSimpleProperty<bool> mVertical;
    CSimpleProperty<int> mRowSize;
    CSimpleProperty<CVector2> mItemSize;
    CSimpleProperty<CVector2> mItemOffset;
    CSimpleProperty<CVector2> mContentOffset;
    CSimpleProperty<std::string> mOnItemClick;
    std::vector<CProperty*> mOwnProperties;
    std::vector<TLayoutItem> mItems;
    std::map<int32_t, size_t> mGUIItems;      // source ID -> place in mItems
    std::map<int32_t, size_t> mLocationItems; // source ID -> place in mItems
    TCloneMap mGUIClones;
    TCloneMap mLocationClones;
    std::map<CGameObject*, ELayoutSide> mSides;
};
