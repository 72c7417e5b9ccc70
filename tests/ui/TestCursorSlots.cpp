// The cursors and the two cursor slots over a recording cursor device: which object the pointer shows and
// as what kind of cursor, the objects handed back as they were, the destruction watch, the mouse leaving
// the window, and the pointer calls made only on changes.
#include "app/Input.h"
#include "core/MemoryStream.h"
#include "core/Settings.h"
#include "core/SettingsServices.h"
#include "core/SimpleProperty.h"
#include "platform/window/recording/RecordingCursorDevice.h"
#include "scene/GameObject.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CursorSlots.h"
#include "ui/ReferenceMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// An object that counts its updates and the times it is drawn while visible.
class CProbeObject : public CGameObject
{
public:
    explicit CProbeObject(const std::string& iName) : CGameObject(iName) { FinishCreation(); }
    void Update() override
    {
        ++mUpdates;
        CGameObject::Update();
    }
    void Render() override
    {
        // Drawing is counted only while the object is visible, so a slot that still calls Render
        // on an object it has hidden adds nothing.
        if (IsVisible())
            ++mRenders;
    }
    int mUpdates = 0;
    int mRenders = 0;
};

// Installs the device while it lives (made before the slots, gone after them).
class CDeviceInstall
{
public:
    explicit CDeviceInstall(ICursorDevice* iDevice) { SetCursorDevice(iDevice); }
    ~CDeviceInstall() { SetCursorDevice(nullptr); }
};

// System cursor images by name, made on the recording device.
class CImageFinder : public ISystemCursorFinder
{
public:
    explicit CImageFinder(CRecordingCursorDevice& iDevice) : mDevice(iDevice) {}
    ~CImageFinder() override
    {
        // The device images go before mHolders frees the holders that carry their handles.
        for (auto& held : mHolders)
            DestroyCursor(*held.second);
    }
    // A new image of that name; its number on the device.
    int Add(const std::string& iName)
    {
        const uint32_t pixel = 0xFF00FF00;
        TCursorHandle handle;
        handle.mDevice = &mDevice;
        handle.mCursor = mDevice.CreateColorCursor(&pixel, 1, 1, 0, 0);
        mHolders[iName].reset(new TCursorHolder(handle));
        return mDevice.NumberOf(handle.mCursor);
    }
    // A name that was never added throws here and fails the test. A null would instead pass for
    // "no default image" in SetDefaultHandle.
    TCursorHolder* Get(const std::string& iName) { return mHolders.at(iName).get(); }
    TCursorHolder* FindSystemCursor(const std::string& iName) override
    {
        auto found = mHolders.find(iName);
        // Null means no image of that name, which sends the system cursor on to its default image
        // and then to the arrow.
        return found == mHolders.end() ? nullptr : found->second.get();
    }

private:
    // Held by reference and used again in the destructor, so the device has to outlive the finder.
    CRecordingCursorDevice& mDevice;
    std::map<std::string, std::unique_ptr<TCursorHolder>> mHolders;
};

// Sets up the input state, the recording device and the image finder that the slot tests share.
// Each test makes its slots as locals, so they are gone before the fixture's probes, and a slot
// can still hand its object back when it ends.
class CursorSlotTest : public UiTest
{
protected:
    CursorSlotTest()
    {
        mWorld.StartRecordingRenderer();
        SetInput(&mInput);
        // The arrow is the first image the system cursor makes.
        mArrow = mDevice.NumberOf(nullptr) + 1;
    }
    // Runs before mInput is destroyed, so the installed pointer does not outlive the input.
    ~CursorSlotTest() override { SetInput(nullptr); }

    // A probe object at iPosition, visible or not; deleted with the fixture.
    CProbeObject* Probe(const std::string& iName, const CVector2& iPosition = CVector2(0, 0),
                        bool iVisible = true, const std::string& iSystemCursor = std::string())
    {
        // The vector owns the probes through pointers. When it grows, the pointers move and the
        // objects stay, so the raw pointers handed out earlier remain valid.
        mObjects.emplace_back(new CProbeObject(iName));
        CProbeObject* object = mObjects.back().get();
        object->SetPosition(iPosition);
        object->SetVisible(iVisible);
        // Without a name the property keeps its own default. The cast is to a reference, so a
        // property of another type throws instead of being skipped.
        if (!iSystemCursor.empty())
            dynamic_cast<CSimpleProperty<std::string>&>(*object->GetProperties().FindByName("system_cursor"))
                .Set(iSystemCursor);
        return object;
    }
    // Moves the mouse to the viewport pixel (the world point (x, 768 - y)) and tells the slot.
    template <class TSlot> void MoveMouse(TSlot& ioSlot, int iX, int iY)
    {
        // OnMouseMove takes no coordinates, so the input has to hold the new position before the
        // slot is told.
        mInput.SetMousePosition(iX, iY);
        ioSlot.OnMouseMove();
    }
    // The "show" calls recorded since the last take.
    std::vector<std::string> ShowCalls()
    {
        // Taking the calls empties the device's log, and the filter then throws away everything
        // that does not begin with "show". Tests also call this only to drop what their setup
        // recorded.
        std::vector<std::string> calls = mDevice.TakeCalls();
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const std::string& iCall) { return iCall.rfind("show", 0) != 0; }),
                    calls.end());
        return calls;
    }

    // The order of these members matters, since they are destroyed from the last to the first: the
    // probes, then the finder with its images, then the installation, and only then the device
    // that both of those use.
    CAssetWorld mWorld;
    CInput mInput;
    CRecordingCursorDevice mDevice;
    CDeviceInstall mInstall{&mDevice};
    CImageFinder mImages{mDevice};
    // The number set in the constructor holds only if a test makes its slot or system cursor
    // before it adds images, because Add creates its images on the same device.
    int mArrow = 1;
    std::vector<std::unique_ptr<CProbeObject>> mObjects;
};

TEST_F(CursorSlotTest, WithoutAnyCursorObjectThePointerShowsTheDefaultImageElseTheArrow)
{
    CPrimaryCursorSlot slot(&mImages);
    // The system cursor puts the arrow on the pointer as soon as it is made, while the slot has no
    // active cursor until its first pick, here by Reset.
    EXPECT_EQ(nullptr, slot.GetActive());
    EXPECT_EQ(mArrow, mDevice.GetShownNumber());
    slot.Reset();
    EXPECT_EQ(&slot.GetSystemCursor(), slot.GetActive());
    EXPECT_TRUE(mDevice.IsPointerShown());
    EXPECT_EQ(mArrow, mDevice.GetShownNumber());

    const int fallback = mImages.Add("default.cur");
    // A new default image shows at once, without another Reset, and taking it away brings the
    // arrow back.
    slot.GetSystemCursor().SetDefaultHandle(mImages.Get("default.cur"));
    EXPECT_EQ(fallback, mDevice.GetShownNumber());
    slot.GetSystemCursor().SetDefaultHandle(nullptr);
    EXPECT_EQ(mArrow, mDevice.GetShownNumber());
}

TEST_F(CursorSlotTest, TheHoveredObjectsCursorWinsOverTheScriptsWhichWinsOverTheDefault)
{
    CPrimaryCursorSlot slot(&mImages);
    CProbeObject* fallback = Probe("default");
    CProbeObject* script = Probe("script");
    CProbeObject* hovered = Probe("hovered");
    const struct
    {
        const char* mStep;
        CGameObject* mObject;
        CGameObject* mScript;
        CGameObject* mDefault;
        CGameObject* mShown;
    } steps[] = {
        {"default only", nullptr, nullptr, fallback, fallback},
        {"a script cursor", nullptr, script, fallback, script},
        {"an object under the mouse", hovered, script, fallback, hovered},
        {"the mouse leaves the object", nullptr, script, fallback, script},
        {"the script resets", nullptr, nullptr, fallback, fallback},
        {"nothing", nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.mStep);
        // All three roles are set in every step, nulls included, so a step does not depend on what
        // the one before it left behind. Only the state after the third call is checked.
        slot.SetDefaultCursor(step.mDefault);
        slot.SetScriptCursor(step.mScript);
        slot.SetObjectCursor(step.mObject);
        EXPECT_EQ(step.mShown, slot.GetCurrentCursor());
        // One branch is cast to the common base because the two cursor classes give the
        // conditional no common pointer type by themselves.
        EXPECT_EQ(step.mShown ? static_cast<CCursor*>(&slot.GetGameCursor()) : &slot.GetSystemCursor(),
                  slot.GetActive());
        // The device's pointer shows only in the last step, where no role has an object. Otherwise
        // the object itself stands for the pointer.
        EXPECT_EQ(step.mShown == nullptr, mDevice.IsPointerShown());
        // The mouse is at the viewport's corner, the world point (0, 768); the others stay where they were.
        for (CProbeObject* object : {fallback, script, hovered})
            EXPECT_EQ(object == step.mShown ? CVector2(0, 768) : CVector2(0, 0), object->GetPosition())
                << object->GetName();
    }
}

TEST_F(CursorSlotTest, SystemCursorModeHidesTheObjectAndShowsItsImageElseTheDefaultElseTheArrow)
{
    CPrimaryCursorSlot slot(&mImages);
    const int hand = mImages.Add("hand.cur");
    const int fallback = mImages.Add("default.cur");
    CProbeObject* named = Probe("named", CVector2(0, 0), true, "hand.cur");
    // This name is never added to the finder, so the lookup gives null and the fallbacks come into
    // play.
    CProbeObject* unnamed = Probe("unnamed", CVector2(0, 0), true, "missing.cur");
    MoveMouse(slot, 100, 200);

    slot.SetScriptCursor(named);
    EXPECT_EQ(&slot.GetGameCursor(), slot.GetActive());
    EXPECT_TRUE(named->IsVisible());
    EXPECT_FALSE(mDevice.IsPointerShown());

    slot.SetUseSystemCursor(true);
    EXPECT_EQ(&slot.GetSystemCursor(), slot.GetActive());
    // Which object is current and which kind of cursor is active are separate: the object stays
    // the slot's choice although it is hidden and only its image shows.
    EXPECT_EQ(named, slot.GetCurrentCursor());
    EXPECT_FALSE(named->IsVisible());
    EXPECT_TRUE(mDevice.IsPointerShown());
    EXPECT_EQ(hand, mDevice.GetShownNumber());

    // Neither an image of its name nor a default exists yet, so the arrow is left. The default set
    // next replaces it without a new pick by the test.
    slot.SetScriptCursor(unnamed);
    EXPECT_EQ(mArrow, mDevice.GetShownNumber());
    slot.GetSystemCursor().SetDefaultHandle(mImages.Get("default.cur"));
    EXPECT_EQ(fallback, mDevice.GetShownNumber());

    // Back to the game cursor: the object shows again, at the mouse moved meanwhile.
    mInput.SetMousePosition(300, 400);
    // The slot was not told of the last mouse move, so the switch has to read the position from
    // the input itself: pixel (300, 400) is the world point (300, 768 - 400 = 368).
    slot.SetUseSystemCursor(false);
    EXPECT_EQ(&slot.GetGameCursor(), slot.GetActive());
    EXPECT_TRUE(unnamed->IsVisible());
    EXPECT_EQ(CVector2(300, 368), unnamed->GetPosition());
    EXPECT_FALSE(mDevice.IsPointerShown());
}

// Runs without the fixture, so the test itself sets up neither a recording device nor an input,
// and the setting has to pass through the slot regardless.
TEST(PrimaryCursorSlot, InstalledSlotTakesAndGivesTheSystemCursorSetting)
{
    CPrimaryCursorSlot slot;
    EXPECT_FALSE(slot.GetUseSystemCursor());
    SetPrimaryCursorSlot(&slot);
    EXPECT_EQ(&slot, SSettingsCursor());

    CSettings settings;
    settings.SetUseSystemCursor(true);
    settings.Apply();
    EXPECT_TRUE(slot.GetUseSystemCursor());
    // Applying the same settings again leaves the mode on: the value is set, not toggled.
    settings.Apply();
    EXPECT_TRUE(slot.GetUseSystemCursor());

    slot.SetUseSystemCursor(false);
    // The settings still hold true from before, so the false checked next can only have been read
    // from the slot.
    settings.Capture();
    EXPECT_FALSE(settings.GetUseSystemCursor());

    SetPrimaryCursorSlot(nullptr);
    EXPECT_EQ(nullptr, SSettingsCursor());
    // With no slot installed the setting has nowhere to go: the settings hold true while the slot
    // keeps its false.
    settings.SetUseSystemCursor(true);
    settings.Apply();
    EXPECT_FALSE(slot.GetUseSystemCursor());
}

TEST_F(CursorSlotTest, SettingsSwitchReappliesTheCursorAndHoldsOffWhileDeferred)
{
    CPrimaryCursorSlot slot(&mImages);
    CProbeObject* object = Probe("object");
    slot.SetScriptCursor(object);
    SetPrimaryCursorSlot(&slot);
    EXPECT_EQ(&slot, SSettingsCursor());
    CSettings settings;
    settings.SetUseSystemCursor(true);
    settings.Apply();
    EXPECT_TRUE(slot.GetUseSystemCursor());
    EXPECT_EQ(&slot.GetSystemCursor(), slot.GetActive());

    slot.SetDeferred(true);
    // While deferred, the new mode is kept but the active cursor is not picked again. Ending the
    // deferral makes up for it, and the game cursor returns without another call to the setter.
    slot.SetUseSystemCursor(false);
    EXPECT_EQ(&slot.GetSystemCursor(), slot.GetActive()) << "deferred";
    slot.SetDeferred(false);
    EXPECT_EQ(&slot.GetGameCursor(), slot.GetActive());

    settings.Capture();
    EXPECT_FALSE(settings.GetUseSystemCursor());
    // The slot is a local of this test, so it is uninstalled before it goes out of scope.
    SetPrimaryCursorSlot(nullptr);
    EXPECT_EQ(nullptr, SSettingsCursor());
}

TEST_F(CursorSlotTest, AnObjectStoppingBeingTheCursorGetsItsPositionAndVisibilityBack)
{
    CPrimaryCursorSlot slot(&mImages);
    CProbeObject* hidden = Probe("hidden", CVector2(5, 6), false);
    MoveMouse(slot, 10, 20);
    // The object goes to the mouse as soon as it becomes the cursor, without waiting for a move: y
    // is 768 - 20 = 748, and after the next move 768 - 40 = 728.
    slot.SetScriptCursor(hidden);
    EXPECT_TRUE(hidden->IsVisible());
    EXPECT_EQ(CVector2(10, 748), hidden->GetPosition());
    MoveMouse(slot, 30, 40);
    EXPECT_EQ(CVector2(30, 728), hidden->GetPosition());
    // What comes back is the state from before the object became the cursor, (5, 6) and hidden.
    // The moves in between must not overwrite that saved state.
    slot.SetScriptCursor(nullptr);
    EXPECT_FALSE(hidden->IsVisible());
    EXPECT_EQ(CVector2(5, 6), hidden->GetPosition());
}

TEST_F(CursorSlotTest, AnObjectThatIsScriptAndDefaultCursorIsDroppedFromBothWhenDestroyed)
{
    CPrimaryCursorSlot slot(&mImages);
    CProbeObject* other = Probe("other");
    // Owned here and not by the fixture, because the test destroys it while the slot is alive.
    std::unique_ptr<CProbeObject> both(new CProbeObject("both"));
    slot.SetScriptCursor(both.get());
    slot.SetDefaultCursor(both.get());
    slot.SetObjectCursor(other);
    mDevice.TakeCalls();
    // The object holds two roles but its destruction has to be handled once. Clearing the roles
    // one at a time, with a pick after each, would record a second "set" call.
    both.reset();
    EXPECT_EQ(nullptr, slot.GetScriptCursor());
    EXPECT_EQ(nullptr, slot.GetDefaultCursor());
    EXPECT_EQ(other, slot.GetCurrentCursor());
    // One pick, and the pointer untouched: the hovered object's cursor stays.
    EXPECT_EQ(std::vector<std::string>{"set " + std::to_string(mArrow)}, mDevice.TakeCalls());
}

TEST_F(CursorSlotTest, AnObjectStillReferencedOnceStaysWatched)
{
    CPrimaryCursorSlot slot(&mImages);
    std::unique_ptr<CProbeObject> both(new CProbeObject("both"));
    slot.SetScriptCursor(both.get());
    slot.SetDefaultCursor(both.get());
    // The object's references go from two to one, so the watch has to go on. If it ended here, the
    // default role would point to a deleted object after the reset below.
    slot.SetScriptCursor(nullptr);
    EXPECT_EQ(both.get(), slot.GetCurrentCursor());
    both.reset();
    EXPECT_EQ(nullptr, slot.GetDefaultCursor());
    EXPECT_EQ(nullptr, slot.GetCurrentCursor());
    EXPECT_EQ(&slot.GetSystemCursor(), slot.GetActive());
}

TEST_F(CursorSlotTest, OutsideTheWindowThePointerShowsAndGameCursorsRest)
{
    CPrimaryCursorSlot slot(&mImages);
    CSecondaryCursorSlot secondary;
    CProbeObject* cursor = Probe("cursor");
    CProbeObject* second = Probe("second");
    slot.SetScriptCursor(cursor);
    secondary.SetCursor(second);
    auto frame = [&]
    {
        slot.Update();
        secondary.Update();
        slot.Render();
        secondary.Render();
    };
    frame();
    // The probes are in no scene, so these counts come from the slots' Update and Render alone.
    EXPECT_EQ(1, cursor->mUpdates);
    EXPECT_EQ(1, cursor->mRenders);
    EXPECT_EQ(1, second->mRenders);
    EXPECT_FALSE(mDevice.IsPointerShown());

    // Each slot keeps its own idea of whether the mouse is inside, so both have to be told.
    slot.OnMouseLeave();
    secondary.OnMouseLeave();
    EXPECT_TRUE(mDevice.IsPointerShown());
    // This frame leaves every count at 1: outside the window the slots neither update nor draw
    // their objects.
    frame();
    EXPECT_EQ(1, cursor->mUpdates);
    EXPECT_EQ(1, cursor->mRenders);
    EXPECT_EQ(1, second->mUpdates);
    EXPECT_EQ(1, second->mRenders);

    slot.OnMouseEnter();
    secondary.OnMouseEnter();
    // Coming back hides the pointer again at once, since the game cursor was active all along.
    EXPECT_FALSE(mDevice.IsPointerShown());
    frame();
    EXPECT_EQ(2, cursor->mUpdates);
    EXPECT_EQ(2, second->mRenders);
}

TEST_F(CursorSlotTest, AHiddenSlotInSystemModeHidesThePointerInsideOnly)
{
    CPrimaryCursorSlot slot(&mImages);
    // Picks the system cursor, as no object is set. The calls recorded up to here are then
    // dropped.
    slot.Reset();
    ShowCalls();
    // The four calls checked at the end come one from each step: hiding the slot gives "show 0",
    // leaving "show 1", entering "show 0" and showing the slot "show 1". Outside the window the
    // pointer shows whatever the slot's visibility is.
    slot.SetVisible(false);
    EXPECT_FALSE(mDevice.IsPointerShown());
    slot.OnMouseLeave();
    EXPECT_TRUE(mDevice.IsPointerShown());
    slot.OnMouseEnter();
    EXPECT_FALSE(mDevice.IsPointerShown());
    slot.SetVisible(true);
    EXPECT_TRUE(mDevice.IsPointerShown());
    EXPECT_EQ((std::vector<std::string>{"show 0", "show 1", "show 0", "show 1"}), ShowCalls());
}

TEST_F(CursorSlotTest, ThePointerIsToldOnlyOfChanges)
{
    CPrimaryCursorSlot slot(&mImages);
    CProbeObject* a = Probe("a");
    CProbeObject* b = Probe("b");
    slot.Reset();
    ShowCalls();
    // Game cursor to game cursor, the mouse moving, a second leave: the pointer's state stays.
    slot.SetScriptCursor(a);
    // The pointer was hidden when the first object took over from the system cursor, which is the
    // single "show 0". Swapping the object, moving the mouse and showing a slot that is already
    // visible add no call.
    slot.SetScriptCursor(b);
    MoveMouse(slot, 5, 5);
    slot.SetVisible(true);
    // The one "show 1" comes from here. The repeated switch and both leaves find the pointer
    // already shown.
    slot.SetUseSystemCursor(true);
    slot.SetUseSystemCursor(true);
    slot.OnMouseLeave();
    slot.OnMouseLeave();
    // Game mode would hide the pointer, but the mouse is outside the window, so it stays shown and
    // nothing is recorded.
    slot.SetUseSystemCursor(false);
    EXPECT_EQ((std::vector<std::string>{"show 0", "show 1"}), ShowCalls());
}

TEST_F(CursorSlotTest, TheSecondSystemCursorPanicsAndStillWorks)
{
    CMessageRecorder messages;
    CPrimaryCursorSlot first(&mImages);
    {
        // The slot above already owns a system cursor, so this one is the second alive at the same
        // time.
        CSystemCursor second;
        // An assertion that stops the test, because the lines below read the first message.
        ASSERT_EQ(1u, messages.GetCount());
        EXPECT_EQ("System cursor instance must owenly single", messages.GetMessages()[0].mText);
        EXPECT_EQ("SystemCursor", messages.GetMessages()[0].mFile);
        EXPECT_EQ(15, messages.GetMessages()[0].mLine);
        second.SetShown(false);
        EXPECT_FALSE(mDevice.IsPointerShown());
    }
    // The second cursor hid the pointer and is gone by now; its destruction brought the pointer
    // back.
    EXPECT_TRUE(mDevice.IsPointerShown());
}

TEST_F(CursorSlotTest, TheSystemCursorFreesItsArrowAndTheDeviceMayHaveNone)
{
    {
        CSystemCursor cursor;
        // The fixture has added no images, so the one live image is the cursor's own arrow.
        EXPECT_EQ(1u, mDevice.GetLiveCount());
    }
    EXPECT_EQ(0u, mDevice.GetLiveCount());
    mDevice.mArrowFails = true;
    {
        CSystemCursor cursor;
        // With no arrow to be had the pointer has no image, number 0, yet hiding it and getting it
        // back on destruction still work.
        EXPECT_EQ(0, mDevice.GetShownNumber());
        cursor.SetShown(false);
        EXPECT_FALSE(mDevice.IsPointerShown());
    }
    EXPECT_TRUE(mDevice.IsPointerShown());
}

TEST_F(CursorSlotTest, PrimaryRecordIsVisibleAndLockedAndLoadingPicksOnce)
{
    CMemoryStream stream;
    {
        // This slot ends with its block, before the restored one is made, because two system
        // cursors alive together raise the panic tested above.
        CPrimaryCursorSlot slot(&mImages);
        slot.SetScriptCursor(Probe("object"));
        slot.SetVisible(false);
        slot.SetLocked(true);
        ASSERT_TRUE(slot.Save(stream));
    }
    ASSERT_EQ(2u, stream.GetSize());
    // Two bytes in this order: visible, here 0, then locked, here 1. The script object is not part
    // of the record.
    EXPECT_EQ((std::vector<uint8_t>{0, 1}), std::vector<uint8_t>(stream.GetData(), stream.GetData() + 2));

    CPrimaryCursorSlot restored;
    // The stream stands at its end after saving, so it is rewound before it is read.
    stream.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(restored.Load(stream));
    EXPECT_FALSE(restored.IsVisible());
    EXPECT_TRUE(restored.IsLocked());
    // Loading picks a cursor by itself: this slot never had a Reset, yet its system cursor is
    // active, and it is hidden as the loaded visibility demands.
    EXPECT_EQ(&restored.GetSystemCursor(), restored.GetActive());
    EXPECT_FALSE(restored.GetSystemCursor().IsShown());

    // Only the visible byte is left, so the read of the locked one fails and so does the load.
    CMemoryStream cut(stream.GetData(), 1);
    EXPECT_FALSE(restored.Load(cut));
}

TEST_F(CursorSlotTest, SecondarySlotFollowsTheMouseAndHandsItsObjectBack)
{
    CSecondaryCursorSlot slot;
    CProbeObject* object = Probe("object", CVector2(7, 8), false);
    mInput.SetMousePosition(50, 60);
    slot.SetCursor(object);
    // The position is taken when the object is set, y being 768 - 60 = 708, and the later move
    // gives 768 - 80 = 688.
    EXPECT_EQ(CVector2(50, 708), object->GetPosition());
    EXPECT_TRUE(object->IsVisible());
    MoveMouse(slot, 70, 80);
    EXPECT_EQ(CVector2(70, 688), object->GetPosition());
    slot.SetVisible(false);
    EXPECT_FALSE(object->IsVisible());
    slot.Render();
    EXPECT_EQ(0, object->mRenders);
    // Shown again first, so that the hidden state found after Clear can only be the object's own
    // from before it was set.
    slot.SetVisible(true);
    slot.Clear();
    EXPECT_EQ(nullptr, slot.GetObject());
    EXPECT_EQ(CVector2(7, 8), object->GetPosition());
    EXPECT_FALSE(object->IsVisible());
}

TEST_F(CursorSlotTest, SecondarySlotLetsGoOfADestroyedObjectAndKeepsItThroughItsRecord)
{
    CSecondaryCursorSlot slot;
    std::unique_ptr<CProbeObject> object(new CProbeObject("object"));
    slot.SetCursor(object.get());
    slot.SetVisible(false);
    CMemoryStream stream;
    ASSERT_TRUE(slot.Save(stream));
    // The record is the visibility byte alone.
    EXPECT_EQ(1u, stream.GetSize());
    EXPECT_EQ(0, stream.GetData()[0]);
    const uint8_t shown = 1;
    CMemoryStream record(&shown, 1);
    // Loading a record changes the visibility and leaves the object in place, so the object shows
    // again along with the slot.
    ASSERT_TRUE(slot.Load(record));
    EXPECT_TRUE(slot.IsVisible());
    EXPECT_EQ(object.get(), slot.GetObject());
    EXPECT_TRUE(object->IsVisible());
    object.reset();
    EXPECT_EQ(nullptr, slot.GetObject());
    // The slot's game cursor holds the object too and has to let go of it as well.
    EXPECT_EQ(nullptr, slot.GetGameCursor().GetObject());
    CMemoryStream empty;
    EXPECT_FALSE(slot.Load(empty));
}

// ---- The reference map

class CReferenceLog : public IReferenceMapListener<int*>
{
public:
    void OnReferenceAdded(CReferenceMap<int*>* iMap, int* iPointer) override
    {
        mCalls.push_back("+" + Name(iPointer));
    }
    void OnReferenceRemoved(CReferenceMap<int*>* iMap, int* iPointer) override
    {
        mCalls.push_back("-" + Name(iPointer));
    }
    // Reads through the pointer, so a value must still be alive when its removal is reported.
    std::string Name(int* iPointer) const { return std::to_string(*iPointer); }
    std::vector<std::string> mCalls;
};

TEST(ReferenceMap, TellsOfTheFirstReferenceAndTheLastOneOrAForcedRelease)
{
    CReferenceLog log;
    CReferenceMap<int*> map(&log);
    int a = 1, b = 2, c = 3;
    // Two references to a report "+1" once. Null is ignored, as is releasing c, which was never
    // added. The first release of a takes it from 2 to 1 silently, and the second reports "-1".
    map.AddRef(&a);
    map.AddRef(&a);
    map.AddRef(nullptr);
    map.AddRef(&b);
    map.Release(&a, false);
    map.Release(&c, false);
    map.Release(nullptr, true);
    EXPECT_EQ(1, map.GetCount(&a));
    map.Release(&a, false);
    map.AddRef(&b);
    map.AddRef(&b);
    // Three references to b are held here; the forced release drops them all together and reports
    // a single "-2".
    map.Release(&b, true);
    EXPECT_EQ(0, map.GetCount(&b));
    EXPECT_EQ(0u, map.GetSize());
    EXPECT_EQ((std::vector<std::string>{"+1", "+2", "-1", "-2"}), log.mCalls);
}
} // namespace
