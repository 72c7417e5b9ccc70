// Resources, handles and textures.

#include "render/Resource.h"
#include "render/Texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;

// Tests how resources load, exchange data, tell their listeners and die with their last handle,
// and how textures keep pixels and alpha masks. CLogListener and CTestResource write to one shared
// Texts log, so a single comparison checks both which events happened and in what order. The log
// is held by reference and destructors write to it, so a test declares it before the objects that
// use it. The texture tests need no log: they build images from the bytes Pixels makes and query
// the result.
class CLogListener : public IResourceListener
{
public:
    CLogListener(Texts& ioLog, std::string iName) : mLog(ioLog), mName(std::move(iName)) {}
    void OnResourceLoaded(CResource* iResource) override
    {
        mLog.push_back(mName + " loaded " + iResource->GetName());
    }
    void OnResourceUnloading(CResource* iResource) override
    {
        mLog.push_back(mName + " unloading " + iResource->GetName());
    }

private:
    Texts& mLog;
    std::string mName;
};

// A resource whose Load answers as told and whose destruction is recorded.
class CTestResource : public CResource
{
public:
    CTestResource(const std::string& iName, Texts& ioLog, int32_t iType = 9) : CResource(iName), mLog(ioLog)
    {
        // Assign compares types, so a test can pass another number here to get a resource that
        // must be refused.
        mType = iType;
    }
    ~CTestResource() override
    {
        // Listeners still registered are told before the deletion is logged, giving "second
        // unloading r" and then "deleted r".
        UnloadOnce();
        mLog.push_back("deleted " + GetName());
    }
    bool Load(CMemoryStream* iStream) override
    {
        mLog.push_back("load " + GetName());
        // This flag is what GetValidFlag reports. IsValid is separate and looks at mData, so a
        // resource can be loaded by the flag and still hold no data.
        mValid = mLoadAnswer;
        return mLoadAnswer;
    }
    void Swap(CResource* iOther) override
    {
        // The cast is unchecked and relies on Assign turning away a null or a resource of another
        // type before it calls Swap.
        std::swap(mData, static_cast<CTestResource*>(iOther)->mData);
        mLog.push_back("swap " + GetName());
    }
    bool IsValid() const override { return mData != 0; }

    bool mLoadAnswer = true;
    int mData = 0;

private:
    Texts& mLog;
};

// A load tells "unloading" first, then runs Load, then tells "loaded" if Load succeeded. The
// failed second load therefore leaves its listeners with "unloading" alone.
TEST(Resource, ListenersAreToldInRegistrationOrderAroundALoad)
{
    Texts log;
    CLogListener first(log, "first");
    CLogListener second(log, "second");
    {
        // The inner scope destroys the resource while both listeners are alive, as its destructor
        // still calls the one left registered.
        CTestResource resource("r", log);
        EXPECT_EQ(resource.GetKindFlags(), uint32_t(RESOURCE_KIND_RESOURCE));
        EXPECT_FALSE(resource.GetValidFlag());
        EXPECT_TRUE(resource.AddListener(&first));
        EXPECT_TRUE(resource.AddListener(&second));
        // A second registration is refused, so one listener gets one call per event.
        EXPECT_FALSE(resource.AddListener(&first));
        EXPECT_FALSE(resource.RemoveListener(nullptr));

        EXPECT_TRUE(resource.LoadFromStream(nullptr));
        EXPECT_TRUE(resource.GetValidFlag());
        resource.mLoadAnswer = false;
        EXPECT_FALSE(resource.LoadFromStream(nullptr));
        EXPECT_TRUE(resource.RemoveListener(&first));
        EXPECT_FALSE(resource.RemoveListener(&first));
    }
    EXPECT_EQ(
        log, (Texts{"first unloading r", "second unloading r", "load r", "first loaded r", "second loaded r",
                    "first unloading r", "second unloading r", "load r", "second unloading r", "deleted r"}));
}

// Assign swaps rather than copies: the target gets 7 and the source is left with the target's old
// 0. Only the target's listeners hear of it, so "theirs" does not appear in the log.
TEST(Resource, AssignSwapsDataBetweenResourcesOfOneType)
{
    Texts log;
    CLogListener mine(log, "mine");
    CLogListener theirs(log, "theirs");
    CTestResource placeholder("p", log);
    CTestResource loaded("l", log);
    CTestResource other("o", log, 4);
    placeholder.AddListener(&mine);
    loaded.AddListener(&theirs);
    loaded.mData = 7;

    // Assigning a resource to itself succeeds without a swap or a notice, and refused assignments
    // are just as silent, which the empty log confirms.
    EXPECT_TRUE(placeholder.Assign(&placeholder));
    EXPECT_FALSE(placeholder.Assign(&other));
    EXPECT_FALSE(placeholder.Assign(nullptr));
    EXPECT_TRUE(log.empty());

    EXPECT_TRUE(placeholder.Assign(&loaded));
    EXPECT_EQ(placeholder.mData, 7);
    EXPECT_EQ(loaded.mData, 0);
    EXPECT_EQ(log, (Texts{"mine unloading p", "swap p", "mine loaded p"}));
    placeholder.RemoveListener(&mine);
    loaded.RemoveListener(&theirs);
}

// The first listener removes itself during its own call. The one behind it must still be told,
// which a plain walk over a shrinking list could miss.
TEST(Resource, ListenerMayLeaveWhileItIsTold)
{
    Texts log;
    CTestResource resource("r", log);
    struct CLeaving : IResourceListener
    {
        void OnResourceLoaded(CResource* iResource) override { iResource->RemoveListener(this); }
        void OnResourceUnloading(CResource*) override {}
    } leaving;
    CLogListener after(log, "after");
    resource.AddListener(&leaving);
    resource.AddListener(&after);
    resource.NotifyLoaded();
    EXPECT_EQ(log, (Texts{"after loaded r"}));
    EXPECT_FALSE(resource.HasListener(&leaving));
    // This listener is declared after the resource and so is destroyed first; left registered, it
    // would be called by the resource's destructor when already gone.
    resource.RemoveListener(&after);
}

// A handle takes over the raw pointer it is built from, and copies raise a shared count. The count
// goes 1, 2, 3 as handles are added, falls to 2 when third takes the null handle, and returns to 1
// when the scope ends.
TEST(Resource, HandlesShareOneCountAndTheLastDeletes)
{
    Texts log;
    CResourceHandle empty;
    EXPECT_TRUE(empty.IsNull());
    EXPECT_EQ(empty.GetUseCount(), 0);

    CResourceHandle first(new CTestResource("a", log));
    EXPECT_EQ(first.GetUseCount(), 1);
    {
        CResourceHandle copy(first);
        EXPECT_EQ(first.GetUseCount(), 2);
        CResourceHandle third;
        third = copy;
        EXPECT_EQ(first.GetUseCount(), 3);
        third = first; // the same resource: nothing changes
        EXPECT_EQ(first.GetUseCount(), 3);
        third = empty; // a null handle releases the one held
        EXPECT_TRUE(third.IsNull());
        EXPECT_EQ(first.GetUseCount(), 2);
    }
    EXPECT_EQ(first.GetUseCount(), 1);
    EXPECT_TRUE(log.empty());

    CResourceHandle second(new CTestResource("b", log));
    // The one remaining handle to "a" moves on to "b", so "a" is deleted during the assignment
    // itself.
    first = second; // "a" goes
    EXPECT_EQ(log, (Texts{"deleted a"}));
    EXPECT_EQ(second.GetUseCount(), 2);
    first.Release();
    second.Release();
    EXPECT_EQ(log, (Texts{"deleted a", "deleted b"}));
    EXPECT_TRUE(CResourceHandle(nullptr).IsNull());
}

// Builds four bytes per pixel with the alpha last. The colours are fixed because the tests look
// only at alpha, and the list needs one entry per pixel of the texture.
std::unique_ptr<uint8_t[]> Pixels(const std::vector<uint8_t>& iAlphas)
{
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[iAlphas.size() * 4]);
    for (size_t i = 0; i < iAlphas.size(); ++i)
    {
        pixels[i * 4 + 0] = 10;
        pixels[i * 4 + 1] = 20;
        pixels[i * 4 + 2] = 30;
        pixels[i * 4 + 3] = iAlphas[i];
    }
    return pixels;
}

// A mask needs both the keep flag and at least one alpha below 255. The row with transparency in
// the last pixel alone proves that the scan reaches the end.
TEST(Texture, AlphaMaskOnlyForTexturesWithTransparency)
{
    const struct
    {
        const char* mName;
        std::vector<uint8_t> mAlphas;
        bool mKeep;
        std::vector<uint8_t> mMask; // empty: no mask
    } cases[] = {
        {"fully opaque", {255, 255, 255, 255}, true, {}},
        {"only the last pixel transparent", {255, 255, 255, 0}, true, {255, 255, 255, 0}},
        {"mixed", {255, 128, 255, 7}, true, {255, 128, 255, 7}},
        {"keep flag cleared", {0, 0, 0, 0}, false, {}},
    };
    for (const auto& c : cases)
    {
        CTexture texture("t", 2, 2, Pixels(c.mAlphas), c.mKeep);
        EXPECT_EQ(texture.GetType(), RESOURCE_TYPE_TEXTURE);
        EXPECT_EQ(texture.GetKindFlags(), 0x3u);
        EXPECT_TRUE(texture.IsValid()) << c.mName;
        EXPECT_FALSE(texture.GetValidFlag()) << c.mName; // made from pixels, not loaded
        if (c.mMask.empty())
        {
            EXPECT_EQ(texture.GetAlphaMask(), nullptr) << c.mName;
            continue;
        }
        ASSERT_NE(texture.GetAlphaMask(), nullptr) << c.mName;
        // The mask has one byte per pixel, so a 2 x 2 texture gives four.
        EXPECT_EQ(std::vector<uint8_t>(texture.GetAlphaMask(), texture.GetAlphaMask() + 4), c.mMask)
            << c.mName;

        // IsValid follows the pixels, not the size: after this call the width still reads 2 but
        // the texture is no longer valid.
        texture.ReleaseData();
        EXPECT_EQ(texture.GetData(), nullptr);
        EXPECT_FALSE(texture.IsValid());
        EXPECT_EQ(texture.GetWidth(), 2);
        EXPECT_NE(texture.GetAlphaMask(), nullptr) << "the mask outlives the pixels";
    }
}

// The placeholder receives the mask although its own keep flag is off, and each side keeps its
// flag after the exchange.
TEST(Texture, SwapExchangesImagesButNotTheKeepFlags)
{
    CTexture image("image", 1, 2, Pixels({255, 0}), true);
    CTexture placeholder("placeholder");
    placeholder.SetKeepAlphaMask(false);
    EXPECT_FALSE(placeholder.IsValid());

    ASSERT_TRUE(placeholder.Assign(&image));
    EXPECT_EQ(placeholder.GetWidth(), 1);
    EXPECT_EQ(placeholder.GetHeight(), 2);
    EXPECT_NE(placeholder.GetData(), nullptr);
    EXPECT_NE(placeholder.GetAlphaMask(), nullptr);
    // Assign marks the target as loaded even though the image was made from pixels and never
    // loaded itself.
    EXPECT_TRUE(placeholder.GetValidFlag());
    EXPECT_FALSE(placeholder.GetKeepAlphaMask());
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetData(), nullptr);
    EXPECT_FALSE(image.GetValidFlag());
    EXPECT_TRUE(image.GetKeepAlphaMask());
}

TEST(Texture, MadeByTypeOrFromBadInput)
{
    // Create returns a raw pointer that the caller must delete, hence the unique_ptr. Types it
    // cannot make, including 0, give null.
    std::unique_ptr<CResource> texture(CResource::Create(RESOURCE_TYPE_TEXTURE, "made"));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetName(), "made");
    EXPECT_EQ(texture->GetKindFlags(), 0x3u);
    EXPECT_EQ(CResource::Create(RESOURCE_TYPE_RENDER_TARGET_TEXTURE, "x"), nullptr);
    EXPECT_EQ(CResource::Create(0, "x"), nullptr);

    // A negative width yields an empty texture with no size, pixels or mask, even though pixel
    // data was passed in.
    CTexture negative("n", -1, 4, Pixels({0, 0, 0, 0}), true);
    EXPECT_EQ(negative.GetWidth(), 0);
    EXPECT_EQ(negative.GetData(), nullptr);
    EXPECT_EQ(negative.GetAlphaMask(), nullptr);
    EXPECT_FALSE(negative.LoadFromStream(nullptr));
}
} // namespace
