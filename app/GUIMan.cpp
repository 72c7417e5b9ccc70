/*
 * Runs the open GUI packs through each frame: UpdateHover takes a snapshot of the visible packs
 * and their objects, HitTest turns the mouse position into a hit list, and the input methods send
 * events along it. Closing a pack or deleting an object only unregisters and queues it; PostUpdate
 * does the destroying. Until then the raw pointers in the snapshot and the hit list stay usable,
 * and IsGone and IsHitGone keep events from objects already given up. Saving writes the packs in
 * drawing order, and Load empties the manager before it rebuilds them.
 */
#include "app/GUIMan.h"

#include "app/Application.h"
#include "app/GUIPack.h"
#include "app/GameMan.h"
#include "app/HintDrawing.h"
#include "app/Input.h"
#include "app/LevelMan.h"
#include "core/Log.h"
#include "core/Panic.h"
#include "core/PathValidator.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "render/ICamera.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "scene/GameObjectVisitor.h"
#include "ui/GUIDesktop.h"
#include "ui/GUILayoutWindow.h"
#include "ui/GUIScrollableWindow.h"

#include <algorithm>
#include <memory>

namespace
{
constexpr int kEnterKey = 13;
constexpr int kEscapeKey = 27;
// The smallest pack record of an open pack: its registry ID, the root flag and the root's type code.
constexpr uint32_t kMinPackRecord = 9;

void LogNotOpened(const std::string& iName, const std::string& iReason)
{
    Log("GUI pack \"" + MessageName(iName) + "\" not opened: " + iReason);
}
} // namespace

void SetGUIMan(CGUIMan* iGUIMan)
{
    // Must come before the slot is changed below, because the comparison needs the outgoing
    // manager. A deleter installed by someone else is left in place.
    if (!iGUIMan && SObjectDeleter() == SGUIMan())
        SetObjectDeleter(nullptr);
    CSingletonSlot<CGUIMan>::Set(iGUIMan);
    // These hand out addresses inside the manager's own cursor member; passing null withdraws
    // them.
    SetPrimaryCursorSlot(iGUIMan ? &iGUIMan->GetCursorMan().GetPrimarySlot() : nullptr);
    SetGameCursorFinder(iGUIMan ? &iGUIMan->GetCursorMan() : nullptr);
    if (iGUIMan)
        SetObjectDeleter(iGUIMan);
}

CGUIMan::CGUIMan() = default;

CGUIMan::~CGUIMan()
{
    // CloseAll only queues the packs, so PostUpdate has to follow to destroy them while the
    // registries and slots still exist.
    CloseAll();
    PostUpdate();
    if (SObjectDeleter() == this)
        SetObjectDeleter(nullptr);
}

bool CGUIMan::Init()
{
    if (!mCursorMan.Init())
        return false;
    return CSingleton::Init();
}

// ---- Packs

bool CGUIMan::OpenGUI(const std::string& iName)
{
    // The check runs on the joined path, and the empty name is refused separately because it would
    // mean the GUI folder itself.
    const std::wstring folder = std::wstring(kGUIFolderName) + L"/" + Utf8ToWide(iName);
    if (iName.empty() || !IsSafeRelativePath(folder, false))
    {
        LogNotOpened(iName, "not a folder name inside \"GUI\"");
        return false;
    }
    std::unique_ptr<CGUIPack> pack(new (std::nothrow) CGUIPack());
    if (!pack)
        return false;
    // Loading comes before the open pack of that name is closed, so a failed load leaves the
    // running one untouched.
    if (!pack->Load(folder))
    {
        LogNotOpened(iName, pack->GetLoadError());
        return false;
    }
    // Looked up by the name asked for; the pack registers under its desktop's name.
    if (CGUIPack* open = FindPack(iName))
        ClosePack(open);
    // Can still fail after the lookup above: if folder "A" holds a desktop named "B" and a pack
    // "B" is open, FindPack("A") finds nothing to close and the registry refuses the second "B".
    // The unique pointer then destroys the new pack.
    if (!RegisterPack(pack.get()))
    {
        LogNotOpened(iName, "a pack named \"" + pack->GetName() + "\" is open");
        return false;
    }
    // From here mPacks owns the pack. Ownership is given up before the start-up calls, whose
    // handlers may already close it again.
    CGUIPack* opened = pack.release();
    // Both answers are stored before they are combined, since joining the calls with && would skip
    // OnLoad after a failed OnInit.
    const bool initialised = opened->OnInit();
    const bool loaded = opened->OnLoad();
    return initialised && loaded;
}

bool CGUIMan::RegisterPack(CGUIPack* iPack)
{
    // Refusing a pack without a root lets the per-frame loops use GetRoot() without a null test.
    if (!iPack || !iPack->GetRoot() || mPackRegistry.Contains(iPack))
        return false;
    // An ID of -1 means refused. Nothing has been changed by then, so the caller still owns the
    // pack.
    if (mPackRegistry.Register(iPack) == -1)
        return false;
    mPacks.push_back(iPack);
    std::vector<CGameObject*> objects;
    CollectRegistered(iPack->GetRoot(), objects);
    for (CGameObject* object : objects)
        mObjectRegistry.Register(object);
    return true;
}

bool CGUIMan::ClosePack(CGUIPack* iPack)
{
    if (!iPack || !mPackRegistry.Contains(iPack))
        return false;
    mPacks.erase(std::remove(mPacks.begin(), mPacks.end(), iPack), mPacks.end());
    // The hint after this frame's post-update must not find it.
    mVisiblePacks.erase(std::remove(mVisiblePacks.begin(), mVisiblePacks.end(), iPack), mVisiblePacks.end());
    mPackRegistry.Unregister(iPack);
    // The tree is still whole here, because closing does not take it apart.
    std::vector<CGameObject*> objects;
    CollectRegistered(iPack->GetRoot(), objects);
    for (CGameObject* object : objects)
        UnregisterObject(object);
    // Its unregistered hits (built-in children, credits labels) get no further click either.
    for (size_t i = 0; i < mHitList.size(); ++i)
        if (mHitPacks[i] == iPack)
            mClickQueue.erase(mHitList[i]);
    // Destruction waits for PostUpdate, as the call may come from a handler of an object in this
    // very pack.
    mPackQueue.Add(iPack);
    return true;
}

void CGUIMan::CloseAll()
{
    // Emptying the slots through Track also ends the watch on the objects they held.
    Track(mHover, nullptr);
    Track(mPressed, nullptr);
    Track(mFocus, nullptr);
    mClickQueue.clear();
    for (CGUIPack* pack : mPacks)
        mPackQueue.Add(pack);
    // The hit list keeps its entries until PostUpdate, but with no open packs IsHitGone rejects
    // each of them.
    mPacks.clear();
    mVisiblePacks.clear();
    mPackRegistry.Clear();
    mObjectRegistry.Clear();
}

bool CGUIMan::MovePack(CGUIPack* iPack, CGUIPack* iBefore)
{
    if (!iPack || iPack == iBefore)
        return false;
    auto place = std::find(mPacks.begin(), mPacks.end(), iPack);
    if (place == mPacks.end())
        return false;
    mPacks.erase(place);
    // The target is searched for after the erase, which invalidates earlier iterators. With A, B,
    // C, moving A before C leaves B, C and then gives B, A, C; a null iBefore finds the end and
    // gives B, C, A.
    mPacks.insert(std::find(mPacks.begin(), mPacks.end(), iBefore), iPack);
    return true;
}

CGUIPack* CGUIMan::FindPack(const std::string& iName) const
{
    return dynamic_cast<CGUIPack*>(mPackRegistry.FindByName(iName));
}

CGUIDesktop* CGUIMan::GetDesktop(const CGUIPack* iPack)
{
    return iPack ? dynamic_cast<CGUIDesktop*>(iPack->GetRoot()) : nullptr;
}

// ---- Objects

bool CGUIMan::DeleteObject(CGameObject* iObject)
{
    if (!iObject || !mObjectRegistry.Contains(iObject) || !iObject->GetParent())
        return false;
    std::vector<CGameObject*> objects;
    CollectRegistered(iObject, objects);
    for (CGameObject* object : objects)
        UnregisterObject(object);
    // Only the top of the subtree is queued. IsGone recognises the objects below it by climbing to
    // this one.
    mObjectQueue.Add(iObject);
    return true;
}

void CGUIMan::UnregisterObject(CGameObject* iObject)
{
    // An object that was never registered ends here, so a built-in child may remain the hover or
    // pressed object; IsGone then holds back its mouse events.
    if (!iObject || !mObjectRegistry.Unregister(iObject))
        return;
    if (mHover == iObject)
        Track(mHover, nullptr);
    if (mPressed == iObject)
        Track(mPressed, nullptr);
    if (mFocus == iObject)
    {
        iObject->SetFocused(false);
        Track(mFocus, nullptr);
    }
    mClickQueue.erase(iObject);
}

bool CGUIMan::KeepRegisteredAfterMove(CGameObject* iParent, CGameObject* iObject)
{
    // Works for a null parent too, before the test below: a dynamic cast of null gives null, so
    // there is no content.
    CGameObject* content = GetRegisteredContent(iParent);
    if (!iObject || !iParent ||
        (iObject->GetParent() != iParent && (!content || iObject->GetParent() != content)))
        return false;
    std::vector<CGameObject*> objects;
    CollectRegistered(iObject, objects);
    for (CGameObject* object : objects)
        mObjectRegistry.Rekey(object);
    return true;
}

void CGUIMan::SetFocus(CGameObject* iObject)
{
    if (iObject && (iObject->GetClassFlags() & GameObjectClassInput) == 0)
        return;
    // Setting the present focus again clears its flag and sets it once more, while Track changes
    // nothing.
    if (mFocus)
        mFocus->SetFocused(false);
    Track(mFocus, iObject);
    if (iObject)
        iObject->SetFocused(true);
}

void CGUIMan::DeleteLater(CGameObject* iObject)
{
    if (!iObject)
        return;
    std::vector<CGameObject*> objects;
    CollectRegistered(iObject, objects);
    // The scene's deleter may be handed level objects as well as GUI ones, so both managers are
    // told to forget each object.
    CLevelMan* levelMan = SLevelMan();
    for (CGameObject* object : objects)
    {
        UnregisterObject(object);
        if (levelMan)
            levelMan->UnregisterObject(object);
        // Unregistered ones too (list items, layout clones): a detached object gets no further click.
        mClickQueue.erase(object);
    }
    mObjectQueue.Add(iObject);
}

// ---- Per frame

bool CGUIMan::UpdateHover(bool iAllowed)
{
    // This snapshot serves the rest of the frame: Update walks the objects, while the hit test,
    // the hint and the Enter and Escape keys use the packs.
    mVisiblePacks.clear();
    mVisibleObjects.clear();
    for (CGUIPack* pack : mPacks)
        if (pack->GetRoot()->IsVisible())
            mVisiblePacks.push_back(pack);
    for (CGUIPack* pack : mVisiblePacks)
        CollectTree(pack->GetRoot(), mVisibleObjects);

    // Cleared even when no hit test follows, so that a disallowed hover leaves no hits from the
    // previous frame to be clicked.
    mHitList.clear();
    mHitPacks.clear();
    mClickQueue.clear();
    CRenderer* renderer = SRenderer();
    CInput* input = SInput();
    if (iAllowed && !mVisiblePacks.empty() && renderer && input && renderer->GetCamera())
    {
        const TScreenRect& viewport = renderer->GetViewport();
        // The camera expects pixels relative to the viewport: with the mouse at x 500 and the
        // viewport starting at 100, the pixel is 400.
        const CVector2 pixel(float(input->GetMouseX() - viewport.mX),
                             float(input->GetMouseY() - viewport.mY));
        HitTest(renderer->GetCamera()->ScreenToWorld(pixel));
    }
    // The list runs bottom to top, so its last entry is the topmost hit.
    Track(mHover, mHitList.empty() ? nullptr : mHitList.back());
    return mHover != nullptr;
}

void CGUIMan::HitTest(const CVector2& iWorldPoint)
{
    mHitList.clear();
    mHitPacks.clear();
    mClickQueue.clear();
    // Packs are walked from the top but inserted at the front, which keeps the list bottom to top.
    // If a transparent pack gives b1, b2 and the one below gives a1, the list grows from b1, b2 to
    // a1, b1, b2.
    for (auto pack = mVisiblePacks.rbegin(); pack != mVisiblePacks.rend(); ++pack)
    {
        mPackHits.clear();
        (*pack)->GetRoot()->CollectObjectsAt(iWorldPoint, mPackHits);
        // Objects serving as cursors sit at the mouse: they are never hit.
        mCursorMan.RemoveCursorObjects(mPackHits);
        mHitList.insert(mHitList.begin(), mPackHits.begin(), mPackHits.end());
        // One entry per hit is inserted at the same end, so that index i names the same hit in
        // both lists.
        mHitPacks.insert(mHitPacks.begin(), mPackHits.size(), *pack);
        const CGUIDesktop* desktop = GetDesktop(*pack);
        // A pack whose root is not a desktop also ends the walk.
        if (!desktop || !desktop->IsMouseTransparent())
            break;
    }
    // The topmost hit is left out, since OnClick delivers to it without asking the queue. Writing
    // i + 1 on the left avoids wrapping below zero when the list is empty.
    for (size_t i = 0; i + 1 < mHitList.size(); ++i)
        if (mHitList[i]->IsClickAlways())
            mClickQueue.insert(mHitList[i]);
}

void CGUIMan::Update()
{
    // The objects stay alive until the post-update, whatever the updates close or delete meanwhile.
    for (size_t i = 0; i < mVisibleObjects.size(); ++i)
        mVisibleObjects[i]->Update();
    mCursorMan.Update();
}

void CGUIMan::PostUpdate()
{
    // Objects before packs: a deleted object still hangs in its pack's tree and leaves it when destroyed,
    // so a pack closed in the same frame never destroys it a second time.
    const bool objects = mObjectQueue.DeleteAll();
    // Both queues are emptied before either result is tested; a short-circuited test would leave
    // packs waiting whenever an object was deleted.
    const bool packs = mPackQueue.DeleteAll();
    if (!objects && !packs)
        return;
    // Nothing collected before the deletions may be reached afterwards.
    mHitList.clear();
    mHitPacks.clear();
    mClickQueue.clear();
    // The visible packs need no clearing, because ClosePack and CloseAll remove a pack from them
    // when they queue it.
    mVisibleObjects.clear();
    if (CGameMan* gameMan = SGameMan())
        gameMan->RequestUnload();
}

void CGUIMan::Render()
{
    // Walks the open packs and not the snapshot, so a pack opened since the hover step is already
    // drawn in this frame.
    for (CGUIPack* pack : mPacks)
        pack->GetRoot()->Render();
    mCursorMan.Render();
}

bool CGUIMan::RenderHint()
{
    if (!mHover)
        return false;
    const CGUIDesktop* settings = nullptr;
    // The settings may come from a pack other than the hovered one: an object in a transparent
    // overlay takes the font and colours of the nearest non-transparent desktop found from the
    // top.
    for (auto pack = mVisiblePacks.rbegin(); pack != mVisiblePacks.rend() && !settings; ++pack)
    {
        const CGUIDesktop* desktop = GetDesktop(*pack);
        if (desktop && !desktop->IsMouseTransparent())
            settings = desktop;
    }
    if (!settings)
        return false;
    // The hint takes the mouse position as it is, without the viewport offset that UpdateHover
    // subtracts. Lacking input skips the drawing but not the true answer.
    if (const CInput* input = SInput())
        DrawHint(settings->GetHintFont(), mHover->GetHintTextObject(), settings->GetHintTextColor(),
                 settings->GetHintBackColor(),
                 CVector2(float(input->GetMouseX()), float(input->GetMouseY())));
    return true;
}

// ---- Input

bool CGUIMan::OnClick(int iButtons)
{
    if (mHitList.empty())
        return false;
    // Handler texts may shrink the click queue or close packs (which only unregisters), so the walk is over
    // a copy; every object stays alive until the post-update.
    const std::vector<CGameObject*> hits = mHitList;
    // The topmost hit may already be gone, for example when an earlier event in the frame closed
    // its pack. With three hits this one is index 2, and the loop below then visits 1 and 0.
    if (!IsHitGone(hits.size() - 1))
        hits.back()->OnClick(iButtons);
    // A handler's deletion or close leaves the hit list as it was until the post-update.
    for (size_t i = hits.size() - 1; i-- > 0;)
        if (mClickQueue.count(hits[i]) != 0 && !IsHitGone(i))
            hits[i]->OnClick(iButtons);
    return true;
}

bool CGUIMan::OnMouseDown(int iButtons)
{
    // A press still held is released before the new one starts. The slot is emptied first, so the
    // handler already sees no pressed object.
    if (CGameObject* pressed = mPressed)
    {
        Track(mPressed, nullptr);
        if (!IsGone(pressed))
            pressed->OnMouseUp(iButtons);
    }
    // Read only after the release handler has run, as that handler may have deleted the hovered
    // object and cleared the slot.
    CGameObject* hover = mHover;
    if (!hover || IsGone(hover))
        return false;
    // The slot is filled before the call, so a handler that deletes this registered object also
    // clears it from mPressed.
    Track(mPressed, hover);
    hover->OnMouseDown(iButtons);
    return true;
}

bool CGUIMan::OnMouseUp(int iButtons)
{
    // Taken before any handler runs, so that the answer tells whether something was hovered when
    // the event arrived.
    const bool hovered = mHover != nullptr;
    if (CGameObject* pressed = mPressed)
    {
        Track(mPressed, nullptr);
        if (!IsGone(pressed))
            pressed->OnMouseUp(iButtons);
    }
    // Reads the slot anew, as the release handler may have emptied it. Releasing the button over
    // anything but an input keeps the present focus.
    if (mHover && (mHover->GetClassFlags() & GameObjectClassInput) != 0)
        SetFocus(mHover);
    return hovered;
}

bool CGUIMan::OnMouseMove()
{
    mCursorMan.OnMouseMove();
    // A pressed object captures the movement, so a drag continues after the mouse has left it.
    CGameObject* target = mPressed ? mPressed : mHover;
    if (!target || IsGone(target))
        return false;
    target->OnMouseMove();
    return true;
}

bool CGUIMan::OnMouseEnter()
{
    mCursorMan.OnMouseEnter();
    return false;
}

bool CGUIMan::OnMouseLeave()
{
    mCursorMan.OnMouseLeave();
    return false;
}

bool CGUIMan::OnKeyDown(int iVirtualKey)
{
    if (!mVisiblePacks.empty())
    {
        // Only the topmost visible pack is asked. If it declines the key, the focus object gets
        // it, not the pack below.
        CGUIPack* top = mVisiblePacks.back();
        if (iVirtualKey == kEnterKey && top->OnEnter())
            return true;
        if (iVirtualKey == kEscapeKey && top->OnEscape())
            return true;
    }
    return mFocus ? mFocus->OnKeyDown(iVirtualKey) : false;
}

bool CGUIMan::OnKeyUp(int iVirtualKey)
{
    // Packs are not offered releases, so the focus object can receive the release of an Enter
    // whose press a pack took.
    return mFocus ? mFocus->OnKeyUp(iVirtualKey) : false;
}

bool CGUIMan::OnChar(wchar_t iCharacter)
{
    return mFocus ? mFocus->OnChar(iCharacter) : false;
}

// ---- Saved games

void CGUIMan::PrepareSave()
{
    // All objects are gathered before the first handler runs, so a handler that opens or closes
    // packs cannot disturb the walk over mPacks.
    std::vector<CGameObject*> objects;
    for (CGUIPack* pack : mPacks)
        CollectTree(pack->GetRoot(), objects);
    for (CGameObject* object : objects)
        object->RunOnSaveState();
}

void CGUIMan::FinishLoad()
{
    std::vector<CGameObject*> objects;
    for (CGUIPack* pack : mPacks)
        CollectTree(pack->GetRoot(), objects);
    for (CGameObject* object : objects)
        object->RunOnLoadState();
}

bool CGUIMan::Save(CStream& iStream)
{
    if (!mCursorMan.Serialize(iStream) || !iStream.WriteValue(static_cast<int32_t>(mPacks.size())))
        return false;
    for (CGUIPack* pack : mPacks)
        if (!pack->Serialize(iStream))
            return false;
    return true;
}

bool CGUIMan::Load(CStream& iStream)
{
    CloseAll();
    PostUpdate();
    // Needed besides PostUpdate, which returns early and clears nothing when there was nothing to
    // destroy.
    mVisiblePacks.clear();
    mVisibleObjects.clear();
    if (!mCursorMan.Deserialize(iStream))
        return false;
    int32_t count = 0;
    if (!ReadPackCount(iStream, count))
        return false;
    std::vector<CGameObject*> objects;
    for (int32_t i = 0; i < count; ++i)
    {
        std::unique_ptr<CGUIPack> pack = ReadPack(iStream);
        // A refused pack is still held by the unique pointer and goes with it; the packs restored
        // before it are dropped explicitly.
        if (!pack || !mPackRegistry.RegisterWithID(pack.get()))
        {
            DropRestoredPacks();
            return false;
        }
        mPacks.push_back(pack.release());
        CollectRegistered(mPacks.back()->GetRoot(), objects);
        NotifyItemLoaded();
    }
    // Runs only after all the packs have been read, so a record that fails part-way has registered
    // no objects.
    for (CGameObject* object : objects)
        mObjectRegistry.RegisterWithID(object);
    return true;
}

bool CGUIMan::CheckRecord(CStream& iStream, std::vector<std::unique_ptr<CGameObject>>& oCursors,
                          std::vector<std::unique_ptr<CGUIPack>>& oPacks)
{
    int32_t count = 0;
    if (!CCursorMan::CheckRecord(iStream, oCursors) || !ReadPackCount(iStream, count))
        return false;
    // Registered as Load registers them, so that the same IDs and names are refused: the packs, then their
    // objects.
    CRegistry registry;
    std::vector<CGameObject*> objects;
    for (int32_t i = 0; i < count; ++i)
    {
        std::unique_ptr<CGUIPack> pack = ReadPack(iStream);
        if (!pack || !registry.RegisterWithID(pack.get()))
            return false;
        // Must precede the move, which empties the pointer. The collected objects stay alive
        // because oPacks takes over their pack.
        CollectRegistered(pack->GetRoot(), objects);
        oPacks.push_back(std::move(pack));
    }
    CRegistry objectRegistry;
    // An ID of -1 belongs to an object that was not registered when saved, which is no reason to
    // refuse the record.
    for (CGameObject* object : objects)
        if (object->GetRegistryID() != -1 && !objectRegistry.RegisterWithID(object))
            return false;
    return true;
}

bool CGUIMan::ReadPackCount(CStream& iStream, int32_t& oCount)
{
    // With 100 bytes left, 11 packs pass (99 bytes) and 12 do not (108). The sign is tested before
    // the conversion, and the 64-bit product cannot overflow.
    return iStream.ReadValue(oCount) && oCount >= 0 &&
           uint64_t(oCount) * kMinPackRecord <= iStream.GetRemaining();
}

std::unique_ptr<CGUIPack> CGUIMan::ReadPack(CStream& iStream)
{
    std::unique_ptr<CGUIPack> pack(new (std::nothrow) CGUIPack());
    // An open pack always has a desktop; a record without one is damaged.
    if (!pack || !pack->Deserialize(iStream) || !GetDesktop(pack.get()))
        return nullptr;
    return pack;
}

void CGUIMan::DropRestoredPacks()
{
    // Destroys the packs at once, which leaves the object pointers Load has collected dangling;
    // Load therefore returns straight afterwards.
    CloseAll();
    PostUpdate();
}

// ---- Listeners

void CGUIMan::OnObjectDestroyed(CGameObject* iObject)
{
    // The slots are cleared directly and not through Track, which would call back into the dying
    // object to remove the listener.
    if (mHover == iObject)
        mHover = nullptr;
    if (mPressed == iObject)
        mPressed = nullptr;
    if (mFocus == iObject)
        mFocus = nullptr;
}

// ---- Helpers

void CGUIMan::CollectTree(CGameObject* iRoot, std::vector<CGameObject*>& ioObjects)
{
    if (!iRoot)
        return;
    CGameObjectCollectVisitor visitor(&ioObjects);
    iRoot->Accept(visitor);
}

void CGUIMan::CollectRegistered(CGameObject* iRoot, std::vector<CGameObject*>& ioObjects)
{
    // Remembers where this call's objects start, so that entries the caller gathered earlier are
    // not expanded a second time.
    const size_t first = ioObjects.size();
    CollectTree(iRoot, ioObjects);
    // The content's objects are appended as the loop goes, so windows within them are met too.
    for (size_t i = first; i < ioObjects.size(); ++i)
        if (CGameObject* content = GetRegisteredContent(ioObjects[i]))
            for (CGameObject* child : content->GetChildren())
                CollectTree(child, ioObjects);
}

CGameObject* CGUIMan::GetRegisteredContent(CGameObject* iObject)
{
    auto* window = dynamic_cast<CGUIScrollableWindow*>(iObject);
    // A layout window passes the first cast as well, so it has to be singled out here.
    if (!window || dynamic_cast<CGUILayoutWindow*>(window))
        return nullptr;
    return window->GetContent();
}

bool CGUIMan::IsGone(const CGameObject* iObject) const
{
    // Ends up as the last object of the climb. For an item of a list in a closed pack the path
    // runs from the item to the list and on through its parents to the desktop, which no open pack
    // has as its root.
    const CGameObject* top = iObject;
    for (const CGameObject* object = iObject; object;)
    {
        if (mObjectQueue.Contains(object))
            return true;
        top = object;
        // A control's part (a list's item, a scroll bar) sends its events to the control, which may sit
        // nowhere in the part's parents.
        const auto* control = dynamic_cast<const CGameObject*>(object->GetEventListener());
        object = control ? control : object->GetParent();
    }
    // A desktop at the top is a pack's root: the pack is still open, or it was closed.
    return dynamic_cast<const CGUIDesktop*>(top) &&
           std::none_of(mPacks.begin(), mPacks.end(),
                        [top](const CGUIPack* iPack) { return iPack->GetRoot() == top; });
}

bool CGUIMan::IsHitGone(size_t iHit) const
{
    // The recorded pack also settles hits whose climb does not end at a desktop.
    return IsGone(mHitList[iHit]) || std::find(mPacks.begin(), mPacks.end(), mHitPacks[iHit]) == mPacks.end();
}

void CGUIMan::Track(CGameObject*& ioSlot, CGameObject* iObject)
{
    CGameObject* old = ioSlot;
    if (old == iObject)
        return;
    // Assigned before the test, so that it sees the new state of all three slots: when an object
    // is both hovered and pressed, clearing the hover keeps the listener because mPressed still
    // holds it.
    ioSlot = iObject;
    if (old && old != mHover && old != mPressed && old != mFocus)
        old->RemoveDestroyListener(this);
    if (iObject)
        iObject->AddDestroyListener(this);
}
