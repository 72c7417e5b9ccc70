// The particle library's glue and the effect resources: the atlas rule, texture IDs, emitter wrappers, the
// particle lock, effects loaded by the manager, uploaded by the renderer, swapped and loaded in the
// background.

#include "core/ConfigMan.h"
#include "core/MemoryStream.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/BackgroundResourceLoader.h"
#include "render/DeferredResourceLoader.h"
#include "render/MagicEmitter.h"
#include "render/MagicEmitterSet.h"
#include "render/MagicParticleSystem.h"
#include "render/MagicParticleSystemMan.h"
#include "render/ParticleLock.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "render/TextureLoader.h"
#include "tests/render/ResourceTestSupport.h"
#include "tests/support/EffectWriter.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/PixelTestSupport.h"
#include "tests/support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// A texture set of solid textures of the given sizes (each texture a colour of its own).
std::unique_ptr<CMagicTextureSet> SetOf(const std::vector<std::pair<int, int>>& iSizes)
{
    // Each entry is filled with one colour derived from its index: entry 0 gets 0xFF102030, entry
    // 1 0xFF203040, entry 3 0xFF405060. BuildAtlas may place entries in another order, so the
    // colour is what identifies a picture inside the atlas.
    std::unique_ptr<CMagicTextureSet> set(new CMagicTextureSet());
    uint32_t color = 0xFF102030;
    for (const auto& size : iSizes)
    {
        std::unique_ptr<CMagicTexture> entry(new CMagicTexture());
        entry->mTexture = MakePixelTexture(size.first, size.second,
                                           std::vector<uint32_t>(size_t(size.first * size.second), color));
        // The step leaves the alpha byte at 0xFF and adds 0x10 to red, green and blue. The atlas
        // test recomputes the same sum from the entry index, so the two must change together.
        color += 0x00101010;
        set->mEntries.push_back(std::move(entry));
    }
    return set;
}

// The atlas's pixel (x, y) as 0xAARRGGBB.
uint32_t AtlasPixel(const CTexture& iAtlas, int iX, int iY)
{
    // Pixels are four bytes each, stored blue, green, red, alpha, and rows follow one another
    // without padding. In an atlas 512 wide, pixel (200, 0) starts at byte 800 and pixel (0, 300)
    // at byte 614400.
    const uint8_t* p = iAtlas.GetData() + (size_t(iY) * size_t(iAtlas.GetWidth()) + size_t(iX)) * 4;
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
}

CMemoryStream Stream(const std::string& iText)
{
    return CMemoryStream(iText.data(), uint32_t(iText.size()));
}

// One particle type with the given number of textures; zero gives a type without any. The first
// argument of SolidTexture grows with the index, so the second texture comes out 5 pixels wide and
// can be told from the first. The rate of 50 is what the iterator test counts on: 40 ms yield two
// particles.
std::string Type(int iTextures)
{
    std::string textures;
    for (int i = 0; i < iTextures; ++i)
        textures += SolidTexture(4 + i, 4);
    return "<PARTICLE_TYPE rate=\"50\">" + textures + "</PARTICLE_TYPE>";
}

// Emitter a at the root: layers a1 (two types) and a2 (one type and a deeper layer with one type); emitter b
// in a folder: layer b1 with one type; an unnamed emitter at the end.
std::string LayeredEffect()
{
    // The texture counts differ on purpose of checking: in file order the types carry 1, 2, 1, 1
    // (deep), 3 and 0 textures. Since the deep type gets no set, sets 0 to 4 must hold 1, 2, 1, 3
    // and 0 entries, and a shifted ID shows up as a wrong entry count.
    return Effect("<EMITTER name=\"a\" duration=\"100\"><LAYER name=\"a1\">" + Type(1) + Type(2) +
                  "</LAYER><LAYER name=\"a2\">" + Type(1) + "<LAYER name=\"deep\">" + Type(1) +
                  "</LAYER></LAYER></EMITTER><FOLDER name=\"f\"><EMITTER name=\"b\"><LAYER name=\"b1\">" +
                  Type(3) + "</LAYER></EMITTER></FOLDER><EMITTER><LAYER>" + Type(0) + "</LAYER></EMITTER>");
}

// The texture ID of each particle type of the wrapper, in type order.
std::vector<int32_t> TextureIds(CMagicEmitter& iEmitter)
{
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < iEmitter.GetParticlesTypeCount(); ++i)
    {
        // The lock lives for one pass of the loop, so a type is unlocked before the next one is
        // locked and the depth is back where it was on return.
        CMagicParticleTypeLock lock(iEmitter, i);
        // A type that fails to lock is recorded as -99, which cannot be mistaken for the -1 that
        // an unlocked type reports as its texture ID.
        ids.push_back(lock.Get() ? lock.Get()->GetTextureID() : -99);
    }
    return ids;
}
} // namespace

// Checks placement, size, rectangles and pixels of the atlas against worked cases, then the two
// ends of the range: nothing to draw, and more than fits.
TEST(ParticleAtlas, TheAtlasRuleOfTheEngine)
{
    // Places are in pixels and follow the order of mSizes, not the order of packing. The expected
    // rectangles are derived from them by dividing by the atlas size.
    struct TCase
    {
        const char* mWhat;
        std::vector<std::pair<int, int>> mSizes;
        int mWidth;
        int mHeight;
        std::vector<std::pair<int, int>> mPlaces; // per entry
    };
    // In the second case two pictures fill 400 of 512 pixels; a third would reach 600, so it
    // starts a row at y = 300, and the 600 rows used need a height of 1024. In the third case the
    // 100-tall picture goes first, and the 20-tall ones still advance by 100 each, giving y = 100,
    // 200 and 300. In the last, the 16 x 16 picture precedes the wider but lower one, which lands
    // at x = 16.
    const TCase cases[] = {
        {"one 300 x 300", {{300, 300}}, 512, 512, {{0, 0}}},
        {"three 200 x 300", {{200, 300}, {200, 300}, {200, 300}}, 512, 1024, {{0, 0}, {200, 0}, {0, 300}}},
        {"rows as tall as the tallest",
         {{400, 20}, {400, 100}, {400, 20}, {400, 20}},
         512,
         512,
         {{0, 100}, {0, 0}, {0, 200}, {0, 300}}},
        {"tallest first", {{32, 8}, {16, 16}}, 256, 512, {{16, 0}, {0, 0}}},
    };
    for (const TCase& c : cases)
    {
        std::unique_ptr<CMagicTextureSet> set = SetOf(c.mSizes);
        CMagicEmitterSet::BuildAtlas(*set);
        // Fatal, because the next line dereferences the atlas.
        ASSERT_NE(nullptr, set->mAtlas) << c.mWhat;
        const CTexture& atlas = *set->mAtlas;
        EXPECT_EQ(c.mWidth, atlas.GetWidth()) << c.mWhat;
        EXPECT_EQ(c.mHeight, atlas.GetHeight()) << c.mWhat;
        EXPECT_EQ("zlibu", atlas.GetName());
        EXPECT_EQ(nullptr, atlas.GetAlphaMask()) << "no mask";
        for (size_t i = 0; i < c.mPlaces.size(); ++i)
        {
            const CMagicTexture& entry = *set->mEntries[i];
            const float w = float(c.mSizes[i].first);
            const float h = float(c.mSizes[i].second);
            const float x = float(c.mPlaces[i].first);
            const float y = float(c.mPlaces[i].second);
            // Rectangles are fractions of the atlas, not pixels. The second 200 x 300 picture in a
            // 512 x 1024 atlas has left 200 / 512 = 0.390625 and right 400 / 512 = 0.78125.
            EXPECT_FLOAT_EQ(x / c.mWidth, entry.mRect.left) << c.mWhat << " " << i;
            EXPECT_FLOAT_EQ(y / c.mHeight, entry.mRect.top) << c.mWhat << " " << i;
            EXPECT_FLOAT_EQ(x / c.mWidth + w / c.mWidth, entry.mRect.right) << c.mWhat << " " << i;
            EXPECT_FLOAT_EQ(y / c.mHeight + h / c.mHeight, entry.mRect.bottom) << c.mWhat << " " << i;
            // The pixels now live in the atlas alone, while the texture object stays for its
            // dimensions. Code that runs after BuildAtlas must not read the entry's own data.
            EXPECT_EQ(nullptr, entry.mTexture->GetData()) << "copied, then released";
            EXPECT_EQ(int(w), entry.mTexture->GetWidth()) << "its size stays";
            const uint32_t color = 0xFF102030 + 0x00101010 * uint32_t(i);
            // The first and last pixel of the picture are compared, so a picture that is shifted,
            // cut short or overwritten by a neighbour at either corner is caught. The last pixel
            // is at x + w - 1, as the right and bottom edges are exclusive.
            EXPECT_EQ(color, AtlasPixel(atlas, c.mPlaces[i].first, c.mPlaces[i].second)) << c.mWhat;
            EXPECT_EQ(color, AtlasPixel(atlas, int(x + w) - 1, int(y + h) - 1)) << c.mWhat;
        }
        // The bottom right corner lies outside the pictures in all four cases; in the first, the
        // picture ends at pixel 299 and the corner is at 511.
        EXPECT_EQ(0u, AtlasPixel(atlas, c.mWidth - 1, c.mHeight - 1)) << "transparent black elsewhere";
    }

    // No usable texture: an empty entry and one without pixels give a fully transparent 256 x 512 atlas.
    std::unique_ptr<CMagicTextureSet> empty = SetOf({{4, 4}});
    // The set now has one texture whose pixels are gone and, after the next line, a null entry.
    // BuildAtlas has to step over both without failing.
    empty->mEntries[0]->mTexture->ReleaseData();
    empty->mEntries.push_back(nullptr);
    CMagicEmitterSet::BuildAtlas(*empty);
    ASSERT_NE(nullptr, empty->mAtlas);
    EXPECT_EQ(256, empty->mAtlas->GetWidth());
    EXPECT_EQ(512, empty->mAtlas->GetHeight());
    EXPECT_EQ(0u, AtlasPixel(*empty->mAtlas, 0, 0));
    // A skipped entry keeps its zero rectangle, even though an atlas was made.
    EXPECT_EQ(0.0f, empty->mEntries[0]->mRect.right);

    // Too large together: no atlas, the textures keep their pixels and empty rectangles.
    std::unique_ptr<CMagicTextureSet> large = SetOf({{600, 600}, {600, 600}});
    CMagicEmitterSet::BuildAtlas(*large);
    EXPECT_EQ(nullptr, large->mAtlas);
    EXPECT_NE(nullptr, large->mEntries[0]->mTexture->GetData());
    EXPECT_EQ(0.0f, large->mEntries[1]->mRect.bottom);
}

// Covers which emitters get wrappers and how texture IDs are numbered: an ID is the index of a
// texture set, and the count runs on through the whole effect instead of restarting with each
// emitter.
TEST(ParticleGlue, EmittersOfEveryFolderWithTheirLayersAndTextureIdsInOrder)
{
    CMagicEmitterSet set;
    CMemoryStream stream = Stream(LayeredEffect());
    ASSERT_TRUE(set.Load(&stream));
    // The three are a, b from inside the folder, and the unnamed one, in file order. The indices
    // used below depend on that order.
    ASSERT_EQ(3u, set.GetEmitters().size());
    CMagicEmitter& a = *set.GetEmitters()[0];
    CMagicEmitter& b = *set.GetEmitters()[1];
    EXPECT_STREQ("a", a.GetName());
    EXPECT_STREQ("b", b.GetName()) << "emitters in sub-folders are loaded";
    // A missing name is a null pointer, not an empty string, so code that compares names has to
    // test for null first.
    EXPECT_EQ(nullptr, set.GetEmitters()[2]->GetName());

    ASSERT_EQ(2u, a.GetChildren().size());
    EXPECT_STREQ("a1", a.GetChildren()[0]->GetName());
    EXPECT_TRUE(a.GetChildren()[1]->GetChildren().empty()) << "sub-sub-emitters get no wrappers";
    // The emitter's own types (none), then its children's, emitter after emitter.
    EXPECT_EQ(std::vector<int32_t>{}, TextureIds(a));
    EXPECT_EQ((std::vector<int32_t>{0, 1}), TextureIds(*a.GetChildren()[0]));
    EXPECT_EQ((std::vector<int32_t>{2}), TextureIds(*a.GetChildren()[1]));
    // Numbering continues from emitter a, whose layers used 0 to 2. The deep type takes no number,
    // otherwise this would be 4.
    EXPECT_EQ((std::vector<int32_t>{3}), TextureIds(*b.GetChildren()[0]));
    EXPECT_EQ((std::vector<int32_t>{4}), TextureIds(*set.GetEmitters()[2]->GetChildren()[0]));
    ASSERT_EQ(5u, set.GetTextureSets().size()) << "the deep layer's type has no set";
    EXPECT_EQ(2u, set.GetTextureSet(1)->mEntries.size());
    EXPECT_EQ(3u, set.GetTextureSet(3)->mEntries.size());
    // A type without textures still has its own set, with no entries. This keeps the IDs in step
    // with the types.
    EXPECT_TRUE(set.GetTextureSet(4)->mEntries.empty());
    for (const auto& textureSet : set.GetTextureSets())
        EXPECT_NE(nullptr, textureSet->mAtlas) << "every file that loads gets its atlases";
    // An index past the end or below zero yields null, so a texture ID of -1 can be looked up
    // without a range check.
    EXPECT_EQ(nullptr, set.GetTextureSet(5));
    EXPECT_EQ(nullptr, set.GetTextureSet(-1));
    // The entries keep the library's records; the atlas holds their pictures.
    const CMagicTexture& second = *set.GetTextureSet(1)->mEntries[1];
    ASSERT_NE(nullptr, second.mRecord);
    EXPECT_EQ(5, second.mRecord->mWidth);
    EXPECT_EQ(5, second.mTexture->GetWidth());

    // A duplicate reports the same IDs, so the effect's atlases draw it.
    std::unique_ptr<CMagicEmitter> copy(a.Duplicate());
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(a.GetHandle(), copy->GetHandle());
    EXPECT_EQ((std::vector<int32_t>{0, 1}), TextureIds(*copy->GetChildren()[0]));
    EXPECT_EQ((std::vector<int32_t>{2}), TextureIds(*copy->GetChildren()[1]));
    // Unload gives up the handle and the child wrappers while the wrapper object itself remains,
    // with 0 as the handle of an unloaded emitter.
    copy->Unload();
    EXPECT_EQ(0, copy->GetHandle());
    EXPECT_TRUE(copy->GetChildren().empty());
    EXPECT_EQ(0, GetParticleLockDepth());
}

// Drives one emitter through its settings and playback states, then walks the particles of a layer
// and checks their size and number.
TEST(ParticleGlue, TheWrappersPassSettingsThroughAndTheTintLosesItsAlpha)
{
    CMagicEmitterSet set;
    CMemoryStream stream = Stream(LayeredEffect());
    ASSERT_TRUE(set.Load(&stream));
    CMagicEmitter& a = *set.GetEmitters()[0];
    a.SetTint(CRGBA(1, 2, 3, 4));
    // The alpha of 4 is replaced by 255; the colour channels come back unchanged.
    EXPECT_EQ(CRGBA(1, 2, 3, 255), a.GetTint());
    a.SetScale(2.5f);
    EXPECT_FLOAT_EQ(2.5f, a.GetScale());
    a.SetLoopMode(1);
    EXPECT_EQ(1, a.GetLoopMode());
    a.SetInterval2(50.0);
    EXPECT_DOUBLE_EQ(50.0, a.GetInterval2());
    EXPECT_DOUBLE_EQ(100.0, a.GetDuration());
    a.Restart();
    EXPECT_TRUE(a.Update(40.0));
    EXPECT_DOUBLE_EQ(40.0, a.GetPosition());
    a.SetInterrupt(true);
    EXPECT_TRUE(a.IsInterrupt());
    // After Stop, Update returns false until the emitter is started again, which the Restart below
    // does.
    a.Stop();
    EXPECT_FALSE(a.Update(16.0));

    // The particles of a type, through the iterator, with corners of the frame's texture.
    a.Restart();
    // The position is set before the update that creates the particles, so they appear around (50,
    // 60).
    a.SetEmitterPosition(CVector2(50.0f, 60.0f));
    a.Update(40.0);
    CMagicEmitter& layer = *a.GetChildren()[0];
    // This lock is held to the end of the test, which is why the depth checked in the last line is
    // 1 and not 0.
    CMagicParticleTypeLock lock(layer, 0);
    ASSERT_NE(nullptr, lock.Get());
    int particles = 0;
    // The end of the list is a null particle, not a null iterator, so the loop tests GetParticle.
    for (CMagicParticleIterator* it = lock.Get()->NextParticle(); it->GetParticle(); it->Next())
    {
        const TMagicCorners* corners = it->GetRectangle(lock.Get()->GetTexture(it->GetParticle()->mFrame));
        ASSERT_NE(nullptr, corners);
        // Half of the 4 pixel width is 2, times the scale of 2.5 is 5, so the left edge is at 50 -
        // 5 = 45. The scale and position were set on the parent emitter and reach the layer's
        // particles.
        EXPECT_NEAR(50.0f - 2.5f * 2.0f, corners->mX[0], 1e-3) << "4 pixels wide at scale 2.5";
        EXPECT_EQ(nullptr, it->GetRectangle(nullptr));
        ++particles;
    }
    EXPECT_EQ(2, particles) << "50 per second for 40 ms";
    EXPECT_EQ(1, GetParticleLockDepth());
}

// Lock and unlock calls must pair up even when no type was obtained, or the depth would stay above
// zero and other threads would be kept out.
TEST(ParticleGlue, AFailedTypeLockStillUnlocksAndTheLockDepthReturnsToZero)
{
    CMagicEmitterSet set;
    CMemoryStream stream = Stream(LayeredEffect());
    ASSERT_TRUE(set.Load(&stream));
    CMagicEmitter& layer = *set.GetEmitters()[0]->GetChildren()[0];
    EXPECT_EQ(0, GetParticleLockDepth());
    {
        // The layer has two types, 0 and 1, so 7 here and -1 below are both out of range.
        CMagicParticleTypeLock lock(layer, 7);
        EXPECT_EQ(nullptr, lock.Get());
        EXPECT_EQ(1, GetParticleLockDepth()) << "held even though the type did not lock";
        CMagicParticleType* type = layer.LockParticlesType(-1);
        EXPECT_EQ(nullptr, type);
        EXPECT_EQ(2, GetParticleLockDepth()) << "the lock is recursive";
        // Balances the direct call above, although that returned null. The scoped lock undoes just
        // its own.
        layer.UnlockParticlesType();
    }
    EXPECT_EQ(0, GetParticleLockDepth());
    // A type object asked while not locked answers nothing.
    CMagicParticleType* type = nullptr;
    {
        CMagicParticleTypeLock lock(layer, 0);
        // The pointer is kept beyond the lock's scope so that the same object can be questioned
        // after the unlock.
        type = lock.Get();
        ASSERT_NE(nullptr, type);
        EXPECT_TRUE(type->IsLocked());
    }
    EXPECT_FALSE(type->IsLocked());
    EXPECT_EQ(0, type->GetTextureCount());
    EXPECT_EQ(-1, type->GetTextureID());
    // NextParticle still returns an iterator that can be called, one that has no particle, so a
    // loop over an unlocked type simply ends at once.
    EXPECT_EQ(nullptr, type->NextParticle()->GetParticle());
}

// The library is guarded by one lock for all effects: a type held in one effect blocks the loading
// of another, unrelated one on a different thread.
TEST(ParticleGlue, AnEffectLoadOnAWorkerWaitsForALockedType)
{
    CMagicEmitterSet held;
    CMemoryStream heldStream = Stream(LayeredEffect());
    ASSERT_TRUE(held.Load(&heldStream));
    CMagicEmitter& layer = *held.GetEmitters()[0]->GetChildren()[0];

    // Both flags are written by the worker and polled here, so they have to be atomic.
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    CMagicParticleSystem loaded("worker");
    const std::string text = LayeredEffect();
    // Declared outside the lock's scope so that it can be joined after the unlock. Joining inside
    // would deadlock, the worker waiting for the lock and this thread for the worker.
    std::thread worker;
    {
        CMagicParticleTypeLock lock(layer, 0);
        // A fatal check is fine here, as the worker has not started. From its start to the join,
        // non-fatal checks are used: returning early would destroy a joinable thread, which ends
        // the program.
        ASSERT_NE(nullptr, lock.Get());
        worker = std::thread(
            [&]
            {
                CMemoryStream stream(text.data(), uint32_t(text.size()));
                // Set before the load, since the load is the part that blocks.
                started = true;
                loaded.Load(&stream);
                finished = true;
            });
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (!started && Clock::now() < limit)
            std::this_thread::yield();
        EXPECT_TRUE(started);
        // However long the worker runs meanwhile, it cannot finish while the type is locked here.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(finished);
        // No particle is there because this emitter has not been updated.
        EXPECT_EQ(nullptr, lock.Get()->NextParticle()->GetParticle()) << "iterating is fine meanwhile";
    }
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (!finished && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worker.join();
    EXPECT_TRUE(finished);
    // Read after the join, so the worker's writes to the effect are visible here.
    EXPECT_TRUE(loaded.IsValid());
    EXPECT_EQ(0, GetParticleLockDepth());
}

// Names are looked up in an index that covers the emitters of all folders; the effect's own list
// leaves out unnamed emitters, which the set keeps.
TEST(ParticleEffect, NamedEmittersAreListedAndTheLaterOfTwoNamesIndexed)
{
    CMagicParticleSystem effect("fx");
    EXPECT_EQ(RESOURCE_TYPE_PARTICLE_SYSTEM, effect.GetType());
    EXPECT_EQ(0x21u, effect.GetKindFlags());
    EXPECT_FALSE(effect.IsValid());
    CMemoryStream stream = Stream(Effect("<EMITTER name=\"twin\" duration=\"100\"/><FOLDER name=\"f\">"
                                         "<EMITTER name=\"twin\" duration=\"200\"/></FOLDER><EMITTER/>"));
    ASSERT_TRUE(effect.LoadFromStream(&stream));
    EXPECT_TRUE(effect.GetValidFlag());
    EXPECT_EQ(3u, effect.GetEmitterSet()->GetEmitters().size()) << "the unnamed one stays in the set";
    ASSERT_EQ(2u, effect.GetEmitters().size());
    ASSERT_NE(nullptr, effect.GetEmitter("twin"));
    // Both twins are in the list, but the lookup finds the one read last: 200 is the duration of
    // the twin in the folder.
    EXPECT_DOUBLE_EQ(200.0, effect.GetEmitter("twin")->GetDuration());
    EXPECT_EQ(nullptr, effect.GetEmitter("nobody"));
    EXPECT_EQ(nullptr, effect.GetEmitter(""));

    // A file the library refuses leaves the effect empty and invalid.
    CMemoryStream broken = Stream("<EFFECT version=\"1\"><EMITTER>");
    EXPECT_FALSE(effect.LoadFromStream(&broken));
    EXPECT_FALSE(effect.GetValidFlag());
    EXPECT_EQ(nullptr, effect.GetEmitterSet());
    EXPECT_TRUE(effect.GetEmitters().empty());

    // The background loader's factory makes effects too.
    std::unique_ptr<CResource> made(CResource::Create(RESOURCE_TYPE_PARTICLE_SYSTEM, "made"));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(0x21u, made->GetKindFlags());
}

// This is how a loaded effect gets into an object that others already point to: the target keeps
// its identity and takes over the contents.
TEST(ParticleEffect, ASwapMovesTheDataAndLeavesTheLoadedObjectEmpty)
{
    CMagicParticleSystem placeholder("fx");
    CMagicParticleSystem loaded("fx");
    CMemoryStream stream = Stream(LayeredEffect());
    ASSERT_TRUE(loaded.Load(&stream));
    // Taken before the swap. Finding the same address in the target afterwards proves that the
    // emitters were moved and not copied, so pointers to them remain good.
    CMagicEmitter* a = loaded.GetEmitter("a");
    ASSERT_TRUE(placeholder.Assign(&loaded));
    EXPECT_TRUE(placeholder.GetValidFlag());
    EXPECT_EQ(a, placeholder.GetEmitter("a"));
    EXPECT_EQ(2u, placeholder.GetEmitters().size());
    EXPECT_FALSE(loaded.GetValidFlag());
    EXPECT_EQ(nullptr, loaded.GetEmitterSet());
    EXPECT_TRUE(loaded.GetEmitters().empty());
    EXPECT_EQ(nullptr, loaded.GetEmitter("a"));
}

namespace
{
// Runs the effect manager with a recording renderer and files from an asset folder. The manager is
// declared after the renderer and the texture loader, and members are destroyed in reverse order,
// so it goes before them.
class ParticleEffectMan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One entry for each outcome: fx loads, missing names a file that is not written, and
        // broken names one whose content is refused.
        mAssets.Write("particles.xml", "<?xml version=\"1.0\"?>\n<PARTICLES>"
                                       "<EFFECT ID=\"fx\" path=\"Effects/fx.xml\"/>"
                                       "<EFFECT ID=\"missing\" path=\"Effects/none.xml\"/>"
                                       "<EFFECT ID=\"broken\" path=\"Effects/broken.xml\"/></PARTICLES>");
        mAssets.Write("Effects/fx.xml", LayeredEffect());
        // The particle type sits directly in the emitter instead of in a layer, which is what the
        // loader's error line complains about.
        mAssets.Write("Effects/broken.xml", Effect("<EMITTER><PARTICLE_TYPE/></EMITTER>"));
        mConfig.GetDefaultSettings().SetFullscreen(false);
        SetConfigMan(&mConfig);
        auto system = std::make_unique<CRecordingSystem>();
        mSystem = system.get();
        mRenderer.UseGfxSystem(std::move(system));
        mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
        // A fatal failure in SetUp skips the test body, but TearDown still runs, so it has to cope
        // with a partly finished setup.
        ASSERT_TRUE(mRenderer.Init());
        SetRenderer(&mRenderer);
        SetTextureLoader(&mTextureLoader);
        mManager.SetSource(mAssets.GetSource());
        mManager.Init();
    }
    void TearDown() override
    {
        // The global pointer is cleared before the loader is destroyed, so nothing can reach a
        // dead loader through it. Just the deferred test creates one; for the others both calls do
        // nothing of note.
        SetBackgroundResourceLoader(nullptr);
        mLoader.reset();
        SetTextureLoader(nullptr);
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    CAssetFolder mAssets;
    CConfigMan mConfig;
    CFakeDisplay mDisplay;
    CRecordingSystem* mSystem = nullptr;
    CRenderer mRenderer{EGfxBackend::Recording};
    CTextureLoader mTextureLoader;
    CMagicParticleSystemMan mManager;
    std::unique_ptr<CBackgroundResourceLoader> mLoader;
};
} // namespace

TEST_F(ParticleEffectMan, EffectsComeFromTheIndexAndTheRendererUploadsTheirAtlases)
{
    EXPECT_EQ(RESOURCE_TYPE_PARTICLE_SYSTEM, mManager.GetResourceType());
    EXPECT_EQ(3u, mManager.GetIndexSize());
    CResourceHandle handle = mManager.Get("fx");
    ASSERT_TRUE(handle);
    CMagicParticleSystem* effect = static_cast<CMagicParticleSystem*>(handle.Get());
    // The renderer listens to the effect, and it has uploaded the atlases by the time Get returns.
    EXPECT_TRUE(effect->HasListener(&mRenderer));
    EXPECT_TRUE(effect->GetValidFlag());
    // Plain pointers, collected while the effect is alive, so that the renderer can be asked about
    // them after the effect is gone.
    std::vector<CTexture*> atlases;
    for (const auto& set : effect->GetEmitterSet()->GetTextureSets())
        atlases.push_back(set->mAtlas.get());
    ASSERT_EQ(5u, atlases.size());
    for (CTexture* atlas : atlases)
    {
        EXPECT_TRUE(mRenderer.IsTextureRegistered(atlas));
        EXPECT_EQ(nullptr, atlas->GetData()) << "uploaded, then released";
        EXPECT_EQ(256, atlas->GetWidth()) << "the size stays";
    }
    EXPECT_TRUE(effect->IsValid());
    EXPECT_EQ(handle.Get(), mManager.Get("fx").Get()) << "cached";

    // Dropped from the cache and destroyed: the device textures go first.
    handle.Release();
    mManager.CollectGarbage();
    EXPECT_EQ(0u, mManager.GetCacheSize());
    // The atlases no longer exist, so these pointers serve as addresses to look up and must not be
    // dereferenced.
    for (CTexture* atlas : atlases)
        EXPECT_FALSE(mRenderer.IsTextureRegistered(atlas));
}

// Three different failures, each giving an empty handle and a single line on standard output: no
// file, a refused file and an ID that is not in the index.
TEST_F(ParticleEffectMan, AnEffectThatDoesNotLoadWritesOneLineAndNoMessage)
{
    CMessageRecorder recorder;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mManager.Get("missing"));
    EXPECT_FALSE(mManager.Get("broken"));
    EXPECT_FALSE(mManager.Get("unknown"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("Cannot load resource \"missing\" from Effects/none.xml: no such file\n"
              "Cannot load resource \"broken\" from Effects/broken.xml: a PARTICLE_TYPE element inside "
              "EMITTER (only LAYER elements belong there)\n"
              "Cannot load resource \"unknown\": no such ID in particles.xml\n",
              out);
    EXPECT_EQ(0u, recorder.GetCount());
    // Failed effects are not cached.
    EXPECT_EQ(0u, mManager.GetCacheSize());
}

TEST_F(ParticleEffectMan, ADeferredEffectArrivesFromTheWorkerWithItsAtlasesUploaded)
{
    // The loader gets a source opened for it, separate from the one the manager uses.
    mLoader.reset(new CBackgroundResourceLoader(mAssets.OpenSource()));
    SetBackgroundResourceLoader(mLoader.get());
    CDeferredResourceLoader pack;
    // While the pack is on the stack, Get returns placeholders and leaves the loading to the pack.
    // It is popped before the first fatal check, so an early return cannot leave a pointer to this
    // local on the stack.
    GetResourceLoaderStack().Push(&pack);
    CResourceHandle fx = mManager.Get("fx");
    CResourceHandle broken = mManager.Get("broken");
    GetResourceLoaderStack().Pop();
    ASSERT_TRUE(fx);
    CMagicParticleSystem* placeholder = static_cast<CMagicParticleSystem*>(fx.Get());
    EXPECT_FALSE(placeholder->GetValidFlag());
    EXPECT_EQ(nullptr, placeholder->GetEmitterSet());

    // Capturing starts before the flush, so the error line is caught whether it is written during
    // the load or at delivery.
    testing::internal::CaptureStdout();
    pack.Flush();
    const auto limit = Clock::now() + std::chrono::seconds(60);
    // A failed load counts as a result too, so two are expected for fx and broken. The time limit
    // keeps a stuck worker from hanging the test.
    while (!(mLoader->IsIdle() && mLoader->GetResultCount() >= 2) && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The count is stored before delivery and checked after the capture has ended, so a failed
    // assertion does not leave the output redirected.
    const size_t results = mLoader->GetResultCount();
    // Delivery runs on this thread and fills the placeholders; the handle taken before the load
    // now leads to a finished effect.
    mLoader->DeliverResults();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(2u, results);
    EXPECT_EQ("Cannot load resource \"broken\" from Effects/broken.xml: a PARTICLE_TYPE element inside "
              "EMITTER (only LAYER elements belong there)\n",
              out);
    EXPECT_TRUE(placeholder->GetValidFlag());
    ASSERT_NE(nullptr, placeholder->GetEmitter("b"));
    for (const auto& set : placeholder->GetEmitterSet()->GetTextureSets())
    {
        EXPECT_TRUE(mRenderer.IsTextureRegistered(set->mAtlas.get()));
        EXPECT_EQ(nullptr, set->mAtlas->GetData());
    }
    // The pack counts as loaded although one of its two effects failed, so this state says that
    // the work is over, not that each resource is valid.
    EXPECT_EQ(rlsLoaded, pack.GetState());
}
