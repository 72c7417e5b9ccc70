/*
 * Arranges the children of a scrollable window's content in a grid and keeps clones of source
 * objects as its items. Adding an item clones the source, puts the clone into the content, records
 * it in the item list and the clone maps, then lays the grid out. Removal makes the maps forget
 * the clone's subtree before the clone goes to the deferred deleter. The item maps hold positions
 * in the item list, so they are rebuilt after an erase. Binary loading clears this state, restores
 * the clone maps by path and then finds the items through those maps.
 */
#include "ui/GUILayoutWindow.h"

#include "core/ScriptRunner.h"
#include "core/Stream.h"
#include "scene/GameObjectTypes.h"
#include "scene/GameObjectVisitor.h"
#include "scene/SceneServices.h"
#include "ui/GUIScrollBar.h"

#include <algorithm>

namespace
{
// Every object of the subtree, parent first.
std::vector<CGameObject*> SubtreeOf(CGameObject* iRoot)
{
    std::vector<CGameObject*> objects;
    CGameObjectCollectVisitor visitor(&objects);
    iRoot->Accept(visitor);
    return objects;
}

// The name as a Lua string literal in double quotes.
std::string QuotedName(const std::string& iName)
{
    // Quotes, backslashes and line breaks would end or alter the literal, so they are escaped;
    // other bytes pass unchanged. The name a"b becomes "a\"b".
    std::string quoted = "\"";
    for (char c : iName)
    {
        switch (c)
        {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Every entry of a clone map takes at least its ID and its path's length.
constexpr uint32_t kMinCloneEntry = 8;
// Every item takes its two IDs.
constexpr uint32_t kItemEntry = 8;
} // namespace

CGUILayoutWindow::CGUILayoutWindow(const std::string& iName)
    : CGUIScrollableWindow(iName), mVertical("vertical", false, false), mRowSize("row_size", 5, 1),
      mItemSize("item_size", CVector2(100.0f, 100.0f), CVector2()),
      mItemOffset("item_offset", CVector2(10.0f, 10.0f), CVector2()),
      mContentOffset("content_offset", CVector2(10.0f, 10.0f), CVector2()),
      mOnItemClick("on_item_click", std::string(), std::string())
{
    // The same list serves the destructor, which takes these properties out again.
    mOwnProperties = {&mVertical, &mRowSize, &mItemSize, &mItemOffset, &mContentOffset, &mOnItemClick};
    GetProperties().AddProperties(mOwnProperties);
    mVertical.SetChangedHook<&CGUILayoutWindow::OnLayoutChanged>(this);
    // Only the row size also has a set hook, which limits the value. `on_item_click` has no hook
    // because it does not affect the grid.
    mRowSize.SetHooks<&CGUILayoutWindow::OnLayoutChanged, &CGUILayoutWindow::OnRowSizeSet>(this);
    mItemSize.SetChangedHook<&CGUILayoutWindow::OnLayoutChanged>(this);
    mItemOffset.SetChangedHook<&CGUILayoutWindow::OnLayoutChanged>(this);
    mContentOffset.SetChangedHook<&CGUILayoutWindow::OnLayoutChanged>(this);
    SetTypeCode(GameObjectTypeLayoutWindow);
}

CGUILayoutWindow::~CGUILayoutWindow()
{
    // Comes first, while the items, maps and properties are still whole.
    NotifyDestroyOnce();
    // The clones die with the content, in the scrollable window's destructor.
    mItems.clear();
    ClearMaps();
    // The property members die right after this body, before the base class does, so its
    // collection must not keep pointers to them.
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CGUILayoutWindow::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeLayoutWindow);
}

bool CGUILayoutWindow::AddChild(CGameObject* iChild)
{
    if (!CGUIScrollableWindow::AddChild(iChild))
        return false;
    Relayout();
    return true;
}

bool CGUILayoutWindow::LoadFromXml(const TiXmlElement* iElement)
{
    // Cleared before the base loads, so no entry can outlive the content it pointed into. A failed
    // load therefore leaves the window without items.
    mItems.clear();
    ClearMaps();
    if (!CGUIScrollableWindow::LoadFromXml(iElement))
        return false;
    ListenToContent();
    return true;
}

void CGUILayoutWindow::Init()
{
    CGUIScrollableWindow::Init();
    Relayout();
}

// ---- Items

bool CGUILayoutWindow::AddItem(CGameObject* iSource, ELayoutSide iSide)
{
    if (!iSource || iSource->GetRegistryID() == -1)
        return false;
    const int32_t sourceId = iSource->GetRegistryID();
    // An earlier item of this source goes first, so the replacement lands at the end of the list
    // rather than in the old place. Since the deletion is deferred, the source can still be cloned
    // even if it is that item's own clone.
    DeleteItem(sourceId, iSide);
    CGameObject* clone = iSource->Clone();
    if (!clone)
        return false;
    // The base version is called because this class's override would lay out before the item is
    // recorded; the layout follows once below.
    if (!CGUIScrollableWindow::AddChild(clone))
    {
        // A refused clone has no owner yet, so it is deleted here at once.
        delete clone;
        return false;
    }
    clone->SetEventListener(this);
    // Exactly one of the two source IDs gets set and the other stays -1; ReindexItems and Save
    // depend on this.
    TLayoutItem item;
    item.mClone = clone;
    item.mIndex = int32_t(mItems.size());
    (iSide == LayoutSideGUI ? item.mGUISourceId : item.mLocationSourceId) = sourceId;
    mItems.push_back(item);
    (iSide == LayoutSideGUI ? mGUIItems : mLocationItems)[sourceId] = mItems.size() - 1;
    EnterClones(clone, iSide);
    Relayout();
    return true;
}

bool CGUILayoutWindow::DeleteItem(int32_t iSourceId, ELayoutSide iSide)
{
    const TLayoutItem* item = FindItem(iSourceId, iSide);
    if (!item)
        return false;
    // Taken out now, because `item` points into the list and is no longer valid after the erase.
    CGameObject* clone = item->mClone;
    ForgetClones(clone, true);
    mItems.erase(mItems.begin() + std::ptrdiff_t(item - mItems.data()));
    // The erase moves later items down by one: with three items, removing the first turns places 1
    // and 2 into 0 and 1.
    ReindexItems();
    DropClone(clone);
    Relayout();
    return true;
}

void CGUILayoutWindow::ClearItems()
{
    // The list is copied and emptied, along with the maps, before the first clone is dropped, so
    // lookups find nothing while the clones leave.
    const std::vector<TLayoutItem> items = mItems;
    mItems.clear();
    ClearMaps();
    for (const TLayoutItem& item : items)
        DropClone(item.mClone);
    Relayout();
}

bool CGUILayoutWindow::AddChild(int32_t iParentId, CGameObject* iSource, ELayoutSide iParentSide,
                                ELayoutSide iSourceSide)
{
    // A null source skips the lookup and fails through the same check as an unknown parent.
    CGameObject* parent = iSource ? FindClone(iParentId, iParentSide) : nullptr;
    if (!parent)
        return false;
    CGameObject* clone = iSource->Clone();
    if (!clone)
        return false;
    if (!parent->AddChild(clone))
    {
        delete clone;
        return false;
    }
    // The new subtree is entered under the source's side, which may differ from the parent's.
    // Objects without a registry ID are hung in the tree but cannot be found by ID.
    EnterClones(clone, iSourceSide);
    return true;
}

bool CGUILayoutWindow::DeleteChild(int32_t iParentId, int32_t iChildId, ELayoutSide iParentSide,
                                   ELayoutSide iChildSide)
{
    CGameObject* parent = FindClone(iParentId, iParentSide);
    CGameObject* child = FindClone(iChildId, iChildSide);
    // Only a direct child qualifies; a deeper descendant of the parent is refused.
    if (!parent || !child || child->GetParent() != parent)
        return false;
    // An item's clone leaves only with its item.
    for (const TLayoutItem& item : mItems)
        if (item.mClone == child)
            return false;
    ForgetClones(child, true);
    DropClone(child);
    return true;
}

bool CGUILayoutWindow::ClearChilds(int32_t iId, ELayoutSide iSide)
{
    CGameObject* clone = FindClone(iId, iSide);
    if (!clone)
        return false;
    // The clone itself stays, so it keeps its own map entries.
    ForgetClones(clone, false);
    // Copied, because dropping a child detaches it and changes the collection.
    const TGameObjectList children = clone->GetChildren().GetMembers();
    for (CGameObject* child : children)
        DropClone(child);
    return true;
}

const TLayoutItem* CGUILayoutWindow::FindItem(int32_t iSourceId, ELayoutSide iSide) const
{
    // -1 marks the side an item does not come from, so it never names an item. The returned
    // pointer is good only until the item list changes.
    if (iSourceId == -1)
        return nullptr;
    const std::map<int32_t, size_t>& items = iSide == LayoutSideGUI ? mGUIItems : mLocationItems;
    auto found = items.find(iSourceId);
    return found == items.end() ? nullptr : &mItems[found->second];
}

CGameObject* CGUILayoutWindow::FindClone(int32_t iId, ELayoutSide iSide) const
{
    const TCloneMap& clones = iSide == LayoutSideGUI ? mGUIClones : mLocationClones;
    auto found = clones.find(iId);
    return found == clones.end() ? nullptr : found->second;
}

void CGUILayoutWindow::EnterClones(CGameObject* iRoot, ELayoutSide iSide)
{
    TCloneMap& clones = CloneMap(iSide);
    for (CGameObject* object : SubtreeOf(iRoot))
    {
        // An object that had no ID names nothing.
        if (object->GetRegistryID() == -1)
            continue;
        // A second clone with the same ID on this side takes over the entry, so a lookup gives the
        // latest one.
        clones[object->GetRegistryID()] = object;
        // The side is kept per object because one subtree can mix clones from both sides.
        mSides[object] = iSide;
    }
}

void CGUILayoutWindow::ForgetClones(CGameObject* iRoot, bool iWithRoot)
{
    for (CGameObject* object : SubtreeOf(iRoot))
    {
        if (object == iRoot && !iWithRoot)
            continue;
        auto side = mSides.find(object);
        // Objects that never entered the maps, such as those without an ID, are passed over.
        if (side == mSides.end())
            continue;
        TCloneMap& clones = CloneMap(side->second);
        auto entry = clones.find(object->GetRegistryID());
        // The entry may belong to a newer clone with the same ID. If two clones carry ID 7 and the
        // older one leaves, 7 must go on naming the newer.
        if (entry != clones.end() && entry->second == object)
            clones.erase(entry);
        mSides.erase(side);
    }
}

void CGUILayoutWindow::DropClone(CGameObject* iClone)
{
    // The clone lives on until the post-update; without this its events would still reach the
    // window.
    iClone->SetEventListener(nullptr);
    DeleteObjectDeferred(iClone);
}

void CGUILayoutWindow::ReindexItems()
{
    mGUIItems.clear();
    mLocationItems.clear();
    for (size_t i = 0; i < mItems.size(); ++i)
    {
        TLayoutItem& item = mItems[i];
        item.mIndex = int32_t(i);
        // An item has one source ID, so whatever is not from the GUI side belongs in the location
        // map.
        if (item.mGUISourceId != -1)
            mGUIItems[item.mGUISourceId] = i;
        else
            mLocationItems[item.mLocationSourceId] = i;
    }
}

void CGUILayoutWindow::ListenToContent()
{
    // Reaches direct children of the content only; objects deeper in a clone's subtree get no
    // listener here.
    for (CGameObject* object : GetContent()->GetChildren())
        object->SetEventListener(this);
}

void CGUILayoutWindow::ClearMaps()
{
    // The item list is left to the caller, which must empty it too, since these maps are what
    // finds its entries.
    mGUIItems.clear();
    mLocationItems.clear();
    mGUIClones.clear();
    mLocationClones.clear();
    mSides.clear();
}

// ---- Layout

void CGUILayoutWindow::Relayout()
{
    // The row size divides below, so zero must not get through, even if the value did not pass the
    // set hook.
    if (mRowSize.GetValue() < 1)
        mRowSize.Store(1);
    const int rows = mRowSize.GetValue();
    const CGameObjectCollection& objects = GetContent()->GetChildren();
    const int count = int(objects.GetCount());
    const CVector2& cell = mItemSize.GetValue();
    const CVector2& gap = mItemOffset.GetValue();
    const CVector2& margin = mContentOffset.GetValue();
    const float sx = cell.x + gap.x;
    const float sy = cell.y + gap.y;
    // ceil(count / rows) without count + rows, which overflows for a row size near the int limit.
    const int lines = count > 0 ? (count - 1) / rows + 1 : 1;
    // `step` leads to the next cell of a line; `wrap`, added on top of it after a full line, leads
    // to the start of the next.
    CVector2 step, wrap;
    if (!mVertical.GetValue())
    {
        // With cells of 100, gaps and margins of 10 and a row size of 5, seven objects make (7 -
        // 1) / 5 + 1 = 2 lines and a content of 560 by 230. The fifth cell is at (450, -10); step
        // gives (560, -10) and wrap (-550, -110) gives (10, -120). Empty content still gets the
        // size of one line.
        SetContentSize(CVector2(margin.x + sx * float(rows), margin.y + sy * float(lines)));
        step = CVector2(sx, 0.0f);
        wrap = CVector2(-float(rows) * sx, -sy);
    }
    else
    {
        // The same seven objects now fill two columns in a content of 230 by 560. After the fifth,
        // step reaches (10, -560) and wrap (110, 550) leads to (120, -10), the top of the second
        // column.
        SetContentSize(CVector2(margin.x + sx * float(lines), margin.y + sy * float(rows)));
        step = CVector2(0.0f, -sy);
        wrap = CVector2(sx, float(rows) * sy);
    }
    // y grows upwards, so the top margin and each further row are negative.
    CVector2 position(margin.x, -margin.y);
    int placed = 0;
    // Copied: a content object's setters may run code that changes the content.
    const TGameObjectList members = objects.GetMembers();
    for (CGameObject* object : members)
    {
        object->SetPivot(CVector2(-cell.x / 2.0f, cell.y / 2.0f));
        object->SetSize(cell);
        object->SetPosition(position);
        position = position + step;
        // Counts the object just placed, so the wrap comes after each full line and not before the
        // first.
        if (++placed % rows == 0)
            position = position + wrap;
    }
}

void CGUILayoutWindow::OnRowSizeSet(CSimpleProperty<int>* iProperty, const int& iValue)
{
    // Setting 0 or -3 stores 1.
    iProperty->Store(std::max(iValue, 1));
}

void CGUILayoutWindow::OnLayoutChanged(CProperty* iProperty)
{
    Relayout();
}

// ---- Events

void CGUILayoutWindow::OnObjectEvent(CGameObject* iObject, int32_t iEvent)
{
    // The base goes first so that the scroll bars are served before their events are filtered out
    // here.
    CGUIScrollableWindow::OnObjectEvent(iObject, iEvent);
    if (!iObject || iObject == GetHScroll() || iObject == GetVScroll() || iEvent != GameObjectEventClick)
        return;
    // A copy, so filling in the name leaves the property's placeholder in place for the next
    // click.
    std::string code = mOnItemClick.GetValue();
    if (code.empty())
        return;
    const size_t mark = code.find("{0}");
    // The quotes come with the name: open({0}) for an object named box runs open("box"). Code
    // without the mark runs as it stands.
    if (mark != std::string::npos)
        code.replace(mark, 3, QuotedName(iObject->GetName()));
    // Run whatever lua_handlers_enabled holds.
    if (ScriptRunner runner = GetScriptRunner())
        runner(code);
}

// ---- Saving and loading

bool CGUILayoutWindow::SaveCloneMap(CStream& iStream, const TCloneMap& iMap)
{
    if (!iStream.WriteValue(int32_t(iMap.size())))
        return false;
    for (const auto& entry : iMap)
        if (!iStream.WriteValue(entry.first) || !iStream.WriteString(entry.second->GetPath()))
            return false;
    return true;
}

bool CGUILayoutWindow::Save(CStream& iStream)
{
    // The maps go before the items because Load finds each item's clone through them.
    if (!CGUIScrollableWindow::Save(iStream) || !SaveCloneMap(iStream, mLocationClones) ||
        !SaveCloneMap(iStream, mGUIClones) || !iStream.WriteValue(int32_t(mItems.size())))
        return false;
    // Only the source IDs are written; the clone pointer and the index are worked out again on
    // loading.
    for (const TLayoutItem& item : mItems)
        if (!iStream.WriteValue(item.mLocationSourceId) || !iStream.WriteValue(item.mGUISourceId))
            return false;
    return true;
}

bool CGUILayoutWindow::LoadCloneMap(CStream& iStream, ELayoutSide iSide)
{
    int32_t count = 0;
    // The count is checked against the bytes left before the loop: 1000 entries need at least 8000
    // bytes. The 64-bit product cannot overflow.
    if (!iStream.ReadValue(count) || count < 0 || uint64_t(count) * kMinCloneEntry > iStream.GetRemaining())
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t id = -1;
        std::string path;
        if (!iStream.ReadValue(id) || !iStream.ReadString(path))
            return false;
        // The path starts at the content, whose own name goes.
        const size_t slash = path.find('/');
        if (slash == std::string::npos || id == -1)
            return false;
        // A path of content/a/b is looked up as a/b below the content.
        CGameObject* clone = GetContent()->FindByPath(path.substr(slash + 1));
        // The ID must match as well, so a path that now leads to another object fails the load.
        if (!clone || clone == GetContent() || clone->GetRegistryID() != id)
            return false;
        CloneMap(iSide)[id] = clone;
        mSides[clone] = iSide;
    }
    return true;
}

bool CGUILayoutWindow::Load(CStream& iStream)
{
    // Old entries go before the content is loaded; on a later failure, the entries read so far
    // remain.
    mItems.clear();
    ClearMaps();
    if (!CGUIScrollableWindow::Load(iStream))
        return false;
    if (!LoadCloneMap(iStream, LayoutSideLocation) || !LoadCloneMap(iStream, LayoutSideGUI))
        return false;
    int32_t count = 0;
    if (!iStream.ReadValue(count) || count < 0 || uint64_t(count) * kItemEntry > iStream.GetRemaining())
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        TLayoutItem item;
        if (!iStream.ReadValue(item.mLocationSourceId) || !iStream.ReadValue(item.mGUISourceId))
            return false;
        // An item from both sides is refused here. One with -1 on both passes on as a location
        // item and fails below, as no map holds a clone under -1.
        if (item.mLocationSourceId != -1 && item.mGUISourceId != -1)
            return false;
        const ELayoutSide side = item.mGUISourceId != -1 ? LayoutSideGUI : LayoutSideLocation;
        const int32_t sourceId = side == LayoutSideGUI ? item.mGUISourceId : item.mLocationSourceId;
        item.mClone = FindClone(sourceId, side);
        // Refuses an item whose clone is not in the maps and a source listed twice, since an item
        // map has one place per source.
        if (!item.mClone || FindItem(sourceId, side))
            return false;
        // One clone is one item: a clone listed twice would leave twice.
        for (const TLayoutItem& other : mItems)
            if (other.mClone == item.mClone)
                return false;
        // Places follow the reading order, so the saved order of the items is kept.
        item.mIndex = int32_t(mItems.size());
        mItems.push_back(item);
        (side == LayoutSideGUI ? mGUIItems : mLocationItems)[sourceId] = mItems.size() - 1;
    }
    return true;
}

void CGUILayoutWindow::AfterLoad()
{
    // Load sets no listeners, so the content objects are connected here, before the base finishes
    // loading.
    ListenToContent();
    CGUIScrollableWindow::AfterLoad();
}
