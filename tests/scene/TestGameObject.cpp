/*
 * Exercises the base scene object on small trees: its property list, matrices and bounds, parents
 * and children, the drawing and hit-test walks, destruction notices, input and update scripts,
 * hints and cursors. Children are made with new and handed to a parent, since deleting a parent
 * deletes its children. Properties are often changed by name, so that what a change triggers is
 * covered together with the getters. Scripts are observed through a recording runner that is never
 * passed to the objects; it has only to exist while they run. Locale texts and the cursor finder
 * are installed globally and cleared again before they go out of scope.
 */
#include "core/MathUtils.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/Layer.h"
#include "scene/SceneServices.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
// T has to be the property's exact value type, or the cast gives null: hint_text needs
// std::wstring, hint_text_id std::string. Working on the property itself lets the tests choose
// between Set, Store, XML loading and copying.
template <class T> CSimpleProperty<T>& Prop(CGameObject& iObject, const char* iName)
{
    auto* property = dynamic_cast<CSimpleProperty<T>*>(iObject.GetProperties().FindByName(iName));
    EXPECT_NE(nullptr, property) << iName;
    return *property;
}

void ExpectNear(const CVector2& iExpected, const CVector2& iActual, float iTolerance = 1e-4f)
{
    EXPECT_NEAR(iExpected.x, iActual.x, iTolerance);
    EXPECT_NEAR(iExpected.y, iActual.y, iTolerance);
}

// Points are multiplied as row vectors, so the translation sits in the third row, elements 6 and
// 7.
CVector2 WorldPosition(const CGameObject& iObject)
{
    return CVector2(iObject.GetWorldMatrix().m[6], iObject.GetWorldMatrix().m[7]);
}

// Children are stored from back to front, so "abc" means that c is drawn last.
std::string Names(const CGameObject& iParent)
{
    std::string text;
    for (CGameObject* child : iParent.GetChildren())
        text += child->GetName();
    return text;
}
} // namespace

TEST(GameObjectProperties, TwentyFourPropertiesInOrderWithTheirInitialValuesAndDefaults)
{
    CGameObject object("obj");
    const char* names[] = {"name",          "position",      "angle",          "scale",
                           "size",          "pivot",         "visible",        "near_than_parent",
                           "click_always",  "box_boundary",  "on_click",       "on_right_click",
                           "on_mouse_down", "on_mouse_up",   "on_mouse_enter", "on_mouse_leave",
                           "on_update",     "on_savestate",  "on_loadstate",   "lua_handlers_enabled",
                           "cursor",        "system_cursor", "hint_text",      "hint_text_id"};
    const std::vector<CProperty*>& properties = object.GetProperties().GetProperties();
    ASSERT_EQ(24u, properties.size());
    for (size_t i = 0; i < properties.size(); ++i)
        EXPECT_EQ(names[i], properties[i]->GetName()) << i;
    // Only the name and the constructed size differ from their defaults.
    for (CProperty* property : properties)
        EXPECT_EQ(property->GetName() == "name" || property->GetName() == "size", property->IsModified())
            << property->GetName();
    // The constructor makes the box 100 by 100 while the property's default is 1 by 1; that is why
    // size counts as modified in a new object.
    EXPECT_EQ(CVector2(1, 1), Prop<CVector2>(object, "size").GetDefault());
    EXPECT_EQ(0x1u, object.GetClassFlags());
    EXPECT_EQ(0, object.GetTypeCode());
}

TEST(GameObjectTransform, TheNumericCases)
{
    CGameObject object("t");
    object.SetPosition(CVector2(5, 0));
    object.SetAngle(PI / 2);
    object.SetScale(CVector2(2, 2));
    // Scale, then rotation, then position: (1, 0) becomes (2, 0), then (0, 2), then (5, 2).
    // Another order would give other numbers.
    ExpectNear(CVector2(5, 2), CVector2(1, 0) * object.GetWorldMatrix());

    object.SetPivot(CVector2(10, 0));
    EXPECT_EQ(CRectF(-60, -50, 40, 50), object.GetLocalBounds());
    // Rotation turns about the origin, not the box centre: the origin stays at the position.
    ExpectNear(CVector2(5, 0), CVector2(0, 0) * object.GetWorldMatrix());
    // World bounds: the local box scaled by 2, turned by 90 degrees, moved by 5;0.
    const CRectF& world = object.GetWorldBounds();
    // Scaled, the box is -120..80 by -100..100. The turn takes (x, y) to (-y, x), giving -100..100
    // by -120..80, and the position adds 5 to x.
    EXPECT_NEAR(-95, world.left, 1e-3);
    EXPECT_NEAR(-120, world.top, 1e-3);
    EXPECT_NEAR(105, world.right, 1e-3);
    EXPECT_NEAR(80, world.bottom, 1e-3);
}

TEST(GameObjectTransform, APositionSetUpdatesTheWholeSubtreeAtOnce)
{
    std::unique_ptr<CGameObject> owner(CreateGameObject(0, "root"));
    CGameObject& root = *owner;
    CGameObject* child = CreateGameObject(0, "child");
    CGameObject* grandchild = CreateGameObject(0, "grandchild");
    // SetParent leaves the local position as it is, unlike AddChild, so the positions set below
    // are plain offsets from the parent.
    ASSERT_TRUE(child->SetParent(&root));
    ASSERT_TRUE(grandchild->SetParent(child));
    child->SetPosition(CVector2(1, 2));
    grandchild->SetPosition(CVector2(10, 0));

    root.SetPosition(CVector2(100, 50));
    ExpectNear(CVector2(111, 52), WorldPosition(*grandchild));
    root.SetAngle(PI / 2);
    // (11, 2) turned by 90 degrees is (-2, 11).
    ExpectNear(CVector2(98, 61), WorldPosition(*grandchild));
    // The grandchild's box is symmetric about its origin, so the middle of its world bounds has to
    // be its world position; this shows that the bounds follow the ancestors too, not just the
    // matrix.
    const CRectF& bounds = grandchild->GetWorldBounds();
    ExpectNear(CVector2(98, 61),
               CVector2((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2));

    // A value stored without hooks (as loading does) waits for Init.
    Prop<CVector2>(root, "position").Store(CVector2(0, 0));
    ExpectNear(CVector2(98, 61), WorldPosition(*grandchild));
    // Init on the root alone recomputes the subtree: (-2, 11) without the old offset of (100, 50).
    root.Init();
    ExpectNear(CVector2(-2, 11), WorldPosition(*grandchild));
}

TEST(GameObjectTransform, AddChildKeepsWorldPositionAndHeading)
{
    CGameObject root("root");
    root.SetAngle(PI / 2);
    root.SetPosition(CVector2(10, 0));
    CGameObject* object = new CGameObject("o");
    // Not under a parent yet, so (10, 5) and heading 0 are its world values, which AddChild must
    // keep.
    object->SetPosition(CVector2(10, 5));
    ASSERT_TRUE(root.AddChild(object));
    EXPECT_EQ(&root, object->GetParent());
    // The world offset from the root is (0, 5); turned back by 90 degrees it is (5, 0) in the
    // root's axes.
    ExpectNear(CVector2(5, 0), object->GetPosition());
    EXPECT_NEAR(-PI / 2, object->GetAngle(), 1e-5);
    ExpectNear(CVector2(10, 5), WorldPosition(*object));

    // Moving it on to a second parent keeps it where it is too.
    CGameObject* other = new CGameObject("other");
    other->SetPosition(CVector2(-3, 4));
    other->SetAngle(0.3f);
    ASSERT_TRUE(root.AddChild(other));
    ASSERT_TRUE(other->AddChild(object));
    ExpectNear(CVector2(10, 5), WorldPosition(*object));
    // Its heading in the world stays 0: with its parents' angles (other kept its world heading 0.3 when it
    // went under the root) it adds up to nothing.
    EXPECT_NEAR(0.0f, WrapAngle(object->GetAngle() + other->GetAngle() + root.GetAngle()), 1e-4);
    EXPECT_NEAR(-0.3f, object->GetAngle(), 1e-4);
    EXPECT_FALSE(root.AddChild(nullptr));
}

TEST(GameObjectTransform, ZeroScaleIsGuarded)
{
    CGameObject flat("flat");
    flat.SetScale(CVector2(0, 0));
    CGameObject* object = new CGameObject("o");
    object->SetPosition(CVector2(3, 4));
    // The flat parent cannot be inverted: refused, nothing changed.
    EXPECT_FALSE(flat.AddChild(object));
    EXPECT_EQ(nullptr, object->GetParent());
    EXPECT_EQ(CVector2(3, 4), object->GetPosition());
    // The point lies in its (degenerate) world bounds, but the box test must not divide by zero.
    EXPECT_FALSE(flat.ContainsPointInBox(CVector2(0, 0)));
    // Taken out from under the flat parent, its heading was squashed to nothing: it keeps its angle.
    object->SetAngle(0.25f);
    // SetParent accepts the flat parent that AddChild refused, because it keeps the local values
    // and needs no inverse matrix.
    ASSERT_TRUE(object->SetParent(&flat));
    CGameObject parent("parent");
    ASSERT_TRUE(parent.AddChild(object));
    EXPECT_FLOAT_EQ(0.25f, object->GetAngle());
    // The zero scale drew (3, 4) onto the flat parent's origin, and that world position is what
    // AddChild carries over.
    EXPECT_EQ(CVector2(0, 0), object->GetPosition());
}

TEST(GameObjectTree, SetParentRefusalsChangeNothing)
{
    CGameObject root("root");
    CGameObject* a = new CGameObject("a");
    CGameObject* b = new CGameObject("b");
    CGameObject* a1 = new CGameObject("a1");
    // The same name as a1 is accepted under another parent; the clash comes only when both would
    // share one.
    CGameObject* twin = new CGameObject("a1");
    ASSERT_TRUE(a->SetParent(&root));
    ASSERT_TRUE(b->SetParent(&root));
    ASSERT_TRUE(a1->SetParent(a));
    ASSERT_TRUE(twin->SetParent(b));

    EXPECT_FALSE(a1->SetParent(a));   // already its parent
    EXPECT_FALSE(a->SetParent(a));    // itself
    EXPECT_FALSE(a->SetParent(a1));   // its own child
    EXPECT_FALSE(root.SetParent(a1)); // its own grandchild
    EXPECT_FALSE(twin->SetParent(a)); // a already has a child named a1: twin stays under b
    EXPECT_EQ(b, twin->GetParent());
    EXPECT_TRUE(b->GetChildren().Contains(twin));
    EXPECT_EQ("a1", Names(*a));
    EXPECT_EQ("ab", Names(root));

    // Detaching gives a parentless object that keeps its last matrices.
    root.SetPosition(CVector2(7, 0));
    ASSERT_TRUE(a1->SetParent(nullptr));
    EXPECT_EQ(nullptr, a1->GetParent());
    // a1 itself is at 0;0, so the 7 comes from the root's last move, which it took along.
    ExpectNear(CVector2(7, 0), WorldPosition(*a1));
    EXPECT_FALSE(a1->SetParent(nullptr));
    delete a1;
}

TEST(GameObjectTree, PathsRootsAndLookups)
{
    CGameObject root("root");
    CGameObject* layer = new CGameObject("layer");
    CGameObject* object = new CGameObject("obj");
    CGameObject* unnamed = new CGameObject("");
    ASSERT_TRUE(layer->SetParent(&root));
    ASSERT_TRUE(object->SetParent(layer));
    ASSERT_TRUE(unnamed->SetParent(layer));

    EXPECT_EQ("root/layer/obj", object->GetPath());
    EXPECT_EQ("root/layer/", unnamed->GetPath());
    EXPECT_EQ("root", root.GetPath());
    EXPECT_EQ("root/layer/obj", object->GetRegistryName());
    // A root answers null for its own root, not itself, while the objects below it answer the
    // topmost one, whether child or grandchild.
    EXPECT_EQ(nullptr, root.GetRoot());
    EXPECT_EQ(&root, object->GetRoot());
    EXPECT_EQ(&root, layer->GetRoot());
    EXPECT_TRUE(object->IsDescendantOf(&root));
    EXPECT_FALSE(object->IsDescendantOf(object));
    EXPECT_FALSE(root.IsDescendantOf(object));

    // The path starts below the object searched, so its own name must not be in it: "root/layer"
    // finds nothing. Empty parts are skipped, which makes "layer//obj/" equal to "layer/obj" and
    // the empty path the object itself. Each part is matched against direct children, so "obj"
    // alone is not found.
    const struct
    {
        const char* mPath;
        CGameObject* mFound;
    } cases[] = {{"layer/obj", object}, {"layer//obj/", object}, {"/layer/obj", object},  {"", &root},
                 {"layer", layer},      {"root/layer", nullptr}, {"layer/none", nullptr}, {"obj", nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(c.mFound, root.FindByPath(c.mPath)) << c.mPath;
}

TEST(GameObjectTree, DrawingOrderMoves)
{
    CGameObject root("root");
    CGameObject* a = new CGameObject("a");
    CGameObject* b = new CGameObject("b");
    CGameObject* c = new CGameObject("c");
    for (CGameObject* child : {a, b, c})
        ASSERT_TRUE(child->SetParent(&root));
    a->BringToFront();
    EXPECT_EQ("bca", Names(root));
    a->SendToBack();
    EXPECT_EQ("abc", Names(root));
    // c goes directly behind b, its place in the list just before it; null takes it to the front.
    c->SetDepth(b);
    EXPECT_EQ("acb", Names(root));
    c->SetDepth(nullptr);
    EXPECT_EQ("abc", Names(root));
    root.BringToFront(); // no parent: nothing
    root.DeleteChildren();
    EXPECT_EQ(0u, root.GetChildren().GetCount());
}

namespace
{
// Records its drawing; its own shape is never hit, so only box_boundary makes it a hit.
class CWalkRecorder : public CGameObject
{
public:
    CWalkRecorder(const std::string& iName, std::string* oLog) : CGameObject(iName), mLog(oLog) {}
    void DrawSelf() override { *mLog += GetName(); }
    bool HitTestShape(const CVector2& iPoint) override { return false; }

private:
    // Belongs to the test and has to outlive the objects, so the test declares it before the root.
    std::string* mLog;
};
} // namespace

TEST(GameObjectWalks, DrawingAndHitTestsFollowEveryChangeOfTheirFlags)
{
    std::string drawn;
    CWalkRecorder root("r", &drawn);
    auto draw = [&]
    {
        drawn.clear();
        root.Render();
        return drawn;
    };
    // Gives the objects hit from back to front, a bar, then the single object FindObjectAt picks,
    // which is the front one: "ra|a" means that root and a were hit and a is on top.
    auto hits = [&]
    {
        std::vector<CGameObject*> found;
        root.CollectObjectsAt(CVector2(0, 0), found);
        std::string names;
        for (CGameObject* object : found)
            names += object->GetName();
        CGameObject* top = root.FindObjectAt(CVector2(0, 0));
        return names + "|" + (top ? top->GetName() : "");
    };
    EXPECT_EQ("r", draw());
    CWalkRecorder* a = new CWalkRecorder("a", &drawn);
    CWalkRecorder* b = new CWalkRecorder("b", &drawn);
    ASSERT_TRUE(a->SetParent(&root));
    ASSERT_TRUE(b->SetParent(&root));
    for (CGameObject* object :
         {static_cast<CGameObject*>(&root), static_cast<CGameObject*>(a), static_cast<CGameObject*>(b)})
        object->Init(); // bounds round the origin
    EXPECT_EQ("rab", draw()) << "children are in front by default";

    // The flags follow their properties whichever way these change.
    Prop<bool>(*a, "near_than_parent").Set(false);
    EXPECT_EQ("arb", draw());
    TiXmlElement hidden("OBJECT");
    hidden.SetAttribute("visible", "0");
    Prop<bool>(*b, "visible").LoadFromXml(&hidden);
    EXPECT_EQ("ar", draw());
    Prop<bool>(*b, "visible").ResetToDefault();
    Prop<bool>(*a, "near_than_parent").CopyValue(&Prop<bool>(*b, "near_than_parent"));
    EXPECT_EQ("rab", draw());
    EXPECT_EQ("|", hits()) << "no box_boundary, no shape: nothing is hit";
    // The first child is a; b keeps its box_boundary off, so it is drawn but never hit.
    Prop<bool>(*root.GetChildren().GetFirst(), "box_boundary").Store(true);
    Prop<bool>(root, "box_boundary").Set(true);
    EXPECT_EQ("ra|a", hits());
    // A hidden object takes its whole subtree out of both walks, though a and b are still visible
    // themselves.
    root.SetVisible(false);
    EXPECT_EQ("", draw());
    EXPECT_EQ("|", hits());
    root.SetVisible(true);

    // The children: gone one by one, or all at once.
    delete a;
    EXPECT_EQ("rb", draw());
    EXPECT_EQ("r|r", hits());
    b->SetParent(nullptr);
    EXPECT_EQ("r", draw());
    ASSERT_TRUE(b->SetParent(&root));
    EXPECT_EQ("rb", draw());
    root.DeleteChildren();
    EXPECT_EQ("r", draw());
    EXPECT_EQ("r|r", hits());
}

// Without `box_boundary` an OBJECT is hit by its box, and a LAYER never, though its children are; with it,
// each by its box.
TEST(GameObjectWalks, AnObjectIsHitByItsBoxALayerOnlyWithBoxBoundary)
{
    // The default boxes reach from -50 to 50, the child's from -5 to 5, so x = 30 is inside the
    // layer and outside the child.
    CGameObject object("object");
    CLayer layer("layer");
    CGameObject* child = new CGameObject("child");
    ASSERT_TRUE(child->SetParent(&layer));
    Prop<CVector2>(*child, "size").Set(CVector2(10, 10));
    for (CGameObject* each : {&object, static_cast<CGameObject*>(&layer), child})
        each->Init(); // bounds round the origin
    auto top = [](CGameObject& iRoot, float iX)
    {
        CGameObject* found = iRoot.FindObjectAt(CVector2(iX, 0));
        return found ? found->GetName() : std::string();
    };
    EXPECT_EQ(top(object, 0), "object");
    EXPECT_EQ(top(layer, 0), "child");
    EXPECT_EQ(top(layer, 30), "") << "outside the child, inside the layer's box";
    Prop<bool>(layer, "box_boundary").Set(true);
    EXPECT_EQ(top(layer, 30), "layer");
    EXPECT_EQ(top(layer, 0), "child");
}

namespace
{
// Records destruction notices; while told, it checks the object is still whole.
class CDestroyRecorder : public IGameObjectListener
{
public:
    // Name, type name and property count are read during the notice: if the derived part were
    // already gone, the type name would be the base class's and the record would show it.
    void OnObjectDestroyed(CGameObject* iObject) override
    {
        mTold.push_back(iObject->GetName() + ":" + iObject->GetTypeName() + ":" +
                        std::to_string(iObject->GetProperties().GetCount()));
        if (mRemoveSelf)
            iObject->RemoveDestroyListener(this);
        if (mDeleteOther)
        {
            // Taken off the object before it is deleted, or the object would go on to notify a
            // dead listener.
            iObject->RemoveDestroyListener(mDeleteOther);
            delete mDeleteOther;
            mDeleteOther = nullptr;
        }
    }

    std::vector<std::string> mTold;
    bool mRemoveSelf = false;
    CDestroyRecorder* mDeleteOther = nullptr;
};
} // namespace

TEST(GameObjectDestroy, ListenersAreToldOnceWhileTheObjectIsWhole)
{
    CDestroyRecorder recorder;
    CGameObject* root = new CGameObject("root");
    CLayer* layer = new CLayer("layer");
    ASSERT_TRUE(layer->SetParent(root));
    root->AddDestroyListener(&recorder);
    root->AddDestroyListener(&recorder); // held once
    layer->AddDestroyListener(&recorder);
    delete root;
    // The parent first (its children are deleted after the notice), as its own class with all properties.
    EXPECT_EQ((std::vector<std::string>{"root:OBJECT:24", "layer:LAYER:24"}), recorder.mTold);
}

TEST(GameObjectDestroy, AListenerMayRemoveItselfOrAnotherWhileTold)
{
    // Sets are ordered by address: whichever is told first, removing the other must be safe.
    CDestroyRecorder* first = new CDestroyRecorder();
    CDestroyRecorder* second = new CDestroyRecorder();
    first->mDeleteOther = second;
    second->mDeleteOther = first;
    first->mRemoveSelf = second->mRemoveSelf = true;
    CGameObject* object = new CGameObject("o");
    object->AddDestroyListener(first);
    object->AddDestroyListener(second);
    // The lower address is told first and deletes the other, so it is the one left to inspect and
    // free. It is chosen before the deletion, while both are alive.
    CDestroyRecorder* survivor = first < second ? first : second;
    delete object;
    EXPECT_EQ(1u, survivor->mTold.size());
    delete survivor;
}

TEST(GameObjectDestroy, RemovedListenersAreNotTold)
{
    CDestroyRecorder recorder;
    {
        CGameObject object("o");
        object.AddDestroyListener(&recorder);
        object.RemoveDestroyListener(&recorder);
    }
    EXPECT_TRUE(recorder.mTold.empty());
}

namespace
{
class CEventRecorder : public IGameObjectEventListener
{
public:
    void OnObjectEvent(CGameObject* iObject, int32_t iEvent) override { mEvents.push_back(iEvent); }
    std::vector<int32_t> mEvents;
};

// The values double as the numbers OnObjectEvent is expected to receive, 0 for a click up to 5 for
// leave, so their order must not change.
enum EEvent
{
    Click,
    Down,
    Up,
    Move,
    Enter,
    Leave
};

bool Deliver(CGameObject& iObject, EEvent iEvent, int iButtons)
{
    switch (iEvent)
    {
    case Click:
        return iObject.OnClick(iButtons);
    case Down:
        return iObject.OnMouseDown(iButtons);
    case Up:
        return iObject.OnMouseUp(iButtons);
    case Move:
        return iObject.OnMouseMove();
    case Enter:
        return iObject.OnMouseEnter();
    case Leave:
        return iObject.OnMouseLeave();
    }
    return false;
}
} // namespace

TEST(GameObjectInput, EventsRunTheirHandlerTextsAndTellTheListener)
{
    struct TCase
    {
        EEvent mEvent;
        // Compared as a whole, not bit by bit: for a click, 1 runs on_click and 2 runs
        // on_right_click, but 3 runs neither.
        int mButtons;
        bool mEnabled;
        // In these rows down and up answer true only when their text ran. A click with button 1 or
        // 2 answers true even with the handlers off, and enter and leave answer false even when
        // their text ran.
        bool mResult;
        const char* mRan; // the text recorded, or "" for none
    } cases[] = {
        {Click, 1, true, true, "click"},  {Click, 2, true, true, "right"},  {Click, 4, true, false, ""},
        {Click, 3, true, false, ""},      {Click, 1, false, true, ""},      {Click, 2, false, true, ""},
        {Down, 1, true, true, "down"},    {Down, 2, true, false, ""},       {Down, 1, false, false, ""},
        {Up, 1, true, true, "up"},        {Up, 4, true, false, ""},         {Up, 1, false, false, ""},
        {Move, 0, true, false, ""},       {Enter, 0, true, false, "enter"}, {Enter, 0, false, false, ""},
        {Leave, 0, true, false, "leave"}, {Leave, 0, false, false, ""}};
    CRecordingScriptRunner runner;
    for (const TCase& c : cases)
    {
        // A new object per row, so no hover state or listener is carried over; the runner is
        // shared and cleared instead.
        CGameObject object("o");
        for (auto [name, text] : {std::pair{"on_click", "click"},
                                  {"on_right_click", "right"},
                                  {"on_mouse_down", "down"},
                                  {"on_mouse_up", "up"},
                                  {"on_mouse_enter", "enter"},
                                  {"on_mouse_leave", "leave"}})
            Prop<std::string>(object, name).Set(text);
        Prop<bool>(object, "lua_handlers_enabled").Set(c.mEnabled);
        CEventRecorder events;
        object.SetEventListener(&events);
        runner.Clear();
        const std::string label = std::to_string(int(c.mEvent)) + "/" + std::to_string(c.mButtons) + "/" +
                                  std::to_string(c.mEnabled);
        EXPECT_EQ(c.mResult, Deliver(object, c.mEvent, c.mButtons)) << label;
        EXPECT_EQ(std::string(c.mRan).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.mRan},
                  runner.GetTexts())
            << label;
        // The listener is told once in every row, also where the handlers are off or no text ran.
        EXPECT_EQ(std::vector<int32_t>{int32_t(c.mEvent)}, events.mEvents) << label;
    }
}

TEST(GameObjectInput, EmptyTextsAnswerFalseAndHoverFollowsEnterAndLeave)
{
    CRecordingScriptRunner runner;
    CGameObject object("o");
    // With no text to run a click answers false, while in the table above a click whose text was
    // merely switched off answers true.
    EXPECT_FALSE(object.OnClick(1));
    EXPECT_FALSE(object.OnMouseDown(1));
    EXPECT_FALSE(object.OnKeyDown(65));
    EXPECT_FALSE(object.OnChar(L'a'));
    EXPECT_FALSE(object.IsHovered());
    object.OnMouseEnter();
    EXPECT_TRUE(object.IsHovered());
    object.OnMouseLeave();
    EXPECT_FALSE(object.IsHovered());
    EXPECT_TRUE(runner.GetTexts().empty());
}

TEST(GameObjectInput, OnlyTheFirstPlaceholderTakesTheRegistryId)
{
    CRecordingScriptRunner runner;
    CGameObject object("o");
    Prop<std::string>(object, "on_click").Set("f({0}, '{0}')");
    Prop<std::string>(object, "on_savestate").Set("save({0})");
    Prop<std::string>(object, "on_loadstate").Set("load({0})");
    // The stored text keeps its placeholder when it runs, so the same text gives -1 on this first
    // click and 7 once the ID is set.
    object.OnClick(1);
    object.SetRegistryID(7);
    object.OnClick(1);
    EXPECT_TRUE(object.RunOnSaveState());
    EXPECT_TRUE(object.RunOnLoadState());
    EXPECT_EQ((std::vector<std::string>{"f(-1, '{0}')", "f(7, '{0}')", "save(7)", "load(7)"}),
              runner.GetTexts());
}

TEST(GameObjectUpdate, OnUpdateRunsAsStoredEvenWithHandlersOff)
{
    CRecordingScriptRunner runner;
    CGameObject root("root");
    CGameObject* child = new CGameObject("child");
    ASSERT_TRUE(child->SetParent(&root));
    // The registry ID is set to 3 below, yet the text must arrive with {0} still in it: on_update
    // does not get the replacement that on_click and the state handlers get.
    Prop<std::string>(root, "on_update").Set("tick({0})");
    Prop<bool>(root, "lua_handlers_enabled").Set(false);
    Prop<std::string>(*child, "on_update").Set("child()");
    child->SetVisible(false); // visibility is not consulted
    root.SetRegistryID(3);
    root.UpdateTree();
    EXPECT_EQ((std::vector<std::string>{"tick({0})", "child()"}), runner.GetTexts());
    runner.Clear();
    root.Update(); // not recursive
    EXPECT_EQ(std::vector<std::string>{"tick({0})"}, runner.GetTexts());
}

namespace
{
class CFakeLocale : public ILocaleTexts
{
public:
    std::wstring GetText(const std::string& iTextId) override
    {
        return iTextId == "greeting" ? L"Hello" : std::wstring();
    }
};

class CFakeCursors : public IGameCursorFinder
{
public:
    CFakeCursors() : mHand("hand") {}
    CGameObject* FindGameCursor(const std::string& iName) override
    {
        return iName == "hand" ? &mHand : nullptr;
    }
    CGameObject mHand;
};
} // namespace

TEST(GameObjectHint, TextAndTextIdExcludeEachOther)
{
    CFakeLocale locale;
    SetLocaleTexts(&locale);
    CGameObject object("o");
    Prop<std::wstring>(object, "hint_text").Set(L"Literal");
    EXPECT_EQ(L"Literal", object.GetHintText());
    // Setting either property clears the other one, so the last one set decides what GetHintText
    // shows; GetHintTextValue gives the literal text alone.
    Prop<std::string>(object, "hint_text_id").Set("greeting");
    EXPECT_EQ(L"Hello", object.GetHintText());
    EXPECT_EQ(L"", object.GetHintTextValue());
    Prop<std::wstring>(object, "hint_text").Set(L"Again");
    EXPECT_EQ(L"Again", object.GetHintText());
    EXPECT_EQ("", object.GetHintTextId());
    // The literal text was cleared by setting the ID, so an unknown ID has nothing to fall back
    // on.
    Prop<std::string>(object, "hint_text_id").Set("unknown");
    EXPECT_EQ(L"", object.GetHintText());

    // Without the locale service a text id shows nothing, and nothing breaks.
    SetLocaleTexts(nullptr);
    Prop<std::string>(object, "hint_text_id").Set("greeting");
    EXPECT_EQ(L"", object.GetHintText());
    // The ID itself is kept, unlike a cursor name that an installed finder does not know.
    EXPECT_EQ("greeting", object.GetHintTextId());
}

TEST(GameObjectCursor, UnknownCursorNamesAreCleared)
{
    CFakeCursors cursors;
    SetGameCursorFinder(&cursors);
    CGameObject object("o");
    Prop<std::string>(object, "cursor").Set("hand");
    EXPECT_EQ(&cursors.mHand, object.GetCursorObject());
    Prop<std::string>(object, "cursor").Set("nothing");
    EXPECT_EQ(nullptr, object.GetCursorObject());
    EXPECT_EQ("", object.GetCursorName());
    // Store skips the lookup that Set does at once, so the unknown name stays until Init looks it
    // up and clears it.
    Prop<std::string>(object, "cursor").Store("nothing");
    object.Init();
    EXPECT_EQ("", object.GetCursorName());
    object.SetCursor(&cursors.mHand);
    EXPECT_EQ("hand", object.GetCursorName());
    object.SetCursor(nullptr);
    EXPECT_EQ("", object.GetCursorName());

    // Without the cursor service the name is kept for later.
    SetGameCursorFinder(nullptr);
    Prop<std::string>(object, "cursor").Set("hand");
    EXPECT_EQ("hand", object.GetCursorName());
    EXPECT_EQ(nullptr, object.GetCursorObject());
}

TEST(GameObjectCursor, ACursorObjectDestroyedFirstLeavesItsHoldersWithNone)
{
    auto hand = std::make_unique<CGameObject>("hand");
    // The pointer can be changed, so one finder can stand for a cursor object that exists, is
    // gone, or has been replaced.
    struct CFinder : IGameCursorFinder
    {
        CGameObject* mHand = nullptr;
        CGameObject* FindGameCursor(const std::string& iName) override
        {
            return iName == "hand" ? mHand : nullptr;
        }
    } finder;
    finder.mHand = hand.get();
    SetGameCursorFinder(&finder);
    CGameObject first("first");
    auto second = std::make_unique<CGameObject>("second");
    Prop<std::string>(first, "cursor").Set("hand");
    Prop<std::string>(*second, "cursor").Set("hand");
    ASSERT_EQ(hand.get(), first.GetCursorObject());
    // A holder that goes first no longer watches the cursor object.
    second.reset();
    // Cleared before the object is deleted, so the finder never hands out a dangling pointer.
    finder.mHand = nullptr;
    // The destruction notice must set first's pointer to null; it must not reach second, which is
    // already gone.
    hand.reset();
    EXPECT_EQ(nullptr, first.GetCursorObject());
    EXPECT_EQ("hand", first.GetCursorName());

    // Its name finds the new cursor object of that name at the next Init.
    CGameObject again("hand");
    finder.mHand = &again;
    first.Init();
    EXPECT_EQ(&again, first.GetCursorObject());
    // The new cursor object is declared after first and so destroyed before it; letting go of it
    // here leaves no link between them.
    first.SetCursor(nullptr);
    SetGameCursorFinder(nullptr);
}
