/*
 * Exercises location and GUI packs by writing asset files into a level world, loading them through
 * CLocationPack or CGUIPack, and checking the root, name, scripts and resource state that come
 * out. Handler tests let the packs run Lua and read its effects back from the world's globals,
 * while binary-form tests pass packs through memory streams and compare bytes. The
 * deferred-loading test installs a local texture manager and a local background loader through
 * global setters, so it has to clear both before it returns. The last tests cover lifetime: a
 * pack's listener, and a delete queue that destroys the objects handed to it.
 */
#include "app/DeleteQueue.h"
#include "app/GUIPack.h"
#include "app/LocationPack.h"
#include "core/MemoryStream.h"
#include "core/SimpleProperty.h"
#include "render/BackgroundResourceLoader.h"
#include "render/Material.h"
#include "render/MaterialProperty.h"
#include "render/Texture.h"
#include "render/TextureMan.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "scene/Location.h"
#include "scene/Sprite.h"
#include "tests/level/LevelTestSupport.h"
#include "tests/support/ImageEncoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The level world registers the GUI control classes, the desktop among them.
class Packs : public ::testing::Test
{
protected:
    // GoogleTest constructs the fixture anew for every test, so each starts with its own world.
    // Packs declared in a test body are destroyed before this member, so the world outlives them.
    CLevelWorld mWorld;
};

// Flattens each script to name=text, so that one vector comparison checks order, names and
// contents together. A script whose text is empty still shows up, as "missing.lua=".
std::vector<std::string> ScriptNames(const CScriptedPack& iPack)
{
    std::vector<std::string> names;
    for (const TScriptFile& script : iPack.GetScripts())
        names.push_back(script.mName + "=" + script.mText);
    return names;
}
} // namespace

// The expected result is checked three ways for each case: what Load returns, whether there is a
// root, and whether the name is "R" or empty. A load that fails must therefore leave neither a
// root nor a name behind.
TEST_F(Packs, LocationFilesThatLoadAndThoseThatDoNot)
{
    struct TCase
    {
        // Doubles as the case's folder name, so labels must differ from each other and be valid in
        // a path.
        const char* mLabel;
        const char* mFile; // null: no location.xml (the folder exists all the same)
        bool mLoads;
    };
    const TCase cases[] = {
        {"no file", nullptr, false},
        {"unparsable", "<ROOT><LOCATION name=\"R\">", false},
        {"no LOCATION", "<ROOT><SCRIPTS/></ROOT>", false},
        {"no root element's child at all", "<ROOT/>", false},
        {"a child other than a layer", "<ROOT><LOCATION name=\"R\"><OBJECT name=\"o\"/></LOCATION></ROOT>",
         false},
        {"the LOCATION", "<ROOT><LOCATION name=\"R\"><LAYER name=\"l\"/></LOCATION></ROOT>", true},
        {"a root element of any name", "<GAME><LOCATION name=\"R\"/></GAME>", true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        // This script is listed nowhere; it is written so that the folder exists even when mFile
        // is null. The first case then tests an absent location.xml, not an absent folder, which
        // is tried after the loop.
        mWorld.WriteAsset(std::string("Locations/") + c.mLabel + "/Scripts/none.lua", "");
        if (c.mFile)
            mWorld.WriteAsset(std::string("Locations/") + c.mLabel + "/location.xml", c.mFile);
        CLocationPack pack;
        // Load takes a wide path. Building the wstring from a char range widens one char at a
        // time, which is right only while the labels stay ASCII.
        EXPECT_EQ(c.mLoads, pack.Load(L"Locations/" + std::wstring(c.mLabel, c.mLabel + strlen(c.mLabel))));
        EXPECT_EQ(c.mLoads, pack.GetRoot() != nullptr);
        EXPECT_EQ(c.mLoads ? "R" : "", pack.GetName());
        if (c.mLoads)
        {
            EXPECT_EQ(GameObjectTypeLocation, pack.GetRoot()->GetTypeCode());
        }
    }
    CLocationPack missing;
    EXPECT_FALSE(missing.Load(L"Locations/nowhere"));
}

// The name a GUI pack reports is its desktop's. A comment before the desktop does no harm because
// it is not an element, but a WINDOW before it fails the load even though a desktop follows.
TEST_F(Packs, GUIFilesNeedADesktopAsTheFirstChildElement)
{
    struct TCase
    {
        const char* mLabel;
        const char* mFile;
        bool mLoads;
    };
    const TCase cases[] = {
        {"comment first", "<R><GUI><!-- the main menu --><DESKTOP name=\"Menu\"/></GUI></R>", true},
        {"window first", "<R><GUI><WINDOW name=\"w\"/><DESKTOP name=\"Menu\"/></GUI></R>", false},
        {"empty GUI", "<R><GUI/></R>", false},
        {"no GUI", "<R><DESKTOP name=\"Menu\"/></R>", false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        mWorld.WriteAsset(std::string("GUI/") + c.mLabel + "/gui.xml", c.mFile);
        CGUIPack pack;
        EXPECT_EQ(c.mLoads, pack.Load(L"GUI/" + std::wstring(c.mLabel, c.mLabel + strlen(c.mLabel))));
        EXPECT_EQ(c.mLoads ? "Menu" : "", pack.GetName());
    }
}

TEST_F(Packs, ScriptListsKeepDocumentOrderWhateverTheElementNamesAndSkipEmptyNames)
{
    // Five entries give three scripts: B has an empty name and C has no name attribute, so both
    // are dropped. The entry for missing.lua stays with empty text, since no such file is written.
    mWorld.WriteLocation("Room",
                         "<LOCATION name=\"Room\"/><SCRIPTS><A name=\"one.lua\"/><B name=\"\"/><C/>"
                         "<D name=\"two.lua\"/><E name=\"missing.lua\"/></SCRIPTS>",
                         {{"one.lua", "x = 1"}, {"two.lua", "y = 2"}});
    CLocationPack pack;
    ASSERT_TRUE(pack.Load(L"Locations/Room"));
    EXPECT_EQ((std::vector<std::string>{"one.lua=x = 1", "two.lua=y = 2", "missing.lua="}),
              ScriptNames(pack));

    // Without a Scripts folder the list stays, each text empty.
    mWorld.WriteLocation("Bare", "<LOCATION name=\"Bare\"/><SCRIPTS><S name=\"one.lua\"/></SCRIPTS>");
    CLocationPack bare;
    ASSERT_TRUE(bare.Load(L"Locations/Bare"));
    EXPECT_EQ(std::vector<std::string>{"one.lua="}, ScriptNames(bare));

    // A name that would leave the pack's folder is not read.
    mWorld.WriteAsset("secret.lua", "stolen = true");
    // Three steps up from Locations/Escape/Scripts is the asset root, where secret.lua really
    // exists. Writing ok.lua makes the Scripts folder exist too, so the empty text expected below
    // comes from the name being refused and not from a path that leads nowhere.
    mWorld.WriteLocation("Escape",
                         "<LOCATION name=\"Escape\"/><SCRIPTS><S name=\"../../../secret.lua\"/></SCRIPTS>",
                         {{"ok.lua", ""}});
    CLocationPack escape;
    ASSERT_TRUE(escape.Load(L"Locations/Escape"));
    EXPECT_EQ(std::vector<std::string>{"../../../secret.lua="}, ScriptNames(escape));
}

// Deferral needs both the root's attribute and the second argument of Load. The root's own
// property follows the attribute alone: in the second case it is true although the application
// refused and the pack did not defer.
TEST_F(Packs, DeferredLoadingNeedsTheRootsSwitchAndTheApplicationsConsent)
{
    struct TCase
    {
        const char* mAttribute;
        bool mAllowed;
        bool mDeferred;
        bool mProperty;
    };
    // Only "1" is shown to switch deferral on; "yes" counts as off, just like "0" and an absent
    // attribute.
    const TCase cases[] = {
        {"deferred_resource_loading=\"1\"", true, true, true},
        {"deferred_resource_loading=\"1\"", false, false, true},
        {"deferred_resource_loading=\"0\"", true, false, false},
        {"deferred_resource_loading=\"yes\"", true, false, false},
        {"", true, false, false},
        {"", false, false, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.mAttribute) + (c.mAllowed ? " allowed" : " refused"));
        // Every pass overwrites the same Room folder, so a new pack has to be loaded afterwards to
        // see the new attribute.
        mWorld.WriteLocation("Room", std::string("<LOCATION name=\"Room\" ") + c.mAttribute + "/>");
        CLocationPack pack;
        ASSERT_TRUE(pack.Load(L"Locations/Room", c.mAllowed));
        EXPECT_EQ(c.mDeferred, pack.UsedDeferredLoader());
        // Loaded at once, or with nothing queued: nothing pending.
        EXPECT_EQ(rlsLoaded, pack.GetResourceState());
        EXPECT_EQ(c.mProperty, pack.GetLocation()->IsDeferredResourceLoading());
    }
}

TEST_F(Packs, ADeferredPackQueuesItsTexturesUntilAskedAndThenLoadsThemInTheBackground)
{
    mWorld.StartRenderer();
    TPngSpec png;
    png.mWidth = 2;
    png.mHeight = 2;
    png.mRows = {0, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255};
    const std::vector<uint8_t> bytes = EncodePng(png);
    mWorld.WriteAsset("Textures/t.png", std::string(bytes.begin(), bytes.end()));
    mWorld.WriteAsset("textures.xml", "<TEXTURES><TEXTURE ID=\"t\" path=\"Textures/t.png\"/></TEXTURES>");
    mWorld.WriteLocation("Room", "<LOCATION name=\"Room\" deferred_resource_loading=\"1\"><LAYER name=\"L\">"
                                 "<SPRITE name=\"s\" default_texture=\"t\"/></LAYER></LOCATION>");
    CTextureMan textures;
    // The setter receives the address of a local object, which must stay alive as long as the
    // pointer is installed.
    SetTextureMan(&textures);
    ASSERT_TRUE(textures.Init());
    CBackgroundResourceLoader loader;
    SetBackgroundResourceLoader(&loader);
    // Looks the sprite up by path on each call and gives null when it is not found. The ASSERT_NE
    // checks before the first use in each block therefore catch a lost sprite as well as a sprite
    // without a texture.
    auto texture = [](CScriptedPack& iPack)
    {
        auto* sprite = dynamic_cast<CSprite*>(iPack.GetRoot()->FindByPath("L/s"));
        return sprite ? sprite->GetMaterialProperty(0)->GetMaterial()->GetTexture() : nullptr;
    };
    {
        // The inner scope destroys this pack before the garbage collection below, so the pack no
        // longer holds the texture by then.
        CLocationPack pack;
        ASSERT_TRUE(pack.Load(L"Locations/Room", true));
        EXPECT_EQ(rlsUnloaded, pack.GetResourceState());
        ASSERT_NE(nullptr, texture(pack));
        EXPECT_FALSE(texture(pack)->GetValidFlag()) << "a placeholder until the pack asks for its resources";
        pack.LoadResources();
        EXPECT_EQ(rlsLoading, pack.GetResourceState());
        // Waits at most 500 rounds of 10 ms, about five seconds plus delivery time. Results are
        // delivered on this thread in every round. Running out of rounds is not reported here but
        // by the state check after the loop.
        for (int i = 0; i < 500 && pack.GetResourceState() != rlsLoaded; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            loader.DeliverResults();
        }
        EXPECT_EQ(rlsLoaded, pack.GetResourceState());
        EXPECT_TRUE(texture(pack)->GetValidFlag());
        EXPECT_EQ(2, texture(pack)->GetWidth());
    }
    // Has to come between the two packs: a texture left over from the first one would already be
    // valid, and the validity check on the second pack would then prove nothing about loading at
    // once.
    textures.CollectGarbage();
    {
        // Refused by the application: loaded at once, nothing pending.
        CLocationPack pack;
        ASSERT_TRUE(pack.Load(L"Locations/Room", false));
        EXPECT_EQ(rlsLoaded, pack.GetResourceState());
        ASSERT_NE(nullptr, texture(pack));
        EXPECT_TRUE(texture(pack)->GetValidFlag());
    }
    // Both pointers refer to locals of this test, so they are cleared before those objects are
    // destroyed at the closing brace.
    SetBackgroundResourceLoader(nullptr);
    SetTextureMan(nullptr);
}

TEST_F(Packs, TheBinaryFormRoundTripsWithoutScripts)
{
    mWorld.WriteLocation("Room",
                         "<LOCATION name=\"Room\" on_init=\"inits = 1\"><LAYER name=\"L\">"
                         "<OBJECT name=\"a\" position=\"10;20\"/><OBJECT name=\"b\"/></LAYER></LOCATION>"
                         "<SCRIPTS><S name=\"s.lua\"/></SCRIPTS>",
                         {{"s.lua", "loaded = true"}});
    CLocationPack pack;
    ASSERT_TRUE(pack.Load(L"Locations/Room"));
    // An ID set by hand, so that finding 7 in the restored pack shows that the ID travelled
    // through the stream.
    pack.SetRegistryID(7);
    CMemoryStream stream;
    ASSERT_TRUE(pack.Serialize(stream));

    CLocationPack restored;
    // Reading must begin at the first byte written, hence the rewind after Serialize.
    stream.Seek(0, 0);
    ASSERT_TRUE(restored.Deserialize(stream));
    EXPECT_EQ(7, restored.GetRegistryID());
    EXPECT_EQ("Room", restored.GetName());
    ASSERT_NE(nullptr, restored.GetRoot()->FindByPath("L/a"));
    EXPECT_FLOAT_EQ(20.0f, restored.GetRoot()->FindByPath("L/a")->GetPosition().y);
    // The source pack listed s.lua, so an empty list here shows that the binary form leaves
    // scripts out.
    EXPECT_TRUE(restored.GetScripts().empty());

    CMemoryStream again;
    // Writing the restored pack again and comparing bytes covers everything the form holds,
    // including fields not checked one by one above, such as object b.
    ASSERT_TRUE(restored.Serialize(again));
    ASSERT_EQ(stream.GetSize(), again.GetSize());
    EXPECT_EQ(0, memcmp(stream.GetData(), again.GetData(), stream.GetSize()));

    // Reopening the pack from its folder reads the scripts again.
    ASSERT_TRUE(restored.Load(L"Locations/Room"));
    EXPECT_EQ(std::vector<std::string>{"s.lua=loaded = true"}, ScriptNames(restored));
}

TEST_F(Packs, TheBinaryFormOfAPackWithoutRootAndDamagedForms)
{
    CLocationPack empty;
    empty.SetRegistryID(3);
    CMemoryStream stream;
    ASSERT_TRUE(empty.Save(stream));
    // The four bytes of registry ID 3, low byte first, then a zero where the has-root byte stands.
    // The same five bytes serve as input at the end of the test.
    const uint8_t expected[] = {3, 0, 0, 0, 0};
    ASSERT_EQ(sizeof(expected), stream.GetSize());
    EXPECT_EQ(0, memcmp(expected, stream.GetData(), sizeof(expected)));

    mWorld.WriteRoom("Room", "<OBJECT name=\"a\"/>");
    CLocationPack full;
    ASSERT_TRUE(full.Load(L"Locations/Room"));
    CMemoryStream whole;
    ASSERT_TRUE(full.Save(whole));

    // Cut short anywhere after the has-root byte, or a root of a type the factory does not make: the load
    // fails and the pack is left without a root.
    for (uint32_t length : {4u, 6u, 9u, whole.GetSize() - 1})
    {
        SCOPED_TRACE(length);
        CMemoryStream cut(whole.GetData(), length);
        CLocationPack pack;
        // The pack first gets a root from its folder. The null root after the cut stream then
        // shows that a failed load drops the old root, which a new pack could not show.
        ASSERT_TRUE(pack.Load(L"Locations/Room"));
        EXPECT_FALSE(pack.Load(cut));
        EXPECT_EQ(nullptr, pack.GetRoot());
    }
    const uint8_t camera[] = {1, 0, 0, 0, 1, 3, 0, 0, 0};
    CMemoryStream cameraStream(camera, sizeof(camera));
    CLocationPack pack;
    EXPECT_FALSE(pack.Load(cameraStream));
    EXPECT_EQ(nullptr, pack.GetRoot());

    // A restored root with no record after its byte: no root, true.
    CMemoryStream rootless(expected, sizeof(expected));
    CLocationPack restored;
    EXPECT_TRUE(restored.Load(rootless));
    EXPECT_EQ(nullptr, restored.GetRoot());
    EXPECT_EQ("", restored.GetName());
}

TEST_F(Packs, StartingRunsTheScriptsThenOnInitAndAFailingScriptSkipsTheRest)
{
    // Each step appends to log, so the final text records the order: a.lua sets "a ", b.lua makes
    // it "a b ", on_init adds "init " and on_load "load ". Running b.lua first would raise an
    // error, because log would still be nil.
    mWorld.WriteLocation(
        "Good",
        "<LOCATION name=\"Good\" on_init=\"log = log .. 'init '\" on_load=\"log = log .. 'load '\"/>"
        "<SCRIPTS><S name=\"a.lua\"/><S name=\"b.lua\"/></SCRIPTS>",
        {{"a.lua", "log = 'a '"}, {"b.lua", "log = log .. 'b '"}});
    CLocationPack good;
    ASSERT_TRUE(good.Load(L"Locations/Good"));
    EXPECT_TRUE(good.OnInit());
    EXPECT_TRUE(good.OnLoad());
    EXPECT_EQ("a b init load ", mWorld.Global("log"));

    // The error in broken.lua makes OnInit return false and keeps both c.lua and on_init from
    // running, so log stays "a ". Since a.lua assigns log instead of appending, nothing of the
    // first half remains in it.
    mWorld.WriteLocation(
        "Bad",
        "<LOCATION name=\"Bad\" on_init=\"log = log .. 'init '\" on_load=\"log = log .. 'load '\"/>"
        "<SCRIPTS><S name=\"a.lua\"/><S name=\"broken.lua\"/><S name=\"c.lua\"/></SCRIPTS>",
        {{"a.lua", "log = 'a '"}, {"broken.lua", "error('no')"}, {"c.lua", "log = log .. 'c '"}});
    CLocationPack bad;
    ASSERT_TRUE(bad.Load(L"Locations/Bad"));
    EXPECT_FALSE(bad.OnInit());
    EXPECT_EQ("a ", mWorld.Global("log"));
    EXPECT_EQ("Error in broken.lua file", mWorld.LastMessage());
    // OnLoad does not depend on OnInit having succeeded: on_load still runs and turns "a " into "a
    // load ".
    EXPECT_TRUE(bad.OnLoad());
    EXPECT_EQ("a load ", mWorld.Global("log"));
}

TEST_F(Packs, EnterAndEscapeAreHandledWhenTheirTextIsNotEmpty)
{
    mWorld.WriteLocation(
        "Room", "<LOCATION name=\"Room\" on_enter=\"error('fails')\" on_setcurrent=\"current = 1\"/>");
    CLocationPack pack;
    ASSERT_TRUE(pack.Load(L"Locations/Room"));
    EXPECT_TRUE(pack.OnEnter()); // a text that fails still counts
    // The root has no on_escape text, so the event is reported as not handled.
    EXPECT_FALSE(pack.OnEscape());
    pack.OnSetCurrent();
    EXPECT_EQ("1", mWorld.Global("current"));

    mWorld.WriteAsset("GUI/Menu/gui.xml",
                      "<R><GUI><DESKTOP name=\"Menu\" on_enter=\"entered = 1\"/></GUI></R>");
    CGUIPack gui;
    ASSERT_TRUE(gui.Load(L"GUI/Menu"));
    EXPECT_TRUE(gui.OnEnter());
    EXPECT_EQ("1", mWorld.Global("entered"));
    EXPECT_FALSE(gui.OnEscape());
}

namespace
{
// Stores the pointers it is told about without owning or dereferencing them, so they may be
// compared after the pack is gone.
class CCountingListener : public IPackListener
{
public:
    void OnPackDeleted(CPack* iPack) override { mPacks.push_back(iPack); }
    std::vector<CPack*> mPacks;
};

// Counts its destructions into a shared log.
class CLoggedObject : public CGameObject
{
public:
    CLoggedObject(const std::string& iName, std::vector<std::string>* iLog) : CGameObject(iName), mLog(iLog)
    {
    }
    ~CLoggedObject() override
    {
        // Called while the object is still a CLoggedObject; once the base destructor runs, virtual
        // calls no longer reach this class.
        NotifyDestroyOnce();
        mLog->push_back(GetName());
    }

private:
    // Not owned. The vector must outlive every object that logs into it.
    std::vector<std::string>* mLog;
};
} // namespace

TEST_F(Packs, TheListenerIsToldOnceWhenThePackGoes)
{
    CCountingListener listener;
    CLocationPack* pack = new CLocationPack();
    pack->SetListener(&listener);
    // The notification is given once by hand and the pack is then deleted, so a second call from
    // the destructor would show up as a second entry.
    pack->NotifyDeleted();
    delete pack;
    ASSERT_EQ(1u, listener.mPacks.size());
    EXPECT_EQ(pack, listener.mPacks[0]);
}

TEST(DeleteQueue, TakesEachElementOnceAndDestroysInQueueOrder)
{
    // Declared before the queue, so it is destroyed after it and is still there for any object the
    // queue destroys on its way out.
    std::vector<std::string> log;
    CDeleteQueue<CGameObject> queue;
    EXPECT_FALSE(queue.DeleteAll());
    EXPECT_FALSE(queue.Add(nullptr));
    CGameObject* first = new CLoggedObject("first", &log);
    CGameObject* second = new CLoggedObject("second", &log);
    EXPECT_TRUE(queue.Add(first));
    EXPECT_TRUE(queue.Add(second));
    // A pointer already queued is refused; taking it twice would mean deleting the same object
    // twice. The count below stays at 2.
    EXPECT_FALSE(queue.Add(first));
    EXPECT_TRUE(queue.Contains(first));
    EXPECT_EQ(2u, queue.GetCount());
    EXPECT_TRUE(queue.DeleteAll());
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), log);
    // The object is already destroyed here, so the pointer serves only as a value to look up.
    EXPECT_FALSE(queue.Contains(first));
    EXPECT_FALSE(queue.DeleteAll());

    // What is still queued goes with the queue.
    {
        CDeleteQueue<CGameObject> owning;
        owning.Add(new CLoggedObject("last", &log));
    }
    EXPECT_EQ("last", log.back());
}
