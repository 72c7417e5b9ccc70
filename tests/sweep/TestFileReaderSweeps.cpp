// The mutation sweep (TestMutationSweep.cpp) over the readers of whole asset files: fonts of the three
// kinds (the embedded face read by FreeType), particle effect files, the ".cur" files of "SystemCursors", and
// sound data in WAVE and Ogg Vorbis. Each reads its damaged copies as the engine does and then uses what it
// accepted.
#include "audio/SoundDataSource.h"
#include "audio/SoundDataSourceReader.h"
#include "core/MemoryStream.h"
#include "particles/MagicApi.h"
#include "platform/window/recording/RecordingCursorDevice.h"
#include "render/Font.h"
#include "render/MagicEmitter.h"
#include "render/MagicParticleSystem.h"
#include "tests/particles/ParticleTestSupport.h"
#include "tests/render/FontTestSupport.h"
#include "tests/render/ResourceTestSupport.h"
#include "tests/support/EffectWriter.h"
#include "tests/support/OggEncoder.h"
#include "tests/support/WaveFile.h"
#include "tests/sweep/ReaderSweep.h"
#include "tools/cursorwriter/CursorFileWriter.h"
#include "ui/SystemCursor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
CMemoryStream StreamOf(const std::string& iBytes)
{
    return CMemoryStream(iBytes.data(), static_cast<uint32_t>(iBytes.size()));
}

std::string FromBytes(const std::vector<uint8_t>& iBytes)
{
    return std::string(iBytes.begin(), iBytes.end());
}

// ---- fonts ---------------------------------------------------------------------------------------------

// Kind 1: glyph rectangles in a PNG image, kerned by the embedded bitmap face.
std::string StaticFontSample()
{
    TStaticFontData font;
    font.mHeader.mKind = 1;
    font.mHeader.mLineHeight = 12;
    font.mHeader.mCells = {TFontCellRecord{'A', 5, 12, 1}, TFontCellRecord{'V', 5, 12, 1}};
    for (uint16_t code : {uint16_t('A'), uint16_t('V')})
    {
        TStaticGlyphEntry glyph;
        glyph.mCode = code;
        glyph.mX = code == 'A' ? 0 : 4;
        glyph.mWidth = 4;
        glyph.mHeight = 8;
        glyph.mBearingLeft = 1;
        glyph.mBearingTop = 7;
        glyph.mAdvance = 6;
        font.mGlyphs.push_back(glyph);
    }
    font.mKerning = 1;
    font.mBaselineOffset = 9;
    font.mImage = PngFile(8, 8, std::vector<uint32_t>(64, 0xFFFFFFFF));
    font.mFace.mHasFace = true;
    font.mFace.mData = MonoBitmapFace();
    font.mFace.mPixelSize = 8;
    return WriteStaticFont(font);
}

// Kind 2: glyphs made on demand from the embedded bitmap face, with a shadow mask.
std::string DynamicFontSample()
{
    TDynamicFontData font;
    font.mHeader.mKind = 2;
    font.mHeader.mLineHeight = 10;
    font.mKerning = 1;
    font.mBaselineOffset = 8;
    font.mPageWidth = 64;
    font.mPageHeight = 64;
    font.mFace.mHasFace = true;
    font.mFace.mData = MonoBitmapFace();
    font.mFace.mPixelSize = 8;
    font.mMask[4 * 7 + 4] = 1;
    return WriteDynamicFont(font);
}

// A font file read into a font, as the font manager does, and a text measured with what was read.
class CFontFileReader : public IReaderUnderSweep
{
public:
    explicit CFontFileReader(std::string iSample) : mSample(std::move(iSample)) {}
    std::string Sample() override { return mSample; }
    bool Read(const std::string& iBytes) override
    {
        CFont font("font");
        const bool loaded = LoadFontBytes(font, iBytes);
        if (loaded)
            font.GetTextSize(L"abc AVA\nWa");
        return loaded;
    }

private:
    CScopedFreeType mFreeType;
    std::string mSample;
};

std::function<std::unique_ptr<IReaderUnderSweep>()> FontFile(std::function<std::string()> iSample)
{
    return [iSample] { return std::unique_ptr<IReaderUnderSweep>(new CFontFileReader(iSample())); };
}

// ---- particle effects ----------------------------------------------------------------------------------

// Folders, emitters with every setting, nested layers, and types with textures and every attribute.
std::string EffectSample()
{
    return Effect(
        "<FOLDER name=\"fire\"><EMITTER name=\"torch\" duration=\"800\" loop=\"1\" interval1=\"10\" "
        "interval2=\"700\" random=\"1\" scale=\"1.5\" position_mode=\"1\" direction_mode=\"1\" "
        "color_mode=\"1\" "
        "tint=\"255;255;128;0\" tint_strength=\"0.5\"><LAYER name=\"flame\"><PARTICLE_TYPE name=\"core\" "
        "intensive=\"1\" rate=\"60\" max_particles=\"200\" life_min=\"100\" life_max=\"400\" "
        "speed_min=\"10\" "
        "speed_max=\"40\" angle=\"90\" spread=\"30\" size_start=\"1\" size_end=\"0.2\" rotation_min=\"-45\" "
        "rotation_max=\"45\" spin_min=\"-30\" spin_max=\"30\" gravity=\"0;-20\" "
        "color_start=\"255;255;200;64\" "
        "color_end=\"0;255;0;0\" shape=\"rectangle\" shape_size=\"6;2\" frame_rate=\"20\">" +
        SolidTexture(8, 8, 0xFFFFFFFF) + SolidTexture(6, 6, 0x80FF8000) +
        "</PARTICLE_TYPE><LAYER name=\"deep\"><PARTICLE_TYPE rate=\"5\" shape=\"circle\" shape_size=\"3;0\"/>"
        "</LAYER></LAYER></EMITTER></FOLDER><EMITTER name=\"spark\"><LAYER><PARTICLE_TYPE rate=\"30\">" +
        SolidTexture(2, 3, 0x60404040) + "</PARTICLE_TYPE></LAYER></EMITTER>");
}

// An effect file loaded as the engine's particle resource (textures decoded, atlases packed), then opened
// by the library and played through.
bool ReadEffect(const std::string& iBytes)
{
    CMagicParticleSystem effect("fx");
    CMemoryStream stream = StreamOf(iBytes);
    const bool loaded = effect.LoadFromStream(&stream);
    if (loaded)
    {
        COpenEffect open(iBytes);
        ExerciseFile(open.GetFile());
    }
    return loaded && effect.GetEmitter("torch") && effect.GetEmitter("spark");
}

// ---- system cursors ------------------------------------------------------------------------------------

// A ".cur" file of two images, 4 and 24 bits per pixel (the 24-bit one 32 x 32, so it is the one read),
// with AND masks and a hot spot.
std::string SystemCursorSample()
{
    TCursorImage nibbles;
    nibbles.mWidth = 16;
    nibbles.mHeight = 16;
    nibbles.mBits = 4;
    for (uint32_t i = 0; i < 16; ++i)
        nibbles.mPalette.push_back(0x111111u * i);
    TCursorImage colours;
    colours.mBits = 24;
    colours.mHotX = 3;
    colours.mHotY = 30;
    for (uint32_t i = 0; i < 32 * 32; ++i)
    {
        if (i < 16 * 16)
            nibbles.mPixels.push_back(i % 16);
        colours.mPixels.push_back(0x030507u * i);
        colours.mMask.push_back(uint8_t(i % 3 == 0));
    }
    TCursorFile file;
    file.mImages = {nibbles, colours};
    return WriteCursorFile(file);
}

// A ".cur" file made into a pointer image by the cursor device, as the cursor manager loads each file of
// "SystemCursors", and freed again.
class CSystemCursorReader : public IReaderUnderSweep
{
public:
    CSystemCursorReader() { SetCursorDevice(&mDevice); }
    ~CSystemCursorReader() override { SetCursorDevice(nullptr); }
    std::string Sample() override { return SystemCursorSample(); }
    bool Read(const std::string& iBytes) override
    {
        CMemoryStream stream = StreamOf(iBytes);
        std::unique_ptr<TCursorHolder> holder(LoadCursorFromMemory(&stream));
        if (!holder)
            return false;
        DestroyCursor(*holder);
        return true;
    }

private:
    CRecordingCursorDevice mDevice;
};

// ---- sound data ----------------------------------------------------------------------------------------

// A WAVE file of 16-bit stereo with an odd-sized chunk before "fmt " and one between "fmt " and "data".
std::string WaveSample()
{
    const std::string plain =
        FromBytes(BuildWave(2, 22050, 16, SampleBytes(MakeTone(0.05, 22050, 440, 9000, 2))));
    // "RIFF" size "WAVE" | "fmt " ... | "data" ...: chunks put in before and between.
    const std::string before = std::string("LIST\x05\x00\x00\x00INFOx\x00", 14);
    const std::string between = std::string("fact\x04\x00\x00\x00\x01\x02\x03\x04", 12);
    const size_t data = plain.find("data");
    std::string file =
        plain.substr(0, 12) + before + plain.substr(12, data - 12) + between + plain.substr(data);
    const uint32_t size = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<char>(size >> (8 * i));
    return file;
}

std::string OggSample()
{
    return FromBytes(EncodeOggVorbis(MakeTone(0.2, 22050, 330, 12000, 2), 2, 22050, 0.3f));
}

// Sound data loaded as the sound-data resource loads it, then read whole by a voice's reader, sought into the
// middle and read again.
bool ReadSound(const std::string& iBytes)
{
    CSoundDataSource source;
    CMemoryStream stream = StreamOf(iBytes);
    if (!source.Load(&stream))
        return false;
    std::unique_ptr<CSoundDataSourceReader> reader(source.CreateReader());
    if (!reader)
        return false;
    std::vector<uint8_t> buffer(4096);
    uint32_t total = 0;
    for (uint32_t read = 1; read > 0 && total <= source.GetPcmLength();)
    {
        read = reader->Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
        total += read;
    }
    reader->SeekSeconds(source.BytesToSeconds(source.GetPcmLength() / 2));
    reader->Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
    return total == source.GetPcmLength();
}

// ---- the table -----------------------------------------------------------------------------------------

const TReaderSweep kFileReaders[] = {
    {"BitmapFontFile", EInputKind::Binary, 1500,
     FontFile([] { return WriteBitmapFont(SyntheticBitmapFont(true)); })},
    {"StaticFontFile", EInputKind::Binary, 1000, FontFile(StaticFontSample)},
    {"DynamicFontFile", EInputKind::Binary, 1000, FontFile(DynamicFontSample)},
    {"EffectFile", EInputKind::Text, 1500, Plain(EffectSample, ReadEffect)},
    {"SystemCursorFile", EInputKind::Binary, 2000, Make<CSystemCursorReader>()},
    {"WaveFile", EInputKind::Binary, 3000, Plain(WaveSample, ReadSound)},
    {"OggVorbisFile", EInputKind::Binary, 1500, Plain(OggSample, ReadSound)},
};
} // namespace

INSTANTIATE_TEST_SUITE_P(FileReaders, MutationSweep, ::testing::ValuesIn(kFileReaders), SweepName);
