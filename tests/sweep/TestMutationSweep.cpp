// The mutation sweep: every reader of outside data the engine has reads a few thousand damaged copies of a
// well-formed input. Nothing may crash, hang or leak (the sanitizers of the test build and the test's time
// limit watch that); what the reader answers is its own business, but what no damage may cost (the files of
// the players' folders) is looked at after each copy. Each reader is one row of kReaders: a
// reader added later (fonts, particle effects, cursors, sounds, saved games, script state) gets its sweep
// by adding its row.
#include "app/GUIMan.h"
#include "app/LevelMan.h"
#include "app/LocationPack.h"
#include "app/Profile.h"
#include "app/ProfileMan.h"
#include "app/SaveMan.h"
#include "app/SavedGameCheck.h"
#include "core/ConfigMan.h"
#include "core/FileSystemSource.h"
#include "core/MemoryStream.h"
#include "core/NameHash.h"
#include "core/Settings.h"
#include "core/Store.h"
#include "core/StringUtils.h"
#include "core/XmlHelpers.h"
#include "core/XmlSheet.h"
#include "core/ZipSource.h"
#include "platform/image/CursorDecoder.h"
#include "platform/image/ImageDecoder.h"
#include "render/TextureMan.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "scene/LightMask.h"
#include "scene/ObjectTransition.h"
#include "scene/anim/Animation.h"
#include "scene/anim/AnimationMan.h"
#include "sound/SoundObject.h"
#include "tests/app/TestGame.h"
#include "tests/audio/SoundTestSupport.h"
#include "tests/level/GameWorld.h"
#include "tests/level/LevelFixture.h"
#include "tests/level/LevelTestSupport.h"
#include "tests/support/ImageEncoder.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipWriter.h"
#include "tests/sweep/Mutator.h"
#include "tests/sweep/ReaderSweep.h"
#include "tools/cursorwriter/CursorFileWriter.h"
#include "ui/CreditsMan.h"
#include "ui/CursorMan.h"
#include "ui/GUILayoutWindow.h"
#include "ui/GUIListBox.h"
#include "ui/LocaleTable.h"
#include "ui/TextStyles.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string ReadFile(const std::string& iPath)
{
    std::ifstream file(iPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& iPath, const std::string& iBytes)
{
    std::ofstream file(iPath, std::ios::binary | std::ios::trunc);
    file.write(iBytes.data(), static_cast<std::streamsize>(iBytes.size()));
}

std::string Fixture(const char* iName)
{
    return ReadFile(std::string(VELLOMIRE_SCENE_FIXTURES) + "/" + iName);
}

std::string FromBytes(const std::vector<uint8_t>& iBytes)
{
    return std::string(iBytes.begin(), iBytes.end());
}

// ---- samples -------------------------------------------------------------------------------------------

// A location pack's file: the fixture's tree with an object of every animation kind, and a script list.
std::string LocationPackSample()
{
    std::string location = Fixture("location_basic.xml");
    std::string animated = Fixture("object_anims.xml");
    location.erase(0, location.find("<LOCATION"));
    animated.erase(0, animated.find("<OBJECT"));
    const size_t layerEnd = location.find("</LAYER>");
    location.insert(layerEnd, animated);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ROOT>" + location +
           "<SCRIPTS><S name=\"a.lua\"/><S name=\"sub/b.lua\"/></SCRIPTS></ROOT>";
}

std::string SettingsSample()
{
    return "<SETTINGS fullscreen=\"0\" xres=\"800\" yres=\"600\" sound_volume=\"0.25\" music_volume=\"0.5\" "
           "use_system_cursor=\"1\"/>";
}

std::string ConfigSample()
{
    return "<?xml version=\"1.0\"?>\n<GAME>\n  <CONFIG title=\"Sweep\" title_id=\"t\" assets_path=\"Assets\" "
           "personal_folder_name=\"Sweep\" start_location=\"Hall\" logo_duration=\"2.5\" "
           "logo_fade_duration=\"0.25\" show_console=\"1\"/>\n  " +
           SettingsSample() + "\n</GAME>";
}

std::string TexturesSample()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- textures -->\n<TEXTURES>\n"
           "  <TEXTURE ID=\"hall\" path=\"Textures/hall.png\"/>\n  <TEXTURE ID=\"caf\xC3\xA9\" "
           "path=\"T/c.png\"/>\n"
           "  <TEXTURE ID=\"lamp\" path=\"Textures/lamp.png\"/>\n</TEXTURES>\n";
}

std::string AnimationsSample()
{
    std::string animations = Fixture("object_anims.xml");
    const size_t start = animations.find("<ANIMATIONS>");
    const size_t end = animations.rfind("</ANIMATIONS>") + std::string("</ANIMATIONS>").size();
    return "<?xml version=\"1.0\"?>\n<ROOT>" + animations.substr(start, end - start) + "</ROOT>";
}

std::string SheetSample()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workbook xmlns:ss=\"urn:schemas\">\n <Worksheet "
           "ss:Name=\"Texts\">\n  <Table>\n   <Row><Cell><Data ss:Type=\"String\">menu</Data></Cell>"
           "<Cell><Data ss:Type=\"String\">D&#xE9;marrer</Data></Cell></Row>\n   <Row><Cell/><Cell><Data "
           "ss:Type=\"Number\">42</Data></Cell></Row>\n  </Table>\n </Worksheet>\n</Workbook>\n";
}

// Credits rows: a style name and a text, rows without both skipped.
std::string CreditsSample()
{
    return "<?xml version=\"1.0\"?>\n<Workbook><Worksheet><Table>\n "
           "<Row><Cell><Data>big</Data></Cell><Cell><Data>"
           "The team</Data></Cell></Row>\n <Row><Cell><Data>small</Data></Cell><Cell><Data>Caf&#xE9; "
           "owner</Data></Cell></Row>\n <Row><Cell/></Row>\n</Table></Worksheet></Workbook>\n";
}

std::string TextStylesSample()
{
    return "<?xml version=\"1.0\"?>\n<STYLES>\n  <STYLE name=\"big\" font=\"hint\" "
           "color=\"255;10;20;30\"/>\n  "
           "<STYLE name=\"small\" color=\"128;1;2;3\"/>\n  <STYLE name=\"big\"/>\n</STYLES>\n";
}

// A GUI pack's file with a control of every class built so far, nested, and a script list.
std::string GUIPackSample()
{
    return "<?xml version=\"1.0\"?>\n<ROOT><GUI><DESKTOP name=\"Menu\" position=\"512;384\" "
           "size=\"1024;768\" "
           "hint_font_id=\"hint\" hint_back_color=\"255;1;2;3\" mouse_transparent=\"1\" on_init=\"a = 1\">\n"
           " <WINDOW name=\"w\" size=\"300;200\"><IMAGE name=\"i\" size=\"20;20\" "
           "default_color=\"255;9;9;9\"/>\n"
           "  <LABEL name=\"l\" text=\"Hi\" font=\"hint\" aligment=\"32\" "
           "text_padding=\"1;2;3;4\"/></WINDOW>\n"
           " <BUTTON name=\"b\" size=\"100;40\" text_id=\"t\" hover_color=\"255;1;1;1\" hint_text=\"h\"/>\n"
           " <CHECKBOX name=\"c\" checked=\"1\" enabled=\"0\"/><CONTROL name=\"k\" click_always=\"1\"/>\n"
           "</DESKTOP></GUI><SCRIPTS><S name=\"menu.lua\"/></SCRIPTS></ROOT>\n";
}

// A GUI pack with every composite control, built-in children in INTERNAL, and a source for layout items.
std::string CompositeControlsSample()
{
    return "<?xml version=\"1.0\"?>\n<ROOT><GUI><DESKTOP name=\"Controls\" size=\"1024;768\">\n"
           " <INPUT name=\"in\" size=\"100;20\" text=\"ab\" maxlength=\"5\" multiline=\"1\"/>\n"
           " <SCROLLBAR name=\"sb\" size=\"100;10\" max=\"50\" value=\"5\" large_change=\"10\" "
           "small_change=\"1\" btn_size=\"10\"><INTERNAL><BUTTON name=\"btnleft\" "
           "default_color=\"255;1;2;3\"/>"
           "<BUTTON name=\"btnslider\"/></INTERNAL></SCROLLBAR>\n"
           " <PROGRESSBAR name=\"pb\" size=\"100;10\" max=\"100\" progress=\"40\" vertical=\"1\" "
           "progressmat_color=\"255;0;255;0\"/>\n"
           " <LISTBOX name=\"lb\" size=\"100;100\" item_height=\"20\" scroll_width=\"10\" multiselect=\"1\">"
           "<INTERNAL><SCROLLBAR name=\"scroll\"><INTERNAL/></SCROLLBAR><WINDOW name=\"content\">"
           "<LABEL name=\"a\" text=\"A\"/><LABEL name=\"b\" text=\"B\"/></WINDOW></INTERNAL></LISTBOX>\n"
           " <SCROLLABLEWINDOW name=\"sw\" size=\"200;100\" content_size=\"400;300\" scroll_width=\"10\">"
           "<INTERNAL><WINDOW name=\"content\"><SPRITE name=\"pic\" size=\"400;300\"/></WINDOW></INTERNAL>"
           "</SCROLLABLEWINDOW>\n"
           " <LAYOUTWINDOW name=\"lw\" size=\"300;300\" row_size=\"2\" item_size=\"50;50\"><INTERNAL/>"
           "</LAYOUTWINDOW>\n"
           " <CONTROL name=\"src\"><IMAGE name=\"part\"/></CONTROL>\n"
           "</DESKTOP></GUI></ROOT>\n";
}

std::string ApplicationSample()
{
    return "<?xml version=\"1.0\"?>\n<APPLICATION on_load=\"loaded = 1\" on_exit=\"\">\n  <SCRIPTS><S "
           "name=\"game.lua\"/></SCRIPTS>\n  <LOADER_SCREENS>\n    <SCREEN name=\"load\" pack=\"Loading\" "
           "min_time=\"0.5\"/>\n  </LOADER_SCREENS>\n</APPLICATION>\n";
}

std::string ZipSample()
{
    std::vector<TZipEntry> entries = {{"Application/Application.xml", ApplicationSample()},
                                      {"Application/Scripts/game.lua", "x = 1"},
                                      {"Textures/", ""},
                                      {"Textures/a.png", std::string(300, 'p')}};
    TZipEntry described{"late.txt", "sizes after the data"};
    described.mDescriptor = true;
    entries.push_back(described);
    return BuildZipArchive(entries, "archive comment").mBytes;
}

std::string PngSample(EPngColourType iType, bool iInterlaced)
{
    TPngSpec png;
    png.mWidth = 9;
    png.mHeight = 7;
    png.mColourType = iType;
    png.mInterlaced = iInterlaced;
    const int channels = iType == PngRgba ? 4 : 1;
    for (int y = 0; y < png.mHeight; ++y)
        for (int x = 0; x < png.mWidth * channels; ++x)
            png.mRows.push_back(static_cast<uint8_t>(iType == PngPalette ? (x + y) % 4 : x * 13 + y * 7));
    if (iType == PngPalette)
    {
        png.mPalette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
        png.mPaletteAlpha = {0, 128};
    }
    return FromBytes(EncodePng(png));
}

std::string JpegSample(int iComponents)
{
    std::vector<uint8_t> samples;
    for (int i = 0; i < 24 * 16 * iComponents; ++i)
        samples.push_back(static_cast<uint8_t>(i * 7));
    return FromBytes(EncodeJpeg(24, 16, iComponents, samples, 85));
}

bool DecodesImage(const std::string& iBytes)
{
    TDecodedImage image;
    return DecodeImage(reinterpret_cast<const uint8_t*>(iBytes.data()), iBytes.size(), image) ==
           ImageStatusOk;
}

// A cursor file of three images (1, 8 and 32 bits, the 8-bit one 32 x 32, so it is the one read), with
// palettes, AND masks and a hot spot.
std::string CursorSample()
{
    TCursorFile file;
    TCursorImage mono;
    mono.mWidth = 16;
    mono.mHeight = 16;
    mono.mBits = 1;
    mono.mPalette = {0x000000, 0xFFFFFF};
    TCursorImage palette;
    palette.mBits = 8;
    palette.mHotX = 5;
    palette.mHotY = 9;
    for (uint32_t i = 0; i < 7; ++i)
        palette.mPalette.push_back(0x102030u * i);
    TCursorImage alpha;
    alpha.mWidth = 48;
    alpha.mHeight = 48;
    for (int i = 0; i < 48 * 48; ++i)
    {
        if (i < 16 * 16)
            mono.mPixels.push_back(uint32_t(i % 3 == 0));
        if (i < 32 * 32)
        {
            palette.mPixels.push_back(uint32_t(i % 7));
            palette.mMask.push_back(uint8_t(i % 5 == 0));
        }
        alpha.mPixels.push_back(0x01010101u * uint32_t(i % 256));
    }
    file.mImages = {mono, palette, alpha};
    return WriteCursorFile(file);
}

bool DecodesCursor(const std::string& iBytes)
{
    TDecodedCursor cursor;
    return DecodeCursor(reinterpret_cast<const uint8_t*>(iBytes.data()), iBytes.size(), cursor);
}

// "Cursors/Cursors.xml" with both defaults, objects of two kinds, one with animations, a duplicate name and
// an element that makes no object.
std::string CursorsSample()
{
    std::string animations = Fixture("object_anims.xml");
    const size_t start = animations.find("<ANIMATIONS>");
    const size_t end = animations.rfind("</ANIMATIONS>") + std::string("</ANIMATIONS>").size();
    return "<?xml version=\"1.0\"?>\n<CURSORS default_cursor=\"hand\" default_system_cursor=\"arrow.cur\">\n"
           " <LAYER>\n  <SPRITE name=\"hand\" size=\"16;16\" system_cursor=\"arrow.cur\" "
           "default_color=\"255;1;2;3\">" +
           animations.substr(start, end - start) +
           "</SPRITE>\n  <OBJECT name=\"grab\" position=\"1;2\"/>\n  <OBJECT name=\"hand\"/>\n"
           "  <NOTHING name=\"x\"/>\n </LAYER>\n</CURSORS>\n";
}

// ---- readers with something around them ----------------------------------------------------------------

// config.xml beside the program, read by the configuration manager.
class CConfigReader : public IReaderUnderSweep
{
public:
    CConfigReader() : mFolder(mTemp.GetPath() + "app/") { mTemp.WriteFile("app/program", ""); }
    std::string Sample() override { return ConfigSample(); }
    bool Read(const std::string& iBytes) override
    {
        WriteFile(mTemp.GetPath() + "app/config.xml", iBytes);
        CConfigMan config;
        return config.GetTitle() == L"Sweep";
    }

private:
    CTempDir mTemp;
    CScopedApplicationFolder mFolder;
};

// A file of a folder source, read by a reader of sources.
class CSourceFileReader : public IReaderUnderSweep
{
public:
    CSourceFileReader(std::string iPath, std::string iSample, std::function<bool(CSource&)> iRead)
        : mPath(std::move(iPath)), mSample(std::move(iSample)), mRead(std::move(iRead))
    {
        mTemp.WriteFile("assets/" + mPath, "");
        mSource.reset(new CFileSystemSource(Utf8ToWide(mTemp.GetPath() + "assets")));
    }
    std::string Sample() override { return mSample; }
    bool Read(const std::string& iBytes) override
    {
        WriteFile(mTemp.GetPath() + "assets/" + mPath, iBytes);
        return mRead(*mSource);
    }

private:
    CTempDir mTemp;
    std::string mPath;
    std::string mSample;
    std::function<bool(CSource&)> mRead;
    std::unique_ptr<CFileSystemSource> mSource;
};

class CTexturesReader : public CSourceFileReader
{
public:
    CTexturesReader()
        : CSourceFileReader("textures.xml", TexturesSample(),
                            [](CSource& iSource)
                            {
                                CTextureMan textures;
                                textures.SetSource(&iSource);
                                return textures.LoadIndex(L"textures.xml") && textures.GetIndexSize() == 3;
                            })
    {
    }
};

class CAnimationsReader : public CSourceFileReader
{
public:
    CAnimationsReader()
        : CSourceFileReader("Animations/Animations.xml", AnimationsSample(),
                            [](CSource& iSource)
                            {
                                CAnimationMan animations;
                                return animations.LoadAnimations(iSource);
                            })
    {
    }
};

class CArchiveReader : public IReaderUnderSweep
{
public:
    std::string Sample() override { return ZipSample(); }
    bool Read(const std::string& iBytes) override
    {
        const std::string path = mTemp.WriteFile("Assets.zip", iBytes);
        CZipSource zip(Utf8ToWide(path));
        // Everything the engine asks of an archive: folders, listings and every entry's bytes.
        for (const wchar_t* folder : {L"", L"Application", L"Application/Scripts", L"Textures"})
        {
            std::vector<std::wstring> names;
            if (zip.DirExists(folder) && zip.ListFiles(folder, L"*.*", names))
                for (const std::wstring& name : names)
                    std::unique_ptr<CMemoryStream>(
                        zip.Open(std::wstring(folder) + (*folder ? L"/" : L"") + name));
        }
        std::unique_ptr<CMemoryStream> application(zip.Open(L"Application/Application.xml"));
        std::unique_ptr<CMemoryStream> late(zip.Open(L"late.txt"));
        return zip.IsValid() && application && late;
    }

private:
    CTempDir mTemp;
};

// A location pack's folder in a level world, read by the pack.
class CLocationPackReader : public IReaderUnderSweep
{
public:
    CLocationPackReader()
    {
        mWorld.WriteAsset("Locations/Hall/Scripts/a.lua", "a = 1");
        mWorld.WriteAsset("Locations/Hall/Scripts/sub/b.lua", "b = 2");
    }
    std::string Sample() override { return LocationPackSample(); }
    bool Read(const std::string& iBytes) override
    {
        mWorld.WriteAsset("Locations/Hall/location.xml", iBytes);
        CLocationPack pack;
        const bool loaded = pack.Load(L"Locations/Hall");
        mWorld.mAnimationMan->GetRegistry().Clear();
        return loaded;
    }

private:
    CLevelWorld mWorld;
};

// A binary form saved from the location sample, read back into a new object.
class CBinaryFormReader : public IReaderUnderSweep
{
public:
    explicit CBinaryFormReader(bool iWholePack) : mWholePack(iWholePack)
    {
        mWorld.WriteAsset("Locations/Hall/location.xml", LocationPackSample());
    }
    std::string Sample() override
    {
        CLocationPack pack;
        EXPECT_TRUE(pack.Load(L"Locations/Hall"));
        CMemoryStream stream;
        EXPECT_TRUE(mWholePack ? pack.Serialize(stream) : pack.GetRoot()->Serialize(stream));
        mWorld.mAnimationMan->GetRegistry().Clear();
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    bool Read(const std::string& iBytes) override
    {
        CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
        bool loaded = false;
        if (mWholePack)
        {
            CLocationPack pack;
            loaded = pack.Deserialize(stream);
        }
        else
        {
            std::unique_ptr<CGameObject> root(CreateGameObject(GameObjectTypeLocation, std::string()));
            loaded = root && root->Deserialize(stream);
        }
        // The next copy registers its animations under the same IDs.
        mWorld.mAnimationMan->GetRegistry().Clear();
        return loaded;
    }

private:
    CLevelWorld mWorld;
    bool mWholePack;
};

class CSceneObjectReader : public CBinaryFormReader
{
public:
    CSceneObjectReader() : CBinaryFormReader(false) {}
};

class CPackReader : public CBinaryFormReader
{
public:
    CPackReader() : CBinaryFormReader(true) {}
};

// The animation manager's queue of animations to release, as a saved game holds it.
class CAnimationQueueReader : public IReaderUnderSweep
{
public:
    CAnimationQueueReader()
    {
        mWorld.WriteAsset("Animations/Animations.xml", AnimationsSample());
        mObject.reset(CreateGameObject(GameObjectTypeObject, "owner"));
        for (int i = 0; i < 3; ++i)
        {
            CAnimation* animation = CAnimation::Create(mObject.get(), AnimationTypeFloat);
            mObject->GetAnimations().Add(animation);
            mWorld.mAnimationMan->GetRegistry().Register(animation);
        }
    }
    std::string Sample() override
    {
        for (CAnimation* animation : mObject->GetAnimations().GetAnimations())
            mWorld.mAnimationMan->AddAutorelease(animation);
        CMemoryStream stream;
        EXPECT_TRUE(mWorld.mAnimationMan->Serialize(stream));
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    bool Read(const std::string& iBytes) override
    {
        CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
        return mWorld.mAnimationMan->Deserialize(stream);
    }

private:
    CLevelWorld mWorld;
    std::unique_ptr<CGameObject> mObject;
};

// A GUI pack's folder in a level world, opened and closed by the GUI manager.
class CGUIPackReader : public IReaderUnderSweep
{
public:
    CGUIPackReader() { mWorld.WriteAsset("GUI/Menu/Scripts/menu.lua", "m = 1"); }
    std::string Sample() override { return GUIPackSample(); }
    bool Read(const std::string& iBytes) override
    {
        mWorld.WriteAsset("GUI/Menu/gui.xml", iBytes);
        const bool opened = mWorld.mGUIMan->OpenGUI("Menu");
        Close(mWorld);
        return opened;
    }

    static void Close(CLevelWorld& ioWorld)
    {
        ioWorld.mGUIMan->CloseAll();
        ioWorld.PostUpdate();
        ioWorld.mAnimationMan->GetRegistry().Clear();
    }

private:
    CLevelWorld mWorld;
};

// The GUI manager's record in a saved game (the cursors' part, then the open packs), read back into the
// manager of a level world.
class CGUIRecordReader : public IReaderUnderSweep
{
public:
    CGUIRecordReader()
    {
        mWorld.WriteAsset("GUI/Menu/Scripts/menu.lua", "m = 1");
        mWorld.WriteAsset("GUI/Menu/gui.xml", GUIPackSample());
        mWorld.WriteAsset("GUI/Hud/gui.xml", "<ROOT><GUI><DESKTOP name=\"Hud\"><LABEL name=\"x\" text=\"a\"/>"
                                             "</DESKTOP></GUI></ROOT>");
    }
    std::string Sample() override
    {
        EXPECT_TRUE(mWorld.mGUIMan->OpenGUI("Menu"));
        EXPECT_TRUE(mWorld.mGUIMan->OpenGUI("Hud"));
        CMemoryStream stream;
        EXPECT_TRUE(mWorld.mGUIMan->Save(stream));
        CGUIPackReader::Close(mWorld);
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    bool Read(const std::string& iBytes) override
    {
        CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
        const bool loaded = mWorld.mGUIMan->Load(stream);
        CGUIPackReader::Close(mWorld);
        return loaded;
    }

private:
    CLevelWorld mWorld;
};

// The sound manager's section of a saved game: loaded, temporary, stopped and playing sounds, a fade-in,
// a fade-out and a scheduled stop, read back into the manager while a sound object read with the game waits
// for its saved ID.
class CSoundSectionReader : public IReaderUnderSweep
{
public:
    CSoundSectionReader() : mObject("clock")
    {
        mObject.GetSound()->SetDataId("d10");
        CMemoryStream record;
        EXPECT_TRUE(mObject.GetSound()->Serialize(record));
        mRecord.assign(reinterpret_cast<const char*>(record.GetData()), record.GetSize());
    }
    std::string Sample() override
    {
        CSoundMan& sounds = *mWorld.mSoundMan;
        sounds.AddLoadedSound(mWorld.NewSound("d2"));
        mWorld.PlayTemporary("d5", 4)->Stop();
        CSound* music = mWorld.PlayTemporary("d10", 0);
        sounds.ScheduleStop(music, 4.0f, 1.0f);
        CSound* fading = mWorld.NewSound("d25");
        sounds.AddTemporarySound(fading);
        sounds.PlayWithFadeIn(fading, 2, 1.0f);
        sounds.FadeOut(mWorld.PlayTemporary("d1", 3), 0.5f);
        sounds.Play(mObject.GetSound(), 4);
        CMemoryStream stream;
        EXPECT_TRUE(sounds.Serialize(stream));
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    bool Read(const std::string& iBytes) override
    {
        CMemoryStream record(mRecord.data(), static_cast<uint32_t>(mRecord.size()));
        mObject.GetSound()->Deserialize(record);
        CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
        const bool loaded = mWorld.mSoundMan->Deserialize(stream);
        // The manager plays on: its next update runs over whatever was read.
        mWorld.Advance(0.5);
        return loaded;
    }

private:
    CSoundWorld mWorld;
    CSoundObject mObject;
    std::string mRecord;
};

// A sound object with its SOUND element, read from XML or from its binary form into a new object.
class CSoundObjectReader : public IReaderUnderSweep
{
public:
    explicit CSoundObjectReader(bool iBinary) : mBinary(iBinary) { RegisterSoundObjectKind(); }
    std::string Sample() override
    {
        const std::string xml =
            "<SOUNDOBJECT name=\"clock\" position=\"300;300\" size=\"20;20\" box_boundary=\"1\">"
            "<SOUND data=\"d5\" volume=\"0.5\" loop=\"1\" progress=\"1.5\"/></SOUNDOBJECT>";
        if (!mBinary)
            return xml;
        std::unique_ptr<CGameObject> object(Load(xml));
        EXPECT_NE(object, nullptr);
        CMemoryStream stream;
        EXPECT_TRUE(object->Serialize(stream));
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    bool Read(const std::string& iBytes) override
    {
        if (!mBinary)
            return std::unique_ptr<CGameObject>(Load(iBytes)) != nullptr;
        std::unique_ptr<CGameObject> object(CreateGameObject(GameObjectTypeSoundObject, std::string()));
        CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
        return object && object->Deserialize(stream);
    }

private:
    // The object read from the XML text, or null when it does not read.
    static CGameObject* Load(const std::string& iXml)
    {
        TiXmlDocument document;
        if (!ParseXmlBytes(document, iXml.data(), iXml.size()) || !document.RootElement())
            return nullptr;
        std::unique_ptr<CGameObject> object(CreateGameObjectByName(document.RootElement()->ValueStr(), ""));
        return object && object->LoadFromXml(document.RootElement()) ? object.release() : nullptr;
    }

    CSoundWorld mWorld;
    bool mBinary;
};

class CSoundObjectXmlReader : public CSoundObjectReader
{
public:
    CSoundObjectXmlReader() : CSoundObjectReader(false) {}
};

class CSoundObjectBinaryReader : public CSoundObjectReader
{
public:
    CSoundObjectBinaryReader() : CSoundObjectReader(true) {}
};

// The game manager's record in a saved game: the input byte and the light mask, with a light object.
class CGameRecordReader : public IReaderUnderSweep
{
public:
    CGameRecordReader()
    {
        mWorld.WriteRoom("Room", "<SPRITE name=\"lamp\" position=\"5;5\" size=\"8;8\"><OBJECT name=\"glow\"/>"
                                 "</SPRITE>");
        EXPECT_TRUE(mWorld.mLevelMan->LoadLocationPack("Room"));
    }
    std::string Sample() override
    {
        CLightMask& mask = mWorld.mGameMan->GetLightMask();
        mask.SetEnabled(true);
        mask.SetMaskPosition(CVector2(3, 4));
        mask.SetObject(mWorld.Find("Room/L/lamp"));
        mask.GetAnimator().AnimateClearColor(CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 0), 2.0f);
        CMemoryStream stream;
        EXPECT_TRUE(mWorld.mGameMan->Serialize(stream));
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    bool Read(const std::string& iBytes) override
    {
        CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
        CGameMan game(std::vector<IInputHandler*>{});
        return game.Deserialize(stream);
    }

private:
    CLevelWorld mWorld;
};

// A level file over the test level's packs: a loader screen with a bar, a location, a GUI pack and a script,
// loaded into a running game; the level goes again, with its GUI packs, after each.
class CLevelXmlReader : public IReaderUnderSweep
{
public:
    CLevelXmlReader()
    {
        WriteLevelFixture(mWorld);
        mWorld.WriteAsset("Levels/Sweep/Scripts/1.lua", "Log('s1')");
        mWorld.Start();
    }
    std::string Sample() override
    {
        return "<?xml version=\"1.0\"?>\n<LEVEL name=\"Sweep\" loader_screen=\"loading\" "
               "start_location=\"A\" "
               "on_init=\"Log('init')\" on_load=\"Log('load')\" on_update=\"u = 1\">\n"
               "  <LOCATIONS><LOCATION name=\"A\"/><LOCATION name=\"B\"/></LOCATIONS>\n"
               "  <GUIS><GUI name=\"G1\"/></GUIS>\n  <SCRIPTS><SCRIPT name=\"1.lua\"/></SCRIPTS>\n</LEVEL>\n";
    }
    bool Read(const std::string& iBytes) override
    {
        mWorld.WriteAsset("Levels/Sweep/level.xml", iBytes);
        const bool loaded = SLevelMan()->LoadLevel(L"Levels/Sweep", std::string());
        SLevelMan()->UnloadWithGUIs();
        mWorld.Frame();
        return loaded;
    }

private:
    CGameWorld mWorld;
};

// A whole saved game of the test level: GUI and location packs, a playing sound and a sound object, a
// running transition, a temporary animation, scheduled commands, the light mask with a light object, and
// the script state; read back into the running game.
class CSavedGameReader : public IReaderUnderSweep
{
public:
    CSavedGameReader()
    {
        WriteLevelFixture(mWorld);
        mWorld.Start();
        mWorld.Run("level.load('Main') a = location.getIDByName('A') location.setCurrent(a) "
                   "s1 = object.getIDByPath('A/L/s1') s2 = object.getIDByPath('A/L/s2') "
                   "s3 = object.getIDByPath('A/L/s3') level.alphaObjectTransition(s2, s3, 5) "
                   "object.move(s1, 0, 0, 9, 9, 5) tone = sound.playSound('tone') sound.setLoop(tone, true) "
                   "utility.scheduleCommand(3, 'x = 1') lightMask.setObjectLocation(s2) "
                   "lightMask.setEnabled(true) kept = {1, 'two', {three = 3}}");
        mWorld.Frame();
    }
    // Without the mark, whose checksum would refuse every mutation before the records are read: a save of
    // the format from before the mark.
    std::string Sample() override
    {
        CMemoryStream stream;
        EXPECT_TRUE(SSaveMan()->SaveState(stream));
        TSaveLayout layout;
        std::string reason;
        EXPECT_TRUE(ReadSaveLayout(stream.GetData(), stream.GetSize(), layout, reason));
        return std::string(reinterpret_cast<const char*>(stream.GetData()), layout.mRecordsSize);
    }
    bool Read(const std::string& iBytes) override
    {
        CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
        const bool loaded = SSaveMan()->LoadState(stream);
        mWorld.Frame();
        return loaded;
    }

private:
    CGameWorld mWorld;
};

// A transition as the level manager's record holds it: its kind, then its own record, whose objects are
// found in the level registry.
class CTransitionReader : public IReaderUnderSweep
{
public:
    CTransitionReader()
    {
        mWorld.WriteRoom("Room", "<SPRITE name=\"a\"/><SPRITE name=\"b\"/>");
        EXPECT_TRUE(mWorld.mLevelMan->LoadLocationPack("Room"));
    }
    std::string Sample() override
    {
        CMemoryStream stream;
        for (int32_t kind : {ObjectTransitionKindAlpha, ObjectTransitionKindMove})
        {
            std::unique_ptr<CObjectTransition> transition(
                CObjectTransition::Create(kind, mWorld.Find("Room/L/a"), mWorld.Find("Room/L/b")));
            transition->SetDuration(2.0f);
            transition->PlayForward();
            EXPECT_TRUE(stream.WriteValue(kind) && transition->Serialize(stream));
        }
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    bool Read(const std::string& iBytes) override
    {
        CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
        for (int i = 0; i < 2; ++i)
        {
            int32_t kind = 0;
            if (!stream.ReadValue(kind))
                return false;
            std::unique_ptr<CObjectTransition> transition(CObjectTransition::Create(kind, nullptr, nullptr));
            if (!transition || !transition->Deserialize(stream))
                return false;
            transition->Update();
        }
        return true;
    }

private:
    CLevelWorld mWorld;
};

// A GUI pack of the composite controls (input, bars, list box, scrollable and layout windows) read from its
// XML as the GUI manager opens it.
class CCompositeControlsReader : public IReaderUnderSweep
{
public:
    std::string Sample() override { return CompositeControlsSample(); }
    bool Read(const std::string& iBytes) override
    {
        mWorld.WriteAsset("GUI/Controls/gui.xml", iBytes);
        const bool opened = mWorld.mGUIMan->OpenGUI("Controls");
        CGUIPackReader::Close(mWorld);
        return opened;
    }

private:
    CLevelWorld mWorld;
};

// The GUI record of that pack with a layout item (and a clone hung below it) and a selected list item: the
// composite controls' own parts of the binary form.
class CCompositeRecordReader : public IReaderUnderSweep
{
public:
    CCompositeRecordReader() { mWorld.WriteAsset("GUI/Controls/gui.xml", CompositeControlsSample()); }
    std::string Sample() override
    {
        EXPECT_TRUE(mWorld.mGUIMan->OpenGUI("Controls"));
        auto* layout = dynamic_cast<CGUILayoutWindow*>(mWorld.FindGUI("Controls/lw"));
        auto* list = dynamic_cast<CGUIListBox*>(mWorld.FindGUI("Controls/lb"));
        EXPECT_TRUE(layout && list);
        if (layout && list)
        {
            EXPECT_TRUE(layout->AddItem(mWorld.FindGUI("Controls/src"), LayoutSideGUI));
            EXPECT_TRUE(layout->AddChild(mWorld.GUIId("Controls/src"), mWorld.FindGUI("Controls/in"),
                                         LayoutSideGUI, LayoutSideLocation));
            list->SelectItem(1);
        }
        CMemoryStream stream;
        EXPECT_TRUE(mWorld.mGUIMan->Save(stream));
        CGUIPackReader::Close(mWorld);
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    bool Read(const std::string& iBytes) override
    {
        CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
        const bool loaded = mWorld.mGUIMan->Load(stream);
        CGUIPackReader::Close(mWorld);
        return loaded;
    }

private:
    CLevelWorld mWorld;
};

// "Cursors/Cursors.xml" in a level world, read by its GUI manager's cursor manager; the script cursor is a
// standard one and a location object holds one as its cursor, across every load.
class CCursorsReader : public IReaderUnderSweep
{
public:
    CCursorsReader()
    {
        mWorld.WriteAsset("SystemCursors/arrow.cur", CursorSample());
        mWorld.WriteRoom("Room", "<OBJECT name=\"crate\" cursor=\"grab\"/>");
        EXPECT_TRUE(mWorld.mLevelMan->LoadLocationPack("Room"));
    }
    std::string Sample() override { return CursorsSample(); }
    bool Read(const std::string& iBytes) override
    {
        mWorld.WriteAsset("Cursors/Cursors.xml", iBytes);
        CCursorMan& cursors = mWorld.mGUIMan->GetCursorMan();
        const bool loaded = cursors.LoadCursors();
        cursors.GetPrimarySlot().SetScriptCursor(cursors.FindGameCursor("grab"));
        if (CGameObject* crate = mWorld.Find("Room/L/crate"))
            crate->Init();
        cursors.Update();
        return loaded && cursors.GetCursorCount() == 2;
    }

private:
    CLevelWorld mWorld;
};

// The cursor manager's record with two cursors, a standard default and script cursor, read back into the
// manager of a level world.
class CCursorRecordReader : public IReaderUnderSweep
{
public:
    std::string Sample() override
    {
        mWorld.WriteAsset("Cursors/Cursors.xml", CursorsSample());
        CCursorMan& cursors = mWorld.mGUIMan->GetCursorMan();
        EXPECT_TRUE(cursors.LoadCursors());
        cursors.GetPrimarySlot().SetScriptCursor(cursors.FindGameCursor("grab"));
        CMemoryStream stream;
        EXPECT_TRUE(cursors.Serialize(stream));
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    bool Read(const std::string& iBytes) override
    {
        CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
        const bool loaded = mWorld.mGUIMan->GetCursorMan().Load(stream);
        mWorld.mGUIMan->GetCursorMan().Update();
        // The next copy registers its animations under the same IDs.
        mWorld.mGUIMan->GetCursorMan().Clear();
        mWorld.mAnimationMan->GetRegistry().Clear();
        return loaded;
    }

private:
    CLevelWorld mWorld;
};

// Application.xml, read by a whole start-up of the application over the test services.
class CApplicationReader : public IReaderUnderSweep
{
public:
    CApplicationReader() { mGame.WriteScript("game.lua", "game = 1"); }
    std::string Sample() override { return ApplicationSample(); }
    bool Read(const std::string& iBytes) override
    {
        WriteFile(mGame.PathOf("app/Assets/Application/Application.xml"), iBytes);
        std::unique_ptr<CApplication> application = mGame.Start();
        return application && application->IsStarted();
    }

private:
    CTestGame mGame;
};

// Three player profiles in a personal folder under a temporary XDG_DATA_HOME, each folder with a saved game,
// the current one with its settings; a damaged copy is read by a start and an exit of the profile manager
// (an initialisation, and the save at its end when that succeeded), which must leave every file of the
// players' folders as it was.
class CPlayerFolders : public IReaderUnderSweep
{
public:
    CPlayerFolders() : mApplicationFolder(mTemp.GetPath() + "app/"), mDataHome("XDG_DATA_HOME")
    {
        mDataHome.Set(mTemp.GetPath() + "data");
        std::filesystem::create_directories(mTemp.GetPath() + "data");
        std::filesystem::create_directories(mTemp.GetPath() + "app/Assets");
        mTemp.WriteFile("app/config.xml", "<ROOT><CONFIG personal_folder_name=\"Sweep\"/></ROOT>");
        mConfig.reset(new CConfigMan());
        SetConfigMan(mConfig.get());
        mStore.reset(new CStore());
        SetStore(mStore.get());
        EXPECT_TRUE(mStore->Init());
        mProfiles.reset(new CProfileMan());
        EXPECT_TRUE(mProfiles->Init());
        for (const wchar_t* name : {L"Anna", L"Zo\u00EB", L"Ben"})
            EXPECT_TRUE(mProfiles->CreateProfile(name));
        for (const char* folder : {"prof_0", "prof_1", "prof_2"})
            WriteFile(Path(folder) + "/slot1.sav", std::string("saved in ") + folder);
        WriteFile(Path("prof_2/settings.xml"), SettingsSample());
        mProfiles->SetCurrentProfileByName(L"Ben");
        EXPECT_TRUE(mProfiles->Save());
        mProfiles.reset();
        mFiles = PlayerFiles();
    }
    ~CPlayerFolders() override
    {
        SetProfileMan(nullptr);
        mProfiles.reset();
        SetStore(nullptr);
        SetConfigMan(nullptr);
    }
    std::string Harm() override
    {
        if (!mUnlisted.empty())
            return mUnlisted;
        std::map<std::string, std::string> now = PlayerFiles();
        for (const auto& file : mFiles)
        {
            if (!now.count(file.first))
                return file.first + " is gone";
            if (now[file.first] != file.second)
                return file.first + " has changed";
        }
        return std::string();
    }

protected:
    std::string Path(const std::string& iName) const
    {
        return mTemp.GetPath() + "data/Sweep/Profiles/" + iName;
    }
    // A start and an exit of the profile manager; whether it started with the three profiles. A start that
    // succeeds must have listed every player's folder: one it leaves out is noted as harm.
    bool StartAndExit()
    {
        mProfiles.reset(new CProfileMan());
        SetProfileMan(mProfiles.get());
        const bool initialised = mProfiles->Init();
        if (initialised)
            for (const char* folder : {"prof_0", "prof_1", "prof_2"})
                if (!Listed(folder) && mUnlisted.empty())
                    mUnlisted = std::string(folder) + " is in no list after a start";
        const bool started = initialised && mProfiles->GetProfileCount() == 3;
        SetProfileMan(nullptr);
        mProfiles.reset();
        return started;
    }
    bool Listed(const char* iFolder) const
    {
        for (uint32_t i = 0; i < mProfiles->GetProfileCount(); ++i)
            if (WideToUtf8(mProfiles->GetProfile(i)->GetFolderName()) == iFolder)
                return true;
        return false;
    }
    // What is to stay: every file in the players' folders, by its path inside "Profiles".
    std::map<std::string, std::string> mFiles;
    // The first player's folder a start left out of the list, if any.
    std::string mUnlisted;

private:
    std::map<std::string, std::string> PlayerFiles() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Path("")))
            if (entry.is_regular_file() && entry.path().filename() != "profiles.bin")
                files[entry.path().string().substr(Path("").size())] = ReadFile(entry.path().string());
        return files;
    }

    CTempDir mTemp;
    CScopedApplicationFolder mApplicationFolder;
    CEnvironmentVariable mDataHome;
    std::unique_ptr<CConfigMan> mConfig;
    std::unique_ptr<CStore> mStore;
    std::unique_ptr<CProfileMan> mProfiles;
};

// "Profiles/profiles.bin": the list of the three profiles, Ben current.
class CProfilesReader : public CPlayerFolders
{
public:
    std::string Sample() override { return ReadFile(Path("profiles.bin")); }
    bool Read(const std::string& iBytes) override
    {
        WriteFile(Path("profiles.bin"), iBytes);
        return StartAndExit();
    }
};

// The current player's "settings.xml", read as the profile becomes current at the start.
class CPlayerSettingsReader : public CPlayerFolders
{
public:
    std::string Sample() override { return SettingsSample(); }
    bool Read(const std::string& iBytes) override
    {
        WriteFile(Path("prof_2/settings.xml"), iBytes);
        // The damaged file itself is the player's too.
        mFiles["prof_2/settings.xml"] = iBytes;
        return StartAndExit();
    }
};

// ---- the table -----------------------------------------------------------------------------------------

const TReaderSweep kReaders[] = {
    {"XmlDocument", EInputKind::Text, 3000,
     Plain(LocationPackSample,
           [](const std::string& iBytes)
           {
               TiXmlDocument document;
               return ParseXmlBytes(document, iBytes.data(), iBytes.size());
           })},
    {"ConfigXml", EInputKind::Text, 2000, Make<CConfigReader>()},
    {"SettingsXml", EInputKind::Text, 2000,
     Plain(SettingsSample,
           [](const std::string& iBytes)
           {
               CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
               CSettings settings;
               return settings.LoadFromStream(&stream);
           })},
    {"TexturesXml", EInputKind::Text, 2000, Make<CTexturesReader>()},
    {"AnimationsXml", EInputKind::Text, 2000, Make<CAnimationsReader>()},
    {"LocationXml", EInputKind::Text, 1500, Make<CLocationPackReader>()},
    {"ApplicationXml", EInputKind::Text, 150, Make<CApplicationReader>()},
    {"SpreadsheetXml", EInputKind::Text, 2000,
     Plain(SheetSample,
           [](const std::string& iBytes)
           {
               CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
               CXmlSheet sheet;
               return sheet.Load(&stream);
           })},
    {"LocaleTableXml", EInputKind::Text, 2000,
     Plain(SheetSample,
           [](const std::string& iBytes)
           {
               CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
               CLocaleTable table;
               return table.Load(&stream) && table.GetText("menu") == L"D\u00E9marrer";
           })},
    {"CreditsXml", EInputKind::Text, 2000,
     Plain(CreditsSample,
           [](const std::string& iBytes)
           {
               CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
               CCreditsTable credits;
               return credits.Load(&stream) && credits.GetEntries().size() == 2;
           })},
    {"TextStylesXml", EInputKind::Text, 2000,
     Plain(TextStylesSample,
           [](const std::string& iBytes)
           {
               CMemoryStream stream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
               CTextStyles styles;
               return styles.Load(&stream) && styles.GetCount() == 2;
           })},
    {"GUIPackXml", EInputKind::Text, 1500, Make<CGUIPackReader>()},
    {"GUIRecordBinary", EInputKind::Binary, 1500, Make<CGUIRecordReader>()},
    {"CompositeControlsXml", EInputKind::Text, 1500, Make<CCompositeControlsReader>()},
    {"CompositeControlsBinary", EInputKind::Binary, 1500, Make<CCompositeRecordReader>()},
    {"ZipArchive", EInputKind::Binary, 2000, Make<CArchiveReader>()},
    {"PngImage", EInputKind::Binary, 2000, Plain([] { return PngSample(PngRgba, false); }, DecodesImage)},
    {"PngPaletteInterlaced", EInputKind::Binary, 2000,
     Plain([] { return PngSample(PngPalette, true); }, DecodesImage)},
    {"JpegImage", EInputKind::Binary, 2000, Plain([] { return JpegSample(3); }, DecodesImage)},
    {"JpegGreyImage", EInputKind::Binary, 2000, Plain([] { return JpegSample(1); }, DecodesImage)},
    {"SceneObjectBinary", EInputKind::Binary, 1500, Make<CSceneObjectReader>()},
    {"PackBinary", EInputKind::Binary, 1500, Make<CPackReader>()},
    {"AnimationQueueBinary", EInputKind::Binary, 2000, Make<CAnimationQueueReader>()},
    {"GameRecordBinary", EInputKind::Binary, 1500, Make<CGameRecordReader>()},
    {"TransitionBinary", EInputKind::Binary, 2000, Make<CTransitionReader>()},
    {"SoundSectionBinary", EInputKind::Binary, 2000, Make<CSoundSectionReader>()},
    {"SoundObjectXml", EInputKind::Text, 2000, Make<CSoundObjectXmlReader>()},
    {"SoundObjectBinary", EInputKind::Binary, 2000, Make<CSoundObjectBinaryReader>()},
    {"ProfilesBin", EInputKind::Binary, 2000, Make<CProfilesReader>()},
    {"PlayerSettingsXml", EInputKind::Text, 1500, Make<CPlayerSettingsReader>()},
    {"CursorFile", EInputKind::Binary, 3000, Plain(CursorSample, DecodesCursor)},
    {"CursorsXml", EInputKind::Text, 1500, Make<CCursorsReader>()},
    {"CursorRecordBinary", EInputKind::Binary, 1500, Make<CCursorRecordReader>()},
    {"LevelXml", EInputKind::Text, 1000, Make<CLevelXmlReader>()},
    {"SavedGameBinary", EInputKind::Binary, 1000, Make<CSavedGameReader>()},
};

// Keeps what the program writes to stdout while it lives, and drops it.
class CQuietStdout
{
public:
    CQuietStdout() { ::testing::internal::CaptureStdout(); }
    ~CQuietStdout() { ::testing::internal::GetCapturedStdout(); }
    CQuietStdout(const CQuietStdout&) = delete;
    CQuietStdout& operator=(const CQuietStdout&) = delete;
};
} // namespace

TEST_P(MutationSweep, DamagedInputsNeverCrashHangOrLeak)
{
    const TReaderSweep& sweep = GetParam();
    std::unique_ptr<IReaderUnderSweep> reader = sweep.mMake();
    // Panics are the readers' answers to damage; they are recorded, not shown.
    CMessageRecorder messages;
    const std::string sample = reader->Sample();
    ASSERT_FALSE(sample.empty());
    ASSERT_TRUE(reader->Read(sample)) << "the well-formed sample must read";

    // Should a copy crash the program, the input being read stays in this file.
    const std::string kept = std::string(P_tmpdir) + "/vellomire-sweep-" + sweep.mName + ".bin";
    std::printf("Each input is kept in %s while it is read.\n", kept.c_str());
    CMutator mutator(static_cast<uint32_t>(CNameHash(std::string(sweep.mName)).GetValue()));
    int thrown = -1;
    int harmed = -1;
    std::string harm;
    {
        // The readers' log lines would fill the output.
        CQuietStdout quiet;
        for (int i = 0; i < sweep.mCount && thrown < 0 && harmed < 0; ++i)
        {
            const std::string damaged = mutator.Mutate(sample, sweep.mKind);
            WriteFile(kept, damaged);
            try
            {
                reader->Read(damaged);
            }
            catch (...)
            {
                thrown = i;
            }
            harm = reader->Harm();
            if (!harm.empty())
                harmed = i;
            messages.Clear();
        }
    }
    // The engine throws nothing: whatever comes through is a fault.
    ASSERT_EQ(-1, thrown) << "damaged copy " << thrown << " threw; it is kept in " << kept;
    ASSERT_EQ(-1, harmed) << "damaged copy " << harmed << " cost this: " << harm << "; it is kept in "
                          << kept;
    std::remove(kept.c_str());
}

INSTANTIATE_TEST_SUITE_P(Readers, MutationSweep, ::testing::ValuesIn(kReaders), SweepName);
