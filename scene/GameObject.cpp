/*
 * Holds a scene tree together: properties drive each object's matrices and bounds, world matrices
 * flow from parent to child, and recursive walks draw, hit-test and update the tree. A changed
 * property reaches OnTransformChanged or OnBoundsChanged through its hook, and a world matrix that
 * really changed is handed on to the children. Parent pointers are written in the callbacks of the
 * child collection, so reparenting goes through mChildren. The shared counter sTreeVersion rises
 * with each change of shape and tells an object whether its cached child array still holds.
 * FinishCreation has to follow construction, because the shape and Init are virtual and must reach
 * the finished class.
 */
#include "scene/GameObject.h"

#include "core/NameHash.h"
#include "core/StringUtils.h"
#include "render/Renderer.h"
#include "scene/GameObjectVisitor.h"
#include "scene/ObjectCollision.h"
#include "scene/SceneMath.h"
#include "scene/anim/MaterialChangedAnimationVisitor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Main thread only, as the trees are.
static uint64_t sTreeVersion = 1;

// No hook is bound while the initial values go in, so the matrices stay identity and the bounds
// empty until Init. The starting box is inverted, right -1 against left 1, which UpdateWorldBounds
// takes as empty.
CGameObject::CGameObject(const std::string& iName)
    : mLocalBounds(1.0f, 1.0f, -1.0f, -1.0f), mWorldBounds(1.0f, 1.0f, -1.0f, -1.0f), mAttached(this),
      mPosition("position", CVector2(), CVector2()), mAngle("angle", 0.0f, 0.0f),
      mScale("scale", CVector2(1.0f, 1.0f), CVector2(1.0f, 1.0f)),
      mSize("size", CVector2(100.0f, 100.0f), CVector2(1.0f, 1.0f)), mPivot("pivot", CVector2(), CVector2()),
      mName("name", iName, std::string()), mVisible("visible", true, true),
      mNearThanParent("near_than_parent", true, true), mClickAlways("click_always", false, false),
      mBoxBoundary("box_boundary", false, false), mOnClick("on_click", std::string(), std::string()),
      mOnRightClick("on_right_click", std::string(), std::string()),
      mOnMouseDown("on_mouse_down", std::string(), std::string()),
      mOnMouseUp("on_mouse_up", std::string(), std::string()),
      mOnMouseEnter("on_mouse_enter", std::string(), std::string()),
      mOnMouseLeave("on_mouse_leave", std::string(), std::string()),
      mOnUpdate("on_update", std::string(), std::string()),
      mOnSaveState("on_savestate", std::string(), std::string()),
      mOnLoadState("on_loadstate", std::string(), std::string()),
      mLuaHandlersEnabled("lua_handlers_enabled", true, true),
      mCursor("cursor", std::string(), std::string()),
      mSystemCursor("system_cursor", std::string(), std::string()),
      mHintText("hint_text", std::wstring(), std::wstring()),
      mHintTextId("hint_text_id", std::string(), std::string()), mAnimations(this)
{
    mOwnProperties = {&mName,         &mPosition,     &mAngle,          &mScale,       &mSize,
                      &mPivot,        &mVisible,      &mNearThanParent, &mClickAlways, &mBoxBoundary,
                      &mOnClick,      &mOnRightClick, &mOnMouseDown,    &mOnMouseUp,   &mOnMouseEnter,
                      &mOnMouseLeave, &mOnUpdate,     &mOnSaveState,    &mOnLoadState, &mLuaHandlersEnabled,
                      &mCursor,       &mSystemCursor, &mHintText,       &mHintTextId};
    mProperties.AddProperties(mOwnProperties);
    mVisible.MirrorInto(&mWalkFlags, kWalkVisible);
    // The parent's mAllChildrenInFront is derived from this flag, so a change must also raise the
    // tree version or the parent would go on drawing by the old answer.
    mNearThanParent.MirrorInto(&mWalkFlags, kWalkNearThanParent, &sTreeVersion);
    mBoxBoundary.MirrorInto(&mWalkFlags, kWalkBoxBoundary);
    mOnUpdate.MirrorInto(&mWalkFlags, kWalkOnUpdate);
    mChildren.SetListener(this);
    // These three feed one matrix and share a hook; size and pivot below change the box alone.
    mPosition.SetChangedHook<&CGameObject::OnTransformChanged>(this);
    mAngle.SetChangedHook<&CGameObject::OnTransformChanged>(this);
    mScale.SetChangedHook<&CGameObject::OnTransformChanged>(this);
    mSize.SetChangedHook<&CGameObject::OnBoundsChanged>(this);
    mPivot.SetChangedHook<&CGameObject::OnBoundsChanged>(this);
    mCursor.SetChangedHook<&CGameObject::OnCursorChanged>(this);
    mHintText.SetHooks<nullptr, &CGameObject::OnHintTextSet>(this);
    mHintTextId.SetHooks<nullptr, &CGameObject::OnHintTextIdSet>(this);
}

CGameObject::~CGameObject()
{
    // Cached child arrays hold plain pointers. Raising the version makes them stale, so an array
    // naming this object is rebuilt before its next use.
    ++sTreeVersion;
    NotifyDestroyOnce();
    HoldCursorObject(nullptr);
    // The object leaves its parent before its own children go, while its name and collection are
    // still whole.
    SetParent(nullptr);
    DeleteChildren();
    mChildren.SetListener(nullptr);
    mAnimations.Clear();
    mCollision.reset();
    // The set is destroyed after the properties declared below it, so their pointers are taken out
    // while they still exist.
    mProperties.RemoveProperties(mOwnProperties);
}

// Each constructor that calls this overwrites the code but adds to the flags, so the finished
// object has the last code set and the class bits of every level that called.
void CGameObject::SetTypeCode(int32_t iTypeCode)
{
    mTypeCode = iTypeCode;
    mClassFlags |= GetGameObjectClassFlag(static_cast<uint32_t>(iTypeCode));
}

void CGameObject::FinishCreation()
{
    mCollision.reset(CreateCollisionShape());
    Init();
}

void CGameObject::NotifyDestroyOnce()
{
    if (mDestroyNotified)
        return;
    // Set before the listeners run, so that one leading back here does not start a second round.
    mDestroyNotified = true;
    NotifyDestroyed();
}

void CGameObject::NotifyDestroyed()
{
    // A listener added during the walk enters the member set but not this copy, and is not told.
    const std::set<IGameObjectListener*> listeners = mDestroyListeners;
    for (IGameObjectListener* listener : listeners)
    {
        // A listener may remove (and free) another one while it is told.
        if (mDestroyListeners.count(listener) != 0)
            listener->OnObjectDestroyed(this);
    }
}

const std::string& CGameObject::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeObject);
}

CObjectCollision* CGameObject::CreateCollisionShape()
{
    return new CObjectCollisionBox(this);
}

void CGameObject::Init()
{
    // This makes the world bounds with the old world matrix; the transform update after it makes
    // them again with the new one.
    UpdateLocalBounds();
    UpdateLocalTransform();
    // A non-empty `hint_text_id` wins over `hint_text`.
    RefreshHintText(!mHintTextId.GetValue().empty());
    ResolveCursor();
}

// Transforms and bounds

void CGameObject::UpdateLocalTransform()
{
    const float angle = mAngle.GetValue();
    // The same bits, not only an equal value: sin(-0) is -0.
    if (std::memcmp(&angle, &mRotationAngle, sizeof(angle)) != 0)
    {
        mRotationAngle = angle;
        mRotationCos = std::cos(angle);
        mRotationSin = std::sin(angle);
    }
    // Row vectors meet the factors from left to right. With scale 2;2, no rotation and position
    // 10;0, the local point 3;1 becomes 6;2 and then 16;2; with the translation first, the
    // position would be scaled too.
    mLocal = CMatrix3::Scale(mScale.GetValue()) * CMatrix3::Rotation(mRotationCos, mRotationSin) *
             CMatrix3::Translation(mPosition.GetValue());
    UpdateWorldTransform();
}

void CGameObject::UpdateWorldTransform()
{
    const CMatrix3 world = mLocal * mParentWorld;
    // Every child holds this object's world as its parent's: when it stays the same, so does the whole
    // subtree, which is then not walked (a tree loads in one pass, whatever its depth).
    const bool moved = std::memcmp(world.m, mWorld.m, sizeof(world.m)) != 0;
    // Must follow the comparison, which needs the old matrix. Comparing bytes can only cause a
    // walk too many: 0 against -0 counts as a move.
    mWorld = world;
    UpdateWorldBounds();
    if (!moved || (mWalkFlags & kWalkHasChildren) == 0)
        return;
    for (CGameObject* child : mChildren)
        child->SetParentTransform(mWorld);
}

void CGameObject::UpdateLocalBounds()
{
    // Size 100;40 with pivot 10;0 gives -60 to 40 across and -20 to 20 in y, so the pivot is the
    // offset from the box centre to the local origin. A negative size gives an inverted, hence
    // empty, box.
    const CVector2 half = mSize.GetValue() * 0.5f;
    const CVector2& pivot = mPivot.GetValue();
    mLocalBounds = CRectF(-half.x - pivot.x, -half.y - pivot.y, half.x - pivot.x, half.y - pivot.y);
    UpdateWorldBounds();
}

void CGameObject::UpdateWorldBounds()
{
    mWorldBounds = mLocalBounds;
    // An inverted box is copied without being transformed, so that it stays recognisably empty
    // whatever the matrix.
    if (mWorldBounds.right < mWorldBounds.left || mWorldBounds.bottom < mWorldBounds.top)
        return;
    mWorldBounds.Transform(mWorld);
}

void CGameObject::SetParentTransform(const CMatrix3& iParentWorld)
{
    mParentWorld = iParentWorld;
    UpdateWorldTransform();
}

void CGameObject::OnTransformChanged(CProperty* iProperty)
{
    if (mTransformDeferred)
    {
        // Only the last property is remembered. When position and then angle change in one walk,
        // the matrices are made once and OnGeometryChanged hears of the angle alone.
        mStaleTransform = iProperty;
        return;
    }
    UpdateLocalTransform();
    OnGeometryChanged(iProperty);
}

void CGameObject::UpdateAnimations()
{
    // A nested walk (a script updating this object again) leaves the deferral as the outer walk had it.
    const bool outer = mTransformDeferred;
    mTransformDeferred = true;
    mAttached.Update();
    mTransformDeferred = outer;
    // A nested walk leaves mStaleTransform set, and the outermost one settles it here.
    if (!outer)
        MakeStaleTransform();
}

void CGameObject::MakeStaleTransform()
{
    CProperty* changed = mStaleTransform;
    if (!changed)
        return;
    // Cleared before the work, so that a call coming back here from OnGeometryChanged finds
    // nothing pending instead of repeating it.
    mStaleTransform = nullptr;
    UpdateLocalTransform();
    OnGeometryChanged(changed);
}

CGameObject::CTransformsNow::CTransformsNow(CGameObject* iObject)
    : mObject(iObject), mDeferred(iObject && iObject->mTransformDeferred)
{
    if (!mObject)
        return;
    // Deferral goes off before the matrices are made, so a transform property set from
    // OnGeometryChanged takes effect at once.
    mObject->mTransformDeferred = false;
    mObject->MakeStaleTransform();
}

CGameObject::CTransformsNow::~CTransformsNow()
{
    // Puts back the remembered value, which is false when the scope was opened outside a walk. The
    // object must outlive the scope, since it is written to here.
    if (mObject)
        mObject->mTransformDeferred = mDeferred;
}

// Size and pivot enter none of this class's matrices, so nothing is deferred and the children,
// which take over only the world matrix, are not visited.
void CGameObject::OnBoundsChanged(CProperty* iProperty)
{
    UpdateLocalBounds();
    OnGeometryChanged(iProperty);
}

// Hit tests

bool CGameObject::ContainsPoint(const CVector2& iPoint)
{
    return IsBoxBoundary() ? ContainsPointInBox(iPoint) : HitTestShape(iPoint);
}

bool CGameObject::ContainsPointInBox(const CVector2& iPoint) const
{
    // A first filter that spares the inversion for points far away. It is not enough alone: a 100
    // x 100 square turned by 45 degrees has world bounds about 141 wide, whose corners lie outside
    // the square.
    if (!mWorldBounds.Contains(iPoint))
        return false;
    CMatrix3 inverse;
    if (!InvertMatrix(mWorld, inverse))
        return false;
    return mLocalBounds.Contains(iPoint * inverse);
}

bool CGameObject::HitTestShape(const CVector2& iPoint)
{
    return ContainsPointInBox(iPoint);
}

// Tests in drawing order and lets a later hit replace an earlier one, so the last object drawn
// wins. Children are asked even when the point misses this object, while an invisible object takes
// its whole subtree out.
CGameObject* CGameObject::FindObjectAt(const CVector2& iPoint)
{
    if (!IsVisible())
        return nullptr;
    const bool hasChildren = (mWalkFlags & kWalkHasChildren) != 0;
    // A leaf skips AreAllChildrenInFront and builds no array. Its mWalkOrder may then be out of
    // date, hence the second test of hasChildren before the walk.
    if (!hasChildren || AreAllChildrenInFront())
    {
        CGameObject* result = ContainsPoint(iPoint) ? this : nullptr;
        if (hasChildren)
            WalkChildren(
                [&](CGameObject* iChild)
                {
                    if (CGameObject* hit = iChild->FindObjectAt(iPoint))
                        result = hit;
                });
        return result;
    }
    CGameObject* result = nullptr;
    for (CGameObject* child : mChildren)
    {
        if (!child->IsNearThanParent())
        {
            if (CGameObject* hit = child->FindObjectAt(iPoint))
                result = hit;
        }
    }
    if (ContainsPoint(iPoint))
        result = this;
    for (CGameObject* child : mChildren)
    {
        if (child->IsNearThanParent())
        {
            if (CGameObject* hit = child->FindObjectAt(iPoint))
                result = hit;
        }
    }
    return result;
}

// The order must match FindObjectAt and Render. Hits are appended after whatever oObjects already
// holds; the vector is not cleared.
void CGameObject::CollectObjectsAt(const CVector2& iPoint, std::vector<CGameObject*>& oObjects)
{
    if (!IsVisible())
        return;
    const bool hasChildren = (mWalkFlags & kWalkHasChildren) != 0;
    if (!hasChildren || AreAllChildrenInFront())
    {
        if (ContainsPoint(iPoint))
            oObjects.push_back(this);
        if (hasChildren)
            WalkChildren([&](CGameObject* iChild) { iChild->CollectObjectsAt(iPoint, oObjects); });
        return;
    }
    for (CGameObject* child : mChildren)
    {
        if (!child->IsNearThanParent())
            child->CollectObjectsAt(iPoint, oObjects);
    }
    if (ContainsPoint(iPoint))
        oObjects.push_back(this);
    for (CGameObject* child : mChildren)
    {
        if (child->IsNearThanParent())
            child->CollectObjectsAt(iPoint, oObjects);
    }
}

// Tree

CGameObject* CGameObject::GetRoot() const
{
    if (!mParent)
        return nullptr;
    CGameObject* root = mParent;
    while (root->mParent)
        root = root->mParent;
    return root;
}

bool CGameObject::IsDescendantOf(const CGameObject* iObject) const
{
    if (!iObject)
        return false;
    for (const CGameObject* ancestor = mParent; ancestor; ancestor = ancestor->mParent)
    {
        if (ancestor == iObject)
            return true;
    }
    return false;
}

bool CGameObject::SetParent(CGameObject* iParent)
{
    // The ancestor test keeps the tree free of cycles, on which the climbing loops of GetRoot and
    // PathOf would never end. Detaching an object without a parent also gives false here, as null
    // equals mParent.
    if (iParent == mParent || iParent == this || (iParent && iParent->IsDescendantOf(this)))
        return false;
    // Refused before the object leaves its parent, so that it is never left without an owner.
    if (iParent && iParent->mChildren.HasName(GetName()))
        return false;
    // mParent is not assigned in this method: OnChildRemoved clears it and OnChildAdded sets it
    // and passes the world matrix down.
    if (mParent)
        mParent->mChildren.Remove(this);
    if (!iParent)
        return true;
    return iParent->mChildren.Add(this);
}

bool CGameObject::AddChild(CGameObject* iChild)
{
    if (!iChild)
        return false;
    CMatrix3 newParentInverse;
    // Tested before SetParent, so that a failure leaves the child where it was.
    if (!InvertMatrix(mWorld, newParentInverse))
        return false;
    // A copy, because joining this object overwrites the child's mParentWorld.
    const CMatrix3 oldParentWorld = iChild->mParentWorld;
    if (!iChild->SetParent(this))
        return false;
    const float angle = iChild->GetAngle();
    // The position goes to world space through the old parent and back through the new one. With
    // plain translations, an old parent at 100;0 and this object at 30;0, position 5;0 becomes
    // 105;0 in the world and 75;0 here.
    const CVector2 world = iChild->GetPosition() * oldParentWorld;
    const float* w = oldParentWorld.m;
    const CVector2 heading(std::cos(angle), std::sin(angle));
    // A heading is a direction, so the translation elements are left out. If the old parent is
    // unturned and this object is turned by 90 degrees, heading 1;0 becomes 0;-1 and the new angle
    // is -pi/2.
    CVector2 direction(heading.x * w[0] + heading.y * w[3], heading.x * w[1] + heading.y * w[4]);
    const float* v = newParentInverse.m;
    direction = CVector2(direction.x * v[0] + direction.y * v[3], direction.x * v[1] + direction.y * v[4]);
    const CVector2 position = world * newParentInverse;
    // A heading squashed to nothing by a zero scale keeps the old angle.
    const float newAngle = direction.Length() > 1e-6f ? std::atan2(direction.y, direction.x) : angle;
    // The child's `scale` is not recomputed, so under a parent of another scale its size in the
    // world changes.
    iChild->SetPosition(position);
    iChild->SetAngle(newAngle);
    return true;
}

void CGameObject::DeleteChildren()
{
    // Each child's destructor takes the child out of mChildren, so the loop runs over a copy.
    const TGameObjectList children = mChildren.GetMembers();
    for (CGameObject* child : children)
        delete child;
    mChildren.Clear();
}

void CGameObject::BringToFront()
{
    if (mParent)
        mParent->mChildren.MoveBefore(this, nullptr);
}

void CGameObject::SendToBack()
{
    if (mParent && !mParent->mChildren.IsEmpty())
        mParent->mChildren.MoveBefore(this, mParent->mChildren.GetFirst());
}

void CGameObject::SetDepth(CGameObject* iSibling)
{
    if (mParent)
        mParent->mChildren.MoveBefore(this, iSibling);
}

namespace
{
// The object and its ancestors, the root first.
std::vector<const CGameObject*> PathOf(const CGameObject* iObject)
{
    std::vector<const CGameObject*> path;
    for (const CGameObject* object = iObject; object; object = object->GetParent())
        path.push_back(object);
    std::reverse(path.begin(), path.end());
    return path;
}
} // namespace

std::string CGameObject::GetPath() const
{
    const std::vector<const CGameObject*> objects = PathOf(this);
    // One slash fewer than names; the path holds at least this object, so the subtraction cannot
    // wrap. The names root, a and bc give 2 + 4 + 1 + 2 = 9 characters for root/a/bc.
    size_t length = objects.size() - 1;
    for (const CGameObject* object : objects)
        length += object->GetName().size();
    std::string path;
    path.reserve(length);
    for (size_t i = 0; i < objects.size(); ++i)
    {
        if (i > 0)
            path += '/';
        path += objects[i]->GetName();
    }
    return path;
}

CNameHash CGameObject::GetRegistryKey()
{
    // The CRC-32 of GetPath(), taken piece by piece: registering a tree builds no path.
    const std::vector<const CGameObject*> objects = PathOf(this);
    // The bytes must be fed exactly as GetPath joins them, slashes included, or this key would
    // differ from that of the built path.
    uint32_t crc = 0;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        if (i > 0)
            crc = Crc32Continue(crc, "/", 1);
        const std::string& name = objects[i]->GetName();
        crc = Crc32Continue(crc, name.data(), static_cast<uint32_t>(name.size()));
    }
    return CNameHash(crc);
}

CGameObject* CGameObject::FindByPath(const std::string& iPath)
{
    // The search starts below this object: called on root, a/bc finds bc, while root/a/bc looks
    // for a child named root.
    std::vector<std::string> pieces;
    SplitString(iPath, '/', pieces);
    CGameObject* object = this;
    for (const std::string& piece : pieces)
    {
        object = object->mChildren.FindByName(piece);
        if (!object)
            return nullptr;
    }
    return object;
}

void CGameObject::Accept(CGameObjectVisitor& iVisitor)
{
    iVisitor.Visit(this);
    for (CGameObject* child : mChildren)
        child->Accept(iVisitor);
}

void CGameObject::AddDestroyListener(IGameObjectListener* iListener)
{
    if (iListener)
        mDestroyListeners.insert(iListener);
}

// The set keeps no count, so a listener added twice is gone after one removal.
void CGameObject::RemoveDestroyListener(IGameObjectListener* iListener)
{
    mDestroyListeners.erase(iListener);
}

uint64_t CGameObject::GetTreeVersion()
{
    return sTreeVersion;
}

void CGameObject::OnChildAdded(CGameObjectCollection* iCollection, CGameObject* iChild)
{
    ++sTreeVersion;
    mWalkFlags |= kWalkHasChildren;
    // The parent pointer is set first, so that an overridden UpdateWorldTransform already sees the
    // new parent.
    iChild->mParent = this;
    iChild->SetParentTransform(mWorld);
}

void CGameObject::OnChildRemoved(CGameObjectCollection* iCollection, CGameObject* iChild)
{
    ++sTreeVersion;
    // Relies on the child having left the collection by now; otherwise the flag would survive the
    // last child.
    if (mChildren.IsEmpty())
        mWalkFlags &= uint8_t(~kWalkHasChildren);
    // mParentWorld is kept, so a detached object stays at its last world placement, from which
    // AddChild can later work out the new position.
    iChild->mParent = nullptr;
}

void CGameObject::OnCleared(CGameObjectCollection* iCollection, const TGameObjectList& iFormer)
{
    ++sTreeVersion;
    mWalkFlags &= uint8_t(~kWalkHasChildren);
    for (CGameObject* child : iFormer)
        child->mParent = nullptr;
}

void CGameObject::OnChildMoved(CGameObjectCollection* iCollection, CGameObject* iChild, CGameObject* iBefore)
{
    // The members are the same, but mWalkOrder copies their order and has to be made again.
    ++sTreeVersion;
}

// Per frame and drawing

void CGameObject::UpdateTree()
{
    // The parent goes first, so a move made in its Update has reached the children's matrices
    // before they update.
    Update();
    for (CGameObject* child : mChildren)
        child->UpdateTree();
}

void CGameObject::PrefetchForUpdate() const
{
    __builtin_prefetch(this);
    __builtin_prefetch(&mLocal);
    __builtin_prefetch(&mWorld);
    __builtin_prefetch(&mWorldBounds);
    __builtin_prefetch(&mPosition.GetValue());
    __builtin_prefetch(&mAngle.GetValue());
    __builtin_prefetch(&mScale.GetValue());
    __builtin_prefetch(&mAttached);
}

// The drawing order must stay that of FindObjectAt, or a click would reach an object other than
// the one seen on top.
void CGameObject::Render()
{
    if (!IsVisible())
        return;
    const bool hasChildren = (mWalkFlags & kWalkHasChildren) != 0;
    if (!hasChildren || AreAllChildrenInFront())
    {
        DrawSelf();
        if (hasChildren)
            WalkChildrenToDraw([](CGameObject* iChild) { iChild->Render(); });
        return;
    }
    for (CGameObject* child : mChildren)
    {
        if (!child->IsNearThanParent())
            child->Render();
    }
    DrawSelf();
    for (CGameObject* child : mChildren)
    {
        if (child->IsNearThanParent())
            child->Render();
    }
}

void CGameObject::PrefetchForWalk() const
{
    __builtin_prefetch(this);
    __builtin_prefetch(&mWorld);
    __builtin_prefetch(&mWalkFlags);
}

// The version is shared by all trees, so a change in any of them makes each array stale, and it is
// rebuilt when next asked for. The counter starts at 1 and mWalkVersion at 0, so the first call
// builds the array.
bool CGameObject::AreAllChildrenInFront()
{
    if (mWalkVersion != sTreeVersion)
    {
        mWalkOrder.assign(mChildren.begin(), mChildren.end());
        mAllChildrenInFront = true;
        for (CGameObject* child : mWalkOrder)
            mAllChildrenInFront = mAllChildrenInFront && child->IsNearThanParent();
        mWalkVersion = sTreeVersion;
    }
    return mAllChildrenInFront;
}

void CGameObject::DrawSelf()
{
    // This is the full world matrix, parents included, so nothing has to be restored between one
    // object and the next.
    if (CRenderer* renderer = SRenderer())
        renderer->SetModelViewMatrix(mWorld);
}

void CGameObject::OnMaterialChanged(CMaterial* iOld, CMaterial* iNew)
{
    CMaterialChangedAnimationVisitor visitor(iOld, iNew);
    mAnimations.Accept(visitor);
}
