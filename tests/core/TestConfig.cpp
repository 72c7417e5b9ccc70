/*
 * Checks how the program's configuration is read from config.xml, how settings records are saved,
 * loaded and copied, and how they are passed to and from the display, sound and cursor. The
 * fixture gives each test a temporary application folder, so a CConfigMan built in a test body
 * finds just the config.xml that test wrote. Messages raised while reading land in a recorder that
 * the tests inspect. The display, sound, cursor and profile services are global pointers, which
 * the fixture clears around each test and which individual tests point at local fakes. Records are
 * compared as plain value structs, which makes a failure print all the values at once.
 */
#include "core/ConfigMan.h"
#include "core/FileSystemSource.h"
#include "core/MemoryStream.h"
#include "core/SettingsServices.h"
#include "core/StringUtils.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Reads by size, not up to a terminator, so bytes after a NUL would be kept. A stream without a
// buffer gives an empty string.
std::string Content(const CMemoryStream& iStream)
{
    const uint8_t* data = iStream.GetData();
    return data ? std::string(data, data + iStream.GetSize()) : std::string();
}

std::unique_ptr<CMemoryStream> StreamOf(const std::string& iText)
{
    // The length excludes the string's terminating NUL, so the document ends exactly at its last
    // character.
    return std::make_unique<CMemoryStream>(iText.data(), static_cast<uint32_t>(iText.size()));
}

// The six values of a record, comparable in one assertion.
struct TValues
{
    // The member order is the order of the braces in ValuesOf and in the expected records. In
    // {true, 1024, 768, 1.0f, 1.0f, false} the 1024 lands in mXRes only because mXRes comes
    // second, so reordering members would silently swap the resolutions or the volumes.
    bool mFullscreen;
    int mXRes;
    int mYRes;
    float mSoundVolume;
    float mMusicVolume;
    bool mUseSystemCursor;

    // Floats are compared exactly. That holds because the volumes used in these tests, such as
    // 0.125, 0.25, 0.5 and 0.75, have exact binary forms; a value like 0.1 could differ after a
    // round trip through text.
    bool operator==(const TValues& iOther) const
    {
        return mFullscreen == iOther.mFullscreen && mXRes == iOther.mXRes && mYRes == iOther.mYRes &&
               mSoundVolume == iOther.mSoundVolume && mMusicVolume == iOther.mMusicVolume &&
               mUseSystemCursor == iOther.mUseSystemCursor;
    }
};

// GoogleTest finds this operator when an assertion fails and prints the values with it instead of
// the raw bytes of the struct. Bools print as 0 or 1.
std::ostream& operator<<(std::ostream& ioOut, const TValues& iValues)
{
    return ioOut << "{" << iValues.mFullscreen << ", " << iValues.mXRes << ", " << iValues.mYRes << ", "
                 << iValues.mSoundVolume << ", " << iValues.mMusicVolume << ", " << iValues.mUseSystemCursor
                 << "}";
}

// Goes through the public getters, so comparisons see a record just as the program does.
TValues ValuesOf(const CSettings& iSettings)
{
    return {iSettings.GetFullscreen(),  iSettings.GetXRes(),        iSettings.GetYRes(),
            iSettings.GetSoundVolume(), iSettings.GetMusicVolume(), iSettings.GetUseSystemCursor()};
}

// What a fresh CSettings is expected to hold, in the member order of TValues. Change it together
// with the defaults in CSettings.
const TValues BuiltInDefaults = {true, 1024, 768, 1.0f, 1.0f, false};

// Every record service empty before and after each test.
void ClearServices()
{
    // The fakes are locals of a test body, so they are already gone when TearDown runs. Clearing
    // here keeps the next test from reaching a destroyed object through a leftover pointer.
    SetSettingsDisplay(nullptr);
    SetSettingsSound(nullptr);
    SetSettingsCursor(nullptr);
    SetProfileFolder(nullptr);
}

// An application folder of its own for each test, with or without a config.xml.
class ConfigTest : public ::testing::Test
{
protected:
    // Writing a dummy program file brings the app folder into existence without a config.xml, so
    // the missing-file case is where each test starts.
    ConfigTest() : mApplicationFolder(mTemp.GetPath() + "app/") { mTemp.WriteFile("app/program", ""); }
    void SetUp() override { ClearServices(); }
    void TearDown() override { ClearServices(); }

    // Wide and with a closing slash, the form in which GetAssetsPath is expected to return it.
    std::wstring AppFolder() const { return Utf8ToWide(mTemp.GetPath() + "app/"); }
    // Replaces any earlier config.xml. An existing CConfigMan does not notice until its Load is
    // called.
    void WriteConfig(const std::string& iText) { mTemp.WriteFile("app/config.xml", iText); }

    // Must stay the first member: the initialiser of mApplicationFolder uses its path, and members
    // are destroyed in reverse order, so the folder outlives what refers to it.
    CTempDir mTemp;
    CScopedApplicationFolder mApplicationFolder;
    CMessageRecorder mMessages;
};
} // namespace

// ---- config.xml ----

TEST_F(ConfigTest, WithoutConfigFileEveryKeyHasItsDefault)
{
    // No call to Load here or in most tests: construction alone has to read the file or settle on
    // the defaults.
    CConfigMan config;
    std::vector<std::string> names;
    for (const CProperty* property : config.GetProperties())
        names.push_back(property->GetName());
    // The whole list is compared, so adding, renaming or reordering a key in CConfigMan means
    // updating it here.
    EXPECT_EQ(
        std::vector<std::string>({"title", "title_id", "assets_path", "personal_folder_name", "start_GUI",
                                  "start_location", "start_level", "show_polygons", "logo_duration",
                                  "logo_fade_duration", "show_performance_info", "show_console"}),
        names);

    EXPECT_EQ(L"", config.GetTitle());
    EXPECT_EQ("", config.GetTitleId());
    // An assets path that was never given resolves to the application folder rather than to an
    // empty string.
    EXPECT_EQ(AppFolder(), config.GetAssetsPath());
    EXPECT_EQ(L"Pellorin", config.GetPersonalFolderName());
    EXPECT_EQ("", config.GetStartGUI());
    EXPECT_EQ("", config.GetStartLocation());
    EXPECT_EQ("", config.GetStartLevel());
    EXPECT_FALSE(config.GetShowPolygons());
    EXPECT_EQ(2.0f, config.GetLogoDuration());
    EXPECT_EQ(0.5f, config.GetLogoFadeDuration());
    EXPECT_FALSE(config.GetShowPerformanceInfo());
    EXPECT_FALSE(config.GetShowConsole());
    // show_console is off here as well, yet the console is kept: releasing it takes a config file
    // from which an element was really read.
    EXPECT_FALSE(config.IsConsoleReleased());
    EXPECT_EQ(BuiltInDefaults, ValuesOf(config.GetDefaultSettings()));
    // A missing file is a normal state and raises no message.
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(ConfigTest, UnreadableConfigFileKeepsEveryDefaultAndTheConsole)
{
    // A file that does not parse is named with the parser's error; one without an element is no error.
    const std::string path = mTemp.GetPath() + "app/config.xml";
    // The position in a message is that of the offending tag. In the last case row 2 starts with
    // two spaces and the eight characters of <CONFIG>, which puts the wrong end tag at column 11.
    const struct
    {
        std::string mText;
        std::string mMessage;
    } cases[] = {
        {"", "Error in " + path + ": Error document empty."},
        {"not xml at all <", "Error in " + path + ": Error document empty."},
        {"<!-- a comment and no element -->", ""},
        // Cut short: nothing read before the error is kept.
        {"<GAME><CONFIG assets_path=\"elsewhere\" personal_folder_name=\"Other\"/><SETTINGS xres=\"640\"/>",
         "Error in " + path + ": Error reading Element value."},
        {"<GAME>\n  <CONFIG></SETTINGS>\n</GAME>",
         "Error in " + path + ": Error reading end tag. (row 2, column 11)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mText);
        mMessages.Clear();
        WriteConfig(c.mText);
        // Built after the recorder was cleared and the file written, so the message checked below
        // comes from this read.
        CConfigMan config;
        EXPECT_EQ(AppFolder(), config.GetAssetsPath());
        EXPECT_EQ(L"Pellorin", config.GetPersonalFolderName());
        EXPECT_EQ(BuiltInDefaults, ValuesOf(config.GetDefaultSettings()));
        EXPECT_FALSE(config.IsConsoleReleased());
        const std::vector<TMessage> messages = mMessages.GetMessages();
        if (c.mMessage.empty())
            continue;
        ASSERT_EQ(1u, messages.size());
        // The caption is compared whole, including the line number the panic reports.
        EXPECT_EQ("Panic. File: ConfigMan line: 57", messages[0].mCaption);
        EXPECT_EQ(c.mMessage, messages[0].mText);
    }
    // Nested too deep for the parser: refused with the same message, and nothing else happens.
    mMessages.Clear();
    std::string deep = "<GAME>\n";
    // GAME is level 1 and the n-th <a> is level n + 1, so the 255th reaches level 256 and the
    // 256th is one too many. At three characters each, 255 tags fill columns 1 to 765, hence
    // column 766 in the message.
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    WriteConfig(deep);
    {
        CConfigMan config;
        EXPECT_EQ(AppFolder(), config.GetAssetsPath());
        EXPECT_EQ(std::vector<std::string>{"Error in " + path +
                                           ": Elements nested deeper than 256 levels. (row 2, column 766)"},
                  mMessages.GetTexts());
    }
    mMessages.Clear();
    // A folder where the file should be.
    std::filesystem::remove(mTemp.GetPath() + "app/config.xml");
    // Writing a file below config.xml turns that name into a folder, which is why the regular file
    // had to be removed first.
    mTemp.WriteFile("app/config.xml/inner", "");
    CConfigMan config;
    EXPECT_EQ(AppFolder(), config.GetAssetsPath());
    EXPECT_FALSE(config.IsConsoleReleased());
    // A folder in place of the file is as silent as a missing file.
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(ConfigTest, ReadsConfigAndSettingsUnderARootOfAnyName)
{
    WriteConfig("<?xml version=\"1.0\"?>\n"
                "<ANY_ROOT>\n"
                "  <CONFIG title=\"Zahrada \xC4\x8D\" title_id=\"TITLE\" assets_path=\"/opt/game\"\n"
                "          personal_folder_name=\"Saves\" start_GUI=\"menu\" start_location=\"hall\"\n"
                "          start_level=\"one\" show_polygons=\"1\" logo_duration=\"3.5\"\n"
                "          logo_fade_duration=\"nonsense\" show_performance_info=\"1\" show_console=\"1\"\n"
                "          unknown_key=\"7\"/>\n"
                "  <SETTINGS fullscreen=\"0\" xres=\"1280\" yres=\"720\" music_volume=\"0.25\"/>\n"
                "</ANY_ROOT>\n");
    CConfigMan config;
    // The title is decoded from UTF-8: the bytes C4 8D carry the bits 00100 and 001101, which
    // together make U+010D.
    EXPECT_EQ(std::wstring(L"Zahrada \u010D"), config.GetTitle());
    EXPECT_EQ("TITLE", config.GetTitleId());
    // The absolute path is taken as it is, apart from the slash added at its end.
    EXPECT_EQ(L"/opt/game/", config.GetAssetsPath());
    EXPECT_EQ(L"Saves", config.GetPersonalFolderName());
    EXPECT_EQ("menu", config.GetStartGUI());
    EXPECT_EQ("hall", config.GetStartLocation());
    EXPECT_EQ("one", config.GetStartLevel());
    EXPECT_TRUE(config.GetShowPolygons());
    EXPECT_EQ(3.5f, config.GetLogoDuration());
    EXPECT_EQ(0.5f, config.GetLogoFadeDuration()); // unparsable: the default
    EXPECT_TRUE(config.GetShowPerformanceInfo());
    EXPECT_TRUE(config.GetShowConsole());
    EXPECT_FALSE(config.IsConsoleReleased());
    // sound_volume and use_system_cursor are absent from the file, so they come out as 1.0 and
    // false beside the four values that were given.
    EXPECT_EQ((TValues{false, 1280, 720, 1.0f, 0.25f, false}), ValuesOf(config.GetDefaultSettings()));

    // Read once: the values hold until the next Load, which starts again from the defaults.
    WriteConfig("<ROOT><SETTINGS yres=\"600\"/></ROOT>");
    EXPECT_EQ("menu", config.GetStartGUI());
    config.Load();
    EXPECT_EQ("", config.GetStartGUI());
    EXPECT_EQ(AppFolder(), config.GetAssetsPath());
    EXPECT_FALSE(config.GetShowConsole());
    // The file now read leaves show_console off, so this Load lets the console go; the first read
    // had it switched on.
    EXPECT_TRUE(config.IsConsoleReleased());
    // Only yres is in the new file. The earlier fullscreen 0, xres 1280 and music volume 0.25 must
    // not linger.
    EXPECT_EQ((TValues{true, 1024, 600, 1.0f, 1.0f, false}), ValuesOf(config.GetDefaultSettings()));
}

TEST_F(ConfigTest, AssetsPathTakesEitherSeparatorAndStartsFromTheApplicationFolder)
{
    const std::string app = mTemp.GetPath() + "app/";
    struct TCase
    {
        std::string mConfig;
        std::string mExpected;
    } cases[] = {
        {"<R><CONFIG assets_path=\"..\\data\"/></R>", app + "../data/"},
        {"<R><CONFIG assets_path=\"game\\assets\\\"/></R>", app + "game/assets/"},
        {"<R><CONFIG assets_path=\"game/assets\"/></R>", app + "game/assets/"},
        {"<R><CONFIG assets_path=\"\"/></R>", app},
        {"<R><CONFIG assets_path=\"/srv/games\\demo\"/></R>", "/srv/games/demo/"},
        {"<R><CONFIG assets_path=\"\\\\share\\demo\"/></R>", "//share/demo/"},
        {"<R><CONFIG title=\"no path\"/></R>", app},
        {"<R/>", app},
    };
    for (const TCase& item : cases)
    {
        SCOPED_TRACE(item.mConfig);
        WriteConfig(item.mConfig);
        CConfigMan config;
        EXPECT_EQ(Utf8ToWide(item.mExpected), config.GetAssetsPath());
    }
}

// ---- settings.xml ----

TEST_F(ConfigTest, SettingsAreWrittenCompactlyWithOnlyChangedValues)
{
    CSettings settings;
    // SaveToStream returns a raw pointer that the caller must delete, so it goes straight into a
    // unique_ptr, and each later reset frees the previous stream.
    std::unique_ptr<CMemoryStream> stream(settings.SaveToStream());
    ASSERT_TRUE(stream);
    EXPECT_EQ("<SETTINGS />", Content(*stream));
    EXPECT_EQ(1024u, stream->GetGrowthStep());

    settings.SetFullscreen(false);
    settings.SetSoundVolume(0.5f);
    stream.reset(settings.SaveToStream());
    ASSERT_TRUE(stream);
    EXPECT_EQ("<SETTINGS fullscreen=\"0\" sound_volume=\"0.5\" />", Content(*stream));

    settings.SetXRes(1280);
    settings.SetYRes(720);
    settings.SetMusicVolume(0.125f);
    settings.SetUseSystemCursor(true);
    stream.reset(settings.SaveToStream());
    ASSERT_TRUE(stream);
    // Attributes follow the fixed order of the record, not the order of the setter calls:
    // sound_volume was set before xres but is written after yres.
    const std::string all = "<SETTINGS fullscreen=\"0\" xres=\"1280\" yres=\"720\" sound_volume=\"0.5\" "
                            "music_volume=\"0.125\" use_system_cursor=\"1\" />";
    EXPECT_EQ(all, Content(*stream));

    // What was written reads back.
    CSettings read;
    // Rewinds first, so that loading does not depend on where saving left the position.
    stream->Seek(0, 0);
    EXPECT_TRUE(read.LoadFromStream(stream.get()));
    EXPECT_EQ(ValuesOf(settings), ValuesOf(read));
}

TEST_F(ConfigTest, LoadingSettingsStartsFromTheBuiltInDefaults)
{
    // The name of the root does not matter, and just the first element counts, so xres="1" in
    // SECOND is ignored. An unreadable value such as "wide" costs its own key alone, while a
    // document that fails to parse yields false and none of its values.
    struct TCase
    {
        const char* mText;
        bool mResult;
        TValues mValues;
    } cases[] = {
        {"<SETTINGS xres=\"1920\"/>", true, {true, 1920, 768, 1.0f, 1.0f, false}},
        {"<PROFILE_SETTINGS fullscreen=\"0\" use_system_cursor=\"1\"/><SECOND xres=\"1\"/>",
         true,
         {false, 1024, 768, 1.0f, 1.0f, true}},
        {"<SETTINGS xres=\"wide\" music_volume=\"0.75\"/>", true, {true, 1024, 768, 1.0f, 0.75f, false}},
        {"<SETTINGS/>", true, BuiltInDefaults},
        {"<SETTINGS xres=\"1920\"", false, BuiltInDefaults},
        {"<!-- only a comment -->", false, BuiltInDefaults},
        {"", false, BuiltInDefaults},
    };
    for (const TCase& item : cases)
    {
        SCOPED_TRACE(item.mText);
        CSettings settings;
        // Two values away from the defaults, so a load that left old contents in place would show
        // up as yres 1 or sound 0.
        settings.SetYRes(1);
        settings.SetSoundVolume(0.0f);
        std::unique_ptr<CMemoryStream> stream = StreamOf(item.mText);
        EXPECT_EQ(item.mResult, settings.LoadFromStream(stream.get()));
        EXPECT_EQ(item.mValues, ValuesOf(settings));
    }

    CSettings settings;
    settings.SetXRes(1);
    // Even a null stream resets the record before failing: xres goes from 1 back to 1024.
    EXPECT_FALSE(settings.LoadFromStream(nullptr));
    EXPECT_EQ(BuiltInDefaults, ValuesOf(settings));
}

TEST_F(ConfigTest, SettingsCopiesAreIndependentRecords)
{
    CSettings original;
    original.SetXRes(800);
    original.SetMusicVolume(0.5f);

    CSettings copy(original);
    EXPECT_EQ(ValuesOf(original), ValuesOf(copy));
    // If the two records shared their properties, the original would now read 640 as well.
    copy.SetXRes(640);
    EXPECT_EQ(800, original.GetXRes());

    CSettings assigned;
    // A separate statement, so that the assignment operator runs and not the copy constructor.
    assigned = original;
    EXPECT_EQ(ValuesOf(original), ValuesOf(assigned));
    // An assignment that cleared its target before reading the source would lose the 800 here.
    assigned = assigned;
    EXPECT_EQ(800, assigned.GetXRes());

    // The copy keeps its own properties: lookups by name reach them, and it writes as the original does.
    CProperty* xres = copy.GetProperties().FindByName("xres");
    ASSERT_NE(nullptr, xres);
    // The cast is unchecked and relies on xres being an int property; a change of its type has to
    // be followed here.
    EXPECT_EQ(640, static_cast<CSimpleProperty<int>*>(xres)->GetValue());
    std::unique_ptr<CMemoryStream> written(assigned.SaveToStream());
    ASSERT_TRUE(written);
    EXPECT_EQ("<SETTINGS xres=\"800\" music_volume=\"0.5\" />", Content(*written));

    copy.ResetToDefaults();
    EXPECT_EQ(BuiltInDefaults, ValuesOf(copy));
}

// ---- the settings in force ----

namespace
{
class CFakeProfileFolder : public IProfileFolder
{
public:
    CSource* GetCurrentProfileSource() override { return mCurrent; }
    // Not owned. Null stands for no current profile.
    CSource* mCurrent = nullptr;
};
} // namespace

TEST_F(ConfigTest, SettingsInForceComeFromTheCurrentProfileElseFromConfig)
{
    // Each value differs from its built-in default, so every field compared below reveals which of
    // the two it came from.
    WriteConfig("<R><SETTINGS fullscreen=\"0\" xres=\"1280\" yres=\"720\" sound_volume=\"0.5\" "
                "music_volume=\"0.25\" use_system_cursor=\"1\"/></R>");
    CConfigMan config;
    const TValues fromConfig = {false, 1280, 720, 0.5f, 0.25f, true};
    ASSERT_EQ(fromConfig, ValuesOf(config.GetDefaultSettings()));

    // No profile manager, then no current profile.
    EXPECT_EQ(fromConfig, ValuesOf(config.GetSettings()));
    CFakeProfileFolder profiles;
    SetProfileFolder(&profiles);
    EXPECT_EQ(fromConfig, ValuesOf(config.GetSettings()));

    // Creates the profile folder while leaving it without a settings.xml.
    mTemp.WriteFile("profile/keep", "");
    CFileSystemSource folder(Utf8ToWide(mTemp.GetPath() + "profile/"));
    profiles.mCurrent = &folder;
    // A profile without its own settings.xml.
    EXPECT_EQ(fromConfig, ValuesOf(config.GetSettings()));

    // Missing keys take the built-in defaults, not config.xml's.
    mTemp.WriteFile("profile/settings.xml", "<SETTINGS xres=\"1600\"/>");
    // One readable key is enough to make the profile's file win as a whole: fullscreen is the
    // built-in true, not the 0 of config.xml.
    EXPECT_EQ((TValues{true, 1600, 768, 1.0f, 1.0f, false}), ValuesOf(config.GetSettings()));

    for (const char* broken : {"<SETTINGS xres=\"1600\"", "", "<!-- nothing -->"})
    {
        SCOPED_TRACE(broken);
        mTemp.WriteFile("profile/settings.xml", broken);
        // A file that cannot be loaded counts as absent, so the complete config.xml record is used
        // instead of the built-in defaults. Each GetSettings call sees the file just written.
        EXPECT_EQ(fromConfig, ValuesOf(config.GetSettings()));
    }

    // Written the way profiles keep it, through the folder's atomic save, and read back.
    CSettings changed;
    changed.SetYRes(1050);
    changed.SetUseSystemCursor(true);
    std::unique_ptr<CMemoryStream> stream(changed.SaveToStream());
    ASSERT_TRUE(stream);
    // The empty folder name means the root of the source, which is the profile folder itself.
    ASSERT_TRUE(folder.SaveFile(L"", L"settings.xml", stream.get()));
    EXPECT_EQ(ValuesOf(changed), ValuesOf(config.GetSettings()));

    // The copy handed out does not change the default record.
    CSettings copy = config.GetSettings();
    copy.SetXRes(1);
    EXPECT_EQ(fromConfig, ValuesOf(config.GetDefaultSettings()));
    // The broken profile files above raised no message, whereas a broken config.xml does.
    EXPECT_EQ(0u, mMessages.GetCount());
}

// ---- applying and capturing ----

namespace
{
// Each fake records the calls made to it, in order, in one shared list.
class CFakeDisplay : public ISettingsDisplay
{
public:
    // Keeps a reference, so the list must be declared before the fake and outlive it.
    explicit CFakeDisplay(std::vector<std::string>& ioCalls) : mCalls(ioCalls) {}
    void SetFullscreen(bool iFullscreen) override
    {
        mCalls.push_back("SetFullscreen " + std::to_string(iFullscreen));
        mFullscreen = iFullscreen;
    }
    void SetResolution(int iWidth, int iHeight) override
    {
        // The size is recorded but not stored, which keeps it apart from the mode reported by
        // GetDisplayModeSize.
        mCalls.push_back("SetResolution " + std::to_string(iWidth) + "x" + std::to_string(iHeight));
    }
    bool IsFullscreen() const override
    {
        // Allowed in a const method because the member is a reference: const covers the reference,
        // not the list behind it.
        mCalls.push_back("IsFullscreen");
        return mFullscreen;
    }
    void GetDisplayModeSize(int& oWidth, int& oHeight) const override
    {
        mCalls.push_back("GetDisplayModeSize");
        oWidth = 1920;
        oHeight = 1080;
    }
    bool mFullscreen = false;

private:
    std::vector<std::string>& mCalls;
};

class CFakeSound : public ISettingsSound
{
public:
    explicit CFakeSound(std::vector<std::string>& ioCalls) : mCalls(ioCalls) {}
    void SetSoundVolume(float iVolume) override
    {
        // std::to_string prints six decimals, so 0.25 is logged as "0.250000".
        mCalls.push_back("SetSoundVolume " + std::to_string(iVolume));
        mSound = iVolume;
    }
    void SetMusicVolume(float iVolume) override
    {
        mCalls.push_back("SetMusicVolume " + std::to_string(iVolume));
        mMusic = iVolume;
    }
    float GetSoundVolume() const override
    {
        mCalls.push_back("GetSoundVolume");
        return mSound;
    }
    float GetMusicVolume() const override
    {
        mCalls.push_back("GetMusicVolume");
        return mMusic;
    }
    // Public so that a test can change what the device reports without adding a call to the list.
    float mSound = 0.0f;
    float mMusic = 0.0f;

private:
    std::vector<std::string>& mCalls;
};

class CFakeCursor : public ISettingsCursor
{
public:
    explicit CFakeCursor(std::vector<std::string>& ioCalls) : mCalls(ioCalls) {}
    void SetUseSystemCursor(bool iUseSystemCursor) override
    {
        // The bool is promoted to int, so it is logged as 0 or 1.
        mCalls.push_back("SetUseSystemCursor " + std::to_string(iUseSystemCursor));
        mUseSystemCursor = iUseSystemCursor;
    }
    bool GetUseSystemCursor() const override
    {
        mCalls.push_back("GetUseSystemCursor");
        return mUseSystemCursor;
    }
    bool mUseSystemCursor = false;

private:
    std::vector<std::string>& mCalls;
};
} // namespace

TEST_F(ConfigTest, ApplyAndCaptureSkipServicesThatAreNotInstalled)
{
    CSettings settings;
    settings.SetFullscreen(false);
    settings.SetXRes(640);
    settings.SetSoundVolume(0.5f);
    const TValues before = ValuesOf(settings);
    // With no service installed, Apply has nowhere to send values and Capture must keep the
    // record's own, not zero them.
    settings.Apply();
    settings.Capture();
    EXPECT_EQ(before, ValuesOf(settings));

    // Only the sound: the display and cursor values stay as they were.
    std::vector<std::string> calls;
    CFakeSound sound(calls);
    sound.mSound = 0.125f;
    sound.mMusic = 0.75f;
    SetSettingsSound(&sound);
    settings.Capture();
    // Volumes come from the fake; 640 and fullscreen off are what the test set, and 768 is still
    // the default.
    EXPECT_EQ((TValues{false, 640, 768, 0.125f, 0.75f, false}), ValuesOf(settings));
    settings.Apply();
    // Getters come first because Capture ran before Apply, and the volumes sent back are the ones
    // just captured.
    EXPECT_EQ(std::vector<std::string>(
                  {"GetSoundVolume", "GetMusicVolume", "SetSoundVolume 0.125000", "SetMusicVolume 0.750000"}),
              calls);
}

TEST_F(ConfigTest, ApplyAndCaptureReachEveryServiceInOrder)
{
    std::vector<std::string> calls;
    CFakeDisplay display(calls);
    CFakeSound sound(calls);
    CFakeCursor cursor(calls);
    SetSettingsDisplay(&display);
    SetSettingsSound(&sound);
    SetSettingsCursor(&cursor);

    CSettings settings;
    settings.SetFullscreen(false);
    settings.SetXRes(1280);
    settings.SetYRes(720);
    settings.SetSoundVolume(0.25f);
    settings.SetMusicVolume(0.5f);
    settings.SetUseSystemCursor(true);
    settings.Apply();
    // Fullscreen is set before the resolution, and width and height travel in a single call.
    EXPECT_EQ(
        std::vector<std::string>({"SetFullscreen 0", "SetResolution 1280x720", "SetSoundVolume 0.250000",
                                  "SetMusicVolume 0.500000", "SetUseSystemCursor 1"}),
        calls);

    // Capture reads the current display mode, not the resolution last asked for.
    calls.clear();
    // Set directly on the fakes, so the list holds nothing but the calls made by Capture.
    display.mFullscreen = true;
    sound.mSound = 0.0f;
    cursor.mUseSystemCursor = false;
    settings.Capture();
    EXPECT_EQ(std::vector<std::string>({"GetDisplayModeSize", "IsFullscreen", "GetSoundVolume",
                                        "GetMusicVolume", "GetUseSystemCursor"}),
              calls);
    // Music stays at 0.5 because Apply stored that in the fake and nothing has changed it since.
    EXPECT_EQ((TValues{true, 1920, 1080, 0.0f, 0.5f, false}), ValuesOf(settings));
}
