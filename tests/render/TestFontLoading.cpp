// Fonts through their manager: the index, the renderer's upload, a log line for a font that does not load,
// and fonts of a deferred-loading pack that reach their placeholders through the background loader.

#include "core/ConfigMan.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/BackgroundResourceLoader.h"
#include "render/DeferredResourceLoader.h"
#include "render/FontImpDefault.h"
#include "render/FontImpFreeTypeDynamic.h"
#include "render/FontMan.h"
#include "render/Renderer.h"
#include "render/TextDX.h"
#include "render/Texture.h"
#include "tests/render/FontTestSupport.h"
#include "tests/render/ResourceTestSupport.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

class FontLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but TearDown still runs, so TearDown must cope
        // with a fixture that is only partly set up.
        ASSERT_FALSE(DejaVuSans().empty()) << "fonts-dejavu-core is needed";
        mAssets.Write("fonts.xml", "<FONTS><FONT ID=\"hint\" path=\"Fonts/hint.fnt\"/>"
                                   "<FONT ID=\"bitmap\" path=\"Fonts/bitmap.fnt\"/>"
                                   "<FONT ID=\"broken\" path=\"Fonts/broken.fnt\"/>"
                                   "<FONT ID=\"missing\" path=\"Fonts/none.fnt\"/></FONTS>");
        mAssets.Write("Fonts/hint.fnt", WriteDynamicFont(DejaVuDynamicFont(16)));
        mAssets.Write("Fonts/bitmap.fnt", WriteBitmapFont(SyntheticBitmapFont()));
        // The first 30 bytes of a font that is otherwise sound: the file can be opened but not
        // decoded, unlike "missing", whose path has no file at all.
        mAssets.Write("Fonts/broken.fnt", WriteBitmapFont(SyntheticBitmapFont()).substr(0, 30));
        mSystem = StartRecordingRenderer(mRenderer, mConfig, mDisplay);
        ASSERT_NE(nullptr, mSystem);
        mFonts.SetSource(mAssets.GetSource());
        ASSERT_TRUE(mFonts.Init());
    }
    // The global pointer is cleared before the loader is deleted, so nothing can reach a deleted
    // loader. The loader goes while the renderer and the configuration are still set. Tests that
    // never called StartLoader pass through with a null mLoader.
    void TearDown() override
    {
        SetBackgroundResourceLoader(nullptr);
        mLoader.reset();
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    // Called only by tests that load in the background. The loader gets a source of its own, so
    // its thread does not share the one that the manager reads through on the main thread.
    void StartLoader()
    {
        mLoader.reset(new CBackgroundResourceLoader(mAssets.OpenSource()));
        SetBackgroundResourceLoader(mLoader.get());
    }

    // Polls each millisecond until the worker is idle with enough results, or the time is up. Too
    // few or too many results both fail the check, and a failed ASSERT leaves only this method,
    // not the calling test.
    void WaitForResults(size_t iCount)
    {
        const auto limit = Clock::now() + std::chrono::seconds(30);
        while (!(mLoader->IsIdle() && mLoader->GetResultCount() >= iCount) && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(iCount, mLoader->GetResultCount());
    }

    // Members are destroyed in reverse order, so the order here matters: the fonts go before the
    // renderer that holds their textures and before the folder they are read from, and mFreeType
    // goes last.
    CScopedFreeType mFreeType;
    CAssetFolder mAssets;
    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    CRenderer mRenderer{EGfxBackend::Recording};
    CRecordingSystem* mSystem = nullptr;
    CFontMan mFonts;
    std::unique_ptr<CBackgroundResourceLoader> mLoader;
};

TEST_F(FontLoading, TheManagerLoadsIndexedFontsAndTheRendererUploadsTheirTexture)
{
    EXPECT_EQ(4u, mFonts.GetIndexSize());
    CResourceHandle bitmap = mFonts.GetDeviceResource("bitmap");
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(RESOURCE_TYPE_FONT, bitmap->GetType());
    EXPECT_TRUE(bitmap->GetValidFlag());
    EXPECT_EQ(bitmap.Get(), mFonts.GetDeviceResource("bitmap").Get()) << "cached";
    CTexture* texture =
        static_cast<CFontImpDefault*>(static_cast<CFont*>(bitmap.Get())->GetImp())->GetTexture();
    EXPECT_TRUE(mRenderer.IsTextureRegistered(texture)) << "uploaded when the font loaded";
    EXPECT_EQ(nullptr, texture->GetData()) << "then its pixels were let go";
    EXPECT_EQ(64, texture->GetWidth());

    CResourceHandle hint = mFonts.GetDeviceResource("hint");
    ASSERT_TRUE(hint);
    EXPECT_EQ(2, static_cast<CFont*>(hint.Get())->GetKind());

    SetRenderer(nullptr);
    // The handle above still keeps this font in the cache, so the empty result shows that a
    // missing renderer stops even cached fonts from being handed out.
    EXPECT_FALSE(mFonts.GetDeviceResource("hint")) << "no renderer, no font";
    SetRenderer(&mRenderer);
    // The collection removes only entries that nobody else holds, so both handles must be released
    // first for the cache to reach 0.
    bitmap.Release();
    hint.Release();
    mFonts.CollectGarbage();
    EXPECT_EQ(0u, mFonts.GetCacheSize());
    EXPECT_FALSE(mRenderer.IsTextureRegistered(texture)) << "unregistered when the font went";
}

TEST_F(FontLoading, AFontThatDoesNotLoadIsNamedInTheLog)
{
    ::testing::internal::CaptureStdout();
    // No pack is on the loader stack, so each font is loaded within the call and the log lines
    // follow the order of the requests. An ID outside the index has no path to name.
    EXPECT_FALSE(mFonts.GetDeviceResource("broken"));
    EXPECT_FALSE(mFonts.GetDeviceResource("missing"));
    EXPECT_FALSE(mFonts.GetDeviceResource("unknown"));
    // Ends the capture before the comparison, so that a failure message is printed and not
    // swallowed.
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ("Cannot load resource \"broken\" from Fonts/broken.fnt: the data cannot be decoded\n"
              "Cannot load resource \"missing\" from Fonts/none.fnt: no such file\n"
              "Cannot load resource \"unknown\": no such ID in fonts.xml\n",
              output);
}

TEST_F(FontLoading, FontsOfADeferredPackReachTheirPlaceholdersAndTheirTexts)
{
    StartLoader();
    CDeferredResourceLoader pack;
    // While the pack is on top of the stack, the manager hands out placeholders and queues their
    // IDs. Pop must follow before anything else is requested.
    GetResourceLoaderStack().Push(&pack);
    CResourceHandle hint = mFonts.GetDeviceResource("hint");
    CResourceHandle bitmap = mFonts.GetDeviceResource("bitmap");
    // This handle is not empty, unlike in a direct load, because the file has not been read yet.
    CResourceHandle broken = mFonts.GetDeviceResource("broken");
    GetResourceLoaderStack().Pop();
    ASSERT_TRUE(hint && bitmap && broken);
    CTextDX hintText;
    hintText.SetFont(hint);
    hintText.SetText(L"AV");
    CTextDX bitmapText;
    bitmapText.SetFont(bitmap);
    bitmapText.SetText(L"ab");
    EXPECT_TRUE(hintText.GetPlacements().empty()) << "a placeholder places nothing";
    EXPECT_TRUE(bitmapText.GetPlacements().empty());

    // Taken before the flush, so that any listener added on the worker's side would show as a
    // difference.
    const size_t listeners = mRenderer.GetRendererListenerCount();
    ::testing::internal::CaptureStdout();
    pack.Flush();
    // Three results for three requests: the broken font counts as well, since a failed load also
    // yields a result.
    WaitForResults(3);
    EXPECT_EQ(listeners, mRenderer.GetRendererListenerCount())
        << "the on-demand font made on the loader thread registered nothing there";
    EXPECT_FALSE(hint->GetValidFlag());

    mLoader->DeliverResults();
    // Read after the delivery, so the single line also shows that delivering the failed result
    // logs nothing more.
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ("Cannot load resource \"broken\" from Fonts/broken.fnt: the data cannot be decoded\n", output);
    EXPECT_EQ(rlsLoaded, pack.GetState());
    EXPECT_TRUE(hint->GetValidFlag());
    EXPECT_TRUE(bitmap->GetValidFlag());
    EXPECT_FALSE(broken->GetValidFlag());
    // Neither text was touched since the flush, so the two placements, one for each letter, come
    // from the delivery alone.
    EXPECT_EQ(2u, hintText.GetPlacements().size()) << "laid out again with the loaded font";
    EXPECT_EQ(2u, bitmapText.GetPlacements().size());
    CFont* hintFont = static_cast<CFont*>(hint.Get());
    // The implementation was made for the font loaded on the worker; after the swap its owner must
    // be the placeholder that the texts hold.
    EXPECT_EQ(hintFont, hintFont->GetImp()->GetOwner());
    auto* demand = static_cast<CFontImpFreeTypeDynamic*>(hintFont->GetImp());
    EXPECT_EQ(&mRenderer, demand->GetRegisteredRenderer()) << "registered on the main thread by the layout";
    EXPECT_EQ(1u, demand->GetPageCount());
    CTexture* texture =
        static_cast<CFontImpDefault*>(static_cast<CFont*>(bitmap.Get())->GetImp())->GetTexture();
    EXPECT_TRUE(mRenderer.IsTextureRegistered(texture));
    EXPECT_EQ(nullptr, texture->GetData());
}
} // namespace
