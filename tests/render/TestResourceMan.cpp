// Resource managers: the ID index, the cache and its use counts, garbage collection, the loader stack, and
// textures and sound data loaded by ID from a folder or a ZIP archive.

#include "audio/SoundDataSource.h"
#include "audio/SoundDataSourceReader.h"
#include "core/ConfigMan.h"
#include "core/MemoryStream.h"
#include "core/ZipSource.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/SoundData.h"
#include "render/Texture.h"
#include "render/TextureLoader.h"
#include "render/TextureMan.h"
#include "tests/render/ResourceTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/RenderTestSupport.h"
#include "tests/support/WaveFile.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;

// A resource whose file says how its load goes: "valid", "invalid" (loaded but not valid) or anything else
// (the load fails). Deletions are counted.
class CNoteResource : public CResource
{
public:
    // Keeps a reference to the caller's counter, so the int must live at least as long as the
    // resource. The type set here is the same 7 that CNoteMan hands to CResourceMan.
    CNoteResource(const std::string& iName, int& ioDeleted) : CResource(iName), mDeleted(ioDeleted)
    {
        mType = 7;
    }
    // Counting here, and not where a handle is released, lets a test tell a resource that merely
    // left the cache from one that is really gone.
    ~CNoteResource() override
    {
        UnloadOnce();
        ++mDeleted;
    }
    // The answer and the valid flag are separate: "invalid" gives true with mValid false, "broken"
    // gives false with mValid false, and only "valid" gives true for both. The text is kept
    // whatever the answer is.
    bool Load(CMemoryStream* iStream) override
    {
        mText.assign(reinterpret_cast<const char*>(iStream->GetData()), iStream->GetSize());
        mValid = IsValid();
        return mText == "valid" || mText == "invalid";
    }
    // Exchanges the texts alone; name and deletion counter stay with their objects. Both stored
    // flags are worked out again afterwards, because each depends on the text that has just
    // changed hands. The cast is unchecked, so iOther must be a CNoteResource.
    void Swap(CResource* iOther) override
    {
        CNoteResource* other = static_cast<CNoteResource*>(iOther);
        std::swap(mText, other->mText);
        mValid = IsValid();
        other->mValid = other->IsValid();
    }
    // Worked out from the text at each call, whereas mValid is a stored copy that Load and Swap
    // must refresh. A resource that was never loaded has an empty text and so is not valid.
    bool IsValid() const override { return mText == "valid"; }

    std::string mText;

private:
    int& mDeleted;
};

// Makes the note resources and counts them at both ends of their life, so that a test can compare
// the number made with the number deleted. Both counters cover all resources of this manager,
// whatever their ID.
class CNoteMan : public CResourceMan
{
public:
    CNoteMan() : CResourceMan(7, L"notes.xml") {}
    CResource* CreateResource(const std::string& iName, const std::wstring& iPath) override
    {
        // The resource is returned empty and the path is not used: filling it is the business of
        // the loader that asked for it. The count therefore shows how often a loader got as far as
        // needing an object.
        ++mCreated;
        return new CNoteResource(iName, mDeleted);
    }
    int mCreated = 0;
    int mDeleted = 0;
};

// The default loader, counting its loads.
class CCountingLoader : public CResourceLoader
{
public:
    CResourceHandle Load(CResourceMan* iManager, const std::string& iName, const std::wstring& iPath) override
    {
        // Noted before the load is tried, so failed loads are in the list as well, in the order of
        // the requests.
        mLoaded.push_back(iName);
        // A fresh default loader serves each call, so nothing is carried over from one load to the
        // next except the list of names.
        return CDefaultResourceLoader().Load(iManager, iName, iPath);
    }
    Texts mLoaded;
};

// Makes the loader current for the test's life.
class CLoaderScope
{
public:
    // The stack is given a bare pointer, so the loader must outlive the scope.
    explicit CLoaderScope(CResourceLoader* iLoader) { GetResourceLoaderStack().Push(iLoader); }
    // Pop names no loader and takes off whatever is on top, so scopes must end in the reverse
    // order of their beginning, as nested blocks do.
    ~CLoaderScope() { GetResourceLoaderStack().Pop(); }
};

// One entry for each way a load can end: "good" loads, "bad" fails in Load, "hollow" loads but is
// not valid, and "missing" names a file that SetUp does not write. The ANY element shows that the
// name of an entry's element does not matter.
const char* const kIndex = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!-- notes of the test -->\n"
                           "<NOTES>\n"
                           "  <NOTE ID=\"good\" path=\"notes/good.txt\"/>\n"
                           "  <ANY ID=\"bad\" path=\"notes/bad.txt\"/>\n"
                           "  <NOTE ID=\"hollow\" path=\"notes/hollow.txt\"/>\n"
                           "  <NOTE ID=\"missing\" path=\"notes/none.txt\"/>\n"
                           "</NOTES>\n";

// A manager over a temporary folder with the four notes, and a counting loader on top of the
// loader stack for the length of each test.
class ResourceMan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mAssets.Write("notes.xml", kIndex);
        mAssets.Write("notes/good.txt", "valid");
        mAssets.Write("notes/bad.txt", "broken");
        mAssets.Write("notes/hollow.txt", "invalid");
        // The source must be set before Init, which reads the index from it. A true answer from
        // Init does not prove that the index was read, since it also succeeds without one.
        mManager.SetSource(mAssets.GetSource());
        ASSERT_TRUE(mManager.Init());
    }

    // The order of the members matters, as they are destroyed from the last to the first: the
    // scope takes the loader off the stack before the loader goes, and the manager goes before the
    // folder that serves as its source.
    CAssetFolder mAssets;
    CNoteMan mManager;
    CCountingLoader mLoader;
    CLoaderScope mScope{&mLoader};
};

// Each case writes its own index, reads it with a new manager and checks four things: the answer
// of LoadIndex, the console output, the path of each listed ID, and the number of entries. The
// last also catches entries that the table does not list.
TEST(ResourceIndex, EntriesComeFromTheRootElement)
{
    const struct
    {
        const char* mName;
        const char* mIndex; // null: no file
        bool mRead;
        std::vector<std::pair<std::string, std::wstring>> mEntries; // ID, path (empty path: not indexed)
    } cases[] = {
        {"declaration and comments before the root",
         kIndex,
         true,
         {{"good", L"notes/good.txt"},
          {"bad", L"notes/bad.txt"},
          {"hollow", L"notes/hollow.txt"},
          {"missing", L"notes/none.txt"}}},
        {"no declaration", "<A><B ID=\"x\" path=\"x.png\"/></A>", true, {{"x", L"x.png"}}},
        {"the later entry of an ID wins",
         "<A><B ID=\"x\" path=\"1.png\"/><C ID=\"x\" path=\"2.png\"/></A>",
         true,
         {{"x", L"2.png"}}},
        {"empty or missing ID or path skipped",
         "<A><B ID=\"\" path=\"1.png\"/><B path=\"2.png\"/><B ID=\"y\" path=\"\"/><B ID=\"z\"/>"
         "<B ID=\"w\" path=\"w.png\"/></A>",
         true,
         {{"y", L""}, {"z", L""}, {"w", L"w.png"}}},
        {"UTF-8 path", "<A><B ID=\"u\" path=\"caf\xC3\xA9.png\"/></A>", true, {{"u", L"caf\u00e9.png"}}},
        {"a root without entries", "<A/>", true, {}},
        {"no file", nullptr, false, {}},
        {"not XML", "<A><B></A>", false, {}},
        {"only a declaration", "<?xml version=\"1.0\"?>", false, {}},
    };
    // An index that cannot be read is named in the log with the reason.
    const std::map<std::string, std::string> logged = {
        {"no file", "Cannot read the resource index notes.xml: no such file\n"},
        {"not XML", "Cannot read the resource index notes.xml: Error reading end tag. (row 1, column 7)\n"},
        {"only a declaration", "Cannot read the resource index notes.xml: no element\n"},
    };
    for (const auto& c : cases)
    {
        CAssetFolder assets;
        // Without this write the folder has no notes.xml at all, which is another failure than a
        // file with unusable content and is logged with another reason.
        if (c.mIndex)
            assets.Write("notes.xml", c.mIndex);
        CNoteMan manager;
        manager.SetSource(assets.GetSource());
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(manager.LoadIndex(L"notes.xml"), c.mRead) << c.mName;
        // The table of log lines is keyed by the case's name, so renaming a case means renaming
        // its key. A case without a key must print nothing.
        const auto line = logged.find(c.mName);
        EXPECT_EQ(line == logged.end() ? std::string() : line->second,
                  ::testing::internal::GetCapturedStdout())
            << c.mName;
        // Counts the listed entries that have a path, to compare with the size of the index. In
        // the case of skipped entries y and z must not be found and only w counts, so a size of 1
        // also proves that the two elements without a usable ID were left out.
        size_t indexed = 0;
        for (const auto& entry : c.mEntries)
        {
            const std::wstring* path = manager.FindPath(entry.first);
            if (entry.second.empty())
            {
                EXPECT_EQ(path, nullptr) << c.mName << " " << entry.first;
                continue;
            }
            ++indexed;
            // Stops the test here if the ID is not found, because the next line reads through the
            // pointer.
            ASSERT_NE(path, nullptr) << c.mName << " " << entry.first;
            EXPECT_EQ(*path, entry.second) << c.mName;
        }
        // For the ID that occurs twice this expects 1: the later entry replaces the earlier one
        // and does not stand beside it.
        EXPECT_EQ(manager.GetIndexSize(), indexed) << c.mName;
        // Init ignores the answer and succeeds.
        EXPECT_TRUE(manager.Init()) << c.mName;
        EXPECT_TRUE(manager.IsInitialised());
    }
}

// Two requests for one ID must give the same object, with one load and one cache entry; the use
// count follows the handles as they come and go.
TEST_F(ResourceMan, CachedResourcesAreSharedAndCounted)
{
    CResourceHandle first = mManager.GetResource("good");
    ASSERT_TRUE(first);
    EXPECT_EQ(static_cast<CNoteResource*>(first.Get())->mText, "valid");
    EXPECT_EQ(first.GetUseCount(), 2); // the cache and this handle
    {
        // Served from the cache: the count rises from 2 to 3 for the second handle and falls back
        // to 2 when the block ends, while the loader's list still holds a single "good".
        CResourceHandle second = mManager.Get("good");
        EXPECT_EQ(second.Get(), first.Get());
        EXPECT_EQ(first.GetUseCount(), 3);
    }
    EXPECT_EQ(first.GetUseCount(), 2);
    EXPECT_EQ(mLoader.mLoaded, Texts{"good"});
    EXPECT_EQ(mManager.GetCacheSize(), 1u);

    // Not indexed: nothing, no message, no load; a log line for the author.
    CMessageRecorder recorder;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(mManager.GetResource("unknown"));
    // The empty ID also gives nothing but is not logged: the output compared below holds the line
    // for "unknown" alone.
    EXPECT_FALSE(mManager.GetResource(""));
    EXPECT_EQ("Cannot load resource \"unknown\": no such ID in notes.xml\n",
              ::testing::internal::GetCapturedStdout());
    EXPECT_EQ(recorder.GetCount(), 0u);
    // The list is as before, so an ID that is not in the index is turned away before the loader is
    // asked.
    EXPECT_EQ(mLoader.mLoaded, Texts{"good"});
}

// A failure leaves no trace in the cache, so the second request for each ID goes to the loader
// again, while the log line appears only the first time.
TEST_F(ResourceMan, FailedLoadsAreNotCachedAndTriedAgain)
{
    CMessageRecorder recorder;
    ::testing::internal::CaptureStdout();
    for (const char* id : {"bad", "hollow", "missing"})
    {
        // "hollow" is refused like "bad", although its Load answers true: a resource that is not
        // valid after loading counts as a failed load and gets the same reason in the log.
        EXPECT_FALSE(mManager.GetResource(id)) << id;
        EXPECT_FALSE(mManager.GetResource(id)) << id;
    }
    // Each ID's failure is logged once, with the ID, the path and the reason, however often it is tried.
    const std::string bad = "Cannot load resource \"bad\" from notes/bad.txt: the data cannot be decoded\n";
    const std::string hollow =
        "Cannot load resource \"hollow\" from notes/hollow.txt: the data cannot be decoded\n";
    const std::string missing = "Cannot load resource \"missing\" from notes/none.txt: no such file\n";
    EXPECT_EQ(bad + hollow + missing, ::testing::internal::GetCapturedStdout());
    // Two loads for each of the three IDs. The parentheses around the list are needed because the
    // macro would otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ(mLoader.mLoaded, (Texts{"bad", "bad", "hollow", "hollow", "missing", "missing"}));
    EXPECT_EQ(mManager.GetCacheSize(), 0u);
    // Made and deleted again, except for the file that is not there.
    EXPECT_EQ(mManager.mCreated, 4);
    // Two tries for "bad" and two for "hollow" make four objects. As many deletions as creations
    // show that a failed load leaves no object behind.
    EXPECT_EQ(mManager.mDeleted, 4);
    EXPECT_EQ(recorder.GetCount(), 0u);
}

// Every object that asks for a missing file's ID (each text control of a missing font) has it tried again,
// but the console names it once; once it has loaded, a later failure is named again, and so is every ID after
// the index is read again.
TEST_F(ResourceMan, AFailedIDIsNamedOnceUntilItLoads)
{
    const std::string missing = "Cannot load resource \"missing\" from notes/none.txt: no such file\n";
    const std::string unknown = "Cannot load resource \"unknown\": no such ID in notes.xml\n";
    // Asks for the IDs in turn and returns what was printed meanwhile. The handles are dropped at
    // once, so afterwards a loaded resource is held by the cache alone.
    auto console = [this](std::initializer_list<const char*> iIDs)
    {
        ::testing::internal::CaptureStdout();
        for (const char* id : iIDs)
            mManager.GetResource(id);
        return ::testing::internal::GetCapturedStdout();
    };
    // Five requests, two lines: each ID is named at its first failure, in the order in which the
    // failures came.
    EXPECT_EQ(console({"missing", "unknown", "missing", "unknown", "missing"}), missing + unknown);
    // The path has been in the index all along, so the file only has to appear for the next
    // request to succeed; the index need not be read again.
    mAssets.Write("notes/none.txt", "valid");
    EXPECT_EQ(console({"missing"}), "");
    ASSERT_TRUE(mManager.FindCached("missing"));
    // The resource is valid, so this call leaves it in the cache; it is the garbage collection
    // after it that drops it, as no handle is left. Without that the next request would be served
    // from the cache and never see the changed file.
    mManager.DropInvalid();
    mManager.CollectGarbage();
    mAssets.Write("notes/none.txt", "broken");
    // The load in between has cleared the mark of "missing", so its next failure is printed again,
    // once for two requests, and now with another reason since the file exists.
    EXPECT_EQ(console({"missing", "missing"}),
              "Cannot load resource \"missing\" from notes/none.txt: the data cannot be decoded\n");
    // "unknown" can never load, so only reading the index again makes it be named once more.
    ASSERT_TRUE(mManager.LoadIndex(L"notes.xml"));
    EXPECT_EQ(console({"unknown", "unknown"}), unknown);
    // Three loads from the first round, one that succeeded and two from the round after the
    // change. The requests for "unknown" never reach the loader.
    EXPECT_EQ(mLoader.mLoaded, (Texts{"missing", "missing", "missing", "missing", "missing", "missing"}));
}

// A resource with a handle outside the cache must survive the collection, and one without must be
// deleted and loaded anew on the next request.
TEST_F(ResourceMan, CollectGarbageDropsWhatOnlyTheCacheHolds)
{
    // Loaded before the index is replaced: the cache outlives the new index, which is why the
    // cache size below is 2.
    CResourceHandle kept = mManager.GetResource("good");
    mAssets.Write("notes/other.txt", "valid");
    mAssets.Write(
        "notes.xml",
        "<N><N ID=\"good\" path=\"notes/good.txt\"/><N ID=\"other\" path=\"notes/other.txt\"/></N>");
    ASSERT_TRUE(mManager.LoadIndex(L"notes.xml"));
    // The returned handle is thrown away at once, which leaves the cache as the only holder of
    // "other".
    mManager.GetResource("other");
    EXPECT_EQ(mManager.GetCacheSize(), 2u);

    mManager.CollectGarbage();
    EXPECT_EQ(mManager.GetCacheSize(), 1u);
    EXPECT_EQ(mManager.mDeleted, 1);
    // Still the cache and this handle: the collection neither removed "good" nor changed its
    // count.
    EXPECT_EQ(kept.GetUseCount(), 2);
    EXPECT_FALSE(mManager.FindCached("other"));

    // Asked again, it is loaded again through the current loader.
    CResourceHandle again = mManager.GetResource("other");
    EXPECT_TRUE(again);
    // "good" was loaded once and "other" twice, the second time because the collection had deleted
    // it.
    EXPECT_EQ(mLoader.mLoaded, (Texts{"good", "other", "other"}));

    // With both handles released the cache is the only holder of each resource, so this time the
    // collection empties it.
    kept.Release();
    again.Release();
    mManager.CollectGarbage();
    EXPECT_EQ(mManager.GetCacheSize(), 0u);
    // The first "other", then "good" and the second "other".
    EXPECT_EQ(mManager.mDeleted, 3);
}

// Hands out empty placeholders, as the deferred loader does.
class CPlaceholderLoader : public CResourceLoader
{
public:
    // No stream is read, so the note's text stays empty and the resource is not valid. The handle
    // is not null, though, and the manager caches it, unlike the result of a failed load.
    CResourceHandle Load(CResourceMan* iManager, const std::string& iName, const std::wstring& iPath) override
    {
        return CResourceHandle(iManager->CreateResource(iName, iPath));
    }
};

// Unlike CollectGarbage, which goes by the use count, DropInvalid goes by the valid flag: it takes
// a placeholder out of the cache even while a handle holds it and keeps the valid resource.
TEST_F(ResourceMan, DropInvalidDropsPlaceholdersEvenWhileHeld)
{
    CResourceHandle loaded = mManager.GetResource("good");
    CPlaceholderLoader placeholders;
    CResourceHandle placeholder;
    {
        // Lies on top of the fixture's counting loader for this one request; at the end of the
        // block the counting loader is current again. The handle is declared outside so that the
        // placeholder stays held.
        CLoaderScope scope(&placeholders);
        placeholder = mManager.GetResource("hollow");
    }
    ASSERT_TRUE(placeholder);
    EXPECT_FALSE(placeholder->GetValidFlag());
    EXPECT_EQ(mManager.GetCacheSize(), 2u);

    mManager.DropInvalid();
    EXPECT_EQ(mManager.GetCacheSize(), 1u);
    EXPECT_TRUE(mManager.FindCached("good"));
    EXPECT_FALSE(mManager.FindCached("hollow"));
    EXPECT_EQ(placeholder.GetUseCount(), 1); // alive while held
    // Leaving the cache is not deletion: the object lives on until its last handle lets go.
    EXPECT_EQ(mManager.mDeleted, 0);
}

// The way a resource loaded elsewhere gets into the cache: the object found under its name takes
// over the content, so handles given out earlier see it without being replaced.
TEST_F(ResourceMan, FindAndAssignFillsTheCachedPlaceholder)
{
    CPlaceholderLoader placeholders;
    CResourceHandle placeholder;
    {
        CLoaderScope scope(&placeholders);
        placeholder = mManager.GetResource("good");
    }
    // Stands for the finished load and bears the name of the cached placeholder, by which it is
    // matched. It lives on the stack, so no handle may ever hold it.
    CNoteResource loaded("good", mManager.mDeleted);
    loaded.mText = "valid";
    CNoteResource stranger("stranger", mManager.mDeleted);

    EXPECT_EQ(mManager.FindAndAssign(nullptr), nullptr);
    // No resource of this name is cached, so there is nothing to fill; the stranger is not added
    // to the cache.
    EXPECT_EQ(mManager.FindAndAssign(&stranger), nullptr);
    // The answer is the cached object, not the one passed in.
    EXPECT_EQ(mManager.FindAndAssign(&loaded), placeholder.Get());
    EXPECT_TRUE(placeholder->GetValidFlag());
    EXPECT_EQ(static_cast<CNoteResource*>(placeholder.Get())->mText, "valid");
    // The contents were swapped, not copied: the loaded resource is left with the placeholder's
    // empty text.
    EXPECT_EQ(loaded.mText, "");
}

// The stack is shared by all tests of the program, so this test notes its state first and must
// leave it as it was. It goes on to show what a null loader on top does to a manager.
TEST(ResourceLoaderStack, PushPopAndANullLoader)
{
    CResourceLoaderStack& stack = GetResourceLoaderStack();
    CResourceLoader* initial = stack.GetCurrent();
    EXPECT_EQ(initial, stack.GetDefault());
    const size_t depth = stack.GetDepth();
    // An unmatched Pop must be harmless: neither the current loader nor the depth changes.
    stack.Pop(); // nothing pushed by this test: an empty stack keeps its current loader
    EXPECT_EQ(stack.GetCurrent(), initial);
    EXPECT_EQ(stack.GetDepth(), depth);

    CCountingLoader a;
    CCountingLoader b;
    stack.Push(&a);
    stack.Push(&b);
    EXPECT_EQ(stack.GetCurrent(), &b);
    stack.Pop();
    EXPECT_EQ(stack.GetCurrent(), &a);

    CAssetFolder assets;
    assets.Write("notes.xml", kIndex);
    assets.Write("notes/good.txt", "valid");
    CNoteMan manager;
    manager.SetSource(assets.GetSource());
    manager.Init();
    // A null loader is not skipped in favour of the one below it: it becomes the current loader,
    // and a request that needs a load fails with a message.
    stack.Push(nullptr);
    {
        CMessageRecorder recorder;
        EXPECT_FALSE(manager.GetResource("good"));
        ASSERT_EQ(recorder.GetCount(), 1u);
        EXPECT_EQ(recorder.GetMessages()[0].mText, "resource loader null");
        EXPECT_EQ(recorder.GetMessages()[0].mFile, "ResourceMan");
        EXPECT_EQ(recorder.GetMessages()[0].mLine, 158);
        // A cached resource needs no loader.
    }
    stack.Pop();
    // With the null loader gone, a is current again and loads the resource; the earlier failure
    // does not stand in the way.
    EXPECT_TRUE(manager.GetResource("good"));
    EXPECT_EQ(a.mLoaded, Texts{"good"});
    stack.Push(nullptr);
    // Found in the cache, so the null loader on top is never needed and the request succeeds.
    EXPECT_TRUE(manager.GetResource("good"));
    stack.Pop();
    // The first of the two calls takes off the null loader and this one takes off a. Both loaders
    // are locals of this test, so neither may stay on the stack after it.
    stack.Pop();
    EXPECT_EQ(stack.GetCurrent(), initial);
}

// ---- Textures and sound data ------------------------------------------------------------------------------

const std::vector<uint32_t> kFourPixels = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00FFFFFF};

// The texture manager over a recording renderer, so textures are uploaded as they load.
class TextureManTest : public ::testing::Test
{
protected:
    // The configuration is set before the renderer starts, and the renderer becomes the current
    // one only after Init has succeeded. The recording system takes the place of a real graphics
    // device.
    void SetUp() override
    {
        mConfig.GetDefaultSettings().SetFullscreen(false);
        SetConfigMan(&mConfig);
        mRenderer.UseGfxSystem(std::make_unique<CRecordingSystem>());
        mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
        ASSERT_TRUE(mRenderer.Init());
        SetRenderer(&mRenderer);
        SetTextureLoader(&mLoader);
    }
    // Takes the global pointers back before the members they point to are destroyed. GoogleTest
    // also runs this when SetUp stopped at its assertion.
    void TearDown() override
    {
        SetTextureLoader(nullptr);
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    // The manager over the given source, its index read.
    void Open(CSource* iSource)
    {
        mManager.SetSource(iSource);
        mManager.Init();
    }

    // Five entries, of which "gone" has no file in Files(), "empty" has a file without a byte, and
    // "garbage" one that is not a picture.
    static std::string Index()
    {
        return "<?xml version=\"1.0\"?>\n<TEXTURES>"
               "<T ID=\"png\" path=\"Textures/four.png\"/>"
               "<T ID=\"jpeg\" path=\"Textures/grey.jpg\"/>"
               "<T ID=\"empty\" path=\"Textures/empty.png\"/>"
               "<T ID=\"garbage\" path=\"Textures/garbage.png\"/>"
               "<T ID=\"gone\" path=\"Textures/gone.png\"/>"
               "</TEXTURES>";
    }

    // Names and contents in one list, so that the folder and the archive hold exactly the same
    // files and CheckTextures can expect the same from both. The garbage file begins with a
    // genuine PNG signature, so a look at the first bytes does not reveal it.
    static std::vector<std::pair<std::string, std::string>> Files()
    {
        return {{"textures.xml", Index()},
                {"Textures/four.png", PngFile(2, 2, kFourPixels)},
                {"Textures/grey.jpg", JpegFile(8, 4, 128, 128, 128)},
                {"Textures/empty.png", ""},
                {"Textures/garbage.png", "\x89PNG\r\n\x1a\nthis is not a picture at all"}};
    }

    // Checks the textures of the index as the manager hands them out.
    void CheckTextures()
    {
        CResourceHandle png = mManager.GetDeviceResource("png");
        ASSERT_TRUE(png);
        CTexture* texture = static_cast<CTexture*>(png.Get());
        EXPECT_EQ(texture->GetWidth(), 2);
        EXPECT_EQ(texture->GetHeight(), 2);
        EXPECT_TRUE(texture->GetValidFlag());
        // Uploaded by the renderer, its listener, which then dropped the pixels; the mask stays.
        EXPECT_TRUE(mRenderer.IsTextureRegistered(texture));
        EXPECT_EQ(texture->GetData(), nullptr);
        ASSERT_NE(texture->GetAlphaMask(), nullptr);
        // One byte for each of the 2 x 2 pixels, row by row: the top bytes of kFourPixels, 0xFF,
        // 0x80, 0xFF and 0x00.
        EXPECT_EQ(std::vector<uint8_t>(texture->GetAlphaMask(), texture->GetAlphaMask() + 4),
                  (std::vector<uint8_t>{255, 128, 255, 0}));

        CResourceHandle jpeg = mManager.GetDeviceResource("jpeg");
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(static_cast<CTexture*>(jpeg.Get())->GetWidth(), 8);
        EXPECT_EQ(static_cast<CTexture*>(jpeg.Get())->GetHeight(), 4);
        EXPECT_EQ(static_cast<CTexture*>(jpeg.Get())->GetAlphaMask(), nullptr); // opaque

        CMessageRecorder recorder;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(mManager.GetDeviceResource("empty"));
        EXPECT_FALSE(mManager.GetDeviceResource("garbage"));
        EXPECT_FALSE(mManager.GetDeviceResource("gone"));
        EXPECT_EQ("Cannot load resource \"empty\" from Textures/empty.png: the data cannot be decoded\n"
                  "Cannot load resource \"garbage\" from Textures/garbage.png: the data cannot be decoded\n"
                  "Cannot load resource \"gone\" from Textures/gone.png: no such file\n",
                  ::testing::internal::GetCapturedStdout());
        EXPECT_FALSE(mManager.FindCached("empty"));
        EXPECT_FALSE(mManager.FindCached("garbage"));
        // The two pictures that loaded; the three refused IDs left nothing in the cache.
        EXPECT_EQ(mManager.GetCacheSize(), 2u);
        EXPECT_EQ(recorder.GetCount(), 0u);
    }

    CConfigMan mConfig;
    CFakeDisplay mDisplay;
    CRenderer mRenderer{EGfxBackend::Recording};
    CTextureLoader mLoader;
    // Declared last and so destroyed first, which lets the cached textures go while the renderer
    // and the texture loader still exist.
    CTextureMan mManager;
};

TEST_F(TextureManTest, TexturesFromAFolder)
{
    CAssetFolder assets;
    for (const auto& file : Files())
        assets.Write(file.first, file.second);
    Open(assets.GetSource());
    CheckTextures();
}

// The same files and checks as for the folder, with the archive written to disk first: the manager
// must not notice which kind of source it reads from.
TEST_F(TextureManTest, TexturesFromAZipArchive)
{
    std::vector<TZipEntry> entries;
    for (const auto& file : Files())
        entries.push_back(TZipEntry{file.first, file.second});
    CTempDir temp;
    const std::string path = temp.WriteFile("Assets.zip", BuildZipArchive(entries).mBytes);
    CZipSource zip(WidenAscii(path));
    ASSERT_TRUE(zip.IsValid());
    Open(&zip);
    CheckTextures();
}

TEST_F(TextureManTest, NoTexturesWithoutARenderer)
{
    CAssetFolder assets;
    for (const auto& file : Files())
        assets.Write(file.first, file.second);
    Open(assets.GetSource());
    // Taken away after the index has been read, so only the request itself meets the lack of a
    // renderer. GetDeviceResource then refuses the texture, while GetResource, which asks for no
    // upload, still gives it.
    SetRenderer(nullptr);
    EXPECT_FALSE(mManager.GetDeviceResource("png"));
    EXPECT_TRUE(mManager.GetResource("png"));
}

TEST(TextureLoader, DecodesToBlueGreenRedAlphaFromTheTop)
{
    const std::string file = PngFile(2, 2, kFourPixels);
    CMemoryStream stream(file.data(), uint32_t(file.size()));
    stream.Seek(3, CStream::SeekSet); // the whole content is decoded, wherever the stream stands
    CTexture texture("t");
    ASSERT_TRUE(texture.LoadFromStream(&stream));
    ASSERT_TRUE(texture.GetValidFlag());
    // Each pixel of kFourPixels as blue, green, red, alpha: 0xFFFF0000 becomes 0, 0, 255, 255 and
    // 0x8000FF00 becomes 0, 255, 0, 128. The last pixel keeps its white under an alpha of 0, so
    // colours are not multiplied by alpha.
    const std::vector<uint8_t> expected = {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 255, 255, 255, 255, 0};
    EXPECT_EQ(std::vector<uint8_t>(texture.GetData(), texture.GetData() + 16), expected);

    // Refused streams give false; an unreadable image loads without pixels.
    CTextureLoaderImpWin decoder;
    // Starting from 5 makes the check below mean something: a refused load must still set the size
    // to 0 and not leave the old values.
    int32_t width = 5;
    int32_t height = 5;
    std::unique_ptr<uint8_t[]> pixels;
    EXPECT_FALSE(decoder.Load(nullptr, width, height, pixels));
    EXPECT_EQ(width, 0);
    CMemoryStream empty;
    EXPECT_FALSE(decoder.Load(&empty, width, height, pixels));
    const std::string garbage = "GIF89a and then nothing";
    CMemoryStream unreadable(garbage.data(), uint32_t(garbage.size()));
    // Here true does not mean that there is a picture. The caller has to look at the size or the
    // pixels.
    EXPECT_TRUE(decoder.Load(&unreadable, width, height, pixels));
    EXPECT_EQ(width, 0);
    EXPECT_EQ(pixels, nullptr);
    CTexture invalid("i");
    // The texture passes the decoder's true on, so its valid flag is the only sign that it cannot
    // be used.
    EXPECT_TRUE(invalid.LoadFromStream(&unreadable));
    EXPECT_FALSE(invalid.GetValidFlag());
    EXPECT_FALSE(CTexture("e").LoadFromStream(&empty));
}

// One playable sound and three that are refused for different reasons, each with its own line
// naming the ID.
TEST(SoundDataMan, SoundDataDecodedWithoutTheRendererAndRefusalsNamed)
{
    CAssetFolder assets;
    assets.Write("sounds.xml", "<?xml version=\"1.0\"?><SOUNDS>"
                               "<S ID=\"wav\" path=\"b.wav\"/><S ID=\"ogg\" path=\"a.ogg\"/>"
                               "<S ID=\"mp3\" path=\"c.mp3\"/><S ID=\"deep\" path=\"d.wav\"/></SOUNDS>");
    // 800 bytes at 8 bits and one channel are 800 samples, a tenth of a second at 8000 a second;
    // 128 is silence in unsigned 8-bit sound.
    const std::vector<uint8_t> wave = BuildWave(1, 8000, 8, std::vector<uint8_t>(800, 128));
    assets.Write("b.wav", std::string(wave.begin(), wave.end()));
    // The length is given because the text contains a zero byte, at which a plain conversion would
    // end; 10 counts that byte too.
    assets.Write("a.ogg", std::string("OggS\0\2rest", 10));
    assets.Write("c.mp3", "ID3\3\0");
    const std::vector<uint8_t> deep = BuildWave(1, 8000, 24, std::vector<uint8_t>(300, 0));
    assets.Write("d.wav", std::string(deep.begin(), deep.end()));
    CRenderer renderer(EGfxBackend::Recording);
    // Set without being started, only so that the check below can show that sound data does not
    // take the renderer as a listener.
    SetRenderer(&renderer);
    CSoundDataMan manager;
    manager.SetSource(assets.GetSource());
    manager.Init();
    const struct
    {
        const char* mId;
        const char* mLine; // the console line of a refused file; null: loads
    } cases[] = {
        {"wav", nullptr},
        {"ogg", "Sound data 'ogg' refused: the Ogg Vorbis decoder refuses the data\n"},
        {"mp3", "Sound data 'mp3' refused: MP3 data is not playable\n"},
        {"deep", "Sound data 'deep' refused: 24 bits per sample; only 8 or 16 are playable\n"},
    };
    for (const auto& c : cases)
    {
        CResourceHandle handle;
        ::testing::internal::CaptureStdout();
        handle = manager.Get(c.mId);
        const std::string output = ::testing::internal::GetCapturedStdout();
        if (c.mLine)
        {
            EXPECT_FALSE(handle) << c.mId;
            // Searches for the line instead of comparing the whole output, which may hold other
            // lines about the same failed request.
            EXPECT_NE(output.find(c.mLine), std::string::npos) << output;
            continue;
        }
        EXPECT_EQ(output, "");
        ASSERT_TRUE(handle) << c.mId;
        CSoundData* data = static_cast<CSoundData*>(handle.Get());
        EXPECT_EQ(data->GetKindFlags(), 0x81u);
        EXPECT_EQ(data->GetSource()->GetKind(), SoundFormatWave) << c.mId;
        EXPECT_EQ(data->GetSource()->GetPcmLength(), 800u);
        EXPECT_FALSE(data->HasListener(&renderer)) << c.mId;
        // For sound, releasing the data must not lose the decoded samples, so the resource stays
        // valid.
        data->ReleaseData();
        EXPECT_TRUE(data->IsValid()) << "decoded data stays after ReleaseData";
    }
    // The renderer is a local of this test and must not stay the current one after it.
    SetRenderer(nullptr);
}

// Hears the data of a source.
class CSourceLog : public ISoundDataSourceListener
{
public:
    void OnDataLoaded(CSoundDataSource* iSource) override { mLog.push_back("loaded"); }
    void OnDataDestroyed(CSoundDataSource* iSource) override { mLog.push_back("destroyed"); }
    Texts mLog;
};

// Follows one source object through an Assign and a failed load, with a listener and a reader
// attached to it, to show that it is moved and emptied but not replaced.
TEST(SoundData, SwapMovesTheSourcesWithTheirReaders)
{
    CSoundData placeholder("s");
    CSoundData loaded("s");
    const std::vector<uint8_t> file = BuildWave(2, 22050, 16, std::vector<uint8_t>(400, 7));
    CMemoryStream stream(file.data(), uint32_t(file.size()));
    CSourceLog listener;
    // Attached before the load, so that the notice of the first load is heard.
    loaded.GetSource()->AddListener(&listener);
    ASSERT_TRUE(loaded.LoadFromStream(&stream));
    EXPECT_EQ(loaded.GetSource()->GetStreamSize(), 400u);
    CSoundDataSource* source = loaded.GetSource();
    std::unique_ptr<CSoundDataSourceReader> reader(source->CreateReader());
    ASSERT_NE(reader, nullptr);

    // The placeholder now owns the very source that was loaded, at the same address, which is why
    // the reader made earlier still works. The other object is left with the placeholder's empty
    // source and so is no longer valid.
    ASSERT_TRUE(placeholder.Assign(&loaded));
    EXPECT_EQ(placeholder.GetSource(), source);
    EXPECT_EQ(reader->GetSource(), source) << "the reader moved with its source";
    EXPECT_TRUE(placeholder.GetValidFlag());
    EXPECT_FALSE(loaded.GetValidFlag());

    CMemoryStream nothing;
    ::testing::internal::CaptureStdout();
    // A refused load also throws away what was there before: the flag falls and the stream size
    // becomes 0. The capture around it only keeps the refusal off the console.
    EXPECT_FALSE(placeholder.LoadFromStream(&nothing));
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(placeholder.GetValidFlag());
    EXPECT_EQ(placeholder.GetSource()->GetStreamSize(), 0u);
    // Two notices over the load, the Assign and the refused load together, and no "destroyed": the
    // source lives through all of it.
    EXPECT_EQ(listener.mLog, (Texts{"loaded", "loaded"}));
    // The reader asks its source, so it sees the emptied data and not the 400 bytes it was made
    // for.
    EXPECT_EQ(reader->GetSize(), 0u);
    // Create hands over a bare pointer that the caller has to delete, hence the unique_ptr.
    std::unique_ptr<CResource> made(CResource::Create(RESOURCE_TYPE_SOUND_DATA, "made"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetType(), RESOURCE_TYPE_SOUND_DATA);

    CSourceLog watcher;
    auto doomed = std::make_unique<CSoundData>("d");
    doomed->GetSource()->AddListener(&watcher);
    // Deleting the sound data deletes its source too, and the source tells its listeners on the
    // way. The watcher is declared before it and so is still there to hear this.
    doomed.reset();
    EXPECT_EQ(watcher.mLog, Texts{"destroyed"});
    // The listener is declared after the placeholder and is therefore destroyed before it; left
    // attached, it would be told of the source's end when it no longer exists.
    placeholder.GetSource()->RemoveListener(&listener);
}
} // namespace
