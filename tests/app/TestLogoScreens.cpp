// The start-up logos on a fake clock: which files are shown in which order, the fades, the loop through the
// frame steps, and their place in the application's start-up.

#include "app/Application.h"
#include "app/LogoScreens.h"
#include "core/ConfigMan.h"
#include "core/Store.h"
#include "core/TimeMan.h"
#include "render/Material.h"
#include "render/Texture.h"
#include "scene/Sprite.h"
#include "tests/app/TestGame.h"
#include "tests/support/ImageEncoder.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Built from the iterator range, so zero bytes inside an image do not cut the text short.
std::string AsText(const std::vector<uint8_t>& iBytes)
{
    return std::string(iBytes.begin(), iBytes.end());
}

// An opaque PNG iWidth pixels wide and 2 high; half transparent with iTranslucent.
std::string Png(int iWidth, bool iTranslucent = false)
{
    TPngSpec png;
    png.mWidth = iWidth;
    png.mHeight = 2;
    png.mColourType = PngRgba;
    // Each row is one filter byte followed by four bytes a pixel: a width of 3 gives 1 + 3 * 4 =
    // 13 bytes a row and 26 in all.
    for (int y = 0; y < png.mHeight; ++y)
    {
        png.mRows.push_back(0); // no filter
        for (int x = 0; x < iWidth; ++x)
            png.mRows.insert(png.mRows.end(), {200, 50, 50, uint8_t(iTranslucent ? 128 : 255)});
    }
    return AsText(EncodePng(png));
}

// An image 2 pixels high with three bytes a pixel, all of the value 90: a width of 5 takes 5 * 2 *
// 3 = 30 bytes.
std::string Jpeg(int iWidth)
{
    return AsText(EncodeJpeg(iWidth, 2, 3, std::vector<uint8_t>(size_t(iWidth) * 2 * 3, 90), 90));
}

// The width of the current logo's texture, which tells the files apart.
int CurrentWidth(const CLogoScreens& iLogos)
{
    // A missing sprite, material or texture gives -1, which no real width equals, so a comparison
    // fails instead of the test crashing.
    CSprite* sprite = iLogos.GetCurrentSprite();
    CMaterial* material = sprite ? sprite->GetDefaultMaterialProperty().GetMaterial() : nullptr;
    CTexture* texture = material ? material->GetTexture() : nullptr;
    return texture ? texture->GetWidth() : -1;
}

// Gives each test its own application and data folders and a clock that moves only when the test
// changes gTestTicks. A test calls Start first, then writes its logos, and only then loads them.
class LogoScreens : public ::testing::Test
{
protected:
    LogoScreens() : mApplicationFolder(mTemp.GetPath() + "app/"), mDataHome("XDG_DATA_HOME")
    {
        mDataHome.Set(mTemp.GetPath() + "data");
        fs::create_directories(mTemp.GetPath() + "data");
        fs::create_directories(mTemp.GetPath() + "app/Assets");
        // The tick count is shared by all tests of the program, so what an earlier test left must
        // be reset before a clock is made from it.
        gTestTicks = 0;
    }

    ~LogoScreens() override
    {
        // This body runs before the members are destroyed, so the global pointers are cleared
        // while the services they point to still exist.
        SetStore(nullptr);
        SetTimeMan(nullptr);
        SetConfigMan(nullptr);
    }

    // The services the logos use, with the two durations.
    void Start(float iDuration, float iFade)
    {
        // The configuration file is written before the configuration object is made, and each
        // service is installed before the next one is built.
        mTemp.WriteFile("app/config.xml", "<ROOT><CONFIG logo_duration=\"" + std::to_string(iDuration) +
                                              "\" logo_fade_duration=\"" + std::to_string(iFade) +
                                              "\"/></ROOT>");
        mConfig = std::make_unique<CConfigMan>();
        SetConfigMan(mConfig.get());
        // 1000 ticks make a second, so gTestTicks counts milliseconds; At relies on the same
        // scale.
        mTimeMan = std::make_unique<CTimeMan>([] { return gTestTicks; }, 1000);
        mTimeMan->Update();
        SetTimeMan(mTimeMan.get());
        mStore = std::make_unique<CStore>();
        SetStore(mStore.get());
        // A failing ASSERT returns without a value, which is why this helper has to stay void.
        ASSERT_TRUE(mStore->Init());
    }

    void WriteLogo(const std::string& iName, const std::string& iContent)
    {
        mTemp.WriteFile("app/Logos/" + iName, iContent);
    }

    // The clock at iSeconds, then one step: the current logo's index and alpha ("1:255"), "end" when the
    // sequence is over.
    std::string At(CLogoScreens& ioLogos, double iSeconds)
    {
        // Adding 0.5 rounds to the nearest tick. Without it a product such as 2.001 * 1000 that
        // lands just below 2001 would be cut to 2000, where the first logo still shows.
        gTestTicks = static_cast<int64_t>(iSeconds * 1000.0 + 0.5);
        mTimeMan->Update();
        // The step comes before the state is read, so the text describes the frame at the new
        // time, and the index and alpha are still reported once the sequence has ended.
        const bool more = ioLogos.Step();
        const std::string state =
            std::to_string(ioLogos.GetCurrentIndex()) + ":" + std::to_string(ioLogos.GetCurrentAlpha());
        return more ? state : "end " + state;
    }

    CMessageRecorder mMessages;
    // Members are built in the order of declaration: the temporary folder must stand before the
    // application folder, whose path is taken from it in the constructor.
    CTempDir mTemp;
    CScopedApplicationFolder mApplicationFolder;
    CEnvironmentVariable mDataHome;
    std::unique_ptr<CConfigMan> mConfig;
    std::unique_ptr<CTimeMan> mTimeMan;
    std::unique_ptr<CStore> mStore;
    CRecordingSteps mSteps;
};

// The widths serve as labels: A.jpg is 1, E.PNG is 2, b.png is 3 and c.png is 4, so the sorted
// order reads 1, 2, 3, 4. E.PNG also shows that the ending matches in upper case.
TEST_F(LogoScreens, PngAndJpegFilesShowInOneSequenceByName)
{
    Start(2.0f, 0.5f);
    WriteLogo("b.png", Png(3));
    WriteLogo("A.jpg", Jpeg(1));
    WriteLogo("c.png", Png(4));
    WriteLogo("E.PNG", Png(2));
    WriteLogo("d.jpeg", Jpeg(5)); // not "*.jpg"
    WriteLogo("f.txt", Png(6));   // not an image name
    WriteLogo("broken.png", "not an image");
    CLogoScreens logos(mSteps);
    ASSERT_TRUE(logos.Load());
    ASSERT_EQ(logos.GetCount(), 4u);
    std::vector<int> widths;
    for (int i = 0; i < 4; ++i)
    {
        logos.Select(i);
        widths.push_back(CurrentWidth(logos));
    }
    // Upper-case initials sort first; a JPEG between two PNG names shows between them.
    EXPECT_EQ(widths, (std::vector<int>{1, 2, 3, 4}));
    // An index past the end wraps round: with four logos, 5 selects 5 - 4 = 1.
    logos.Select(5);
    EXPECT_EQ(logos.GetCurrentIndex(), 1);
    // The file that does not decode is left out without a message to the player.
    EXPECT_EQ(mMessages.GetCount(), 0u);
}

TEST_F(LogoScreens, EachLogoIsASpriteOverTheWholeViewWithATextureOfItsOwn)
{
    Start(2.0f, 0.5f);
    // Half transparent, so the image has an alpha channel from which a mask could have been made.
    WriteLogo("a.png", Png(3, true));
    CLogoScreens logos(mSteps);
    ASSERT_TRUE(logos.Load());
    logos.Select(0);
    CSprite* sprite = logos.GetCurrentSprite();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->GetTypeCode(), 4u);
    EXPECT_EQ(sprite->GetName(), "zlibu");
    EXPECT_EQ(sprite->GetSize(), CVector2(1024, 768));
    // The position is the sprite's centre: half of 1024 by 768.
    EXPECT_EQ(sprite->GetPosition(), CVector2(512, 384));
    EXPECT_TRUE(sprite->GetTexelToPixel());
    CMaterial* material = sprite->GetDefaultMaterialProperty().GetMaterial();
    ASSERT_NE(material->GetTexture(), nullptr);
    EXPECT_EQ(material->GetTexture()->GetName(), "zlibu");
    EXPECT_EQ(material->GetTexture()->GetAlphaMask(), nullptr) << "a logo keeps no alpha mask";
    EXPECT_EQ(material->GetColor(), CRGBA(255, 255, 255, 255));
}

TEST_F(LogoScreens, AFadeLongerThanHalfTheDurationIsCutToHalf)
{
    Start(2.0f, 1.5f);
    WriteLogo("a.png", Png(1));
    WriteLogo("b.png", Png(2));
    CLogoScreens logos(mSteps);
    // Half of the 2 seconds is 1, so the 1.5 configured is cut, and this already holds before any
    // logo is loaded.
    EXPECT_EQ(logos.GetFadeDuration(), 1.0f);
    ASSERT_TRUE(logos.Load());
    logos.Select(0);
    // Alpha is the elapsed part of the fade times 255, cut to a whole number: 0.5 s of 1 s gives
    // 127.5, so 127. A logo's time starts at the frame that first shows it, so the second one,
    // begun at 2.1, still shows at 4.1 and is over at 4.2.
    const std::vector<std::pair<double, std::string>> steps = {
        {0.0, "0:0"},
        {0.5, "0:127"},
        {1.0, "0:255"},
        {1.5, "0:127"},
        {2.0, "0:0"},
        // The first frame past the time shows the next logo, starting at 0.
        {2.1, "1:0"},
        {2.6, "1:127"},
        {3.1, "1:255"},
        {4.1, "1:0"},
        // Past the last logo's time its alpha is 0 and the sequence ends.
        {4.2, "end 1:0"},
    };
    for (const auto& step : steps)
        EXPECT_EQ(At(logos, step.first), step.second) << "at " << step.first;
}

TEST_F(LogoScreens, WithoutAFadeEachLogoShowsWholeFromItsFirstFrame)
{
    Start(2.0f, 0.0f);
    WriteLogo("a.png", Png(1));
    WriteLogo("b.png", Png(2));
    CLogoScreens logos(mSteps);
    ASSERT_TRUE(logos.Load());
    logos.Select(0);
    EXPECT_EQ(At(logos, 0.0), "0:255");
    EXPECT_EQ(At(logos, 2.0), "0:255");
    // Exactly 2.0 s still belongs to the first logo; one millisecond more moves on. The second
    // starts at 2.001, so 4.002 is past its time, and the alpha at the end is 0 even without a
    // fade.
    EXPECT_EQ(At(logos, 2.001), "1:255");
    EXPECT_EQ(At(logos, 4.002), "end 1:0");
}

TEST_F(LogoScreens, ShowRunsItsOwnLoopUntilTheLastLogoHasFaded)
{
    Start(1.0f, 0.25f);
    WriteLogo("a.png", Png(1));
    WriteLogo("b.png", Png(2));
    CLogoScreens logos(mSteps);
    ASSERT_TRUE(logos.Load());
    // The clock advances only in the message pump, by one fade length a frame; without this the
    // loop would never reach the end.
    mSteps.mOnPump = [] { gTestTicks += 250; };
    EXPECT_TRUE(logos.Show());
    // Each frame: time, messages, drawing; the clock stands at 0, 250, 500, ... ms.
    std::vector<std::string> expected;
    // The first logo covers 0 to 1000 ms in five frames. The second starts at 1250, has faded at
    // 2250, and the frame at 2500 finds the sequence over but is still drawn, with alpha 0: eleven
    // frames in all.
    for (const char* alpha : {"0", "255", "255", "255", "0", "0", "255", "255", "255", "0", "0"})
        expected.insert(expected.end(), {"time", "pump", std::string("logo ") + alpha});
    EXPECT_EQ(mSteps.mSteps, expected);
}

TEST_F(LogoScreens, AQuitTakenDuringTheLogosEndsThemAtOnce)
{
    Start(2.0f, 0.5f);
    WriteLogo("a.png", Png(1));
    CLogoScreens logos(mSteps);
    ASSERT_TRUE(logos.Load());
    int pumps = 0;
    mSteps.mOnPump = [&]
    {
        gTestTicks += 100;
        if (++pumps == 3)
            mSteps.mQuitPosted = true;
    };
    EXPECT_FALSE(logos.Show());
    // The second frame stands at 100 ms of a 500 ms fade: 255 / 5 = 51. The third pump posts the
    // quit, and no logo is drawn after it.
    EXPECT_EQ(mSteps.mSteps, (std::vector<std::string>{"time", "pump", "logo 0", "time", "pump", "logo 51",
                                                       "time", "pump"}));
}

TEST_F(LogoScreens, NoFolderOrNoImageMeansNoWait)
{
    Start(2.0f, 0.5f);
    {
        CLogoScreens logos(mSteps);
        EXPECT_FALSE(logos.Load());
        // True means that the start-up may go on; having nothing to show is not a quit, which
        // alone makes Show answer false.
        EXPECT_TRUE(logos.Show());
    }
    WriteLogo("broken.jpg", "no picture");
    WriteLogo("empty.png", "");
    {
        CLogoScreens logos(mSteps);
        EXPECT_FALSE(logos.Load());
        EXPECT_EQ(logos.GetCount(), 0u);
        EXPECT_TRUE(logos.Show());
        EXPECT_FALSE(logos.Step());
        EXPECT_EQ(logos.GetCurrentIndex(), -1);
    }
    EXPECT_TRUE(mSteps.mSteps.empty());
}

TEST(LogoStartUp, TheLogosPlayBeforeTheApplicationWhileCloseRequestsAreIgnored)
{
    CTestGame game;
    game.WriteConfig("logo_duration=\"0.2\" logo_fade_duration=\"0.1\"");
    // Each handler appends to the trace, so a second load or an early exit would show up in the
    // final text.
    game.WriteApplication("on_load=\"trace = (trace or '') .. 'load,'\" on_exit=\"trace = (trace or '') .. "
                          "'exit,'\"");
    std::filesystem::create_directories(game.PathOf("app/Logos"));
    std::ofstream(game.PathOf("app/Logos/a.png"), std::ios::binary) << Png(1);
    // The start value differs from "nil", so a pump that never ran cannot pass for a trace that
    // was not set.
    std::string traceDuringLogos = "-";
    game.mSteps.mOnPump = [&]
    {
        gTestTicks += 100;
        // Asked for in every pump of the start-up; the checks below show that it neither posts a
        // quit nor keeps the application from starting.
        SApplication()->Close();
        traceDuringLogos = CTestGame::Global("trace");
    };
    auto application = game.Start();
    ASSERT_TRUE(application->IsStarted());
    EXPECT_EQ(traceDuringLogos, "nil") << "nothing of the application ran during the logos";
    EXPECT_FALSE(game.mSteps.mQuitPosted);
    EXPECT_EQ(CTestGame::Global("trace"), "load,");
    // The last step recorded is the faded-out logo, so the start-up itself drew no frame of the
    // game after it.
    EXPECT_EQ(game.mSteps.mSteps.back(), "logo 0");
    // The logo time does not count as game time.
    EXPECT_EQ(STimeMan()->GetRealTime(), 0.0);
}

TEST(LogoStartUp, AQuitDuringTheLogosEndsTheGameInOrderRightAfterTheStartUp)
{
    CTestGame game;
    game.WriteConfig("logo_duration=\"2\"");
    const std::string finish = game.PathOf("finish.txt");
    // The trace goes to a file because it is read after the application has been destroyed, and it
    // shows in one go that on_load had run before on_finish.
    game.WriteApplication("on_load=\"trace = 'load'\" on_finish=\"local f = io.open('" + finish +
                          "', 'w') f:write(trace) f:close()\"");
    std::filesystem::create_directories(game.PathOf("app/Logos"));
    std::ofstream(game.PathOf("app/Logos/a.png"), std::ios::binary) << Png(1);
    game.mSteps.mOnPump = [&] { game.mSteps.mQuitPosted = true; };
    {
        auto application = game.Start();
        ASSERT_TRUE(application->IsStarted());
        // Drops the steps of the logos, so that what remains is what Run does: a single frame that
        // stops after its pump, with nothing drawn.
        game.mSteps.mSteps.clear();
        application->Run();
        EXPECT_EQ(game.mSteps.mSteps, (std::vector<std::string>{"time", "cursor", "pump"}));
    }
    EXPECT_EQ(CTestGame::ReadFile(finish), "load");
}
} // namespace
