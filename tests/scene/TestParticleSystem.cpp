// The particle-system object over the engine's particle library: its properties and the emitter they mirror,
// the two update strategies on a test clock, the space object, the draw loop as the device sees it, stored
// forms, effects that arrive later, and pixels on the OpenGL device.
#include "core/ConfigMan.h"
#include "core/FileSystemSource.h"
#include "core/MemoryStream.h"
#include "core/StringUtils.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "platform/window/PlatformWindow.h"
#include "render/BackgroundResourceLoader.h"
#include "render/DeferredResourceLoader.h"
#include "render/MagicEmitter.h"
#include "render/MagicParticleSystem.h"
#include "render/MagicParticleSystemMan.h"
#include "render/ParticleLock.h"
#include "render/Renderer.h"
#include "scene/GameObjectFactory.h"
#include "scene/ObjectTransitionAlpha.h"
#include "scene/ObjectTransitionMove.h"
#include "scene/ParticleSystem.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/EffectWriter.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;

// Builds one particle type of an effect file: the attribute text goes in as it is, so it must
// bring its own quotes, and the body is a solid square texture of iSize by iSize. A type made here
// carries its own texture, which is why the IDs count up type by type through the file.
std::string Type(const std::string& iAttributes, int iSize)
{
    return "<PARTICLE_TYPE " + iAttributes + ">" + SolidTexture(iSize, iSize) + "</PARTICLE_TYPE>";
}

// The effect "fx". Texture IDs: torch A 0, B 1, C 2; long 3; arrow 4; window 5; once 6.
std::string EffectFile()
{
    // Attribute sets shared by several types. With 100 particles a second living 500 ms, about 50
    // are alive at once; the brief set keeps about 10 (50 a second for 200 ms), and its short life
    // gives the stopping tests a small tail to wait for.
    const std::string dense = "rate=\"100\" life_min=\"500\" life_max=\"500\"";
    const std::string brief = "rate=\"50\" life_min=\"200\" life_max=\"200\"";
    // Each emitter serves a different question. "torch" has three types in two layers for the draw
    // order. "long" has a 3 s window and no loop. "arrow" emits one particle per 1/64 s frame but
    // may hold one, so after a frame there is exactly one to measure, flying along the heading at
    // 1000 pixels a second. "window" loops a 1 s window and "once" plays it a single time.
    return Effect(
        "<EMITTER name=\"torch\" duration=\"1000\" loop=\"1\">"
        "<LAYER name=\"glow\">" +
        Type("intensive=\"1\" " + dense, 8) + Type("intensive=\"1\" " + dense, 6) +
        "</LAYER><LAYER name=\"base\">" + Type(dense, 4) +
        "</LAYER></EMITTER>"
        "<EMITTER name=\"long\" duration=\"3000\"><LAYER>" +
        Type(brief, 4) +
        "</LAYER></EMITTER>"
        "<EMITTER name=\"arrow\" loop=\"1\"><LAYER>" +
        Type("rate=\"64\" max_particles=\"1\" life_min=\"60000\" life_max=\"60000\" speed_min=\"1000\" "
             "speed_max=\"1000\" angle=\"0\"",
             4) +
        "</LAYER></EMITTER>"
        "<EMITTER name=\"window\" duration=\"1000\" loop=\"1\"><LAYER>" +
        Type(brief, 4) +
        "</LAYER></EMITTER>"
        "<EMITTER name=\"once\" duration=\"1000\"><LAYER>" +
        Type(brief, 4) + "</LAYER></EMITTER>");
}

// The particles of every type of every sub-emitter of the object's emitter.
std::vector<TMagicParticle> Particles(CParticleSystem& iSystem)
{
    // Copies the particles out, so the result stays valid after the locks are left and after the
    // emitter is replaced. Without an emitter the result is empty, which callers can't tell from
    // an emitter with no live particles; where that matters they check GetEmitter() first.
    std::vector<TMagicParticle> particles;
    CMagicEmitter* emitter = iSystem.GetEmitter();
    if (!emitter)
        return particles;
    for (const auto& child : emitter->GetChildren())
    {
        for (int32_t type = 0; type < child->GetParticlesTypeCount(); ++type)
        {
            // Held for one turn of the inner loop, so a type is unlocked before the next one is
            // locked. The iterator belongs to the locked type and must not outlive this scope; its
            // end shows as a null GetParticle().
            CMagicParticleTypeLock lock(*child, type);
            if (!lock.Get())
                continue;
            for (CMagicParticleIterator* it = lock.Get()->NextParticle(); it->GetParticle(); it->Next())
                particles.push_back(*it->GetParticle());
        }
    }
    return particles;
}

// Makes the object through the factory, as the game does. The cast down from CGameObject relies on
// the type constant given to the factory, and the caller owns the result until it releases it to a
// parent.
std::unique_ptr<CParticleSystem> MakeSystem(const std::string& iName = "ps")
{
    return std::unique_ptr<CParticleSystem>(
        static_cast<CParticleSystem*>(CreateGameObject(GameObjectTypeParticleSystem, iName)));
}

// Reads the object from a one-element document. It is made without a name, since the element
// brings "ps". A failed load is reported but the object is still returned, so a test that needs an
// emitter has to assert it.
std::unique_ptr<CParticleSystem> LoadSystem(const std::string& iAttributes)
{
    std::unique_ptr<TiXmlDocument> document = ParseXml("<PARTICLE_SYSTEM name=\"ps\" " + iAttributes + "/>");
    std::unique_ptr<CParticleSystem> system = MakeSystem("");
    EXPECT_TRUE(system->LoadFromXml(document->RootElement()));
    return system;
}

// A location at the middle of the 1024 x 768 view with a holder at the place (relative to it) holding the
// particle system loaded with the attributes (in oSystem). The system joins the tree after it loaded, as in
// a location's file.
std::unique_ptr<CGameObject> LocationWithSystem(const CVector2& iHolderPlace, const std::string& iAttributes,
                                                CParticleSystem*& oSystem)
{
    // Only the root is owned by the returned pointer; the holder and the particle system are raw
    // pointers that belong to the tree through SetParent. oSystem is therefore valid just as long
    // as the location lives.
    std::unique_ptr<CGameObject> location(CreateGameObject(GameObjectTypeLocation, "place"));
    CGameObject* holder = new CGameObject("holder");
    oSystem = LoadSystem(iAttributes).release();
    if (!location || !holder->SetParent(location.get()) || !oSystem->SetParent(holder))
    {
        ADD_FAILURE() << "no location tree";
        return nullptr;
    }
    // The places are set last, after a system with start_playing has started, so its first placing
    // is out of date by now. A holder at (-212, -84) ends up at world (300, 300), because 512 -
    // 212 = 300 and 384 - 84 = 300.
    location->SetPosition(CVector2(512, 384));
    holder->SetPosition(iHolderPlace);
    return location;
}

// The effect "fx" in a temporary asset folder, its manager installed, and a game clock.
class ParticleSystemTest : public ::testing::Test
{
protected:
    // The order matters: Init reads the list of effects from the source, so the files must be
    // written and the source set before it. The effects themselves are loaded when an object asks
    // for one, which lets derived fixtures set up a renderer after this call.
    void SetUp() override
    {
        mTemp.WriteFile("particles.xml", "<PARTICLES><EFFECT ID=\"fx\" path=\"fx.xml\"/></PARTICLES>");
        mTemp.WriteFile("fx.xml", EffectFile());
        mManager.SetSource(&mSource);
        mManager.Init();
        SetMagicParticleSystemMan(&mManager);
    }
    void TearDown() override
    {
        // The systems of a test are locals of its body and are gone by now, so nothing should hold
        // an effect. The cache is emptied while the manager is still the installed one.
        ReleaseEffects();
        SetMagicParticleSystemMan(nullptr);
    }

    // Drops the cached effects (while the renderer that listens to them still exists).
    void ReleaseEffects()
    {
        // Collecting drops the effects without a holder, so a size other than 0 points to an
        // object that kept its reference. Calling it again on an empty cache does no harm, which
        // the derived fixtures rely on.
        mManager.CollectGarbage();
        EXPECT_EQ(0u, mManager.GetCacheSize()) << "no effect is held any more";
    }

    // One frame: the clock moves on 1/64 s, then the object updates.
    void Frame(CParticleSystem& ioSystem)
    {
        // The step comes first because the update takes its time from the clock: without it the
        // emitter would be updated for a frame of no length. 64 calls make one second, the unit in
        // which the tests reckon.
        mClock.Step(1);
        ioSystem.Update();
    }

    // The order of these members counts. The source is built from the folder's path, so the folder
    // has to exist first, and destruction in reverse lets the manager go before the source it
    // reads from and the source before its folder.
    CTempDir mTemp;
    CFileSystemSource mSource{Utf8ToWide(mTemp.GetPath())};
    CMagicParticleSystemMan mManager;
    CTestGameClock mClock;
};
} // namespace

// Runs the setters first without an emitter, then with one, since the same call acts differently:
// stored as given in the first case, corrected by the emitter and read back in the second. The
// delays are the exception, being limited by the object itself in both cases.
TEST_F(ParticleSystemTest, TheHooksClampTheDelaysAndMirrorTheEmitter)
{
    std::unique_ptr<CParticleSystem> system = MakeSystem();
    EXPECT_EQ(0x201u, system->GetClassFlags());
    EXPECT_EQ("PARTICLE_SYSTEM", system->GetTypeName());
    EXPECT_FLOAT_EQ(1.0f, system->GetRandomDelayMax()) << "made as 1";
    // Each delay setter pushes the other value along so that the minimum never passes the maximum.
    // Here a minimum of 3 lifts the maximum from 1 to 3; below, a maximum of -2 is raised to 0 and
    // pulls the minimum down from 3 to 0.
    system->SetRandomDelayMin(3.0f);
    EXPECT_FLOAT_EQ(3.0f, system->GetRandomDelayMin());
    EXPECT_FLOAT_EQ(3.0f, system->GetRandomDelayMax());
    system->SetRandomDelayMax(-2.0f);
    EXPECT_FLOAT_EQ(0.0f, system->GetRandomDelayMax());
    EXPECT_FLOAT_EQ(0.0f, system->GetRandomDelayMin());

    // Without an emitter the values are stored as they come.
    system->SetProgress(1.5f);
    // A scale no emitter accepts, stored on purpose: it is handed over when an emitter is made
    // further down, and the getter then reports the corrected 0 instead of -1.
    system->SetEmitterScale(-1.0f);
    EXPECT_FLOAT_EQ(1.5f, system->GetProgress());
    EXPECT_FLOAT_EQ(-1.0f, system->GetEmitterScale());
    EXPECT_FALSE(system->GetInterrupt());

    // With one, through the emitter (milliseconds there, seconds here) and back.
    system->SetParticleSystemId("fx");
    // The effect and the emitter's name are both needed. Setting the ID alone loads the effect;
    // the name that follows picks one of its emitters and duplicates it, so playing and changing
    // it leaves the shared effect alone.
    EXPECT_EQ(nullptr, system->GetEmitter()) << "no emitter until one is named";
    system->SetEmitterName("long");
    ASSERT_NE(nullptr, system->GetEmitter());
    EXPECT_NE(system->GetEffect()->GetEmitter("long"), system->GetEmitter()) << "a duplicate";
    EXPECT_FLOAT_EQ(0.0f, system->GetEmitterScale())
        << "the emitter took the stored values and corrected them";
    system->SetProgress(1.5f);
    EXPECT_DOUBLE_EQ(1500.0, system->GetEmitter()->GetPosition());
    EXPECT_FLOAT_EQ(1.5f, system->GetProgress());
    // 100 s would be 100000 ms, past the 3000 ms of "long". The emitter stops at its end and the
    // getter converts that back to 3 s, so the object reports what was taken, not what was asked
    // for.
    system->SetProgress(100.0f);
    EXPECT_FLOAT_EQ(3.0f, system->GetProgress()) << "what the emitter reports back";
    system->SetInterval1(0.25f);
    EXPECT_DOUBLE_EQ(250.0, system->GetEmitter()->GetInterval1());
    // The alpha of 4 is not kept: both the object and its emitter report 255, so a tint carries
    // colour but no transparency. The strength set next is limited in the same round trip, from 5
    // to 1.
    system->SetTint(CRGBA(1, 2, 3, 4));
    EXPECT_EQ(CRGBA(1, 2, 3, 255), system->GetTint());
    EXPECT_EQ(CRGBA(1, 2, 3, 255), system->GetEmitter()->GetTint());
    system->SetTintStrength(5.0f);
    EXPECT_FLOAT_EQ(1.0f, system->GetTintStrength());
    system->SetLoop(1);
    EXPECT_EQ(1, system->GetEmitter()->GetLoopMode());
    system->SetEmitterScale(2.0f);
    EXPECT_FLOAT_EQ(2.0f, system->GetEmitter()->GetScale());

    // An unknown name leaves no emitter.
    system->SetEmitterName("nobody");
    EXPECT_EQ(nullptr, system->GetEmitter());
    // An emitter has to be there again before the ID changes, otherwise the last check would pass
    // on the null left by "nobody" and say nothing about an unknown effect.
    system->SetEmitterName("long");
    system->SetParticleSystemId("unknown");
    EXPECT_EQ(nullptr, system->GetEffect());
    EXPECT_EQ(nullptr, system->GetEmitter());
}

// Loading must not let a pair of delays past the rule the setters keep. A minimum of 3 with a
// maximum of 1 gives 3 and 3, a negative pair gives 0 and 0, and a pair in order stays as written.
TEST_F(ParticleSystemTest, TheDelaysOfAFileKeepTheSettersLimits)
{
    struct TCase
    {
        const char* mAttributes;
        float mMin;
        float mMax;
    };
    for (const TCase& c : {TCase{"random_delay_min=\"3\" random_delay_max=\"1\"", 3.0f, 3.0f},
                           TCase{"random_delay_min=\"-2\" random_delay_max=\"-1\"", 0.0f, 0.0f},
                           TCase{"random_delay_min=\"1\" random_delay_max=\"2\"", 1.0f, 2.0f}})
    {
        std::unique_ptr<CParticleSystem> system = LoadSystem(c.mAttributes);
        EXPECT_FLOAT_EQ(c.mMin, system->GetRandomDelayMin()) << c.mAttributes;
        EXPECT_FLOAT_EQ(c.mMax, system->GetRandomDelayMax()) << c.mAttributes;
    }
}

TEST_F(ParticleSystemTest, AnotherEffectWithTheSameEmitterNameReplacesTheEmitter)
{
    // Both effects have an emitter called "long", told apart by their durations of 7000 and 3000
    // ms. A lookup by name alone would find nothing to change, so the duration shows which effect
    // the emitter came from.
    mTemp.WriteFile("other.xml", Effect("<EMITTER name=\"long\" duration=\"7000\"><LAYER>" +
                                        Type("rate=\"10\"", 4) + "</LAYER></EMITTER>"));
    mTemp.WriteFile("particles.xml", "<PARTICLES><EFFECT ID=\"fx\" path=\"fx.xml\"/>"
                                     "<EFFECT ID=\"other\" path=\"other.xml\"/></PARTICLES>");
    // The list was read in SetUp, before "other" was in it; reading it again makes the new ID
    // known.
    mManager.Init();
    std::unique_ptr<CParticleSystem> system =
        LoadSystem("particle_system=\"fx\" emitter=\"long\" start_playing=\"1\" emitter_scale=\"3\"");
    ASSERT_NE(nullptr, system->GetEmitter());
    EXPECT_DOUBLE_EQ(3000.0, system->GetEmitter()->GetDuration());
    // The old emitter's texture IDs name the old effect's atlases: the new effect's own emitter is taken.
    system->SetParticleSystemId("other");
    ASSERT_NE(nullptr, system->GetEmitter());
    EXPECT_DOUBLE_EQ(7000.0, system->GetEmitter()->GetDuration());
    // The scale belongs to the object's settings, not to the old emitter: it is applied again to
    // the duplicate taken from the new effect.
    EXPECT_FLOAT_EQ(3.0f, system->GetEmitter()->GetScale());
    // The same effect again keeps the emitter.
    CMagicEmitter* emitter = system->GetEmitter();
    // Pointer equality shows that nothing was made anew. A replacement here would throw away the
    // live particles and restart the effect for a call that changes nothing.
    system->SetParticleSystemId("other");
    EXPECT_EQ(emitter, system->GetEmitter());
}

TEST_F(ParticleSystemTest, LoadedFromXmlItPlaysItsOwnEmitterWithTheLoadedSettings)
{
    std::unique_ptr<CParticleSystem> system = LoadSystem(
        "particle_system=\"fx\" emitter=\"long\" start_playing=\"1\" emitter_scale=\"2\" loop=\"1\"");
    ASSERT_NE(nullptr, system->GetEmitter());
    EXPECT_TRUE(system->IsPlaying());
    EXPECT_EQ(system->GetDefaultStrategy(), system->GetActiveStrategy());
    EXPECT_FLOAT_EQ(2.0f, system->GetEmitter()->GetScale());
    EXPECT_EQ(1, system->GetEmitter()->GetLoopMode());
    // The effect is shared through the manager's cache, so a setting written to its own emitter
    // would show in other objects that use it. The loaded scale of 2 must reach the duplicate
    // alone.
    EXPECT_FLOAT_EQ(1.0f, system->GetEffect()->GetEmitter("long")->GetScale())
        << "the effect's own is untouched";
    // 60 frames are 0.9375 s, well inside the 3 s window, so the looping emitter has not wrapped
    // and its progress can be compared with the elapsed time directly.
    for (int frame = 0; frame < 60; ++frame)
        Frame(*system);
    EXPECT_NEAR(60.0 / 64.0, system->GetProgress(), 1e-4) << "advanced by the real frame time";
    EXPECT_FALSE(Particles(*system).empty());

    // Not started without start_playing; an unknown emitter neither updates nor draws.
    std::unique_ptr<CParticleSystem> idle = LoadSystem("particle_system=\"fx\" emitter=\"long\"");
    EXPECT_FALSE(idle->IsPlaying());
    std::unique_ptr<CParticleSystem> nothing =
        LoadSystem("particle_system=\"fx\" emitter=\"x\" start_playing=\"1\"");
    EXPECT_EQ(nullptr, nothing->GetEmitter());
    // An update without an emitter must not be taken for an effect that has run out. If it stopped
    // the object here, an effect that arrives later would find nothing playing.
    Frame(*nothing);
    EXPECT_TRUE(nothing->IsPlaying()) << "it waits for an emitter";
    EXPECT_FALSE(nothing->GetInterrupt());
}

// The end comes in two steps: the window closes at 3 s and emission ceases, then the object plays
// on until its last particle has died. Stopping at the window's end would cut the particles off in
// mid-flight.
TEST_F(ParticleSystemTest, ANonLoopingEmitterStopsTheObjectWhenItsParticlesAreGone)
{
    std::unique_ptr<CParticleSystem> system =
        LoadSystem("particle_system=\"fx\" emitter=\"long\" start_playing=\"1\"");
    // The limit of 400 frames, nearly twice the 205 or so expected (3.2 s times 64), ends the loop
    // if the object never stops, and the check after it then fails instead of hanging.
    int frames = 0;
    while (system->IsPlaying() && frames < 400)
    {
        Frame(*system);
        ++frames;
    }
    EXPECT_FALSE(system->IsPlaying());
    // The window is 3 s; the last particles live 0.2 s more.
    EXPECT_NEAR(3.2 * 64, frames, 3);
}

// Follows the delay strategy for 10 s. Equal limits of 2 s take the chance out of the random
// delay, so the schedule can be written down beforehand: wait 2 s, emit for 1 s, and again.
TEST_F(ParticleSystemTest, TheDelayStrategyStartsWindowsAfterItsDelays)
{
    std::unique_ptr<CParticleSystem> system =
        LoadSystem("particle_system=\"fx\" emitter=\"window\" use_random_delay=\"1\" random_delay_min=\"2\" "
                   "random_delay_max=\"2\" loop=\"1\" start_playing=\"1\"");
    CDelayParticleSystemUpdateStrategy* delay = system->GetDelayStrategy();
    ASSERT_EQ(delay, system->GetActiveStrategy());
    ASSERT_TRUE(system->IsPlaying());
    const double start = mClock.GetGameTime();
    EXPECT_DOUBLE_EQ(start + 2.0, delay->GetNextStart());

    std::vector<double> windows;
    std::vector<double> ends;
    int32_t state = delay->GetState();
    bool interrupted = system->GetInterrupt();
    for (int frame = 0; frame < 64 * 10; ++frame)
    {
        // Read before the frame, because the update may already have moved on to another start
        // time. The window that opens in this frame must be compared with the start it was waiting
        // for.
        const double scheduled = delay->GetNextStart();
        Frame(*system);
        const double now = mClock.GetGameTime() - start;
        ASSERT_TRUE(system->IsPlaying()) << "it keeps playing while it waits, at " << now;
        // A window is counted on the change into the emitting state, not while the state lasts;
        // otherwise the 64 or so frames of one window would count as so many windows. The
        // interrupt flag below is watched for its rising edge in the same way.
        if (state != delay->GetState() &&
            delay->GetState() == CDelayParticleSystemUpdateStrategy::StateEmitting)
        {
            windows.push_back(now);
            EXPECT_LE(mClock.GetGameTime() - scheduled, 1.0 / 64 + 1e-9) << "within a frame of its start";
        }
        if (!interrupted && system->GetInterrupt())
            ends.push_back(now);
        state = delay->GetState();
        interrupted = system->GetInterrupt();
        // The interrupt that closed the last window has to be taken back when the next one opens.
        // Left set, the strategy would be in its emitting state with an emitter that puts nothing
        // out.
        if (delay->GetState() == CDelayParticleSystemUpdateStrategy::StateEmitting)
        {
            EXPECT_FALSE(interrupted) << "emitting at " << now;
        }
    }
    ASSERT_EQ(3u, windows.size());
    // One round is the 2 s delay and the 1 s window, so the starts are 3 s apart: 2, 5 and 8. The
    // third window ends at 9 s, inside the 10 s played, and a fourth would not open before 11 s,
    // which gives exactly three.
    const double expected[] = {2.0, 5.0, 8.0};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(expected[i], windows[i], 3.0 / 64) << i;
        ASSERT_LT(i, ends.size());
        EXPECT_NEAR(windows[i] + 1.0, ends[i], 2.0 / 64) << "interrupted at the end of window " << i;
    }
}

// Without the loop the strategy passes once from waiting through emitting to finished. Finished is
// not yet stopped: the object keeps playing for the particles still alive and stops with the last
// of them.
TEST_F(ParticleSystemTest, WithoutLoopTheDelayStrategyPlaysOneWindowThenStops)
{
    std::unique_ptr<CParticleSystem> system =
        LoadSystem("particle_system=\"fx\" emitter=\"once\" use_random_delay=\"1\" random_delay_min=\"2\" "
                   "random_delay_max=\"2\" start_playing=\"1\"");
    CDelayParticleSystemUpdateStrategy* delay = system->GetDelayStrategy();
    int windows = 0;
    int32_t state = delay->GetState();
    size_t lastCount = 0;
    double stopped = -1.0;
    for (int frame = 0; frame < 64 * 6 && stopped < 0.0; ++frame)
    {
        Frame(*system);
        if (state != delay->GetState() &&
            delay->GetState() == CDelayParticleSystemUpdateStrategy::StateEmitting)
            ++windows;
        // The states are compared before the test for the stop, so a change in the very last frame
        // is still seen.
        state = delay->GetState();
        if (!system->IsPlaying())
        {
            stopped = mClock.GetGameTime();
            break;
        }
        // Taken after the check above has let the frame pass, so it keeps the count of the last
        // frame in which the object still played. A count of 0 there would mean it stopped a frame
        // late.
        lastCount = Particles(*system).size();
        if (delay->GetState() == CDelayParticleSystemUpdateStrategy::StateFinished)
        {
            EXPECT_GT(lastCount, 0u) << "finished, it plays on while particles live";
        }
    }
    EXPECT_EQ(1, windows);
    EXPECT_EQ(CDelayParticleSystemUpdateStrategy::StateFinished, delay->GetState());
    // The stop is compared as a clock time, not as a time since loading, so the sum of 2 s delay,
    // 1 s window and 0.2 s of life holds for a clock that begins at 0.
    EXPECT_GT(lastCount, 0u) << "the frame before the stop still had particles";
    // The window ends at 3 s; the last particles die 0.2 s later.
    EXPECT_NEAR(3.2, stopped, 3.0 / 64);
}

// Switching hands the playing state from one strategy to the other. The one left stops the emitter
// and clears its particles, and the one taken up starts in its own way: the delay strategy by
// choosing a start time, the default one by emitting at once.
TEST_F(ParticleSystemTest, ChoosingTheStrategyWhilePlayingStopsOneAndStartsTheOther)
{
    std::unique_ptr<CParticleSystem> system =
        LoadSystem("particle_system=\"fx\" emitter=\"window\" start_playing=\"1\" random_delay_min=\"1\" "
                   "random_delay_max=\"1\"");
    for (int frame = 0; frame < 3; ++frame)
        Frame(*system);
    EXPECT_FALSE(Particles(*system).empty());
    system->SetUseRandomDelay(true);
    EXPECT_EQ(system->GetDelayStrategy(), system->GetActiveStrategy());
    EXPECT_TRUE(Particles(*system).empty()) << "the default strategy stopped the emitter";
    EXPECT_DOUBLE_EQ(mClock.GetGameTime() + 1.0, system->GetDelayStrategy()->GetNextStart());
    // Switched back with the 1 s delay still running, so no window has opened in between. The
    // particles found after three frames can come from the default strategy's start alone.
    system->SetUseRandomDelay(false);
    EXPECT_EQ(system->GetDefaultStrategy(), system->GetActiveStrategy());
    for (int frame = 0; frame < 3; ++frame)
        Frame(*system);
    EXPECT_FALSE(Particles(*system).empty()) << "restarted by the default strategy";
    system->SetInterrupt(true);
    EXPECT_TRUE(system->GetInterrupt());
}

// Measures where a particle is born and which way it flies, in three frames of reference. The
// "arrow" emitter gives one particle after one frame, still at its birthplace, so its position is
// the emitter's own.
TEST_F(ParticleSystemTest, TheEmitterStandsAtTheObjectAndTurnsWithIt)
{
    CGameObject root("root");
    CGameObject* holder = new CGameObject("holder");
    ASSERT_TRUE(holder->SetParent(&root));
    holder->SetPosition(CVector2(100, 50));
    // A quarter turn counter-clockwise in the y-up world. The emitter's angle of 0 follows the
    // holder's x axis, which now points up; up is negative y for the library, hence the velocity
    // of about (0, -1000) expected below.
    holder->SetAngle(1.57079632679f);
    std::unique_ptr<CParticleSystem> owned = LoadSystem("particle_system=\"fx\" emitter=\"arrow\"");
    CParticleSystem* system = owned.release();
    ASSERT_TRUE(system->SetParent(holder));
    // Started by hand after it has joined the holder. Each later start in this test serves to
    // clear the particle of the step before, which lives 60 s and would otherwise hold the single
    // place.
    system->Start();
    Frame(*system);
    std::vector<TMagicParticle> particles = Particles(*system);
    ASSERT_EQ(1u, particles.size());
    // At (100, -50) in the library's y-down space, flying up the screen at 1000 pixels per second.
    EXPECT_NEAR(100.0f, particles[0].mX, 1e-3);
    EXPECT_NEAR(-50.0f, particles[0].mY, 1e-3);
    EXPECT_NEAR(0.0f, particles[0].mVelocityX, 0.1);
    EXPECT_NEAR(-1000.0f, particles[0].mVelocityY, 0.1);

    // Relative to the holder as space object: at its origin, heading along its x axis.
    system->SetSpaceObject(holder);
    EXPECT_EQ("root/holder", system->GetSpacePath());
    system->Start();
    Frame(*system);
    particles = Particles(*system);
    ASSERT_EQ(1u, particles.size());
    EXPECT_NEAR(0.0f, particles[0].mX, 1e-3);
    EXPECT_NEAR(0.0f, particles[0].mY, 1e-3);
    EXPECT_NEAR(1000.0f, particles[0].mVelocityX, 0.1);

    // A flat transform keeps the last heading: nothing that is not a number reaches the library.
    system->SetSpaceObject(nullptr);
    // Scaled to nothing, the holder has no direction left to take an angle from. The heading is
    // kept from the placing before, made relative to the space object, so the particle flies along
    // x and not up the screen as the holder's turn would have it.
    holder->SetScale(CVector2(0, 0));
    system->Start();
    Frame(*system);
    particles = Particles(*system);
    ASSERT_EQ(1u, particles.size());
    EXPECT_TRUE(std::isfinite(particles[0].mX) && std::isfinite(particles[0].mY));
    EXPECT_NEAR(1000.0f, particles[0].mVelocityX, 0.1) << "the heading of the last placing";
}

// Covers the whole life of the link: set by path or by pointer, refused for objects that are not
// ancestors, cleared when the object dies, and found again from XML.
TEST_F(ParticleSystemTest, TheSpaceObjectIsAnAncestorOrNone)
{
    CGameObject root("root");
    CGameObject* a = new CGameObject("a");
    CGameObject* sibling = new CGameObject("s");
    ASSERT_TRUE(a->SetParent(&root));
    ASSERT_TRUE(sibling->SetParent(&root));
    CParticleSystem* system = MakeSystem().release();
    ASSERT_TRUE(system->SetParent(a));

    system->SetSpacePath("root/a");
    EXPECT_EQ(a, system->GetSpaceObject());
    EXPECT_EQ("root/a", system->GetSpacePath());
    // "root/s" exists, but a refused path does not leave the earlier object in place: the link to
    // "a" is gone and the path reads as empty.
    system->SetSpacePath("root/s");
    EXPECT_EQ(nullptr, system->GetSpaceObject()) << "not an ancestor";
    EXPECT_EQ("", system->GetSpacePath());
    system->SetSpacePath("root");
    EXPECT_EQ(&root, system->GetSpaceObject()) << "a path without / is the root";
    system->SetSpacePath("root/nowhere");
    EXPECT_EQ(nullptr, system->GetSpaceObject());
    system->SetSpaceObject(system);
    EXPECT_EQ(nullptr, system->GetSpaceObject()) << "not itself";

    // The space object goes: the particle system is left without one.
    system->SetSpaceObject(a);
    // The ancestor rule is checked when the space object is set, not when the tree changes. Moving
    // the system also takes it out of "a", so that the delete below destroys the space object
    // without taking the particle system along.
    ASSERT_TRUE(system->SetParent(&root));
    EXPECT_EQ(a, system->GetSpaceObject()) << "kept while it lives";
    delete a;
    EXPECT_EQ(nullptr, system->GetSpaceObject());
    EXPECT_EQ("", system->GetSpacePath());

    // From XML: resolved in the link pass once the tree exists.
    std::unique_ptr<TiXmlDocument> document = ParseXml(
        "<OBJECT name=\"top\"><OBJECT name=\"mid\"><PARTICLE_SYSTEM name=\"p\" space_path=\"top/mid\"/>"
        "</OBJECT></OBJECT>");
    // The root takes its name "top" from the element. A space path begins with that name, as in
    // "top/mid", while FindByPath starts below the object it is called on, so the same child is
    // "mid" there.
    CGameObject top("");
    ASSERT_TRUE(top.LoadFromXml(document->RootElement()));
    CParticleSystem* loaded = static_cast<CParticleSystem*>(top.FindByPath("mid/p"));
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(nullptr, loaded->GetSpaceObject());
    // During the load a child may be read before its ancestors are joined up, so the path is kept
    // as text at first. Until this call the space object is null.
    top.Link();
    EXPECT_EQ(top.FindByPath("mid"), loaded->GetSpaceObject());
}

TEST_F(ParticleSystemTest, InALocationTheParticlesLiveInTheLocationsFrame)
{
    // Started before it joins the tree: placed again before it emits.
    CParticleSystem* system = nullptr;
    std::unique_ptr<CGameObject> location = LocationWithSystem(
        CVector2(100, 50), "particle_system=\"fx\" emitter=\"arrow\" start_playing=\"1\"", system);
    ASSERT_NE(nullptr, location);
    // Two places 768 apart in height. The particle is born at (100, -50) both times, the holder's
    // place in the location with y turned over, so moving a location doesn't leave its particles
    // behind.
    for (const CVector2& place : {CVector2(512, 384), CVector2(512, 1152)})
    {
        location->SetPosition(place);
        Frame(*system);
        const std::vector<TMagicParticle> particles = Particles(*system);
        ASSERT_EQ(1u, particles.size());
        EXPECT_NEAR(100.0f, particles[0].mX, 1e-3) << "relative to the location at " << place.y;
        EXPECT_NEAR(-50.0f, particles[0].mY, 1e-3);
        // Clears the particle of this round. It lives 60 s and the emitter holds one at most, so
        // without a restart the second round would measure the old particle, already on its way.
        system->Start();
    }
}

TEST_F(ParticleSystemTest, ALoadedTreeFindsItsSpaceObjectsAgain)
{
    // The holder of the particle system, and the root itself (a path without "/").
    for (const std::string path : {"top/holder", "top"})
    {
        // The root is written with its name and the copy below is made without one, so the stored
        // path can be resolved only if the name is read back before the path is looked up.
        CGameObject top("top");
        CGameObject* holder = new CGameObject("holder");
        ASSERT_TRUE(holder->SetParent(&top));
        CParticleSystem* system = MakeSystem("p").release();
        ASSERT_TRUE(system->SetParent(holder));
        system->SetSpacePath(path);
        ASSERT_NE(nullptr, system->GetSpaceObject());
        CMemoryStream stream;
        ASSERT_TRUE(top.Serialize(stream));

        stream.Seek(0, 0);
        CGameObject copy("");
        ASSERT_TRUE(copy.Deserialize(stream));
        const auto* loaded = static_cast<const CParticleSystem*>(copy.FindByPath("holder/p"));
        ASSERT_NE(nullptr, loaded);
        // The link must lead into the copied tree, not back to the original, which is still alive
        // here and has objects of the same names. No link pass is called: reading the stream is
        // enough.
        EXPECT_EQ(path == "top" ? &copy : copy.FindByPath("holder"), loaded->GetSpaceObject()) << path;
        EXPECT_EQ(path, loaded->GetSpacePath());
    }
}

TEST_F(ParticleSystemTest, SavedAndLoadedItPlaysOnAndAReloadedEffectRestartsIt)
{
    std::unique_ptr<CParticleSystem> system =
        LoadSystem("particle_system=\"fx\" emitter=\"window\" start_playing=\"1\" emitter_scale=\"1.5\"");
    // 20 frames are 312.5 ms, inside the first second, so the saved position is clearly not 0 and
    // the emitter has not wrapped.
    for (int frame = 0; frame < 20; ++frame)
        Frame(*system);
    const double saved = system->GetEmitter()->GetPosition();
    ASSERT_GT(saved, 100.0);
    CMemoryStream stream;
    ASSERT_TRUE(system->Serialize(stream));
    EXPECT_EQ(1, stream.GetData()[stream.GetSize() - 1]) << "the playing flag closes the form";

    stream.Seek(0, 0);
    std::unique_ptr<CParticleSystem> copy = MakeSystem("");
    ASSERT_TRUE(copy->Deserialize(stream));
    EXPECT_TRUE(copy->IsPlaying());
    ASSERT_NE(nullptr, copy->GetEmitter());
    EXPECT_FLOAT_EQ(1.5f, copy->GetEmitter()->GetScale());
    // Back where it was saved at its first update, placed in its frame (see the pixels of a loaded location).
    Frame(*copy);
    // The first update goes to the saved position and then takes its own step of 1000 / 64 =
    // 15.625 ms. Without the restore the position would be near 15.6 instead of about 328.
    EXPECT_NEAR(saved + 1000.0 / 64.0, copy->GetEmitter()->GetPosition(), 1.0);
    for (int frame = 0; frame < 3; ++frame)
        Frame(*copy);
    EXPECT_FALSE(Particles(*copy).empty());

    // A stopped one stays stopped; a damaged form is refused.
    system->Stop();
    CMemoryStream stopped;
    ASSERT_TRUE(system->Serialize(stopped));
    stopped.Seek(0, 0);
    std::unique_ptr<CParticleSystem> still = MakeSystem("");
    ASSERT_TRUE(still->Deserialize(stopped));
    EXPECT_FALSE(still->IsPlaying());
    // One byte short, the form lacks the playing flag that closes it, and reading has to report
    // failure instead of assuming a value.
    CMemoryStream cut(stopped.GetData(), stopped.GetSize() - 1);
    CMessageRecorder recorder;
    EXPECT_FALSE(MakeSystem("")->Deserialize(cut));

    // New data for the effect while playing: a fresh emitter, started from 0.
    CMagicEmitter* before = copy->GetEmitter();
    const std::string text = EffectFile();
    CMemoryStream file(text.data(), uint32_t(text.size()));
    // The same effect read into an object outside the manager. Assigning it to the effect in use
    // replaces the data under the playing copy, whose emitter was made from the old data and so
    // must be made again.
    CMagicParticleSystem fresh("fx");
    ASSERT_TRUE(fresh.Load(&file));
    for (int frame = 0; frame < 5; ++frame)
        Frame(*copy);
    // The five frames before moved the emitter on, so a position of exactly 0 now shows a restart.
    // The playing state and the scale of 1.5 are the object's own and outlast the change.
    ASSERT_TRUE(copy->GetEffect()->Assign(&fresh));
    ASSERT_NE(nullptr, copy->GetEmitter());
    EXPECT_NE(before, copy->GetEmitter());
    EXPECT_TRUE(copy->IsPlaying());
    EXPECT_DOUBLE_EQ(0.0, copy->GetEmitter()->GetPosition());
    EXPECT_FLOAT_EQ(1.5f, copy->GetEmitter()->GetScale()) << "the settings go to the new emitter";
    // The data going away takes the emitter with it.
    copy->GetEffect()->NotifyUnloading();
    EXPECT_EQ(nullptr, copy->GetEmitter());
}

// A clone shares the effect but not the emitter, so both can play on their own. The link to the
// space object does not carry over, since it would point to an object above the source and not
// above the clone.
TEST_F(ParticleSystemTest, ACloneLoadsItsOwnEmitterAndPlaysLikeItsSource)
{
    CGameObject root("root");
    CParticleSystem* system =
        LoadSystem("particle_system=\"fx\" emitter=\"window\" start_playing=\"1\"").release();
    ASSERT_TRUE(system->SetParent(&root));
    system->SetSpaceObject(&root);
    Frame(*system);
    std::unique_ptr<CGameObject> clone(system->Clone());
    ASSERT_NE(nullptr, clone);
    CParticleSystem* copy = static_cast<CParticleSystem*>(clone.get());
    EXPECT_EQ(nullptr, copy->GetSpaceObject()) << "a clone has no parent, so no ancestor";
    EXPECT_EQ("", copy->GetSpacePath());
    EXPECT_TRUE(copy->IsPlaying());
    ASSERT_NE(nullptr, copy->GetEmitter());
    EXPECT_NE(system->GetEmitter(), copy->GetEmitter());
    for (int frame = 0; frame < 3; ++frame)
        Frame(*copy);
    EXPECT_FALSE(Particles(*copy).empty());
    EXPECT_GT(copy->GetProgress(), 0.0f);
}

// The effect object exists from the start but has no data, so the system plays without an emitter.
// Once the data is delivered the emitter is made and started without a further call from the game.
TEST_F(ParticleSystemTest, ADeferredEffectDrawsNothingUntilItArrivesThenPlays)
{
    CConfigMan config;
    CFixedDisplay display;
    CRenderer renderer{EGfxBackend::Recording};
    CRecordingSystem* recording = StartRecordingRenderer(renderer, config, display);
    ASSERT_NE(nullptr, recording);
    CBackgroundResourceLoader loader(new CFileSystemSource(Utf8ToWide(mTemp.GetPath())));
    SetBackgroundResourceLoader(&loader);
    std::unique_ptr<CDeferredResourceLoader> owned(new CDeferredResourceLoader());
    CDeferredResourceLoader& pack = *owned;

    // On the stack just for the load, so that the request for the effect's file is held back by
    // this loader and later ones take their usual way. The other loader must be installed before
    // the flush hands the request over.
    GetResourceLoaderStack().Push(&pack);
    std::unique_ptr<CParticleSystem> system =
        LoadSystem("particle_system=\"fx\" emitter=\"torch\" start_playing=\"1\"");
    GetResourceLoaderStack().Pop();
    EXPECT_TRUE(system->IsPlaying());
    EXPECT_EQ(nullptr, system->GetEmitter());
    // Clears the recorded calls before drawing, so the count is that of one scene, however often
    // the lambda is called.
    auto drawCount = [&]
    {
        recording->GetLastDevice()->ClearCalls();
        renderer.BeginScene();
        system->Render();
        renderer.EndScene();
        return recording->GetLastDevice()->CountCalls(EGfxCall::DrawIndexedPrimitive);
    };
    Frame(*system);
    EXPECT_EQ(0u, drawCount());

    pack.Flush();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the worker for at most 20 s. A result is asked for as well as an idle loader,
    // because idle alone could also mean that the work has not begun.
    while (!(loader.IsIdle() && loader.GetResultCount() >= 1) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(1u, loader.GetResultCount());
    // The result is handed over on the test's own thread, between frames. After it the emitter is
    // there, and four frames at 100 particles a second give each of the three types about six
    // particles to draw.
    loader.DeliverResults();
    ASSERT_NE(nullptr, system->GetEmitter());
    EXPECT_TRUE(system->IsPlaying());
    for (int frame = 0; frame < 4; ++frame)
        Frame(*system);
    EXPECT_EQ(3u, drawCount()) << "one batch per particle type";

    // The order is binding. The system goes first and frees the effect, and the cache is emptied
    // while the renderer still lives. The global pointers are cleared last, because the renderer
    // and the settings are locals that end with this body, before the fixture's TearDown runs.
    system.reset();
    owned.reset();
    SetBackgroundResourceLoader(nullptr);
    ReleaseEffects();
    SetRenderer(nullptr);
    SetConfigMan(nullptr);
}

namespace
{
// Adds a renderer on a device that records its calls, so drawing can be checked as a list of
// texture, blend and draw calls without a screen.
class ParticleDrawing : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        // Effects are loaded on demand, so setting up the renderer after the base class still
        // comes early enough for it to take their atlases.
        mSystem = StartRecordingRenderer(mRenderer, mConfig, mDisplay);
        ASSERT_NE(nullptr, mSystem);
    }
    void TearDown() override
    {
        // The renderer is a member of this class and is destroyed before the manager in the base
        // class. The effects must therefore be dropped here, ahead of the pointer being cleared;
        // the base class then finds an empty cache.
        ReleaseEffects();
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
        ParticleSystemTest::TearDown();
    }

    CRecordingDevice* Device() const { return mSystem->GetLastDevice(); }
    // The labels of the effect's atlases as the device made them, in texture-ID order.
    Texts AtlasLabels() const
    {
        Texts labels;
        // The label is the last word of the recorded text. Text without a space would be taken
        // whole, since npos + 1 wraps to 0. Read the labels before the first Draw, which clears
        // the recorded calls.
        for (const std::string& text : Device()->GetCallTexts(EGfxCall::CreateTexture))
            labels.push_back(text.substr(text.rfind(' ') + 1));
        return labels;
    }
    void Draw(CGameObject& iObject)
    {
        Device()->ClearCalls();
        mRenderer.BeginScene();
        iObject.Render();
        mRenderer.EndScene();
    }
    // Picks the destination blend changes out of the recorded render states, in their order, so a
    // redundant switch shows as an extra entry.
    Texts DestBlends() const
    {
        Texts blends;
        for (const std::string& text : Device()->GetCallTexts(EGfxCall::SetRenderState))
            if (text.find("DESTBLEND") != std::string::npos)
                blends.push_back(text);
        return blends;
    }
    CMatrix3 WorldTransform() const
    {
        // Narrows the device's 4 x 4 matrix to the 3 x 3 of the scene by leaving out the z row and
        // column. The translation stands in the last row, so elements 12 and 13 become m[6] and
        // m[7], and m[4] is the scale of y.
        float wide[16] = {};
        EXPECT_EQ(0, int(Device()->GetTransform(GFXTS_WORLD, wide)));
        CMatrix3 matrix;
        const float narrow[9] = {wide[0], wide[1], 0, wide[4], wide[5], 0, wide[12], wide[13], 1};
        std::copy(narrow, narrow + 9, matrix.m);
        return matrix;
    }

    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    CRecordingSystem* mSystem = nullptr;
    CRenderer mRenderer{EGfxBackend::Recording};
};
} // namespace

// Checks the order of drawing, the number of batches and blend changes, the world transform and
// the cases without output, all from the recorded calls of one emitter.
TEST_F(ParticleDrawing, LastToFirstOneBatchPerTypeBlendsOnlyOnChange)
{
    CGameObject root("root");
    CGameObject* holder = new CGameObject("holder");
    ASSERT_TRUE(holder->SetParent(&root));
    holder->SetPosition(CVector2(30, 40));
    CParticleSystem* system =
        LoadSystem("particle_system=\"fx\" emitter=\"torch\" start_playing=\"1\"").release();
    ASSERT_TRUE(system->SetParent(holder));
    // Taken now because the creation of the textures was recorded while the effect loaded, and
    // Draw wipes that record. The seven are the three types of "torch" and one for each of the
    // four other emitters.
    const Texts atlases = AtlasLabels();
    ASSERT_EQ(7u, atlases.size()) << "one atlas per particle type, uploaded with the effect";
    for (int frame = 0; frame < 5; ++frame)
        Frame(*system);

    Draw(root);
    EXPECT_EQ(0, GetParticleLockDepth()) << "every lock left";
    // The base layer (C, plain) first, then the glow layer's types from the last: B, A (both intensive).
    EXPECT_EQ((Texts{"SetTexture(0, " + atlases[2] + ")", "SetTexture(0, " + atlases[1] + ")",
                     "SetTexture(0, " + atlases[0] + ")"}),
              Device()->GetCallTexts(EGfxCall::SetTexture));
    // Two changes for three batches. The plain layer C finds the usual blending set, B switches to
    // adding, A keeps it, and the usual state is put back at the end for whatever is drawn next.
    EXPECT_EQ((Texts{"SetRenderState(DESTBLEND, ONE)", "SetRenderState(DESTBLEND, INVSRCALPHA)"}),
              DestBlends());
    EXPECT_EQ(3u, Device()->CountCalls(EGfxCall::DrawIndexedPrimitive));
    // Drawn in world space with y turned over.
    CMatrix3 world = WorldTransform();
    EXPECT_FLOAT_EQ(1.0f, world.m[0]);
    EXPECT_FLOAT_EQ(-1.0f, world.m[4]);
    // No translation, although the holder stands at (30, 40): without a space object the
    // particles' own coordinates already include its place. Set as the space object below, the
    // holder's place moves into the transform instead.
    EXPECT_FLOAT_EQ(0.0f, world.m[6]);

    // In the space object's frame.
    system->SetSpaceObject(holder);
    Draw(root);
    world = WorldTransform();
    EXPECT_FLOAT_EQ(-1.0f, world.m[4]);
    EXPECT_FLOAT_EQ(30.0f, world.m[6]);
    EXPECT_FLOAT_EQ(40.0f, world.m[7]);

    // A type whose texture ID names no texture set draws nothing.
    {
        // The inner block ends the lock before the scene is drawn, as drawing takes locks of its
        // own and the depth is checked to be 0 afterwards. With type A naming no atlas, B and C
        // remain, hence two batches.
        CMagicParticleTypeLock lock(*system->GetEmitter()->GetChildren()[0], 0);
        ASSERT_NE(nullptr, lock.Get());
        lock.Get()->SetTextureID(99);
    }
    Draw(root);
    EXPECT_EQ(2u, Device()->CountCalls(EGfxCall::DrawIndexedPrimitive));
    EXPECT_EQ(0, GetParticleLockDepth());

    // Stopped, or hidden, nothing is drawn.
    system->Stop();
    Draw(root);
    EXPECT_EQ(0u, Device()->CountCalls(EGfxCall::DrawIndexedPrimitive));
    EXPECT_TRUE(DestBlends().empty());
}

namespace
{
// The renderer on the OpenGL device through SDL's offscreen driver, windowed at 1024 x 768: world units are
// pixels, y up.
class ParticlePixels : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        // Has to come before the first window, since SDL reads the variable when its video part
        // starts up.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // One GL window stays for the whole process (Mesa unloads its driver with the last GL window).
        static CPlatformWindow* sKeepAlive = []
        {
            auto* window = new CPlatformWindow();
            window->Create("keep-alive", TScreenRect{0, 0, 16, 16}, true);
            return window;
        }();
        (void)sKeepAlive;
        mConfig.GetDefaultSettings().SetFullscreen(false);
        SetConfigMan(&mConfig);
        mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
        SetRenderer(&mRenderer);
        ASSERT_TRUE(mRenderer.Init());
        // The effects load now that the renderer can take their atlases.
        mTemp.WriteFile(
            "glow.xml",
            Effect("<EMITTER name=\"spray\" loop=\"1\"><LAYER>" +
                   Type("rate=\"200\" life_min=\"2000\" life_max=\"2000\" speed_min=\"20\" "
                        "speed_max=\"60\" spread=\"360\" color_start=\"255;255;0;0\" "
                        "color_end=\"255;255;0;0\"",
                        6) +
                   "</LAYER></EMITTER><EMITTER name=\"add\" loop=\"1\"><LAYER>" +
                   Type("intensive=\"1\" rate=\"62.5\" max_particles=\"1\" life_min=\"60000\" "
                        "life_max=\"60000\" color_start=\"255;0;0;120\" color_end=\"255;0;0;120\"",
                        16) +
                   "</LAYER></EMITTER><EMITTER name=\"cover\" loop=\"1\"><LAYER>" +
                   Type("rate=\"62.5\" max_particles=\"1\" life_min=\"60000\" life_max=\"60000\" "
                        "color_start=\"255;0;0;120\" color_end=\"255;0;0;120\"",
                        16) +
                   "</LAYER></EMITTER>"));
        mTemp.WriteFile("particles.xml", "<PARTICLES><EFFECT ID=\"glow\" path=\"glow.xml\"/></PARTICLES>");
        // Reads the list again: the base class read one that names "fx", and "glow" would be
        // unknown without this.
        mManager.Init();
    }
    void TearDown() override
    {
        ReleaseEffects();
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
        ParticleSystemTest::TearDown();
    }

    // Fills the view with a known background under a reset transform, then draws the objects in
    // the order given. The background is part of the result where particles add their light to it.
    void DrawFrame(const std::vector<CGameObject*>& iObjects, const CRGBA& iBackground)
    {
        Draw(
            [&]
            {
                mRenderer.SetModelViewMatrix(CMatrix3());
                mRenderer.FillRect(CRectF(0, 0, 1024, 768), iBackground);
                for (CGameObject* object : iObjects)
                    object->Render();
            });
    }
    // One frame of what the function draws, read back.
    void Draw(const std::function<void()>& iDraw)
    {
        // A failed assertion leaves this function but not the test, and the pixels of the frame
        // before stay in place. The read-back comes after EndScene, when the scene's drawing is
        // complete.
        ASSERT_TRUE(mRenderer.CheckDevice());
        mRenderer.Clear();
        mRenderer.BeginScene();
        iDraw();
        mRenderer.EndScene();
        GfxSurfacePtr backBuffer;
        ASSERT_EQ(mRenderer.GetDevice()->GetRenderTarget(0, backBuffer), GFX_OK);
        TGfxSurfaceDesc desc;
        backBuffer->GetDesc(&desc);
        mWidth = int(desc.Width);
        ASSERT_EQ(backBuffer->ReadPixels(mPixels), GFX_OK);
    }
    // World y grows upwards and the rows of the read-back run downwards, so world y 300 is row
    // 467. Coordinates are not checked: x must lie in the view and y in 0 to 767.
    uint32_t AtWorld(int iX, int iY) const { return mPixels[size_t(767 - iY) * size_t(mWidth) + size_t(iX)]; }
    static int Red(uint32_t iPixel) { return int(iPixel >> 16 & 0xFF); }
    static int Blue(uint32_t iPixel) { return int(iPixel & 0xFF); }
    // The red pixels of the last frame (every second one) within 40 of (iX, iY) and beyond 80 of it.
    void CountRed(double iX, double iY, int& oNear, int& oFar) const
    {
        oNear = 0;
        oFar = 0;
        for (int y = 0; y < 768; y += 2)
            for (int x = 0; x < 1024; x += 2)
            {
                const bool lit = Red(AtWorld(x, y)) > 64;
                const double distance = std::hypot(x - iX, y - iY);
                if (distance < 40.0)
                    oNear += lit ? 1 : 0;
                else if (distance > 80.0)
                    oFar += lit ? 1 : 0;
            }
    }

    std::unique_ptr<CGameObject> SprayPlayedFor(int iFrames, const std::string& iAttributes);
    static std::unique_ptr<CGameObject> SavedAndLoaded(std::unique_ptr<CGameObject> iLocation);
    void RedAroundSpray(CGameObject& iObject, int& oNear, int& oFar);

    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    CRenderer mRenderer{EGfxBackend::OpenGL};
    std::vector<uint32_t> mPixels;
    int mWidth = 0;
};
} // namespace

TEST_F(ParticlePixels, AfterThirtyFramesTheEffectLightsPixelsNearItsEmitterOnly)
{
    std::unique_ptr<CParticleSystem> system =
        LoadSystem("particle_system=\"glow\" emitter=\"spray\" start_playing=\"1\" position=\"500;300\"");
    ASSERT_NE(nullptr, system->GetEmitter());
    // 30 frames are 0.47 s, in which the fastest particle covers 28 pixels (60 a second). With its
    // 6 pixel square it is still within 40 of the emitter, so the far count must be exactly 0.
    for (int frame = 0; frame < 30; ++frame)
        Frame(*system);
    DrawFrame({system.get()}, CRGBA(0, 0, 0, 255));
    int near = 0;
    int far = 0;
    CountRed(500.0, 300.0, near, far);
    EXPECT_GT(near, 50) << "red particles around the emitter";
    EXPECT_EQ(0, far) << "none far from it";
}

TEST_F(ParticlePixels, AnIntensiveTypeAddsItsLight)
{
    std::unique_ptr<CParticleSystem> add =
        LoadSystem("particle_system=\"glow\" emitter=\"add\" start_playing=\"1\" position=\"300;300\"");
    std::unique_ptr<CParticleSystem> cover =
        LoadSystem("particle_system=\"glow\" emitter=\"cover\" start_playing=\"1\" position=\"700;300\"");
    // At 62.5 particles a second one frame of 1/64 s is worth slightly less than a particle, so a
    // single frame may not be enough. After three the one particle allowed is there.
    for (int frame = 0; frame < 3; ++frame)
    {
        Frame(*add);
        Frame(*cover);
    }
    // Over a grey of 100 the adding particle, with red 0 and blue 120, leaves red at 100 and lifts
    // blue to 220. The plain one replaces the grey by its own 0 and 120. The points read are the
    // centres of 16 pixel squares, away from their edges.
    DrawFrame({add.get(), cover.get()}, CRGBA(100, 100, 100, 255));
    const uint32_t added = AtWorld(300, 300);
    const uint32_t covered = AtWorld(700, 300);
    EXPECT_NEAR(100, Red(added), 3) << "the grey stays under added light";
    EXPECT_NEAR(220, Blue(added), 3);
    EXPECT_NEAR(0, Red(covered), 3) << "an opaque plain particle covers the grey";
    EXPECT_NEAR(120, Blue(covered), 3);
    EXPECT_NEAR(100, Red(AtWorld(500, 300)), 2) << "the background between them";
}

TEST_F(ParticlePixels, TheParticlesGoWithTheirLocationIntoASlideAndACrossFade)
{
    // A particle that stays on its emitter, on a holder at world (300, 300) in a location.
    CParticleSystem* system = nullptr;
    std::unique_ptr<CGameObject> location = LocationWithSystem(
        CVector2(-212, -84), "particle_system=\"glow\" emitter=\"cover\" start_playing=\"1\"", system);
    ASSERT_NE(nullptr, location);
    for (int frame = 0; frame < 3; ++frame)
        Frame(*system);
    CGameObject other("other");

    // Half-way through a slide of the location 300 up, the particle is 150 above its place.
    std::unique_ptr<CObjectTransition> slide(
        CObjectTransition::Create(ObjectTransitionKindMove, location.get(), &other));
    // With a duration of 2, a progress of 1 is half of the path: the location stands at y 384 +
    // 150 = 534, and the particle, 84 below the location, at 450.
    slide->SetDuration(2.0f);
    static_cast<CObjectTransitionMove*>(slide.get())->SetFirstPath(CVector2(512, 384), CVector2(512, 684));
    slide->SetProgress(1.0f);
    // An update in the middle of the slide. Particles kept in world coordinates would stay at 300
    // or lag behind; kept in the location's frame they are drawn where the location is now.
    Frame(*system);
    Draw([&] { slide->Render(); });
    EXPECT_NEAR(120, Blue(AtWorld(300, 450)), 3) << std::hex << AtWorld(300, 450);
    EXPECT_NEAR(0, Red(AtWorld(300, 450)), 3);
    EXPECT_EQ(0xFF0080FFu, AtWorld(300, 300)) << "the slide's backdrop where the particle was";

    // At the start of a cross-fade the location alone shows, drawn into the fade's target where it stands.
    std::unique_ptr<CObjectTransition> fade(
        CObjectTransition::Create(ObjectTransitionKindAlpha, location.get(), &other));
    fade->SetDuration(1.0f);
    fade->SetProgress(0.0f);
    // The location still stands where the slide put it, so the particle is expected at 450 again.
    // The fade draws through a target of its own, and a transform not carried over to it would
    // show the particle elsewhere.
    Draw([&] { fade->Render(); });
    EXPECT_NEAR(120, Blue(AtWorld(300, 450)), 3) << std::hex << AtWorld(300, 450);
    EXPECT_NEAR(0, Red(AtWorld(300, 450)), 3);
    EXPECT_EQ(0xFFFFFFFFu, AtWorld(300, 300)) << "the target's white where the particle was";
}

// The spray's location (its emitter at (300, 300) in the view), the system loaded with the attributes
// added, played for the frames.
std::unique_ptr<CGameObject> ParticlePixels::SprayPlayedFor(int iFrames, const std::string& iAttributes)
{
    // The attributes are added to the end of the element, so callers can pass "loop" without
    // repeating the rest. The system stays reachable for the frames because the location returned
    // owns it.
    CParticleSystem* system = nullptr;
    std::unique_ptr<CGameObject> location = LocationWithSystem(
        CVector2(-212, -84), "particle_system=\"glow\" emitter=\"spray\" start_playing=\"1\" " + iAttributes,
        system);
    if (!location)
        return nullptr;
    for (int frame = 0; frame < iFrames; ++frame)
        Frame(*system);
    return location;
}

// The location written to a stream and read back as a new one; the first one is dropped.
std::unique_ptr<CGameObject> ParticlePixels::SavedAndLoaded(std::unique_ptr<CGameObject> iLocation)
{
    // Takes the location by value, so the original and its emitter are destroyed on the way out.
    // What the loaded one draws can come from the stream alone.
    CMemoryStream stream;
    std::unique_ptr<CGameObject> loaded(CreateGameObject(GameObjectTypeLocation, ""));
    EXPECT_TRUE(iLocation->Serialize(stream));
    stream.Seek(0, 0);
    EXPECT_TRUE(loaded->Deserialize(stream));
    return loaded;
}

// The red pixels of the object drawn, near the spray's emitter and far from it (see CountRed).
void ParticlePixels::RedAroundSpray(CGameObject& iObject, int& oNear, int& oFar)
{
    // Draws without an update, so the particles counted are those the object has at that moment.
    // The centre is the spray's world place as set by SprayPlayedFor.
    DrawFrame({&iObject}, CRGBA(0, 0, 0, 255));
    CountRed(300.0, 300.0, oNear, oFar);
}

// A location saved with its particles burning and loaded again, then drawn without an update (as one sliding
// out, which is not the current location): the particles are there, around their emitter in the location,
// as they were when it was saved.
TEST_F(ParticlePixels, ALoadedLocationDrawsItsParticlesBeforeAnyUpdate)
{
    std::unique_ptr<CGameObject> location = SprayPlayedFor(30, "");
    ASSERT_NE(nullptr, location);
    std::unique_ptr<CGameObject> loaded = SavedAndLoaded(std::move(location));
    int near = 0;
    int far = 0;
    // No Frame call stands between loading and drawing. The emitter therefore has to be brought to
    // its saved position, in the location's frame, by the drawing itself or before it; an emitter
    // placed elsewhere would show in the far count.
    RedAroundSpray(*loaded, near, far);
    EXPECT_GT(near, 50) << "red particles around the emitter";
    EXPECT_EQ(0, far) << "none far from it";
}

// A location whose looping emitter has played for some loops, saved at moments of its loop (just past its
// start, and mid-way), draws about as many particle pixels once loaded, before any update, as it did when
// it was saved: the particles of the loop before are there too.
TEST_F(ParticlePixels, ALoadedLoopingEmitterDrawsWhatItDrewWhenSaved)
{
    // 64 frames make a loop of the spray (1 s); its particles live 2 s, so the first 3 s are its run's start.
    // The particles' random draws differ between a run and its replay: the far ones are counted roughly.
    for (const int frames : {200, 230})
    {
        SCOPED_TRACE(frames);
        std::unique_ptr<CGameObject> location = SprayPlayedFor(frames, "loop=\"1\"");
        ASSERT_NE(nullptr, location);
        int savedNear = 0;
        int savedFar = 0;
        // Counted before the location is given away below. The floor of 100 makes the comparison
        // mean something: with hardly any far pixels the last check would pass even if the earlier
        // loops were lost.
        RedAroundSpray(*location, savedNear, savedFar);
        ASSERT_GT(savedFar, 100) << "particles of the loops before are far out";
        std::unique_ptr<CGameObject> loaded = SavedAndLoaded(std::move(location));
        int near = 0;
        int far = 0;
        RedAroundSpray(*loaded, near, far);
        // The near count may differ by a fifth, while half of the far count is enough. A replay
        // that began with the current loop would have far to fall: its far count would be 0.
        EXPECT_NEAR(savedNear, near, savedNear / 5);
        EXPECT_GT(far, savedFar / 2);
    }
}
