// Deferred and background loading: placeholders handed out while a pack is built, loaded by the worker,
// swapped in on the main thread, and the pack's loading state.

#include "core/ConfigMan.h"
#include "core/Thread.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/BackgroundResourceLoader.h"
#include "render/DeferredResourceLoader.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "render/TextureLoader.h"
#include "render/TextureMan.h"
#include "tests/render/ResourceTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Records on which thread the placeholder's data arrived.
class CThreadListener : public IResourceListener
{
public:
    void OnResourceLoaded(CResource* iResource) override
    {
        mThreads.push_back(std::this_thread::get_id());
        mUploaded.push_back(SRenderer()->IsTextureRegistered(static_cast<CTexture*>(iResource)));
    }
    void OnResourceUnloading(CResource* iResource) override {}
    std::vector<std::thread::id> mThreads;
    std::vector<bool> mUploaded;
};

class BackgroundLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mAssets.Write("textures.xml",
                      "<?xml version=\"1.0\"?>\n<!-- index -->\n<TEXTURES>"
                      "<T ID=\"a\" path=\"a.png\"/><T ID=\"b\" path=\"b.png\"/>"
                      "<T ID=\"missing\" path=\"none.png\"/><T ID=\"garbage\" path=\"g.png\"/>"
                      "</TEXTURES>");
        mAssets.Write("a.png", PngFile(2, 1, {0xFFFF0000, 0xFF00FF00}));
        mAssets.Write("b.png", PngFile(1, 3, {0xFF0000FF, 0xFF0000FF, 0x800000FF}));
        mAssets.Write("g.png", "not an image");

        mConfig.GetDefaultSettings().SetFullscreen(false);
        SetConfigMan(&mConfig);
        auto system = std::make_unique<CRecordingSystem>();
        mSystem = system.get();
        mRenderer.UseGfxSystem(std::move(system));
        mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
        ASSERT_TRUE(mRenderer.Init());
        SetRenderer(&mRenderer);
        SetTextureLoader(&mTextureLoader);
        mTextures.SetSource(mAssets.GetSource());
        mTextures.Init();
        mLoader.reset(new CBackgroundResourceLoader(mAssets.OpenSource()));
        SetBackgroundResourceLoader(mLoader.get());
    }

    void TearDown() override
    {
        SetBackgroundResourceLoader(nullptr);
        mLoader.reset();
        SetTextureLoader(nullptr);
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    // Builds part of a pack: the IDs asked for while the pack's loader is current.
    std::vector<CResourceHandle> Build(CDeferredResourceLoader& iPack,
                                       std::initializer_list<const char*> iIds)
    {
        std::vector<CResourceHandle> handles;
        GetResourceLoaderStack().Push(&iPack);
        for (const char* id : iIds)
            handles.push_back(mTextures.GetDeviceResource(id));
        GetResourceLoaderStack().Pop();
        return handles;
    }

    // Waits until the worker has produced iCount results and has nothing left.
    void WaitForResults(size_t iCount)
    {
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (!(mLoader->IsIdle() && mLoader->GetResultCount() >= iCount) && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(mLoader->IsIdle());
        ASSERT_EQ(mLoader->GetResultCount(), iCount);
    }

    size_t Uploads() const { return mSystem->GetLastDevice()->CountCalls(EGfxCall::CreateTexture); }

    CAssetFolder mAssets;
    CConfigMan mConfig;
    CFakeDisplay mDisplay;
    CRecordingSystem* mSystem = nullptr;
    CRenderer mRenderer{EGfxBackend::Recording};
    CTextureLoader mTextureLoader;
    CTextureMan mTextures;
    std::unique_ptr<CBackgroundResourceLoader> mLoader;
};

TEST_F(BackgroundLoading, PlaceholdersFilledOnTheMainThreadAndTheStatesFollow)
{
    CDeferredResourceLoader pack;
    EXPECT_EQ(pack.GetState(), rlsLoaded);
    pack.Flush();
    EXPECT_EQ(pack.GetState(), rlsLoaded); // nothing asked for: loaded at once

    std::vector<CResourceHandle> handles = Build(pack, {"a", "a"});
    ASSERT_TRUE(handles[0]);
    EXPECT_EQ(handles[0].Get(), handles[1].Get()); // one placeholder, queued once
    EXPECT_EQ(pack.GetQueueSize(), 1u);
    EXPECT_TRUE(pack.IsRegistered());
    EXPECT_EQ(pack.GetState(), rlsUnloaded);
    CTexture* placeholder = static_cast<CTexture*>(handles[0].Get());
    EXPECT_FALSE(placeholder->GetValidFlag());
    EXPECT_TRUE(placeholder->HasListener(&mRenderer));
    CThreadListener listener;
    placeholder->AddListener(&listener);

    const size_t uploadsBefore = Uploads();
    pack.Flush();
    EXPECT_EQ(pack.GetState(), rlsLoading);
    EXPECT_EQ(pack.GetPendingCount(), 1u);
    EXPECT_EQ(pack.GetQueueSize(), 0u);
    WaitForResults(1);
    // Loaded on the worker, but nothing reached the placeholder or the device yet.
    EXPECT_FALSE(placeholder->GetValidFlag());
    EXPECT_EQ(Uploads(), uploadsBefore);
    EXPECT_EQ(pack.GetState(), rlsLoading);

    mLoader->DeliverResults();
    EXPECT_EQ(mLoader->GetResultCount(), 0u);
    EXPECT_TRUE(placeholder->GetValidFlag());
    EXPECT_EQ(placeholder->GetWidth(), 2);
    EXPECT_EQ(Uploads(), uploadsBefore + 1);
    EXPECT_EQ(placeholder->GetData(), nullptr); // uploaded, then released
    ASSERT_EQ(listener.mThreads.size(), 1u);
    EXPECT_EQ(listener.mThreads[0], std::this_thread::get_id());
    EXPECT_TRUE(listener.mUploaded[0]);
    EXPECT_EQ(pack.GetState(), rlsLoaded);
    EXPECT_EQ(pack.GetPendingCount(), 0u);
    EXPECT_EQ(handles[0].GetUseCount(), 3); // the cache and the two objects

    // A later request of the pack goes back to "unloaded" until the next flush.
    Build(pack, {"b"});
    EXPECT_EQ(pack.GetState(), rlsUnloaded);
    placeholder->RemoveListener(&listener);
}

TEST_F(BackgroundLoading, TwoPacksFinishEachWithItsOwnPlaceholders)
{
    CDeferredResourceLoader first;
    CDeferredResourceLoader second;
    std::vector<CResourceHandle> a = Build(first, {"a"});
    std::vector<CResourceHandle> b = Build(second, {"b"});
    first.Flush();
    WaitForResults(1);
    mLoader->DeliverResults();
    EXPECT_EQ(first.GetState(), rlsLoaded);
    EXPECT_EQ(second.GetState(), rlsUnloaded);

    second.Flush();
    EXPECT_EQ(second.GetState(), rlsLoading);
    // The same delivery reaches both packs; only the owner of the placeholder changes.
    WaitForResults(1);
    mLoader->DeliverResults();
    EXPECT_EQ(first.GetState(), rlsLoaded);
    EXPECT_EQ(second.GetState(), rlsLoaded);
    EXPECT_TRUE(a[0]->GetValidFlag());
    EXPECT_TRUE(b[0]->GetValidFlag());

    // Both at once.
    CDeferredResourceLoader third;
    CDeferredResourceLoader fourth;
    mTextures.DropInvalid();
    mTextures.CollectGarbage();
    a.clear();
    b.clear();
    mTextures.CollectGarbage();
    EXPECT_EQ(mTextures.GetCacheSize(), 0u);
    a = Build(third, {"a"});
    b = Build(fourth, {"b"});
    third.Flush();
    fourth.Flush();
    WaitForResults(2);
    mLoader->DeliverResults();
    EXPECT_EQ(third.GetState(), rlsLoaded);
    EXPECT_EQ(fourth.GetState(), rlsLoaded);
}

TEST_F(BackgroundLoading, AFailedLoadStillEndsThePacksLoading)
{
    CDeferredResourceLoader pack;
    std::vector<CResourceHandle> handles = Build(pack, {"missing", "garbage", "a"});
    ::testing::internal::CaptureStdout();
    pack.Flush();
    WaitForResults(3);
    // One line for each texture that did not load, written by the loader's thread.
    EXPECT_EQ("Cannot load resource \"missing\" from none.png: no such file\n"
              "Cannot load resource \"garbage\" from g.png: the data cannot be decoded\n",
              ::testing::internal::GetCapturedStdout());
    mLoader->DeliverResults();
    EXPECT_EQ(pack.GetState(), rlsLoaded);
    EXPECT_FALSE(handles[0]->GetValidFlag());
    EXPECT_FALSE(handles[1]->GetValidFlag());
    EXPECT_TRUE(handles[2]->GetValidFlag());
    // The empty ones leave the cache when invalid entries are dropped.
    mTextures.DropInvalid();
    EXPECT_EQ(mTextures.GetCacheSize(), 1u);
}

TEST_F(BackgroundLoading, PendingPlaceholdersSurviveGarbageCollection)
{
    CDeferredResourceLoader pack;
    CResource* placeholder = Build(pack, {"a"})[0].Get();  // the objects are gone at once
    EXPECT_EQ(mTextures.FindCached("a").GetUseCount(), 3); // the cache, the queue and this look
    pack.Flush();
    mTextures.CollectGarbage();
    EXPECT_EQ(mTextures.FindCached("a").Get(), placeholder);
    WaitForResults(1);
    mLoader->DeliverResults();
    EXPECT_TRUE(placeholder->GetValidFlag());
    mTextures.CollectGarbage();
    EXPECT_EQ(mTextures.GetCacheSize(), 0u);
}

TEST_F(BackgroundLoading, ClearedResultsAreNeverDelivered)
{
    CDeferredResourceLoader pack;
    std::vector<CResourceHandle> handles = Build(pack, {"a", "b"});
    pack.Flush();
    WaitForResults(2);
    mLoader->ClearResults();
    mLoader->ClearRequests();
    mLoader->DeliverResults();
    EXPECT_FALSE(handles[0]->GetValidFlag());
    EXPECT_FALSE(handles[1]->GetValidFlag());
    EXPECT_EQ(pack.GetState(), rlsLoading);

    // A result whose placeholder left the cache is deleted without telling anyone.
    handles.clear();
    mTextures.DropInvalid();
    mLoader->Submit(RESOURCE_TYPE_TEXTURE, "a", L"a.png", &mTextures);
    WaitForResults(1);
    mLoader->DeliverResults();
    EXPECT_EQ(pack.GetState(), rlsLoading);
    EXPECT_EQ(mTextures.GetCacheSize(), 0u);
}

TEST_F(BackgroundLoading, DestroyingAPackLeavesTheLoader)
{
    auto pack = std::make_unique<CDeferredResourceLoader>();
    Build(*pack, {"a"});
    pack->Flush();
    EXPECT_TRUE(pack->IsRegistered());
    pack.reset();
    WaitForResults(1);
    mLoader->DeliverResults(); // no listener left to tell
    EXPECT_TRUE(mTextures.FindCached("a")->GetValidFlag());
}

TEST(BackgroundLoader, AnIdleWorkerStopsPromptly)
{
    CAssetFolder assets;
    auto loader = std::make_unique<CBackgroundResourceLoader>(assets.OpenSource());
    CMessageRecorder recorder;
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the worker is waiting now
    EXPECT_TRUE(loader->IsIdle());
    // The stop wakes the waiting worker: no join timeout runs out (ten seconds and a panic), however slow
    // the machine.
    const auto start = Clock::now();
    loader.reset();
    EXPECT_LT(Clock::now() - start, CThread::kDefaultJoinTimeout / 2);
    EXPECT_EQ(0u, recorder.GetCount());
}
} // namespace
