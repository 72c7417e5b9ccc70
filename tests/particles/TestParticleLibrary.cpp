// The particle library on effect files written by the tests: listing, loading, handles, duplicates, the
// simulation's rules, and the refusal of malformed files.
#include "particles/MagicApi.h"

#include "tests/particles/ParticleTestSupport.h"
#include "tests/support/EffectWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// A still particle: born at the emitter, not moving, living long.
const char* const kStill = "rate=\"62.5\" max_particles=\"1\" life_min=\"10000\" life_max=\"10000\"";

// The names a folder lists with the mode, each with 'e' or 'f' for emitter or folder.
std::vector<std::string> List(int32_t iFile, int32_t iMode)
{
    std::vector<std::string> names;
    TMagicFind find;
    // The find record carries the place in the listing from one call to the next, and a null name
    // ends it. An unnamed emitter lists as "", which is not null, so it does not end the loop.
    for (const char* name = Magic_FindFirst(iFile, &find, iMode); name; name = Magic_FindNext(iFile, &find))
        names.push_back(std::string(find.mEmitter ? "e:" : "f:") + name);
    return names;
}

std::string Emitter(const std::string& iName, const std::string& iAttributes, const std::string& iBody)
{
    return "<EMITTER name=\"" + iName + "\" " + iAttributes + ">" + iBody + "</EMITTER>";
}
} // namespace

TEST(ParticleLibrary, FoldersListTheirEntriesInFileOrderByMode)
{
    // The tree is a, f1 (b, f2 (c)), d. The folder stands between two emitters so that a listing
    // grouped by kind would show up as a wrong order.
    COpenEffect effect(Effect(Emitter("a", "", "") + "<FOLDER name=\"f1\">" + Emitter("b", "", "") +
                              "<FOLDER name=\"f2\">" + Emitter("c", "", "") + "</FOLDER></FOLDER>" +
                              Emitter("d", "", "")));
    ASSERT_TRUE(effect.IsOpen());
    const int32_t file = effect.GetFile();
    EXPECT_EQ((std::vector<std::string>{"e:a", "f:f1", "e:d"}), List(file, kMagicFindAll));
    EXPECT_EQ((std::vector<std::string>{"e:a", "e:d"}), List(file, kMagicFindEmitters));
    EXPECT_EQ((std::vector<std::string>{"f:f1"}), List(file, kMagicFindFolders));

    // A plain name is looked up in the current folder, so f2 can be entered only after f1.
    ASSERT_EQ(kMagicSuccess, Magic_SetCurrentFolder(file, "f1"));
    EXPECT_EQ((std::vector<std::string>{"e:b", "f:f2"}), List(file, kMagicFindAll));
    ASSERT_EQ(kMagicSuccess, Magic_SetCurrentFolder(file, "f2"));
    EXPECT_EQ((std::vector<std::string>{"e:c"}), List(file, kMagicFindAll));
    EXPECT_NE(0, effect.Load("c"));
    EXPECT_EQ(0, effect.Load("a")) << "only the current folder's emitters load";
    // Goes up one level, to f1, and not back to the root.
    ASSERT_EQ(kMagicSuccess, Magic_SetCurrentFolder(file, ".."));
    EXPECT_EQ((std::vector<std::string>{"e:b", "f:f2"}), List(file, kMagicFindAll));
    EXPECT_EQ(kMagicError, Magic_SetCurrentFolder(file, "nowhere"));
    EXPECT_EQ((std::vector<std::string>{"e:b", "f:f2"}), List(file, kMagicFindAll))
        << "a refused folder stays";
    // A leading slash starts from the root. The current folder is f1 here, which has no f1 of its
    // own, so reading the path from the current folder would fail.
    ASSERT_EQ(kMagicSuccess, Magic_SetCurrentFolder(file, "/f1/f2"));
    EXPECT_EQ((std::vector<std::string>{"e:c"}), List(file, kMagicFindAll));
    ASSERT_EQ(kMagicSuccess, Magic_SetCurrentFolder(file, ""));
    EXPECT_EQ((std::vector<std::string>{"e:a", "f:f1", "e:d"}), List(file, kMagicFindAll));
    // Going up from the root succeeds and changes nothing, unlike an unknown name, which is an
    // error.
    ASSERT_EQ(kMagicSuccess, Magic_SetCurrentFolder(file, ".."));
    EXPECT_EQ((std::vector<std::string>{"e:a", "f:f1", "e:d"}), List(file, kMagicFindAll))
        << "the root stays";
}

TEST(ParticleLibrary, SameNamedEmittersLoadTheEntryJustListed)
{
    COpenEffect effect(
        Effect(Emitter("twin", "duration=\"100\"", "") + Emitter("twin", "duration=\"200\"", "")));
    ASSERT_TRUE(effect.IsOpen());
    TMagicFind find;
    std::vector<double> durations;
    // Both emitters have the same name, so the name alone cannot tell them apart. The load has to
    // happen inside the loop, while the find stands on the entry it just listed; the durations of
    // 100 and 200 show which one was loaded.
    for (const char* name = Magic_FindFirst(effect.GetFile(), &find, kMagicFindAll); name;
         name = Magic_FindNext(effect.GetFile(), &find))
        durations.push_back(Magic_GetDuration(effect.Load(name)));
    EXPECT_EQ((std::vector<double>{100.0, 200.0}), durations);
}

TEST(ParticleLibrary, EmittersHaveLayersWithTypesAndNamesFromTheFile)
{
    const std::string inner = "<LAYER name=\"inner\"><PARTICLE_TYPE/></LAYER>";
    COpenEffect effect(Effect(
        Emitter("fire", "",
                "<LAYER name=\"flame\"><PARTICLE_TYPE/><PARTICLE_TYPE/>" + inner + "</LAYER><LAYER/>") +
        "<EMITTER/>"));
    ASSERT_TRUE(effect.IsOpen());
    const int32_t fire = effect.Load("fire");
    ASSERT_NE(0, fire);
    EXPECT_STREQ("fire", Magic_GetEmitterName(fire));
    EXPECT_EQ(0, Magic_GetParticlesTypeCount(fire)) << "an emitter's types live in its layers";
    ASSERT_EQ(2, Magic_GetEmitterCount(fire));
    // A layer is a sub-emitter with a handle of its own, and the name, type and count calls work
    // on it as on a loaded emitter.
    const int32_t flame = Magic_GetEmitter(fire, 0);
    EXPECT_STREQ("flame", Magic_GetEmitterName(flame));
    EXPECT_EQ(2, Magic_GetParticlesTypeCount(flame));
    // The second layer has no name attribute, which reads as null and not as an empty string.
    EXPECT_EQ(nullptr, Magic_GetEmitterName(Magic_GetEmitter(fire, 1)));
    // An index past the last layer gives the null handle 0.
    EXPECT_EQ(0, Magic_GetEmitter(fire, 2));
    ASSERT_EQ(1, Magic_GetEmitterCount(flame));
    EXPECT_STREQ("inner", Magic_GetEmitterName(Magic_GetEmitter(flame, 0)));
    EXPECT_EQ(1, Magic_GetParticlesTypeCount(Magic_GetEmitter(flame, 0)));

    // The unnamed emitter lists as "" and loads, but has no name.
    const int32_t unnamed = effect.Load("");
    ASSERT_NE(0, unnamed);
    EXPECT_EQ(nullptr, Magic_GetEmitterName(unnamed));
}

TEST(ParticleLibrary, ADuplicateHasItsOwnParticlesAndTheSameTextureIds)
{
    COpenEffect effect(Effect(Emitter(
        "e", "loop=\"1\"", Layer("rate=\"200\" speed_min=\"50\" speed_max=\"50\"") + Layer("rate=\"10\""))));
    const int32_t original = effect.Load("e");
    ASSERT_NE(0, original);
    for (int32_t layer = 0; layer < 2; ++layer)
    {
        // The texture ID calls take no emitter handle: they act on the type that is locked, so
        // each needs the lock around it.
        ASSERT_EQ(kMagicSuccess, Magic_LockParticlesType(Magic_GetEmitter(original, layer), 0));
        EXPECT_EQ(-1, Magic_GetTextureID()) << "no ID until the engine stores one";
        // The layers get different IDs, 7 and 8, so a duplicate that mixed up its layers would be
        // noticed below.
        Magic_SetTextureID(7 + layer);
        Magic_UnlockParticlesType();
    }
    Magic_SetScale(original, 2.5f);
    // An emitter runs straight after loading, without a restart. At 200 particles per second, 100
    // ms should give about 20, so the original has particles that the copy could wrongly take
    // over.
    Magic_Update(original, 100.0);
    ASSERT_FALSE(LayerParticles(original).empty());

    int32_t copy = 0;
    ASSERT_EQ(kMagicSuccess, Magic_DuplicateEmitter(original, &copy));
    EXPECT_NE(original, copy);
    EXPECT_TRUE(LayerParticles(copy).empty()) << "a duplicate starts without particles";
    // Settings changed after loading go along with the copy; only the particles do not.
    EXPECT_FLOAT_EQ(2.5f, Magic_GetScale(copy));
    for (int32_t layer = 0; layer < 2; ++layer)
    {
        ASSERT_EQ(kMagicSuccess, Magic_LockParticlesType(Magic_GetEmitter(copy, layer), 0));
        EXPECT_EQ(7 + layer, Magic_GetTextureID());
        Magic_UnlockParticlesType();
    }
    // Taken after the duplication, so the comparison below covers only what updating the copy
    // does.
    const size_t before = LayerParticles(original).size();
    Magic_Update(copy, 50.0);
    EXPECT_EQ(before, LayerParticles(original).size()) << "updating the copy leaves the original alone";
    EXPECT_FALSE(LayerParticles(copy).empty());
    Magic_UnloadEmitter(copy);
    EXPECT_FALSE(LayerParticles(original).empty()) << "unloading the copy leaves the original alone";
}

TEST(ParticleLibrary, StaleHandlesAreRefused)
{
    COpenEffect effect(Effect(Emitter("e", "", Layer("rate=\"500\""))));
    int32_t emitter = 0;
    // Loaded directly and not through the effect object, because the test unloads the emitter
    // itself and the object would unload it once more at the end.
    ASSERT_EQ(kMagicSuccess, Magic_LoadEmitter(effect.GetFile(), "e", &emitter));
    const int32_t layer = Magic_GetEmitter(emitter, 0);
    // This call does nothing: only the handle that was loaded can unload the emitter, together
    // with its layers.
    Magic_UnloadEmitter(layer);
    EXPECT_EQ(1, Magic_GetEmitterCount(emitter)) << "a layer's handle belongs to its emitter";
    Magic_Update(emitter, 50.0);

    Magic_UnloadEmitter(emitter);
    EXPECT_EQ(nullptr, Magic_GetEmitterName(emitter));
    // From here each call on the old handle gives its empty answer: false, zero, null or an error.
    // The layer's handle dies with its emitter.
    EXPECT_FALSE(Magic_Update(emitter, 16.0));
    EXPECT_EQ(0.0, Magic_GetDuration(emitter));
    EXPECT_EQ(0, Magic_GetEmitterCount(emitter));
    EXPECT_EQ(kMagicError, Magic_LockParticlesType(emitter, 0));
    EXPECT_EQ(kMagicError, Magic_LockParticlesType(layer, 0));
    // Both locks were refused, so this is an unlock with nothing locked, which has to be accepted.
    Magic_UnlockParticlesType();
    // Starts at a value other than 0 to show that a failed duplication clears the output.
    int32_t copy = 123;
    EXPECT_EQ(kMagicError, Magic_DuplicateEmitter(emitter, &copy));
    EXPECT_EQ(0, copy);

    // The slot is used again by the next emitter, under a new handle.
    const int32_t next = effect.Load("e");
    ASSERT_NE(0, next);
    EXPECT_NE(emitter, next);
    EXPECT_EQ(nullptr, Magic_GetEmitterName(emitter));
    EXPECT_STREQ("e", Magic_GetEmitterName(next));
    // Zero, the handle of a failed load, and a negative number answer like a stale handle.
    EXPECT_EQ(0, Magic_GetEmitterCount(0));
    EXPECT_EQ(0, Magic_GetEmitterCount(-1));
}

TEST(ParticleLibrary, EmittersOutliveTheirFile)
{
    int32_t emitter = 0;
    {
        COpenEffect effect(Effect(Emitter("e", "", Layer("rate=\"500\"", SolidTexture(4, 4)))));
        int32_t loaded = 0;
        // Loaded directly, as the effect object would unload the emitter when it goes out of scope
        // and leave nothing to test.
        ASSERT_EQ(kMagicSuccess, Magic_LoadEmitter(effect.GetFile(), "e", &loaded));
        emitter = loaded; // not unloaded by the file object
    }
    Magic_Update(emitter, 32.0);
    ASSERT_EQ(kMagicSuccess, Magic_LockParticlesType(Magic_GetEmitter(emitter, 0), 0));
    const TMagicTexture* texture = Magic_GetTexture(0);
    ASSERT_NE(nullptr, texture);
    // The texture data is the PNG file as it was embedded, not decoded pixels, and it must still
    // be readable although the file was closed at the end of the block above.
    EXPECT_EQ(SolidPng(4, 4), std::vector<uint8_t>(texture->mData, texture->mData + texture->mLength));
    EXPECT_EQ(4, texture->mWidth);
    Magic_UnlockParticlesType();
    Magic_UnloadEmitter(emitter);
}

TEST(ParticleLibrary, OneSeedGivesTheSamePositionsAfterAHundredSteps)
{
    // Speed, direction, life, start point and spin all have a range or a spread, so a difference
    // in the random numbers drawn shows up in the positions.
    const std::string body =
        Layer("rate=\"100\" speed_min=\"10\" speed_max=\"90\" spread=\"120\" life_min=\"300\" "
              "life_max=\"900\" shape=\"circle\" shape_size=\"20;0\" gravity=\"0;30\" "
              "spin_min=\"-90\" spin_max=\"90\"");
    COpenEffect effect(
        Effect(Emitter("fixed", "loop=\"1\"", body) + Emitter("random", "loop=\"1\" random=\"1\"", body)));
    const int32_t first = effect.Load("fixed");
    const int32_t second = effect.Load("fixed");
    auto run = [](int32_t iEmitter)
    {
        Magic_Restart(iEmitter);
        Magic_SetEmitterPosition(iEmitter, 300.0f, 200.0f);
        // 100 steps of 16 ms make 1600 ms, longer than the longest life of 900 ms, so particles
        // have died and been replaced by the time the positions are read.
        for (int step = 0; step < 100; ++step)
            Magic_Update(iEmitter, 16.0);
        std::vector<float> positions;
        for (const TMagicParticle& particle : LayerParticles(iEmitter))
        {
            positions.push_back(particle.mX);
            positions.push_back(particle.mY);
        }
        return positions;
    };
    const std::vector<float> positions = run(first);
    // More than 20 numbers means more than 10 particles; two empty lists would compare equal and
    // prove nothing.
    ASSERT_GT(positions.size(), 20u);
    // The comparison is exact, without a tolerance: the same seed and the same steps have to give
    // the same floats.
    EXPECT_EQ(positions, run(second)) << "another emitter with the same seed";
    EXPECT_EQ(positions, run(first)) << "a restart replays";

    const int32_t random = effect.Load("random");
    const std::vector<float> drawn = run(random);
    EXPECT_NE(drawn, run(random)) << "with the random mode on, each restart draws afresh";
}

TEST(ParticleLibrary, AnInterruptLetsTheParticlesDrainThenUpdateAnswersFalse)
{
    COpenEffect effect(Effect(Emitter("e", "loop=\"1\" duration=\"500\"",
                                      Layer("rate=\"100\" life_min=\"200\" life_max=\"200\""))));
    const int32_t emitter = effect.Load("e");
    Magic_Restart(emitter);
    // 320 ms lies inside the 500 ms window. With 100 births per second and a life of 200 ms, about
    // 20 particles are alive by then.
    for (int step = 0; step < 20; ++step)
        ASSERT_TRUE(Magic_Update(emitter, 16.0));
    const size_t alive = LayerParticles(emitter).size();
    ASSERT_GT(alive, 10u);

    Magic_SetInterrupt(emitter, true);
    EXPECT_TRUE(Magic_IsInterrupt(emitter));
    EXPECT_TRUE(Magic_Update(emitter, 16.0)) << "still alive while particles live";
    EXPECT_LT(LayerParticles(emitter).size(), alive) << "no new particles";
    int updates = 0;
    // The bound stops a loop that would never end. Twenty steps are 320 ms, well beyond the 200 ms
    // that the youngest particle can still live.
    while (Magic_Update(emitter, 16.0))
        ASSERT_LT(++updates, 20) << "the particles die within their life";
    EXPECT_TRUE(LayerParticles(emitter).empty());
    EXPECT_FALSE(Magic_Update(emitter, 16.0)) << "finished until restarted";
    // Taking the interrupt back does not revive an emitter that has finished; only the restart
    // below does.
    Magic_SetInterrupt(emitter, false);
    EXPECT_FALSE(Magic_Update(emitter, 16.0));
    Magic_Restart(emitter);
    EXPECT_FALSE(Magic_IsInterrupt(emitter));
    EXPECT_TRUE(Magic_Update(emitter, 16.0));
}

TEST(ParticleLibrary, LoopModeRepeatsTheWindowAndOnceEnds)
{
    COpenEffect effect(
        Effect(Emitter("e", "duration=\"200\"", Layer("rate=\"100\" life_min=\"100\" life_max=\"100\""))));
    const int32_t emitter = effect.Load("e");
    // Looping: after five windows particles are still born, and the position wraps.
    Magic_SetLoopMode(emitter, 1);
    Magic_Restart(emitter);
    for (int step = 0; step < 60; ++step)
        ASSERT_TRUE(Magic_Update(emitter, 16.0));
    // 60 steps of 16 ms are 960 ms, that is four whole windows of 200 ms and 160 ms into the
    // fifth.
    EXPECT_NEAR(std::fmod(60 * 16.0, 200.0), Magic_GetPosition(emitter), 1e-9);
    EXPECT_FALSE(LayerParticles(emitter).empty());

    // Once: the window ends at 200 ms, the last particles die 100 ms later.
    Magic_SetLoopMode(emitter, 0);
    Magic_Restart(emitter);
    int updates = 0;
    // The update that answers false is not counted, so the total may fall short of the moment of
    // the last death by a step.
    while (Magic_Update(emitter, 16.0))
        ++updates;
    EXPECT_GE(updates * 16, 200);
    // The 200 ms window, the 100 ms life of the last particle, and two steps of 16 ms for rounding
    // up to whole steps.
    EXPECT_LE(updates * 16, 200 + 100 + 32);
    // Without looping the position stops at the duration and does not wrap to 0.
    EXPECT_DOUBLE_EQ(200.0, Magic_GetPosition(emitter));
}

TEST(ParticleLibrary, IntervalsBoundTheEmission)
{
    // A life of 5000 ms outlasts the test, so the number of particles changes through births
    // alone.
    COpenEffect effect(Effect(Emitter("e", "duration=\"1000\" interval1=\"200\" interval2=\"400\"",
                                      Layer("rate=\"100\" life_min=\"5000\" life_max=\"5000\""))));
    const int32_t emitter = effect.Load("e");
    Magic_Restart(emitter);
    // Stops at 192 ms, just short of the first interval at 200. The next update ends exactly on
    // the second interval, at 400.
    Magic_Update(emitter, 192.0);
    EXPECT_TRUE(LayerParticles(emitter).empty()) << "nothing before interval 1";
    Magic_Update(emitter, 208.0);
    const size_t born = LayerParticles(emitter).size();
    // The open span of 200 ms at 100 per second gives 20 births; the tolerance leaves room for one
    // more or less at the edges.
    EXPECT_NEAR(20.0, double(born), 2.0);
    Magic_Update(emitter, 400.0);
    EXPECT_EQ(born, LayerParticles(emitter).size()) << "nothing after interval 2";
    EXPECT_DOUBLE_EQ(200.0, Magic_GetInterval1(emitter));
    Magic_SetInterval1(emitter, -5.0);
    // A negative interval is raised to 0, not ignored.
    EXPECT_DOUBLE_EQ(0.0, Magic_GetInterval1(emitter));
}

TEST(ParticleLibrary, CornersTurnWithTheParticleAndScaleWithTheEmitter)
{
    COpenEffect effect(Effect(Emitter(
        "e", "",
        Layer(std::string(kStill) + " rotation_min=\"90\" rotation_max=\"90\"", SolidTexture(20, 10)))));
    const int32_t emitter = effect.Load("e");
    Magic_SetEmitterPosition(emitter, 100.0f, 50.0f);
    Magic_Restart(emitter);
    Magic_Update(emitter, 16.0);
    struct TCase
    {
        float mScale;
        float mX[4];
        float mY[4];
    };
    // The picture's top-left corner turns a quarter counter-clockwise on the screen: to the bottom left.
    const TCase cases[] = {{1.0f, {95, 95, 105, 105}, {60, 40, 40, 60}},
                           {2.0f, {90, 90, 110, 110}, {70, 30, 30, 70}}};
    for (const TCase& c : cases)
    {
        // Set after the particle was born and with no update in between: the corners use the
        // emitter's scale at the moment they are asked for.
        Magic_SetScale(emitter, c.mScale);
        ASSERT_EQ(kMagicSuccess, Magic_LockParticlesType(Magic_GetEmitter(emitter, 0), 0));
        const TMagicParticle* particle = Magic_GetNextParticle();
        ASSERT_NE(nullptr, particle);
        // The still type allows a single particle, so the second call has to end the list.
        EXPECT_EQ(nullptr, Magic_GetNextParticle());
        const TMagicCorners* corners = Magic_GetParticleRectangle(particle, Magic_GetTexture(0));
        ASSERT_NE(nullptr, corners);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(c.mX[i], corners->mX[i], 1e-3) << "scale " << c.mScale << " corner " << i;
            EXPECT_NEAR(c.mY[i], corners->mY[i], 1e-3) << "scale " << c.mScale << " corner " << i;
        }
        EXPECT_EQ(nullptr, Magic_GetParticleRectangle(particle, nullptr));
        // A copy with the same contents is refused as well, because the texture is recognised by
        // its address and not by what it holds. Callers have to pass the pointer that
        // Magic_GetTexture gave them.
        TMagicTexture foreign = *Magic_GetTexture(0);
        EXPECT_EQ(nullptr, Magic_GetParticleRectangle(particle, &foreign))
            << "only the locked type's textures";
        Magic_UnlockParticlesType();
    }
}

TEST(ParticleLibrary, FramesFollowTheFrameRate)
{
    const std::string textures =
        SolidTexture(4, 4) + SolidTexture(4, 4) + SolidTexture(4, 4) + SolidTexture(4, 4);
    // 62.5 frames per second: one frame per 16 ms step.
    COpenEffect effect(
        Effect(Emitter("animated", "", Layer(std::string(kStill) + " frame_rate=\"62.5\"", textures)) +
               Emitter("still", "", Layer(kStill, textures))));
    const int32_t animated = effect.Load("animated");
    const int32_t still = effect.Load("still");
    Magic_Restart(animated);
    Magic_Restart(still);
    std::vector<int32_t> frames;
    std::vector<int32_t> stillFrames;
    // The particle is born in the first step and shows frame 0 there, then moves on one frame per
    // step. After the fourth frame it starts over, so steps five and six give 0 and 1 again.
    for (int step = 0; step < 6; ++step)
    {
        Magic_Update(animated, 16.0);
        Magic_Update(still, 16.0);
        // at() throws when there is no particle, so an emitter that gives none fails the test here
        // instead of reading past the list.
        frames.push_back(LayerParticles(animated).at(0).mFrame);
        stillFrames.push_back(LayerParticles(still).at(0).mFrame);
    }
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 0, 1}), frames);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 0, 0, 0}), stillFrames);
}

TEST(ParticleLibrary, ColoursGoFromStartToEndAndTowardTheTint)
{
    COpenEffect effect(
        Effect(Emitter("e", "",
                       Layer("rate=\"62.5\" max_particles=\"1\" life_min=\"160\" life_max=\"160\" "
                             "color_start=\"255;200;0;0\" color_end=\"55;0;0;200\""))));
    const int32_t emitter = effect.Load("e");
    Magic_Restart(emitter);
    Magic_Update(emitter, 16.0);
    // At birth the particle has the start colour. It is packed as alpha, red, green, blue from the
    // top byte down: 255 is FF and 200 is C8.
    EXPECT_EQ(0xFFC80000u, LayerParticles(emitter).at(0).mColor);
    Magic_Update(emitter, 80.0); // half its life
    // Halfway between start and end: alpha (255 + 55) / 2 = 155 = 0x9B, red 200 / 2 = 100 = 0x64,
    // and blue the same on its way up to 200.
    EXPECT_EQ(0x9B640064u, LayerParticles(emitter).at(0).mColor);

    Magic_SetTint(emitter, 0xAAFF00FFu); // red 255, blue 255; the top byte is cleared
    EXPECT_EQ(0x00FF00FFu, Magic_GetTint(emitter));
    Magic_SetColorMode(emitter, 1);
    Magic_SetTintStrength(emitter, 2.0f);
    // The strength is cut to the range's upper end, so the 2 set above reads back as 1.
    EXPECT_FLOAT_EQ(1.0f, Magic_GetTintStrength(emitter));
    // A step of no length works out the colours again without ageing the particle, so only the
    // tint can change the result.
    Magic_Update(emitter, 0.0);
    // The alpha stays the particle's own 0x9B and only the colour channels are replaced. Red and
    // blue are both 255 here, so the different byte orders of tint and particle colour do not
    // matter.
    EXPECT_EQ(0x9BFF00FFu, LayerParticles(emitter).at(0).mColor) << "full strength: the tint, with its alpha";
}

TEST(ParticleLibrary, PositionAndDirectionModesCarryLivingParticles)
{
    // One particle flying right at 1000 pixels per second.
    const std::string body = Layer("rate=\"62.5\" max_particles=\"1\" life_min=\"10000\" life_max=\"10000\" "
                                   "speed_min=\"1000\" speed_max=\"1000\" angle=\"0\"");
    COpenEffect effect(Effect(Emitter("free", "", body) +
                              Emitter("carried", "position_mode=\"1\" direction_mode=\"1\"", body)));
    // The same checks run on both emitters, and the modes read from the file choose the expected
    // numbers.
    for (const char* name : {"free", "carried"})
    {
        const int32_t emitter = effect.Load(name);
        const bool carried = Magic_GetEmitterPositionMode(emitter);
        EXPECT_EQ(carried, Magic_GetEmitterDirectionMode(emitter));
        Magic_Restart(emitter);
        Magic_Update(emitter, 16.0);
        // The particle is born during the first step and has not moved by its end, so these 10 ms
        // at 1000 pixels per second put it at x = 10.
        Magic_Update(emitter, 10.0);
        TMagicParticle particle = LayerParticles(emitter).at(0);
        ASSERT_NEAR(10.0f, particle.mX, 1e-3) << name;

        Magic_SetEmitterPosition(emitter, 5.0f, 0.0f);
        // Read again without an update: the setter itself moves the living particles when the mode
        // is on. Carried, 10 + 5 = 15; free, it stays at 10 and only later births start from the
        // new place.
        particle = LayerParticles(emitter).at(0);
        EXPECT_NEAR(carried ? 15.0f : 10.0f, particle.mX, 1e-3) << name;

        // A quarter turn about the emitter at (5, 0) takes the particle 10 to its right to 10 above it.
        Magic_SetEmitterDirection(emitter, 90.0f);
        particle = LayerParticles(emitter).at(0);
        EXPECT_NEAR(carried ? 5.0f : 10.0f, particle.mX, 1e-3) << name;
        // Above means a smaller y, as y points down on the screen: the offset (10, 0) becomes (0,
        // -10).
        EXPECT_NEAR(carried ? -10.0f : 0.0f, particle.mY, 1e-3) << name;
        // The velocity turns along with the position, from (1000, 0) to (0, -1000); otherwise the
        // particle would go on flying right.
        EXPECT_NEAR(carried ? -1000.0f : 0.0f, particle.mVelocityY, 1e-2) << name;
        EXPECT_FLOAT_EQ(carried ? 90.0f : 0.0f, particle.mAngle) << name;
    }
}

TEST(ParticleLibrary, TheLiveParticleCapHoldsAndEmissionWaitsAtIt)
{
    COpenEffect effect(Effect(
        Emitter("capped", "loop=\"1\"",
                Layer("rate=\"10000\" max_particles=\"50\" life_min=\"100\" life_max=\"100\"")) +
        Emitter("flood", "loop=\"1\"", Layer("rate=\"100000\" life_min=\"60000\" life_max=\"60000\""))));
    const int32_t capped = effect.Load("capped");
    Magic_Restart(capped);
    for (int step = 0; step < 30; ++step)
    {
        Magic_Update(capped, 16.0);
        // One step asks for 160 births (10000 per second for 16 ms) against a cap of 50, so the
        // cap is checked after every step and not just at the end.
        ASSERT_LE(LayerParticles(capped).size(), 50u);
    }
    // 480 ms is more than four lives, so these are later particles: emission goes on as soon as
    // deaths make room.
    EXPECT_EQ(50u, LayerParticles(capped).size());

    const int32_t flood = effect.Load("flood");
    Magic_Restart(flood);
    // 1600 births per step make 32000 in 20 steps, and none die within the life of 60000 ms. The
    // type gives no max_particles, so only the library's limit of 10000 can stop them.
    for (int step = 0; step < 20; ++step)
        Magic_Update(flood, 16.0);
    EXPECT_EQ(10000u, LayerParticles(flood).size()) << "the library's own cap per type";
}

TEST(ParticleLibrary, SetPositionReplaysAndStaysCheapForAnyValue)
{
    COpenEffect effect(
        Effect(Emitter("long", "duration=\"3600000\"",
                       Layer("rate=\"1000\" life_min=\"1000\" life_max=\"1000\" speed_max=\"40\"")) +
               Emitter("looped", "duration=\"1000\" loop=\"1\"", Layer("rate=\"100\""))));
    const int32_t emitter = effect.Load("long");
    // The replay lands where playing there would: the same particles as updates from the start.
    const int32_t played = effect.Load("long");
    Magic_Restart(played);
    // 125 steps of 16 ms are exactly the 2000 ms that the other emitter is set to.
    for (int step = 0; step < 125; ++step)
        Magic_Update(played, 16.0);
    Magic_Restart(emitter);
    Magic_SetPosition(emitter, 2000.0);
    EXPECT_DOUBLE_EQ(2000.0, Magic_GetPosition(emitter));
    // Compares how many particles there are, not where they are.
    EXPECT_EQ(LayerParticles(played).size(), LayerParticles(emitter).size());

    double fastest = 1e9;
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const auto start = std::chrono::steady_clock::now();
        Magic_SetPosition(emitter, 1.0e12);
        // The fastest of five attempts counts, so a moment when the machine is busy does not fail
        // the test.
        fastest = std::min(fastest,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    EXPECT_LT(fastest, 1.0 / 60.0) << "one frame's time";
    // Without looping, a position past the end is cut to the duration of one hour.
    EXPECT_DOUBLE_EQ(3600000.0, Magic_GetPosition(emitter));
    // The particles born in the last second are there although the hour before was skipped, so the
    // replay covers at least the time a particle can live.
    EXPECT_FALSE(LayerParticles(emitter).empty());
    Magic_SetPosition(emitter, std::nan(""));
    // Neither a value that is not a number nor a negative one is a place in the run, so both go to
    // the start.
    EXPECT_DOUBLE_EQ(0.0, Magic_GetPosition(emitter));
    Magic_SetPosition(emitter, -50.0);
    EXPECT_DOUBLE_EQ(0.0, Magic_GetPosition(emitter));

    const int32_t looped = effect.Load("looped");
    Magic_SetPosition(looped, 2500.0);
    // A looped position is wrapped: 2500 leaves 500 after two windows of 1000.
    EXPECT_DOUBLE_EQ(500.0, Magic_GetPosition(looped));
    Magic_SetPosition(looped, HUGE_VAL);
    // Infinity leaves no remainder to wrap to, so it goes to the start as well.
    EXPECT_DOUBLE_EQ(0.0, Magic_GetPosition(looped));
}

// A looping fire set to a moment just after its loop began (a saved game's place in its run) burns as one
// that has played through a loop and on to that moment, with the last loop's particles still alive.
TEST(ParticleLibrary, ALoopingEmitterSetJustPastItsLoopKeepsTheLastLoopsParticles)
{
    COpenEffect effect(Effect(Emitter("looped", "duration=\"1000\" loop=\"1\"",
                                      Layer("rate=\"100\" life_min=\"500\" life_max=\"500\""))));
    const int32_t played = effect.Load("looped");
    Magic_Restart(played);
    // 69 steps of 16 ms are 1104 ms, which is one whole loop and 104 ms of the next.
    for (int step = 0; step < 69; ++step)
        Magic_Update(played, 16.0);
    ASSERT_DOUBLE_EQ(104.0, Magic_GetPosition(played));
    const size_t burning = LayerParticles(played).size();
    // About 50 are alive, 500 ms of births at 100 per second. Only some 10 of them belong to the
    // present loop, so more than 40 shows that the last loop's particles are included.
    ASSERT_GT(burning, 40u);

    const int32_t set = effect.Load("looped");
    Magic_Restart(set);
    Magic_SetPosition(set, 104.0);
    EXPECT_DOUBLE_EQ(104.0, Magic_GetPosition(set));
    // A replay starting at the beginning of the present loop would give about 10 particles here
    // and fail. The tolerance allows for births that fall on the edge of a step.
    EXPECT_NEAR(double(burning), double(LayerParticles(set).size()), 2.0);
}

TEST(ParticleLibrary, AnUpdateIsCutToASecond)
{
    COpenEffect effect(Effect(
        Emitter("e", "duration=\"100000\"", Layer("rate=\"10\" life_min=\"60000\" life_max=\"60000\""))));
    const int32_t emitter = effect.Load("e");
    Magic_Restart(emitter);
    // The step of a billion milliseconds counts as 1000, far from the end of the duration, so the
    // emitter is still running.
    EXPECT_TRUE(Magic_Update(emitter, 1.0e9));
    EXPECT_DOUBLE_EQ(1000.0, Magic_GetPosition(emitter));
    EXPECT_TRUE(Magic_Update(emitter, std::nan("")));
    EXPECT_TRUE(Magic_Update(emitter, -100.0));
    // A step that is not a number and a negative one both count as no time at all: the position
    // neither moves nor goes back.
    EXPECT_DOUBLE_EQ(1000.0, Magic_GetPosition(emitter));
}

TEST(ParticleLibrary, SettersIgnoreValuesThatAreNotFinite)
{
    COpenEffect effect(Effect(Emitter("e", "scale=\"1.5\" interval2=\"300\"", "")));
    const int32_t emitter = effect.Load("e");
    Magic_SetScale(emitter, std::nanf(""));
    Magic_SetInterval2(emitter, HUGE_VAL);
    Magic_SetTintStrength(emitter, std::nanf(""));
    // The refused values leave what the file gave, 1.5 and 300; the strength, which the file does
    // not set, stays at 0.
    EXPECT_FLOAT_EQ(1.5f, Magic_GetScale(emitter));
    EXPECT_DOUBLE_EQ(300.0, Magic_GetInterval2(emitter));
    EXPECT_FLOAT_EQ(0.0f, Magic_GetTintStrength(emitter));
    Magic_SetScale(emitter, -2.0f);
    // A negative scale is finite, so it is not ignored but raised to 0.
    EXPECT_FLOAT_EQ(0.0f, Magic_GetScale(emitter));
}
