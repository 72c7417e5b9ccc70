// The cursor manager over an asset folder and a recording cursor device: "Cursors/Cursors.xml" and the
// ".cur" files of "SystemCursors", the lookups, the active object and the feeding of the primary slot, and
// the record in saved games, with the objects that hold cursors kept safe while the cursors are replaced.
#include "app/Input.h"
#include "core/MemoryStream.h"
#include "core/NameHash.h"
#include "core/SimpleProperty.h"
#include "core/Stream.h"
#include "platform/window/recording/RecordingCursorDevice.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "tests/ui/UiTestSupport.h"
#include "tools/cursorwriter/CursorFileWriter.h"
#include "ui/CursorMan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Pins the record's layout for a manager that was never started: four count bytes, three slot
// bytes, then two names of length zero, 4 + 3 + 4 + 4 = 15 bytes. Reading the same bytes back must
// succeed and use up the whole stream.
TEST(CursorManRecord, WithoutCursorsItIsACountOfZeroTheSlotBytesAndTwoEmptyNames)
{
    CCursorMan cursors;
    CMemoryStream stream;
    ASSERT_TRUE(cursors.Serialize(stream));
    // The three bytes after the count are the primary slot's visible and locked flags and the
    // secondary slot's visible flag. 1, 0, 1 is thus the state of untouched slots: both shown, the
    // primary not locked.
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(expected.size(), stream.GetSize());
    EXPECT_EQ(expected, std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize()));
    stream.Seek(0, CStream::SeekSet);
    EXPECT_TRUE(cursors.Deserialize(stream));
    EXPECT_EQ(0u, stream.GetRemaining());
}

TEST(CursorManRecord, DamagedRecordsAreRefused)
{
    CCursorMan cursors;
    // Numbers are little-endian. In the third record the name claims 5 bytes where one is left; in
    // the fourth the count is 0x7FFFFFFF, which has to be refused against the data left rather
    // than looped over or reserved; in the fifth it is -1.
    const std::vector<std::vector<uint8_t>> damaged = {
        {},                                            // nothing
        {0, 0, 0, 0, 1, 0},                            // slot bytes cut short
        {0, 0, 0, 0, 1, 0, 1, 5, 0, 0, 0, 'a'},        // a name longer than the data
        {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 1, 0, 0, 0, 0}, // more cursors than the data can hold
        {0xFF, 0xFF, 0xFF, 0xFF},                      // a negative count
        {1, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // a type no factory makes
    };
    for (const std::vector<uint8_t>& bytes : damaged)
    {
        CMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        // The sizes of these records all differ, so the size printed on failure tells which one
        // was wrongly accepted.
        EXPECT_FALSE(cursors.Load(stream)) << bytes.size();
    }
}

// A cursor file of one 32-bit image of that size and hot spot.
std::string CursorFile(int iSide, int iHotX, int iHotY)
{
    // The hot spot is written as given, even outside the image; one test passes x = 30 for a side
    // of 24 to see how the loader handles it.
    TCursorImage image;
    image.mWidth = iSide;
    image.mHeight = iSide;
    image.mHotX = iHotX;
    image.mHotY = iHotY;
    // One value fills all pixels, 32 * 32 = 1024 of them for a side of 32, because the tests
    // compare sizes and hot spots and not colours. The cast makes the product a size_t before
    // multiplying.
    image.mPixels.assign(size_t(iSide) * iSide, 0xFF808080u);
    TCursorFile file;
    file.mImages = {image};
    return WriteCursorFile(file);
}

// Records the mouse-enter (4) and mouse-leave (5) events of the objects it listens to.
class CEventLog : public IGameObjectEventListener
{
public:
    void OnObjectEvent(CGameObject* iObject, int32_t iEvent) override
    {
        // Other events are dropped, so a test can compare the whole list for equality. The name is
        // copied into the text at once, which keeps an entry readable after its object has been
        // deleted.
        if (iEvent == GameObjectEventMouseEnter || iEvent == GameObjectEventMouseLeave)
            mEvents.push_back((iEvent == GameObjectEventMouseEnter ? "enter " : "leave ") +
                              iObject->GetName());
    }
    std::vector<std::string> mEvents;
};

// Installs the device, input and finder that the manager and objects reach through global setters,
// and undoes this in reverse. Tests write their assets first and then call Start, since the
// manager reads settings, XML and cursor files while starting.
class CursorManTest : public UiTest
{
protected:
    CursorManTest()
    {
        SetCursorDevice(&mDevice);
        mWorld.StartRecordingRenderer();
        SetInput(&mInput);
    }
    ~CursorManTest() override
    {
        // The finder goes first so that no lookup can reach a dead manager, and the manager goes
        // before the device, on which it still has images to free. Objects in mObjects are deleted
        // only after this body, so they outlive the cursors they may hold.
        SetGameCursorFinder(nullptr);
        mCursors.reset();
        SetInput(nullptr);
        SetCursorDevice(nullptr);
    }

    // Writes "Cursors/Cursors.xml" with the root attributes and the LAYER's children, and makes the manager
    // (the scene's cursor finder) and starts it; its answer.
    bool Start(const std::string& iRootAttributes, const std::string& iCursors)
    {
        // The attributes go on the root element while the cursors sit one level down in LAYER,
        // which is where the manager looks for them.
        mWorld.WriteAsset("Cursors/Cursors.xml",
                          "<CURSORS " + iRootAttributes + "><LAYER>" + iCursors + "</LAYER></CURSORS>");
        return StartManager();
    }
    bool StartManager()
    {
        // One system cursor at a time: the old manager goes first.
        SetGameCursorFinder(nullptr);
        mCursors.reset();
        // Two steps are needed: a single reset with the new manager as argument would construct it
        // while the old one still existed.
        mCursors.reset(new CCursorMan());
        // Installed before Init and left in place whatever Init answers, so a test can still
        // inspect a manager that failed to start.
        SetGameCursorFinder(mCursors.get());
        return mCursors->Init();
    }
    // A location-like object made by the factory from XML, deleted with the fixture.
    CGameObject* Object(const std::string& iXml)
    {
        // The returned pointer is borrowed. It stays valid when the vector grows, as only the
        // owning pointers move and not the objects.
        mObjects.push_back(Load(iXml));
        return mObjects.back().get();
    }
    std::string Bytes(const CMemoryStream& iStream)
    {
        return std::string(reinterpret_cast<const char*>(iStream.GetData()), iStream.GetSize());
    }

    // Members are destroyed from the last to the first, so the objects go before the world and the
    // input, and the device goes last of all.
    CRecordingCursorDevice mDevice;
    CAssetWorld mWorld;
    CInput mInput;
    std::unique_ptr<CCursorMan> mCursors;
    std::vector<std::unique_ptr<CGameObject>> mObjects;
};

const char* const kTwoCursors = "<SPRITE name=\"hand\" size=\"16;16\" system_cursor=\"hand.cur\"/>"
                                "<OBJECT name=\"grab\" size=\"20;20\"/>";

TEST_F(CursorManTest, LoadsTheCursorObjectsAndTheirDefaults)
{
    // Has to be on disk before Start, because the folder is read during start-up.
    mWorld.WriteAsset("SystemCursors/arrow.cur", CursorFile(32, 4, 2));
    ASSERT_TRUE(Start("default_cursor=\"hand\" default_system_cursor=\"arrow.cur\"", kTwoCursors));
    EXPECT_EQ(2u, mCursors->GetCursorCount());
    CGameObject* hand = mCursors->FindGameCursor("hand");
    ASSERT_NE(nullptr, hand);
    EXPECT_EQ(GameObjectTypeSprite, hand->GetTypeCode());
    EXPECT_EQ(GameObjectTypeObject, mCursors->FindGameCursor("grab")->GetTypeCode());
    // Lookups of game cursors respect case: "Hand" does not find "hand".
    EXPECT_EQ(nullptr, mCursors->FindGameCursor("Hand"));
    CPrimaryCursorSlot& slot = mCursors->GetPrimarySlot();
    EXPECT_EQ(hand, slot.GetDefaultCursor());
    EXPECT_EQ(hand, slot.GetCurrentCursor());
    // With a default cursor present and system mode off, the slot shows the game object and the
    // device's own pointer is hidden.
    EXPECT_EQ(&slot.GetGameCursor(), slot.GetActive());
    EXPECT_FALSE(mDevice.IsPointerShown());
    ASSERT_NE(nullptr, mCursors->FindSystemCursor("arrow.cur"));
    EXPECT_EQ(mCursors->FindSystemCursor("arrow.cur"), slot.GetSystemCursor().GetDefaultHandle());

    // In system-cursor mode the default image shows, hand.cur not being there.
    slot.SetUseSystemCursor(true);
    EXPECT_FALSE(hand->IsVisible());
    EXPECT_TRUE(mDevice.IsPointerShown());
    // The device numbers its images, so equal numbers prove that the image shown is the one loaded
    // from arrow.cur.
    EXPECT_EQ(mDevice.NumberOf(mCursors->FindSystemCursor("arrow.cur")->Get().mCursor),
              mDevice.GetShownNumber());
}

TEST_F(CursorManTest, TheLaterOfTwoCursorsOfOneNameStaysAndElementsThatAreNoObjectsAreSkipped)
{
    // Skipped elements are reported on standard output, so start-up runs under capture. The
    // capture ends before the checks, which leaves their own output visible.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Start("default_cursor=\"nobody\" default_system_cursor=\"none.cur\"",
                      "<OBJECT name=\"a\" position=\"1;1\"/><NOTHING name=\"b\"/><OBJECT name=\"a\" "
                      "position=\"2;2\"/>"));
    const std::string log = testing::internal::GetCapturedStdout();
    // Three elements give one cursor: NOTHING is skipped and the second "a" replaces the first, as
    // its position 2;2 shows.
    EXPECT_EQ(1u, mCursors->GetCursorCount());
    EXPECT_EQ(CVector2(2, 2), mCursors->FindGameCursor("a")->GetPosition());
    EXPECT_NE(std::string::npos, log.find("Cursor \"NOTHING\" of Cursors/Cursors.xml skipped")) << log;
    EXPECT_EQ(nullptr, mCursors->GetPrimarySlot().GetDefaultCursor());
    EXPECT_EQ(nullptr, mCursors->GetPrimarySlot().GetSystemCursor().GetDefaultHandle());
    // System mode was not asked for, but without a default cursor there is no game object to show,
    // so the slot falls back to its system cursor.
    EXPECT_EQ(&mCursors->GetPrimarySlot().GetSystemCursor(), mCursors->GetPrimarySlot().GetActive());
}

TEST_F(CursorManTest, AMissingOrBrokenCursorFileFailsStartUpWithAPanicNamingIt)
{
    const struct
    {
        const char* mName;
        const char* mContent; // null: no file
    } cases[] = {
        {"missing", nullptr},
        {"not XML", "<CURSORS><LAYER>"},
        {"no LAYER", "<CURSORS default_cursor=\"a\"><OBJECT name=\"a\"/></CURSORS>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // Removing the file makes the missing case independent of the order of the table, where
        // another case could have written one.
        if (c.mContent)
            mWorld.WriteAsset("Cursors/Cursors.xml", c.mContent);
        else
            std::remove((mWorld.mTemp.GetPath() + "app/Assets/Cursors/Cursors.xml").c_str());
        // Cleared for each case, so the comparison below also proves that there is exactly one
        // panic per failed start.
        mWorld.mMessages.Clear();
        EXPECT_FALSE(StartManager());
        EXPECT_EQ(std::vector<std::string>{"Cursors/Cursors.xml is missing or invalid"},
                  mWorld.mMessages.GetTexts());
        EXPECT_EQ(0u, mCursors->GetCursorCount());
    }
    // An empty LAYER is enough.
    mWorld.WriteAsset("Cursors/Cursors.xml", "<ANYTHING><LAYER/></ANYTHING>");
    // The root's name does not matter, and a LAYER without children is a valid set of no cursors.
    EXPECT_TRUE(StartManager());
}

TEST_F(CursorManTest, SystemCursorsAreFoundByTheirExactListedNames)
{
    mWorld.WriteAsset("SystemCursors/arrow.cur", CursorFile(32, 4, 2));
    mWorld.WriteAsset("SystemCursors/HAND.CUR", CursorFile(24, 30, 1));
    mWorld.WriteAsset("SystemCursors/broken.cur", "not a cursor");
    mWorld.WriteAsset("SystemCursors/notes.txt", "not listed");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Start("", ""));
    const std::string log = testing::internal::GetCapturedStdout();
    // Of the four files, notes.txt is not taken as a cursor and broken.cur fails to load, which
    // leaves arrow.cur and HAND.CUR. The extension's case does not matter for listing, but it does
    // for the lookups below.
    EXPECT_EQ(2u, mCursors->GetSystemCursorCount());
    const struct
    {
        const char* mName;
        bool mFound;
    } lookups[] = {{"arrow.cur", true}, {"HAND.CUR", true},    {"Arrow.cur", false}, {"arrow", false},
                   {"hand.cur", false}, {"broken.cur", false}, {"notes.txt", false}, {"", false}};
    for (const auto& lookup : lookups)
        EXPECT_EQ(lookup.mFound, mCursors->FindSystemCursor(lookup.mName) != nullptr) << lookup.mName;
    // Each image as its file has it; the hot spot kept inside the image.
    const CRecordingCursorDevice::TImage* hand =
        mDevice.Find(mCursors->FindSystemCursor("HAND.CUR")->Get().mCursor);
    ASSERT_NE(nullptr, hand);
    EXPECT_EQ(24, hand->mWidth);
    // Written as 30 in an image 24 wide, so it is brought to the last column, 24 - 1 = 23. The y
    // of 1 already fits and is unchanged.
    EXPECT_EQ(23, hand->mHotX);
    EXPECT_EQ(1, hand->mHotY);
    EXPECT_NE(std::string::npos,
              log.find("System cursor \"SystemCursors/broken.cur\" not loaded: not a cursor file"))
        << log;
    // Images that load leave no line; the log speaks of failures alone.
    EXPECT_EQ(std::string::npos, log.find("arrow.cur")) << log;

    // Loading again frees the images first; the manager's end frees the rest, the arrow included.
    mCursors->LoadSystemCursors();
    // The two images from the folder and one more that the manager holds. If the reload kept the
    // old pair, the count would be 5.
    EXPECT_EQ(3u, mDevice.GetLiveCount());
    mCursors.reset();
    EXPECT_EQ(0u, mDevice.GetLiveCount());
}

TEST_F(CursorManTest, ASystemCursorNamedButNotThereGetsOneLineWithTheReason)
{
    mWorld.WriteAsset("SystemCursors/arrow.cur", CursorFile(32, 4, 2));
    mWorld.WriteAsset("SystemCursors/broken.cur", "not a cursor");
    // Writing a file below it makes folder.cur a directory, so the name exists but cannot be
    // loaded.
    mWorld.WriteAsset("SystemCursors/folder.cur/inside.txt", "a folder named like a cursor file");
    testing::internal::CaptureStdout();
    // none.cur is named twice, by the root and by "d", to show that a missing name is reported
    // once. "b" names a good file and "e" names none, so neither adds a line.
    ASSERT_TRUE(Start("default_system_cursor=\"none.cur\"",
                      "<OBJECT name=\"a\" system_cursor=\"folder.cur\"/><OBJECT name=\"b\" "
                      "system_cursor=\"arrow.cur\"/><OBJECT name=\"c\" system_cursor=\"broken.cur\"/>"
                      "<OBJECT name=\"d\" system_cursor=\"none.cur\"/><OBJECT name=\"e\"/>"));
    const std::string log = testing::internal::GetCapturedStdout();
    const auto count = [&log](const std::string& iText)
    {
        size_t found = 0;
        // Searching on from at + 1 moves past each match, so the loop ends when no further one is
        // found.
        for (size_t at = log.find(iText); at != std::string::npos; at = log.find(iText, at + 1))
            ++found;
        return found;
    };
    // The line break in the searched text makes sure that the reason ends the line.
    EXPECT_EQ(1u, count("System cursor \"SystemCursors/none.cur\" not loaded: no such file\n")) << log;
    EXPECT_EQ(1u, count("System cursor \"SystemCursors/folder.cur\" not loaded: it is a folder\n")) << log;
    EXPECT_EQ(1u, count("SystemCursors/broken.cur")) << "its own line, from the load: " << log;
    EXPECT_EQ(0u, count("arrow.cur")) << log;
    // The total catches lines the single counts would miss: none.cur, folder.cur and broken.cur
    // make three.
    EXPECT_EQ(3u, count("System cursor ")) << log;
}

TEST_F(CursorManTest, SettingsInForceChooseTheSystemCursorAtStartUp)
{
    // Set before Start, since the manager takes the setting over while starting; the test makes no
    // call on the slot itself.
    mWorld.mConfig->GetDefaultSettings().SetUseSystemCursor(true);
    ASSERT_TRUE(Start("default_cursor=\"hand\"", kTwoCursors));
    EXPECT_TRUE(mCursors->GetPrimarySlot().GetUseSystemCursor());
    EXPECT_EQ(&mCursors->GetPrimarySlot().GetSystemCursor(), mCursors->GetPrimarySlot().GetActive());
    EXPECT_FALSE(mCursors->FindGameCursor("hand")->IsVisible());
}

TEST_F(CursorManTest, TheActiveObjectGetsEnterAndLeaveAndFeedsItsCursorUnlessLocked)
{
    ASSERT_TRUE(Start("default_cursor=\"hand\"", kTwoCursors));
    CGameObject* hand = mCursors->FindGameCursor("hand");
    CGameObject* grab = mCursors->FindGameCursor("grab");
    CGameObject* crate = Object("<OBJECT name=\"crate\" cursor=\"grab\"/>");
    CGameObject* wall = Object("<OBJECT name=\"wall\"/>");
    // The cursor's name was resolved through the installed finder while the object was loaded. The
    // feeding checked below depends on this, so the test stops here if it failed.
    ASSERT_EQ(grab, crate->GetCursorObject());
    CEventLog events;
    crate->SetEventListener(&events);
    wall->SetEventListener(&events);
    CPrimaryCursorSlot& slot = mCursors->GetPrimarySlot();

    mCursors->SetActiveObject(crate);
    EXPECT_EQ(hand, slot.GetCurrentCursor()) << "fed only by the update";
    mCursors->Update();
    EXPECT_EQ(grab, slot.GetCurrentCursor());
    // Setting the same object again must not send a second enter; the event list at the end would
    // show it.
    mCursors->SetActiveObject(crate);
    // The wall has no cursor of its own, so the next update feeds none and the default "hand"
    // comes back.
    mCursors->SetActiveObject(wall);
    mCursors->Update();
    EXPECT_EQ(hand, slot.GetCurrentCursor());

    mCursors->SetActiveObject(crate);
    mCursors->Update();
    slot.SetLocked(true);
    // The lock holds back the cursor but not the events: the crate still gets its leave and the
    // wall its enter, while the slot keeps "grab".
    mCursors->SetActiveObject(wall);
    mCursors->Update();
    EXPECT_EQ(grab, slot.GetCurrentCursor()) << "locked";
    slot.SetLocked(false);
    // The change held back by the lock takes effect at the first update after unlocking, without
    // setting the active object again.
    mCursors->Update();
    EXPECT_EQ(hand, slot.GetCurrentCursor());
    // The first object gives one event and each of the three later changes gives a leave followed
    // by an enter, 1 + 3 * 2 = 7.
    EXPECT_EQ((std::vector<std::string>{"enter crate", "leave crate", "enter wall", "leave wall",
                                        "enter crate", "leave crate", "enter wall"}),
              events.mEvents);
    // The objects belong to the fixture and outlive the local log, so they must let go of it
    // before the test returns.
    crate->SetEventListener(nullptr);
    wall->SetEventListener(nullptr);
}

TEST_F(CursorManTest, TheActiveObjectDeletedUnderTheMouseGetsItsLeaveAndThePointerFallsBack)
{
    ASSERT_TRUE(Start("default_cursor=\"hand\"", kTwoCursors));
    CEventLog events;
    // Owned by the test and not by the fixture, so it can be deleted midway. Declared after the
    // log, it would also be destroyed before it.
    std::unique_ptr<CGameObject> crate = Load("<OBJECT name=\"crate\" cursor=\"grab\"/>");
    crate->SetEventListener(&events);
    mCursors->SetActiveObject(crate.get());
    mCursors->Update();
    EXPECT_EQ(mCursors->FindGameCursor("grab"), mCursors->GetPrimarySlot().GetCurrentCursor());
    // Deletion alone must make the manager forget the object and send the leave, with the name
    // still readable at that moment. No call to SetActiveObject helps here.
    crate.reset();
    EXPECT_EQ(nullptr, mCursors->GetActiveObject());
    EXPECT_EQ((std::vector<std::string>{"enter crate", "leave crate"}), events.mEvents);
    mCursors->Update();
    EXPECT_EQ(mCursors->FindGameCursor("hand"), mCursors->GetPrimarySlot().GetCurrentCursor());
}

TEST_F(CursorManTest, SlotObjectsAreTakenOutOfHitLists)
{
    ASSERT_TRUE(Start("", kTwoCursors));
    CGameObject* a = Object("<OBJECT name=\"a\"/>");
    CGameObject* b = Object("<OBJECT name=\"b\"/>");
    CGameObject* c = Object("<OBJECT name=\"c\"/>");
    mCursors->GetPrimarySlot().SetScriptCursor(a);
    mCursors->GetSecondarySlot().SetCursor(c);
    std::vector<CGameObject*> hits = {a, b, c, b};
    mCursors->RemoveCursorObjects(hits);
    // The objects of both slots are gone, while the remaining entries keep their order and the
    // duplicate "b" stays.
    EXPECT_EQ((std::vector<CGameObject*>{b, b}), hits);
    // In system-cursor mode the chosen object is still the cursor's.
    mCursors->GetPrimarySlot().SetUseSystemCursor(true);
    EXPECT_TRUE(mCursors->IsCursorObject(a));
    mCursors->GetPrimarySlot().SetScriptCursor(nullptr);
    EXPECT_FALSE(mCursors->IsCursorObject(a));
    // Null is not a cursor object, even though the script cursor has just been set to null.
    EXPECT_FALSE(mCursors->IsCursorObject(nullptr));
}

// The record: int32 count, per cursor in key order its type code and its own stream form, the slots' bytes,
// the default and the script cursor's names.
TEST_F(CursorManTest, RecordWithTwoCursorsIsTheirFormsInKeyOrderTheSlotsAndTheStandardNames)
{
    ASSERT_TRUE(Start("default_cursor=\"grab\"", kTwoCursors));
    CGameObject* hand = mCursors->FindGameCursor("hand");
    CGameObject* grab = mCursors->FindGameCursor("grab");
    // Different default and script cursors, and slot flags away from their initial values, so that
    // swapped names or flags would change the bytes.
    mCursors->GetPrimarySlot().SetScriptCursor(hand);
    mCursors->GetPrimarySlot().SetLocked(true);
    mCursors->GetSecondarySlot().SetVisible(false);
    CMemoryStream record;
    ASSERT_TRUE(mCursors->Serialize(record));

    // The objects' own forms as they stand.
    CMemoryStream expected;
    expected.WriteValue(int32_t(2));
    std::vector<CGameObject*> order = {hand, grab};
    // Key order is the order of the name hashes and not of the alphabet, so the test works it out
    // instead of assuming it.
    if (CNameHash("grab") < CNameHash("hand"))
        std::swap(order[0], order[1]);
    for (CGameObject* object : order)
    {
        CMemoryStream form;
        ASSERT_TRUE(object->Serialize(form));
        expected.WriteValue(object->GetTypeCode());
        expected.Write(form.GetData(), form.GetSize());
    }
    // Primary visible, primary locked, secondary hidden, as set above.
    const uint8_t slots[3] = {1, 1, 0};
    expected.Write(slots, 3);
    expected.WriteString("grab");
    expected.WriteString("hand");
    EXPECT_EQ(Bytes(expected), Bytes(record));
}

TEST_F(CursorManTest, RecordRestoresTheCursorsTheSlotsAndTheStandardDefaultAndScriptCursors)
{
    ASSERT_TRUE(Start("default_cursor=\"grab\"", kTwoCursors));
    CPrimaryCursorSlot& slot = mCursors->GetPrimarySlot();
    CGameObject* location = Object("<OBJECT name=\"location\"/>");
    CGameObject* second = Object("<OBJECT name=\"second\"/>");
    // The row with the standard cursor has to come first: its pointer is taken before the loop,
    // and each load replaces the standard cursors. The location object is not one of them and
    // stays valid.
    const struct
    {
        const char* mCase;
        CGameObject* mScript;
        const char* mRestoredScript; // by name, null for none
    } cases[] = {{"a standard script cursor", mCursors->FindGameCursor("hand"), "hand"},
                 {"a location object as script cursor", location, nullptr}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mCase);
        slot.SetScriptCursor(c.mScript);
        slot.SetVisible(false);
        mCursors->GetSecondarySlot().SetCursor(second);
        CMemoryStream record;
        ASSERT_TRUE(mCursors->Serialize(record));
        // Changed after saving, so that the hidden state checked below can only come from the
        // record.
        slot.SetVisible(true);
        record.Seek(0, CStream::SeekSet);
        ASSERT_TRUE(mCursors->Deserialize(record));
        EXPECT_EQ(0u, record.GetRemaining());
        // Loading replaces the set; adding to it would give four.
        ASSERT_EQ(2u, mCursors->GetCursorCount());
        EXPECT_EQ(mCursors->FindGameCursor("grab"), slot.GetDefaultCursor());
        // The record keeps the script cursor by name among the standard cursors, so a location
        // object cannot be brought back and the slot ends up with none.
        EXPECT_EQ(c.mRestoredScript ? mCursors->FindGameCursor(c.mRestoredScript) : nullptr,
                  slot.GetScriptCursor());
        EXPECT_FALSE(slot.IsVisible());
        // Only the secondary slot's visible flag is in the record, not its object, so the slot
        // comes back empty.
        EXPECT_EQ(nullptr, mCursors->GetSecondarySlot().GetObject());
        EXPECT_EQ("hand.cur", mCursors->FindGameCursor("hand")->GetSystemCursor());
    }
}

// A location object keeps its standard cursor across a new set of cursors (a saved game's record read
// before the level's), and across a record that fails part-way: it then holds none, safely, and finds the
// new cursor of its name when it is set up again.
TEST_F(CursorManTest, AnObjectHoldingAStandardCursorOutlivesItsReplacement)
{
    ASSERT_TRUE(Start("", kTwoCursors));
    CGameObject* crate = Object("<OBJECT name=\"crate\" cursor=\"grab\"/>");
    CMemoryStream record;
    ASSERT_TRUE(mCursors->Serialize(record));
    // A copy of the bytes, from which both the whole and the shortened stream are built.
    const std::string bytes = Bytes(record);

    CMemoryStream whole(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(mCursors->Deserialize(whole));
    // The old "grab" died with the old set, so the pointer is cleared while the name stays.
    // Loading does not link the object to the new "grab"; the Init below does that by name.
    EXPECT_EQ(nullptr, crate->GetCursorObject());
    EXPECT_EQ("grab", crate->GetCursorName());
    crate->Init();
    EXPECT_EQ(mCursors->FindGameCursor("grab"), crate->GetCursorObject());
    // Makes the crate active and its cursor current, so the failing load has references in the
    // manager and the slot to clear too.
    mCursors->SetActiveObject(crate);
    mCursors->Update();

    // Cut inside the second cursor's form.
    CMemoryStream cut(bytes.data(), uint32_t(bytes.size() - 40));
    CMessageRecorder messages;
    // The end of the record is 3 slot bytes and two empty names of 4 bytes each, 11 in all.
    // Cutting 40 bytes therefore also takes the last 29 of the second form.
    EXPECT_FALSE(mCursors->Load(cut));
    EXPECT_EQ(nullptr, crate->GetCursorObject());
    EXPECT_EQ(nullptr, mCursors->GetActiveObject());
    EXPECT_EQ(nullptr, mCursors->GetPrimarySlot().GetCurrentCursor());
    // The manager must keep working after the failed load, here with an active object that has
    // lost its cursor and a slot that has none to fall back on.
    mCursors->SetActiveObject(crate);
    mCursors->Update();
    // Reads the XML again in the same manager, which recovers from the failed load. The crate
    // still holds nothing until its own Init looks the name up.
    ASSERT_TRUE(mCursors->LoadCursors());
    EXPECT_EQ(nullptr, crate->GetCursorObject());
    crate->Init();
    EXPECT_EQ(mCursors->FindGameCursor("grab"), crate->GetCursorObject());
}
} // namespace
