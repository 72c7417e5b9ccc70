#pragma once

#include "core/InputHandler.h"
#include "core/Matrix3.h"
#include "core/ObjectArena.h"
#include "core/PropertySet.h"
#include "core/Rect.h"
#include "core/Registry.h"
#include "core/SimpleProperty.h"
#include "core/Vector2.h"
#include "render/TextDX.h"
#include "scene/GameObjectCollection.h"
#include "scene/GameObjectListener.h"
#include "scene/GameObjectTypes.h"
#include "scene/anim/AnimationSet.h"
#include "scene/anim/AttachedAnimations.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CGameObjectVisitor;
class CMaterial;
class CObjectCollision;
class TiXmlElement;

// The base of every object of a scene tree: location objects, the location root, the camera and the GUI
// controls. It holds its attributes as properties (which are also its XML attributes), a local and a world
// transform, bounds and hit tests, its children (owned, in drawing order), the input events with their
// handler texts, a hint text, a cursor, its animations, and its XML and binary forms. Main thread only.
//
// Transforms use row vectors: local = Scale(scale) x Rotation(angle) x Translation(position), world =
// local x parent-world; world y points up. The box spans -size/2 - pivot to size/2 - pivot in local space.
//
// An object made by a constructor is unregistered (ID -1), parentless and childless; the factories
// (scene/GameObjectFactory.h) also run FinishCreation. Every destructor in the hierarchy first calls
// NotifyDestroyOnce, so destroy listeners are told once while the whole object exists.
class CGameObject : public IPropertyEventHandler,
                    public IInputHandler,
                    public CRegistryObject,
                    public IGameObjectCollectionListener,
                    public CArenaAllocated
{
public:
    // Type code 0, class flags 0x1, the 24 properties with their initial values (`size` 100;100 against its
    // default 1;1), identity matrices, empty bounds (1, 1, -1, -1).
    explicit CGameObject(const std::string& iName);
    // Tells the destroy listeners, leaves the parent, deletes the children, the animations and the
    // collision shape, then takes the properties out of the set.
    ~CGameObject() override;
    CGameObject(const CGameObject&) = delete;
    CGameObject& operator=(const CGameObject&) = delete;

    // Collision shape := CreateCollisionShape, then Init. The factories call it on every object they make.
    void FinishCreation();
    // NotifyDestroyed unless done before.
    void NotifyDestroyOnce();
    // Tells each destroy listener, walking a copy of the set; a listener removed meanwhile is skipped.
    virtual void NotifyDestroyed();

    // A new object of the same type code (through CreateGameObject) with copied properties, animations and
    // children, carrying this object's registry ID while unregistered; no parent. Null when the factory
    // cannot make the type.
    virtual CGameObject* Clone();
    // The class's type name (its XML element name).
    virtual const std::string& GetTypeName() const;

    // Local matrix from position, angle and scale, then UpdateWorldTransform.
    virtual void UpdateLocalTransform();
    // World := local x parent-world, world bounds, then every child's SetParentTransform.
    virtual void UpdateWorldTransform();
    // Local bounds from size and pivot, then UpdateWorldBounds.
    virtual void UpdateLocalBounds();
    // World bounds := the box of the local bounds through the world matrix (an empty box stays as it is).
    void UpdateWorldBounds();
    // Stores the parent's world matrix, then UpdateWorldTransform.
    void SetParentTransform(const CMatrix3& iParentWorld);

    // The topmost visible object of the subtree under the world point, or null.
    virtual CGameObject* FindObjectAt(const CVector2& iPoint);
    // Appends every visible object of the subtree under the world point, bottom to top.
    virtual void CollectObjectsAt(const CVector2& iPoint, std::vector<CGameObject*>& oObjects);
    // The box test when `box_boundary` is set, else HitTestShape.
    bool ContainsPoint(const CVector2& iPoint);
    // Inside the world bounds and, taken back into local space, inside the local bounds. False while the
    // world matrix cannot be inverted (a zero scale).
    bool ContainsPointInBox(const CVector2& iPoint) const;
    // The class's own point test; the base runs the box test.
    virtual bool HitTestShape(const CVector2& iPoint);

    // The parent, or null for a root or a detached object.
    CGameObject* GetParent() const { return mParent; }
    CGameObjectCollection& GetChildren() { return mChildren; }
    const CGameObjectCollection& GetChildren() const { return mChildren; }
    // The topmost ancestor; null for an object without a parent.
    CGameObject* GetRoot() const;
    // Whether iObject is one of this object's ancestors (not the object itself).
    bool IsDescendantOf(const CGameObject* iObject) const;
    // Moves the object to the end of iParent's children, or detaches it for null. False, changing nothing,
    // when iParent is the current parent, the object itself or one of its descendants, or already has a
    // child of the object's name.
    bool SetParent(CGameObject* iParent);
    // Makes iChild a child of this object (SetParent) and recomputes its `position` and `angle` (through
    // their hooks) so that its world position and heading stay. False, changing nothing, for null, for the
    // refusals of SetParent, and while this object's world matrix cannot be inverted.
    virtual bool AddChild(CGameObject* iChild);
    // Deletes every child (each through its destructor), then clears the collection.
    void DeleteChildren();
    // Drawing-order moves among the siblings: last (on top), first, or before iSibling (last for null).
    // Nothing without a parent.
    void BringToFront();
    void SendToBack();
    void SetDepth(CGameObject* iSibling);
    // The names from the root down to this object, joined by "/".
    std::string GetPath() const;
    // Descends one child name per non-empty piece of the "/"-separated path; the empty path gives this
    // object; null when a piece names no child.
    CGameObject* FindByPath(const std::string& iPath);
    // Visits this object, then every child's subtree in list order.
    void Accept(CGameObjectVisitor& iVisitor);

    // Held once each; not owned.
    void AddDestroyListener(IGameObjectListener* iListener);
    void RemoveDestroyListener(IGameObjectListener* iListener);
    IGameObjectEventListener* GetEventListener() const { return mEventListener; }
    void SetEventListener(IGameObjectEventListener* iListener) { mEventListener = iListener; }

    // The children collection's owner side: parent pointers and parent transforms.
    void OnChildAdded(CGameObjectCollection* iCollection, CGameObject* iChild) override;
    void OnChildRemoved(CGameObjectCollection* iCollection, CGameObject* iChild) override;
    void OnCleared(CGameObjectCollection* iCollection, const TGameObjectList& iFormer) override;
    void OnChildMoved(CGameObjectCollection* iCollection, CGameObject* iChild, CGameObject* iBefore) override;
    // Changes whenever an object joins, leaves or moves in a children collection, changes its drawing side
    // (near_than_parent), or is destroyed: what is derived from a tree's shape and kept from one frame to
    // the next is made again when it changed.
    static uint64_t GetTreeVersion();

    // Runs `on_update` as it stands (no "{0}", whatever `lua_handlers_enabled` holds), then advances the
    // attached animations.
    virtual void Update();
    // Update on this object, then UpdateTree on each child; visibility is not consulted.
    void UpdateTree();
    // Asks the processor to fetch what Update reads, so that a walk over many objects waits less; a hint,
    // with no effect on anything.
    void PrefetchForUpdate() const;
    // The same for the attached animations, which takes the object's own lines (PrefetchForUpdate first).
    void PrefetchAnimationsForUpdate() const { mAttached.PrefetchForUpdate(); }
    // Nothing when invisible; else the children behind (near_than_parent 0), DrawSelf, the children in front.
    virtual void Render();
    // Asks the processor to fetch what the drawing and hit-test walks read first of an object; a hint.
    void PrefetchForWalk() const;
    // The drawing walk's next hints, a few objects apart: what DrawSelf reads of the object beyond the walk's
    // lines (which PrefetchForWalk asked for before), then what those lines point to.
    virtual void PrefetchForDraw() const {}
    virtual void PrefetchReferencesForDraw() const {}
    // Hands the world matrix to the renderer as its model-view matrix; drawing classes then draw in local
    // coordinates.
    virtual void DrawSelf();

    // Button 1 runs `on_click`, button 2 `on_right_click`; event 0. True when that text is not empty (also
    // with handlers disabled).
    bool OnClick(int iButtons) override;
    // Button 1 runs `on_mouse_down`; event 1. The RunHandler result.
    bool OnMouseDown(int iButtons) override;
    // Button 1 runs `on_mouse_up`; event 2. The RunHandler result.
    bool OnMouseUp(int iButtons) override;
    // Event 3; false.
    bool OnMouseMove() override;
    // Hovered := true, `on_mouse_enter`; event 4; false.
    bool OnMouseEnter() override;
    // Hovered := false, `on_mouse_leave`; event 5; false.
    bool OnMouseLeave() override;

    // False, running nothing, while `lua_handlers_enabled` is 0; else runs the text with its first "{0}"
    // replaced by the registry ID and answers whether the text is non-empty.
    bool RunHandler(const std::string& iText);
    bool RunOnSaveState() { return RunHandler(mOnSaveState.GetValue()); }
    bool RunOnLoadState() { return RunHandler(mOnLoadState.GetValue()); }

    // Cursor object := iCursor and `cursor` := its name (empty for null), without the hook.
    void SetCursor(CGameObject* iCursor);
    // Cursor object := the game cursor named by `cursor`; an unknown name clears `cursor` (no hook). Without
    // a cursor service the text stays and there is no cursor object.
    void ResolveCursor();
    // The cursor object, owned by the cursor manager, which may delete it while this object lives: the
    // object watches it and then holds none (its `cursor` text stays for the next Init to resolve).
    CGameObject* GetCursorObject() const { return mCursorObject; }
    // From the id: the hint shows the locale text of `hint_text_id` and `hint_text` is cleared; otherwise it
    // shows `hint_text` and `hint_text_id` is cleared (both without hooks).
    void RefreshHintText(bool iFromId);
    // The text the hover hint shows.
    const std::wstring& GetHintText() const { return mHintTextObject.GetText(); }
    // The hint's text object; the hint drawing gives it the hint font, box and colour.
    CTextDX& GetHintTextObject() { return mHintTextObject; }

    bool IsHovered() const { return mHovered; }
    bool IsFocused() const { return mFocused; }
    // Kept by the GUI manager's keyboard focus.
    void SetFocused(bool iFocused) { mFocused = iFocused; }

    // Reads the element named by the type name (exactly): properties, the `ANIMATIONS` set, child objects
    // (unknown and refused ones dropped), then Init and the animations set to start playing. False,
    // changing nothing, for null or another element name.
    virtual bool LoadFromXml(const TiXmlElement* iElement);
    // The post-load walk over the tree: Link on every child.
    virtual void Link();
    // Recomputes what derives from the properties: bounds, transforms (of the subtree), hint, cursor.
    virtual void Init();
    // While an object's attached animations advance, a changed `position`, `angle` or `scale` only marks its
    // matrices stale, and the walk makes them once at its end (two animations, one product). A script run
    // amid the walk must find them made: this scope makes them and defers nothing until it ends.
    class CTransformsNow
    {
    public:
        explicit CTransformsNow(CGameObject* iObject);
        ~CTransformsNow();
        CTransformsNow(const CTransformsNow&) = delete;
        CTransformsNow& operator=(const CTransformsNow&) = delete;

    private:
        CGameObject* mObject;
        bool mDeferred;
    };
    // The object's collision shape (a box for the base); owned by the object.
    virtual CObjectCollision* CreateCollisionShape();
    // Called with the changed property after a transform or bounds property changed; empty.
    virtual void OnGeometryChanged(CProperty* iProperty) {}
    // The material-replaced hook of a material property: property animations aimed at the old material's
    // properties follow the new material (or are unbound).
    void OnMaterialChanged(CMaterial* iOld, CMaterial* iNew);

    // Type code, registry ID, property set, animation set, attached animations, child count, then per child
    // its type code and its own form. Subclasses append their data after calling this.
    bool Save(CStream& iStream) override;
    // Reads the same; false at once at a wrong type code, a failed read, a child the factory cannot make or
    // that fails to load or is refused, or an animation ID the registry refuses. What was read stays.
    bool Load(CStream& iStream) override;
    // PostLoad (ISerializable::AfterLoad).
    void AfterLoad() override { PostLoad(); }
    // Init; then, at the top of a load (no object around this one is still loading), the link pass over the
    // tree: objects load before they join their parents, so only the top finds what others name by path.
    void PostLoad();
    // The path: objects are registered under it.
    std::string GetRegistryName() override { return GetPath(); }
    // The key of GetPath(), computed without building the path.
    CNameHash GetRegistryKey() override;

    int32_t GetTypeCode() const { return mTypeCode; }
    uint32_t GetClassFlags() const { return mClassFlags; }
    // Whether the class flags hold all of the given bits.
    bool IsKindOf(uint32_t iClassFlags) const { return (mClassFlags & iClassFlags) == iClassFlags; }

    CPropertySet& GetProperties() { return mProperties; }
    const CPropertySet& GetProperties() const { return mProperties; }
    CAnimationSet& GetAnimations() { return mAnimations; }
    CAttachedAnimations& GetAttachedAnimations() { return mAttached; }
    CObjectCollision* GetCollisionShape() const { return mCollision.get(); }

    const CMatrix3& GetLocalMatrix() const { return mLocal; }
    const CMatrix3& GetParentWorldMatrix() const { return mParentWorld; }
    const CMatrix3& GetWorldMatrix() const { return mWorld; }
    const CRectF& GetLocalBounds() const { return mLocalBounds; }
    const CRectF& GetWorldBounds() const { return mWorldBounds; }

    // Property values; the setters are the notifying Set (hooks run).
    const std::string& GetName() const { return mName.GetValue(); }
    void SetName(const std::string& iName) { mName.Set(iName); }
    const CVector2& GetPosition() const { return mPosition.GetValue(); }
    void SetPosition(const CVector2& iPosition) { mPosition.Set(iPosition); }
    float GetAngle() const { return mAngle.GetValue(); }
    void SetAngle(float iAngle) { mAngle.Set(iAngle); }
    const CVector2& GetScale() const { return mScale.GetValue(); }
    void SetScale(const CVector2& iScale) { mScale.Set(iScale); }
    const CVector2& GetSize() const { return mSize.GetValue(); }
    void SetSize(const CVector2& iSize) { mSize.Set(iSize); }
    const CVector2& GetPivot() const { return mPivot.GetValue(); }
    void SetPivot(const CVector2& iPivot) { mPivot.Set(iPivot); }
    bool IsVisible() const { return (mWalkFlags & kWalkVisible) != 0; }
    void SetVisible(bool iVisible) { mVisible.Set(iVisible); }
    bool IsNearThanParent() const { return (mWalkFlags & kWalkNearThanParent) != 0; }
    bool IsClickAlways() const { return mClickAlways.GetValue(); }
    bool IsBoxBoundary() const { return (mWalkFlags & kWalkBoxBoundary) != 0; }
    bool AreLuaHandlersEnabled() const { return mLuaHandlersEnabled.GetValue(); }
    const std::string& GetCursorName() const { return mCursor.GetValue(); }
    const std::string& GetSystemCursor() const { return mSystemCursor.GetValue(); }
    const std::wstring& GetHintTextValue() const { return mHintText.GetValue(); }
    const std::string& GetHintTextId() const { return mHintTextId.GetValue(); }

protected:
    // Sets the type code of the constructing class and ORs its class bit into the flags.
    void SetTypeCode(int32_t iTypeCode);
    // For classes that bind a setter to `size` (keeping its change hook).
    CSimpleProperty<CVector2>& GetSizeProperty() { return mSize; }
    // A class's own state made from the world transform (a sprite's snap) can wait for the draw: the update
    // then only sets this bit, on a line it touches anyway.
    void MarkDrawStateStale() { mWalkFlags |= kWalkDrawStateStale; }
    bool IsDrawStateStale() const { return (mWalkFlags & kWalkDrawStateStale) != 0; }
    void ClearDrawStateStale() { mWalkFlags &= uint8_t(~kWalkDrawStateStale); }

private:
    // What the frame's walks read comes first, so that they touch few of an object's lines: the walk
    // flags (below), the deferred transform, the matrices and bounds, the attached animations and the
    // transform and box properties.
    uint8_t mWalkFlags = 0;
    bool mTransformDeferred = false;
    CProperty* mStaleTransform = nullptr; // the last transform property changed while deferred

protected:
    CMatrix3 mLocal;
    // The angle mLocal was last made with, and its cosine and sine: a move alone turns nothing.
    float mRotationAngle = 0.0f;
    float mRotationCos = 1.0f;
    float mRotationSin = 0.0f;
    CMatrix3 mParentWorld;
    CMatrix3 mWorld;
    CRectF mLocalBounds;
    CRectF mWorldBounds;

private:
    CAttachedAnimations mAttached;
    CSimpleProperty<CVector2> mPosition;
    CSimpleProperty<float> mAngle; // radians, counter-clockwise
    CSimpleProperty<CVector2> mScale;
    CSimpleProperty<CVector2> mSize;
    CSimpleProperty<CVector2> mPivot;

    // Forgets the cursor object when it is destroyed.
    class CCursorWatch : public IGameObjectListener
    {
    public:
        explicit CCursorWatch(CGameObject* iOwner) : mOwner(iOwner) {}
        void OnObjectDestroyed(CGameObject* iObject) override;

    private:
        CGameObject* mOwner;
    };

    // Cursor object := iCursor, watched while held.
    void HoldCursorObject(CGameObject* iCursor);
    void OnTransformChanged(CProperty* iProperty);
    // The attached animations' walk, with transform changes deferred to its end.
    void UpdateAnimations();
    // Makes the matrices when a deferred change left them stale, then tells OnGeometryChanged once.
    void MakeStaleTransform();
    void OnBoundsChanged(CProperty* iProperty);
    void OnCursorChanged(CProperty* iProperty);
    void OnHintTextSet(CSimpleProperty<std::wstring>* iProperty, const std::wstring& iValue);
    void OnHintTextIdSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue);
    // Tells the event listener, when set.
    void TellEvent(int32_t iEvent);
    // Load's body, with the nesting depth of damaged streams kept in check.
    bool LoadBody(CStream& iStream);

    // What the drawing and hit-test walks read of every object, kept at its start so that a walk over
    // many objects touches few cache lines: copies of `visible`, `near_than_parent` and `box_boundary`
    // (their properties mirror into it), whether there are children and whether `on_update` holds a text.
    enum : uint8_t
    {
        kWalkVisible = 1,
        kWalkNearThanParent = 2,
        kWalkBoxBoundary = 4,
        kWalkHasChildren = 8,
        kWalkOnUpdate = 16,
        kWalkDrawStateStale = 32,
    };

    // Whether every child is drawn in front of this object. Brings mWalkOrder and mAllChildrenInFront up to
    // the tree version first.
    bool AreAllChildrenInFront();
    // iVisit(child) for each child in drawing order (AreAllChildrenInFront must have been asked first), the
    // objects a few children ahead fetched meanwhile. The walk must not change the children.
    template <class TVisit> void WalkChildren(TVisit iVisit)
    {
        constexpr size_t kAhead = 4;
        const size_t count = mWalkOrder.size();
        for (size_t i = 0; i < count; ++i)
        {
            if (i + kAhead < count)
                mWalkOrder[i + kAhead]->PrefetchForWalk();
            iVisit(mWalkOrder[i]);
        }
    }
    // WalkChildren for drawing: each child's lines are asked for eight children ahead, what its DrawSelf
    // reads four ahead, what that points to two ahead.
    template <class TVisit> void WalkChildrenToDraw(TVisit iVisit)
    {
        constexpr size_t kLines = 8, kDraw = 4, kReferences = 2;
        const size_t count = mWalkOrder.size();
        for (size_t i = 0; i < count; ++i)
        {
            if (i + kLines < count)
                mWalkOrder[i + kLines]->PrefetchForWalk();
            if (i + kDraw < count)
                mWalkOrder[i + kDraw]->PrefetchForDraw();
            if (i + kReferences < count)
                mWalkOrder[i + kReferences]->PrefetchReferencesForDraw();
            iVisit(mWalkOrder[i]);
        }
    }

    bool mDestroyNotified = false;
    bool mAllChildrenInFront = false;
    int32_t mTypeCode = GameObjectTypeObject;
    uint32_t mClassFlags = GameObjectClassObject;
    // The children in drawing order as an array (a walk over it waits on no list node), as of tree version
    // mWalkVersion (0: never made).
    uint64_t mWalkVersion = 0;
    std::vector<CGameObject*> mWalkOrder;
    CPropertySet mProperties;

    CSimpleProperty<std::string> mName;
    CSimpleProperty<bool> mVisible;
    CSimpleProperty<bool> mNearThanParent;
    CSimpleProperty<bool> mClickAlways;
    CSimpleProperty<bool> mBoxBoundary;
    CSimpleProperty<std::string> mOnClick;
    CSimpleProperty<std::string> mOnRightClick;
    CSimpleProperty<std::string> mOnMouseDown;
    CSimpleProperty<std::string> mOnMouseUp;
    CSimpleProperty<std::string> mOnMouseEnter;
    CSimpleProperty<std::string> mOnMouseLeave;
    CSimpleProperty<std::string> mOnUpdate;
    CSimpleProperty<std::string> mOnSaveState;
    CSimpleProperty<std::string> mOnLoadState;
    CSimpleProperty<bool> mLuaHandlersEnabled;
    CSimpleProperty<std::string> mCursor;
    CSimpleProperty<std::string> mSystemCursor;
    CSimpleProperty<std::wstring> mHintText;
    CSimpleProperty<std::string> mHintTextId;

    CGameObject* mParent = nullptr; // not owned
    CGameObjectCollection mChildren;
    std::set<IGameObjectListener*> mDestroyListeners;
    IGameObjectEventListener* mEventListener = nullptr; // not owned
    std::unique_ptr<CObjectCollision> mCollision;
    CGameObject* mCursorObject = nullptr; // owned by the cursor manager
    CCursorWatch mCursorWatch{this};
    CAnimationSet mAnimations;
    bool mHovered = false;
    bool mFocused = false;
    CTextDX mHintTextObject; // the hint as shown
    std::vector<CProperty*> mOwnProperties;
};
