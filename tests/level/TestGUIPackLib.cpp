// The "guiPack" table as the game's scripts use it: packs by ID, their objects by path, loading and closing,
// the drawing order, the desktops' settings and the deferred resource loading.

#include "app/GUIPack.h"
#include "render/FontMan.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/LevelTestSupport.h"
#include "tests/support/ImageEncoder.h"
#include "tools/fontwriter/FontFileWriter.h"
#include "ui/GUIDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Drives the guiPack script table against a level world whose GUI folders are written as assets by
// SetUp. Tests send Lua text through Try, which gives "ok" or the bare error, and Value, which
// gives results as one line of text, so errors and values are compared as strings. LoadBoth has to
// run before a call that passes menu or hud, because those Lua globals hold the pack IDs. Results
// are read back through the table and in places from mWorld.mGUIMan, which shows that the C++
// objects changed too.
class GUIPackTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // try strips the leading "chunk:line: " from an error, so "x:1: guiPack.load: ..." becomes
        // "guiPack.load: ...". The parentheses around gsub drop its second result, the replacement
        // count. show walks select('#', ...) instead of the table's length, so a nil result
        // appears as "nil" and is not lost.
        ASSERT_TRUE(mWorld.Run("function try(f, ...) local ok, e = pcall(f, ...) if ok then return 'ok' end "
                               "return (string.gsub(tostring(e), '^[^:]*:%d+: ', '')) end "
                               "function show(...) local t = {} for i = 1, select('#', ...) do "
                               "t[i] = tostring((select(i, ...))) end return table.concat(t, ',') end"));
        // Folder "Menu" holds the desktop "Main"; folder "Hud" the desktop "Hud".
        mWorld.WriteGUI("Menu",
                        "<GUI><DESKTOP name=\"Main\" hint_text_color=\"255;1;2;3\"><CONTROL name=\"a\">"
                        "<CONTROL name=\"b\"/></CONTROL></DESKTOP></GUI>"
                        "<SCRIPTS><S name=\"menu.lua\"/></SCRIPTS>");
        // The script adds to its counter instead of setting it, so a second run would show as 2.
        mWorld.WriteAsset("GUI/Menu/Scripts/menu.lua", "menuScript = (menuScript or 0) + 1");
        mWorld.WriteGUI("Hud", "<GUI><DESKTOP name=\"Hud\" on_init=\"hudInit = 1\"/></GUI>");
    }

    // "ok", or the error without its position.
    std::string Try(const std::string& iCall)
    {
        // iCall is the function, a comma and the arguments, not a call: "guiPack.load, 'Menu'"
        // becomes try(guiPack.load, 'Menu'), and pcall makes the call. Written as an ordinary
        // call, an error would be raised before try is entered, and the script itself would fail.
        if (!mWorld.Run("result = try(" + iCall + ")"))
            return "<script failed: " + mWorld.LastMessage() + ">";
        return mWorld.Global("result");
    }
    // The values of the expression as text, joined by ",".
    std::string Value(const std::string& iExpression)
    {
        // A comma-separated list works too, since it becomes the argument list of show; a function
        // with several results placed last gives them all.
        if (!mWorld.Run("value = show(" + iExpression + ")"))
            return "<script failed: " + mWorld.LastMessage() + ">";
        return mWorld.Global("value");
    }
    // Loads both packs and keeps their IDs in the globals menu and hud.
    void LoadBoth()
    {
        // A failed ASSERT leaves this helper alone, not the test that called it, so the test's
        // later checks would run with menu and hud unset.
        ASSERT_EQ("ok", Try("guiPack.load, 'Menu'"));
        ASSERT_EQ("ok", Try("guiPack.load, 'Hud'"));
        // The names are those of the desktops: the pack from folder "Menu" is found as "Main".
        ASSERT_TRUE(mWorld.Run("menu = guiPack.getIDByName('Main') hud = guiPack.getIDByName('Hud')"));
    }
    std::vector<std::string> PackNames()
    {
        std::vector<std::string> names;
        // The manager's list runs from the back of the drawing order to the front, so the last
        // name is the pack in front.
        for (CGUIPack* pack : mWorld.mGUIMan->GetPacks())
            names.push_back(pack->GetName());
        return names;
    }

    CLevelWorld mWorld;
};
} // namespace

TEST_F(GUIPackTable, EntriesAndTheirArgumentCounts)
{
    std::vector<std::string> names;
    // The table has no stored size; an entry with a null name ends it.
    for (const CScriptEntry* entry = CGUIPackLib::kEntries; entry->GetName(); ++entry)
        names.push_back(entry->GetName());
    EXPECT_EQ((std::vector<std::string>{"getIDByName",
                                        "getObjectIDByPath",
                                        "load",
                                        "unload",
                                        "bringToFront",
                                        "sendToBack",
                                        "getVisible",
                                        "setVisible",
                                        "getMouseTransparent",
                                        "setMouseTransparent",
                                        "getHintTextColor",
                                        "setHintTextColor",
                                        "getHintBackColor",
                                        "setHintBackColor",
                                        "getHintFont",
                                        "setHintFont",
                                        "isDeferredResourceLoading",
                                        "getResourceLoadingState",
                                        "isResourcesLoaded",
                                        "loadResources"}),
              names);
    LoadBoth();
    EXPECT_EQ("guiPack.load: Invalid number of arguments", Try("guiPack.load"));
    EXPECT_EQ("guiPack.setMouseTransparent: Invalid number of arguments",
              Try("guiPack.setMouseTransparent, menu"));
    EXPECT_EQ("false", Value("guiPack.getMouseTransparent(menu)")) << "a refused call changes nothing";
    // Every entry with one count less and more than it takes (unload closes the pack on the way, which
    // fails the later ones otherwise).
    const std::vector<std::pair<std::string, std::vector<int>>> counts = {
        {"getIDByName", {1}},
        {"getObjectIDByPath", {2}},
        {"unload", {1}},
        {"bringToFront", {1}},
        {"sendToBack", {1}},
        {"getVisible", {1}},
        {"setVisible", {2}},
        {"getMouseTransparent", {1}},
        {"setMouseTransparent", {2}},
        {"getHintTextColor", {1}},
        {"setHintTextColor", {4}},
        {"getHintBackColor", {1}},
        {"setHintBackColor", {4, 5}},
        {"getHintFont", {1}},
        {"setHintFont", {2}},
        {"isDeferredResourceLoading", {1}},
        {"getResourceLoadingState", {1}},
        {"isResourcesLoaded", {1}},
        {"loadResources", {1}},
    };
    // load is absent from the list, its refusal being checked above. The wrong counts of unload
    // still get the count error after its one-argument call has closed the pack, which shows that
    // the count is checked before the pack is looked up.
    for (const auto& entry : counts)
    {
        for (int count = 0; count <= 6; ++count)
        {
            std::string call = "guiPack." + entry.first;
            // A count of 3 gives "guiPack.<name>, menu, 0, 0": the pack ID first, then zeros.
            for (int i = 0; i < count; ++i)
                call += i == 0 ? ", menu" : ", 0";
            SCOPED_TRACE(call);
            const bool accepted =
                std::find(entry.second.begin(), entry.second.end(), count) != entry.second.end();
            const std::string refused = "guiPack." + entry.first + ": Invalid number of arguments";
            // With an accepted count, any outcome but the count error passes. Entries after unload
            // answer that the pack is not found, which is enough here.
            if (accepted)
                EXPECT_NE(refused, Try(call));
            else
                EXPECT_EQ(refused, Try(call));
        }
    }
}

TEST_F(GUIPackTable, PacksAreFoundByTheirDesktopsNameAndObjectsByPath)
{
    LoadBoth();
    EXPECT_EQ("-1", Value("guiPack.getIDByName('Menu')")) << "not by the folder's name";
    EXPECT_NE("-1", Value("menu"));
    const std::string desktop = std::to_string(mWorld.GUIId("Main"));
    // The world's own lookup starts its path at the desktop's name, while the script's path starts
    // below the desktop: "Main/a/b" there is "a/b" here.
    const std::string b = std::to_string(mWorld.GUIId("Main/a/b"));
    // An empty path names the desktop itself.
    EXPECT_EQ(desktop, Value("guiPack.getObjectIDByPath(menu, '')"));
    // Empty parts of a path are skipped, so doubled, leading and trailing slashes reach the same
    // control.
    for (const char* path : {"a/b", "a//b", "a/b/", "/a/b"})
        EXPECT_EQ(b, Value(std::string("guiPack.getObjectIDByPath(menu, '") + path + "')")) << path;
    // A path that leads nowhere gives 4294967295, which is 2^32 - 1, whereas getIDByName gives -1
    // for an unknown name. A script has to compare with the right one of the two.
    EXPECT_EQ("4294967295", Value("guiPack.getObjectIDByPath(menu, 'a/x')"));
    EXPECT_EQ("4294967295", Value("guiPack.getObjectIDByPath(menu, 'Main/a')")) << "the desktop is not in it";
    // This error begins with "guipack" in lower case, unlike the count error's "guiPack". Both
    // spellings are part of the expected text.
    EXPECT_EQ("guipack.getObjectIDByPath failed: GUI pack not found",
              Try("guiPack.getObjectIDByPath, 12345, 'a'"));
    // An ID that is not a number ends in the same error as an unknown number.
    for (const char* entry : {"unload", "bringToFront", "sendToBack", "getVisible", "getHintFont",
                              "isResourcesLoaded", "loadResources"})
        EXPECT_EQ(std::string("guipack.") + entry + " failed: GUI pack not found",
                  Try(std::string("guiPack.") + entry + ", 'x'"));
}

TEST_F(GUIPackTable, LoadRunsThePacksScriptsAndRaisesTheNameVerbatim)
{
    LoadBoth();
    // Each pack ran its start code once: the script file for "Menu", the on_init attribute for
    // "Hud".
    EXPECT_EQ("1", mWorld.Global("menuScript"));
    EXPECT_EQ("1", mWorld.Global("hudInit"));
    // Loading again replaces the pack of that name; other packs stay.
    ASSERT_EQ("ok", Try("guiPack.load, 'Hud'"));
    // Two names, not three: the earlier "Hud" is gone. It was last before as well, so the order is
    // the same.
    EXPECT_EQ((std::vector<std::string>{"Main", "Hud"}), PackNames());
    // The name "%s%d" comes back unchanged, so it must not be used as a format string. A path out
    // of the folder, an unknown folder and an empty name give the same error.
    for (const char* name : {"%s%d", "../Hud", "Nowhere", ""})
        EXPECT_EQ(std::string("guipack.load failed: Error loading GUI pack '") + name + "'",
                  Try(std::string("guiPack.load, '") + name + "'"))
            << name;
    // Folder "Menu" again: its desktop "Main" is open under another name, so the registry refuses it.
    EXPECT_EQ("guipack.load failed: Error loading GUI pack 'Menu'", Try("guiPack.load, 'Menu'"));
    // A refused load leaves the open packs and their order as they were.
    EXPECT_EQ((std::vector<std::string>{"Main", "Hud"}), PackNames());

    ASSERT_EQ("ok", Try("guiPack.unload, menu"));
    // The pack leaves the list within the call; no frame has run in between.
    EXPECT_EQ((std::vector<std::string>{"Hud"}), PackNames());
    EXPECT_EQ("-1", Value("guiPack.getIDByName('Main')"));
    // The global menu still holds the old ID, which no longer finds a pack.
    EXPECT_EQ("guipack.unload failed: GUI pack not found", Try("guiPack.unload, menu"));
}

TEST_F(GUIPackTable, TheDrawingOrderAndTheVisibleAndMouseFlags)
{
    LoadBoth();
    EXPECT_EQ((std::vector<std::string>{"Main", "Hud"}), PackNames());
    ASSERT_EQ("ok", Try("guiPack.sendToBack, menu"));
    EXPECT_EQ((std::vector<std::string>{"Main", "Hud"}), PackNames()) << "the bottom pack stays";
    // Moving "Hud" to the back puts it first in the list, and bringing it to the front makes it
    // last again.
    ASSERT_EQ("ok", Try("guiPack.sendToBack, hud"));
    EXPECT_EQ((std::vector<std::string>{"Hud", "Main"}), PackNames());
    ASSERT_EQ("ok", Try("guiPack.bringToFront, hud"));
    EXPECT_EQ((std::vector<std::string>{"Main", "Hud"}), PackNames());

    EXPECT_EQ("true", Value("guiPack.getVisible(menu)"));
    // Only a Lua boolean counts.
    for (const char* flag : {"1", "nil", "'true'"})
    {
        // The flag is set to true first, so each value has to switch it off itself; without that,
        // the false left by the previous round would pass the check.
        ASSERT_TRUE(
            mWorld.Run(std::string("guiPack.setVisible(menu, true) guiPack.setVisible(menu, ") + flag + ")"));
        EXPECT_EQ("false", Value("guiPack.getVisible(menu)")) << flag;
    }
    ASSERT_TRUE(mWorld.Run("guiPack.setMouseTransparent(hud, true)"));
    EXPECT_EQ("true", Value("guiPack.getMouseTransparent(hud)"));
    // Read from the desktop as well, so a setter and getter that merely agreed with each other
    // would not pass.
    EXPECT_TRUE(CGUIMan::GetDesktop(mWorld.mGUIMan->FindPack("Hud"))->IsMouseTransparent());
}

TEST_F(GUIPackTable, HintColoursAreClampedAndTheAlphaDefaultsToOpaque)
{
    LoadBoth();
    // The attribute has four numbers, "255;1;2;3", and the getter returns the last three.
    EXPECT_EQ("1,2,3", Value("guiPack.getHintTextColor(menu)"));
    // The back colour is read with its alpha, four values in all, and is zero throughout when the
    // file gives none.
    EXPECT_EQ("0,0,0,0", Value("guiPack.getHintBackColor(menu)"));
    // 300 is cut to 255 and -5 raised to 0; with no fourth number the alpha becomes 255.
    ASSERT_TRUE(mWorld.Run("guiPack.setHintBackColor(menu, 300, -5, 128)"));
    EXPECT_EQ("255,0,128,255", Value("guiPack.getHintBackColor(menu)"));
    ASSERT_TRUE(mWorld.Run("guiPack.setHintBackColor(menu, 1, 2, 3, 999)"));
    EXPECT_EQ("1,2,3,255", Value("guiPack.getHintBackColor(menu)"));
    ASSERT_TRUE(mWorld.Run("guiPack.setHintBackColor(menu, 1, 2, 3, 4)"));
    EXPECT_EQ("1,2,3,4", Value("guiPack.getHintBackColor(menu)"));
    // A value that is not a number counts as 0, so -1, 256 and 'x' give 0, 255 and 0.
    ASSERT_TRUE(mWorld.Run("guiPack.setHintTextColor(menu, -1, 256, 'x')"));
    EXPECT_EQ("0,255,0", Value("guiPack.getHintTextColor(menu)"));
    // The text colour's setter takes no alpha, and the stored colour is opaque.
    EXPECT_TRUE(CRGBA(0, 255, 0, 255) ==
                CGUIMan::GetDesktop(mWorld.mGUIMan->FindPack("Main"))->GetHintTextColor());
}

TEST_F(GUIPackTable, TheHintFontIsTheResolvedFontsId)
{
    mWorld.StartRenderer();
    TBitmapFontData font;
    font.mHeader.mLineHeight = 8;
    // The smallest usable font: one glyph, 'H', 6 by 8, at the corner of an 8 by 8 image.
    font.mHeader.mCells = {TFontCellRecord{'H', 6, 8, 1}};
    font.mGlyphs = {TBitmapGlyphEntry{'H', 0, 0, 6, 8}};
    TPngSpec image;
    image.mWidth = 8;
    image.mHeight = 8;
    // 8 * 8 pixels of four bytes make 256 bytes, all at full value.
    image.mRows.assign(8 * 8 * 4, 255);
    const std::vector<uint8_t> png = EncodePng(image);
    font.mImage.assign(png.begin(), png.end());
    mWorld.WriteAsset("fonts.xml", "<FONTS><FONT ID=\"hint\" path=\"Fonts/hint.fnt\"/></FONTS>");
    mWorld.WriteAsset("Fonts/hint.fnt", WriteBitmapFont(font));
    CFontMan fonts;
    // fonts is a local object behind a global pointer, so the pointer has to be cleared before
    // this test returns.
    SetFontMan(&fonts);
    ASSERT_TRUE(fonts.Init());
    LoadBoth();
    EXPECT_EQ("nil", Value("guiPack.getHintFont(menu)"));
    ASSERT_TRUE(mWorld.Run("guiPack.setHintFont(menu, 'hint')"));
    EXPECT_EQ("hint", Value("guiPack.getHintFont(menu)"));
    // An ID that names no font does not keep the earlier one: "hint" is replaced by no font, read
    // as nil.
    ASSERT_TRUE(mWorld.Run("guiPack.setHintFont(menu, 'nope')"));
    EXPECT_EQ("nil", Value("guiPack.getHintFont(menu)"));
    ASSERT_TRUE(mWorld.Run("guiPack.setHintFont(menu, nil)"));
    EXPECT_EQ("nil", Value("guiPack.getHintFont(menu)"));
    // fonts is destroyed at the end of this body, before the fixture's mWorld. The packs are
    // therefore closed, and a post-update run, while the font manager is still there.
    mWorld.mGUIMan->CloseAll();
    mWorld.PostUpdate();
    SetFontMan(nullptr);
}

TEST_F(GUIPackTable, APackLoadedAtOnceHasNothingLeftToLoad)
{
    LoadBoth();
    EXPECT_EQ("false", Value("guiPack.isDeferredResourceLoading(menu)"));
    // State 2 goes with isResourcesLoaded being true; asking for the resources again is accepted
    // and leaves it at 2.
    EXPECT_EQ("2", Value("guiPack.getResourceLoadingState(menu)"));
    EXPECT_EQ("true", Value("guiPack.isResourcesLoaded(menu)"));
    ASSERT_EQ("ok", Try("guiPack.loadResources, menu"));
    EXPECT_EQ("2", Value("guiPack.getResourceLoadingState(menu)"));
    // The desktop's attribute alone makes the difference: this pack is loaded with the same call
    // as the others.
    mWorld.WriteGUI("Late", "<GUI><DESKTOP name=\"Late\" deferred_resource_loading=\"1\"/></GUI>");
    ASSERT_EQ("ok", Try("guiPack.load, 'Late'"));
    EXPECT_EQ("true", Value("guiPack.isDeferredResourceLoading(guiPack.getIDByName('Late'))"));
}
