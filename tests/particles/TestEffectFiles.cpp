// Effect files the library must refuse, and a mutation sweep over a file it accepts: whatever the damage, the
// library answers without crashing, and everything it accepts can be played.
#include "particles/MagicApi.h"

#include "tests/particles/ParticleTestSupport.h"
#include "tests/support/EffectWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The name is always "e", because the refusal messages expected further down quote it. The
// attributes go in as raw text, so a caller can write broken ones.
std::string Emitter(const std::string& iBody, const std::string& iAttributes = std::string())
{
    return "<EMITTER name=\"e\" " + iAttributes + ">" + iBody + "</EMITTER>";
}

std::string TypeWith(const std::string& iAttributes, const std::string& iTextures = std::string())
{
    return Effect(Emitter(Layer(iAttributes, iTextures)));
}

// A complete file: folders, two emitters, nested layers, several types with textures.
std::string Fixture()
{
    // Other tests depend on these details: "torch" sits inside "fire", has two direct layers and
    // carries a tint with three different colour channels. The sweeps below cut and edit this same
    // text, so an attribute added here is covered by them too.
    return Effect(
        "<FOLDER name=\"fire\">"
        "<EMITTER name=\"torch\" duration=\"800\" loop=\"1\" interval1=\"10\" interval2=\"700\" "
        "scale=\"1.5\" tint=\"255;255;128;0\" tint_strength=\"0.5\" color_mode=\"1\">"
        "<LAYER name=\"flame\"><PARTICLE_TYPE name=\"core\" intensive=\"1\" rate=\"60\" life_min=\"100\" "
        "life_max=\"400\" speed_min=\"10\" speed_max=\"40\" angle=\"90\" spread=\"30\" size_start=\"1\" "
        "size_end=\"0.2\" gravity=\"0;-20\" color_start=\"255;255;200;64\" color_end=\"0;255;0;0\" "
        "shape=\"circle\" shape_size=\"4;0\" frame_rate=\"20\" max_particles=\"200\">" +
        SolidTexture(8, 8, 0xFFFFFFFF) + SolidTexture(6, 6, 0x80FF8000) +
        "</PARTICLE_TYPE><LAYER name=\"deep\"><PARTICLE_TYPE rate=\"5\"/></LAYER></LAYER>"
        "<LAYER name=\"smoke\"><PARTICLE_TYPE rate=\"20\" rotation_min=\"-45\" rotation_max=\"45\" "
        "spin_min=\"-30\" spin_max=\"30\" shape=\"rectangle\" shape_size=\"6;2\">" +
        SolidTexture(5, 3, 0x60404040) +
        "</PARTICLE_TYPE></LAYER></EMITTER></FOLDER>"
        "<EMITTER name=\"spark\" position_mode=\"1\" direction_mode=\"1\" random=\"1\">"
        "<LAYER><PARTICLE_TYPE rate=\"30\"/></LAYER></EMITTER>");
}

// Opens the text and, when the library takes it, plays everything in it; whether it was taken.
bool OpenAndExercise(const std::string& iText)
{
    int32_t file = 0;
    if (Magic_OpenFileInMemory(iText.data(), uint32_t(iText.size()), &file) != kMagicSuccess)
    {
        // A refusal must leave no handle behind, as the caller would have nothing to close.
        EXPECT_EQ(0, file);
        return false;
    }
    ExerciseFile(file);
    Magic_CloseFile(file);
    return true;
}
// The reason the library gives for a text it refuses; "" when it opens.
std::string RefusalOf(const std::string& iText)
{
    int32_t file = 0;
    if (Magic_OpenFileInMemory(iText.data(), uint32_t(iText.size()), &file) == kMagicSuccess)
    {
        Magic_CloseFile(file);
        // A successful open has to leave the error text empty, even when an earlier open in the
        // same process was refused and set one.
        EXPECT_STREQ("", Magic_GetOpenFileError());
        return std::string();
    }
    return Magic_GetOpenFileError();
}
} // namespace

TEST(EffectFiles, TheFixtureOpensAndPlays)
{
    COpenEffect effect(Fixture());
    ASSERT_TRUE(effect.IsOpen());
    ExerciseFile(effect.GetFile());
    // ExerciseFile ends in the root folder, and only emitters of the current folder load, so
    // "fire" has to be entered before "torch" is asked for.
    ASSERT_EQ(kMagicSuccess, Magic_SetCurrentFolder(effect.GetFile(), "fire"));
    const int32_t torch = effect.Load("torch");
    ASSERT_NE(0, torch);
    // The two are "flame" and "smoke". "deep" is nested in "flame" and counts as a sub-emitter of
    // that layer, not of the torch.
    EXPECT_EQ(2, Magic_GetEmitterCount(torch));
    // The file's "255;255;128;0" is alpha, red, green, blue. The tint comes back without the alpha
    // and with red in the lowest byte: blue 0x00, green 0x80, red 0xFF.
    EXPECT_EQ(0x0080FFu, Magic_GetTint(torch)) << "\"a;r;g;b\" read as red 255, green 128, blue 0";
}

TEST(EffectFiles, MalformedFilesAreRefused)
{
    const std::vector<uint8_t> png = SolidPng(16, 16);
    std::string truncated = EncodeBase64(png);
    // Base64 text comes in groups of four characters, so dropping three leaves an incomplete last
    // group.
    truncated.resize(truncated.size() - 3);
    const std::vector<uint8_t> wide = SolidPng(1025, 1);
    std::string manyTextures;
    // The pictures are one pixel each, so it is their number that breaks the limit and not the
    // room they take.
    for (int i = 0; i < 65; ++i)
        manyTextures += SolidTexture(1, 1);
    struct TCase
    {
        const char* mWhat;
        // A std::string and not a char pointer, because the NUL case needs its length kept:
        // "<EFFECT/>" is 9 characters and the NUL is the tenth.
        std::string mText;
    };
    // Each entry breaks one rule in otherwise well-formed text, so a case that opens points at the
    // check that is gone. Several have a counterpart after the loop that stays just inside the
    // limit; change both when a limit moves.
    const TCase cases[] = {
        {"empty", ""},
        {"not XML", "hello"},
        {"unclosed", "<EFFECT version=\"1\"><EMITTER name=\"e\">"},
        {"another root", "<EFFECTS/>"},
        {"another version", "<EFFECT version=\"2\"/>"},
        {"a NUL byte", std::string("<EFFECT/>\0", 10)},
        {"an unknown element", Effect("<SOUND/>")},
        {"a type directly under its emitter", Effect(Emitter("<PARTICLE_TYPE/>"))},
        {"a texture outside a type", Effect(Emitter("<LAYER>" + SolidTexture(4, 4) + "</LAYER>"))},
        {"a folder without a name", Effect("<FOLDER/>")},
        {"a folder named ..", Effect("<FOLDER name=\"..\"/>")},
        {"a folder name with /", Effect("<FOLDER name=\"a/b\"/>")},
        {"two folders of one name", Effect("<FOLDER name=\"a\"/><EMITTER/><FOLDER name=\"a\"/>")},
        {"a negative duration", Effect(Emitter("", "duration=\"-1\""))},
        {"a negative interval", Effect(Emitter("", "interval1=\"-0.5\""))},
        {"a duration beyond an hour", Effect(Emitter("", "duration=\"3600001\""))},
        {"an unreadable number", Effect(Emitter("", "scale=\"big\""))},
        {"an infinite number", TypeWith("speed_max=\"inf\"")},
        {"not a number", TypeWith("rate=\"nan\"")},
        {"a negative life", TypeWith("life_min=\"-1\"")},
        {"life min above max", TypeWith("life_min=\"500\" life_max=\"100\"")},
        {"an unknown shape", TypeWith("shape=\"star\"")},
        {"a flag of 2", TypeWith("intensive=\"2\"")},
        {"too many particles", TypeWith("max_particles=\"10001\"")},
        {"no particles", TypeWith("max_particles=\"0\"")},
        {"truncated base64", TypeWith("", "<TEXTURE width=\"16\" height=\"16\">" + truncated + "</TEXTURE>")},
        {"base64 with a stray character",
         TypeWith("", "<TEXTURE width=\"16\" height=\"16\">*" + EncodeBase64(png) + "</TEXTURE>")},
        {"a mis-declared width", TypeWith("", TextureElement(png, 32, 16))},
        {"a mis-declared height", TypeWith("", TextureElement(png, 16, 15))},
        {"a texture without a size", TypeWith("", "<TEXTURE>" + EncodeBase64(png) + "</TEXTURE>")},
        {"an empty texture", TypeWith("", "<TEXTURE width=\"16\" height=\"16\"></TEXTURE>")},
        {"not a PNG file", TypeWith("", "<TEXTURE width=\"16\" height=\"16\">" +
                                            EncodeBase64(std::vector<uint8_t>(40, 7)) + "</TEXTURE>")},
        {"a texture wider than 1024", TypeWith("", TextureElement(wide, 1025, 1))},
        {"65 textures", TypeWith("", manyTextures)},
        {"frames beyond one atlas", TypeWith("", SolidTexture(600, 600) + SolidTexture(600, 600))},
        {"layers nested too deep",
         Effect(Emitter("<LAYER><LAYER><LAYER><LAYER><LAYER/></LAYER></LAYER></LAYER></LAYER>"))},
    };
    for (const TCase& c : cases)
    {
        // Starts at 99 so that the check below sees the library write 0; starting from 0 would
        // also pass if the output were left untouched.
        int32_t file = 99;
        EXPECT_EQ(kMagicError, Magic_OpenFileInMemory(c.mText.data(), uint32_t(c.mText.size()), &file))
            << c.mWhat;
        EXPECT_EQ(0, file) << c.mWhat;
    }
    int32_t file = 0;
    // Null data with a length of 10 must be refused before it is read.
    EXPECT_EQ(kMagicError, Magic_OpenFileInMemory(nullptr, 10, &file));
    const std::string fine = Effect("");
    // The text itself opens, so the missing output pointer is the only reason left for the
    // refusal.
    EXPECT_EQ(kMagicError, Magic_OpenFileInMemory(fine.data(), uint32_t(fine.size()), nullptr));

    // The same shapes within the limits open.
    EXPECT_TRUE(Opens(TypeWith("", TextureElement(png, 16, 16))));
    // The limits are inclusive: 10000 particles and a width of 1024 open, while 10001 and 1025 are
    // refused above.
    EXPECT_TRUE(Opens(TypeWith("max_particles=\"10000\"", SolidTexture(1024, 1))));
    // Side by side these take 600 + 400 = 1000 pixels, where the refused pair takes 600 + 600 =
    // 1200.
    EXPECT_TRUE(Opens(TypeWith("", SolidTexture(600, 600) + SolidTexture(400, 400))));
    // Four nested layers open and the fifth level is what is refused above.
    EXPECT_TRUE(Opens(Effect(Emitter("<LAYER><LAYER><LAYER><LAYER/></LAYER></LAYER></LAYER>"))));
    // Folder names need to differ only among the entries of one folder: an "a" inside "a" opens,
    // two side by side do not.
    EXPECT_TRUE(Opens(Effect("<FOLDER name=\"a\"><FOLDER name=\"a\"/></FOLDER><FOLDER name=\"b\"/>")));
    // Line breaks and spaces around the base64 text are skipped, unlike the stray "*" refused
    // above.
    EXPECT_TRUE(
        Opens(TypeWith("", "<TEXTURE width=\"16\" height=\"16\">\n  " + EncodeBase64(png) + "\n</TEXTURE>")));
}

TEST(EffectFiles, EveryTruncationIsAnsweredWithoutHarm)
{
    const std::string fixture = Fixture();
    // Runs from the empty text up to one byte short of the whole fixture. The result is not used,
    // since a cut text may or may not open; the test is that every call returns and that a refusal
    // gives no handle.
    for (size_t length = 0; length < fixture.size(); ++length)
        OpenAndExercise(fixture.substr(0, length));
}

TEST(EffectFiles, ByteFlipsAreAnsweredWithoutHarm)
{
    const std::string fixture = Fixture();
    // The generator starts from a fixed number, so the rounds damage the same bytes on every run
    // and a failing round can be repeated. Its state carries on from round to round, which makes
    // each round different.
    uint32_t state = 12345;
    auto next = [&state]()
    {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps, so they are dropped before
        // the remainder is taken.
        return state >> 8;
    };
    int accepted = 0;
    for (int round = 0; round < 1500; ++round)
    {
        std::string text = fixture;
        // One to four bytes are overwritten. A position may come up twice or receive the byte it
        // already had, so fewer may really change.
        const int flips = 1 + int(next() % 4);
        for (int i = 0; i < flips; ++i)
            text[next() % text.size()] = char(next() & 0xFF);
        accepted += OpenAndExercise(text) ? 1 : 0;
    }
    // If every damaged text were refused, the playing half of the sweep would never run and the
    // test would prove little.
    EXPECT_GT(accepted, 0) << "some damage leaves a file that plays";
}

TEST(EffectFiles, AttributeEditsAreAnsweredWithoutHarm)
{
    const std::string fixture = Fixture();
    const char* const values[] = {"",     "-1",  "0",   "-0",          "1e30",   "-1e30",   "nan",
                                  "inf",  "abc", "1;2", "99999999999", "0.0001", "1000000", "255;255;255;255",
                                  "-5;-5"};
    int edits = 0;
    int accepted = 0;
    // Every attribute value of the fixture's elements (not the texture data), replaced by each value above.
    for (size_t quote = fixture.find("=\""); quote != std::string::npos;
         quote = fixture.find("=\"", quote + 1))
    {
        // Skips the equals sign and the opening quote, so start is the first character of the
        // value and end is its closing quote. An empty value gives a length of 0 and the
        // replacement is simply inserted.
        const size_t start = quote + 2;
        const size_t end = fixture.find('"', start);
        ASSERT_NE(std::string::npos, end);
        for (const char* value : values)
        {
            // Each edit starts from an untouched copy, so one attribute is wrong at a time and the
            // offsets found in the fixture stay valid.
            std::string text = fixture;
            text.replace(start, end - start, value);
            accepted += OpenAndExercise(text) ? 1 : 0;
            ++edits;
        }
    }
    // With 15 values this needs at least 34 attributes, so the test fails if the scan stops
    // finding them.
    EXPECT_GT(edits, 500);
    EXPECT_GT(accepted, 0);
    // Together with the check above, this shows that the edits reach both answers, accepting and
    // refusing.
    EXPECT_LT(accepted, edits);
}

namespace
{
std::string ReadSourceFile(const std::string& iPath)
{
    // Binary mode keeps the bytes as stored. A missing file gives an empty string, which fails the
    // first assertion of the caller: no heading is found, or the empty text does not open.
    std::ifstream file(std::string(VELLOMIRE_SOURCE_DIR) + "/" + iPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
} // namespace

TEST(EffectFiles, TheDocumentedExampleAndTheSampleTorchOpen)
{
    const std::string doc = ReadSourceFile("docs/particle-effects.md");
    const size_t example = doc.find("## A complete example");
    ASSERT_NE(std::string::npos, example);
    // The search starts at the heading, so XML fragments earlier in the document are passed over.
    // The fence with its line feed is 7 characters long, which is the 7 added and subtracted
    // below.
    const size_t start = doc.find("```xml\n", example);
    ASSERT_NE(std::string::npos, start);
    const size_t end = doc.find("```", start + 7);
    const std::string text = doc.substr(start + 7, end - start - 7);
    COpenEffect documented(text);
    ASSERT_TRUE(documented.IsOpen()) << text;
    ASSERT_EQ(kMagicSuccess, Magic_SetCurrentFolder(documented.GetFile(), "fire"));
    // A failed load returns 0, which has no sub-emitters, so this one check covers both the load
    // and the layer count.
    EXPECT_EQ(2, Magic_GetEmitterCount(documented.Load("torch")));

    COpenEffect torch(ReadSourceFile("samples/Assets/Effects/torch.xml"));
    ASSERT_TRUE(torch.IsOpen());
    ExerciseFile(torch.GetFile());
    ASSERT_EQ(kMagicSuccess, Magic_SetCurrentFolder(torch.GetFile(), "fire"));
    const int32_t emitter = torch.Load("torch");
    ASSERT_NE(0, emitter);
    EXPECT_EQ(3, Magic_GetEmitterCount(emitter));
}

TEST(EffectFiles, AttributesAreWholeNumbersInTheirRangeAndARefusalNamesTheAttribute)
{
    struct TCase
    {
        std::string mText;
        // The beginning of the message, not all of it: the entry for unparsable XML stops where
        // the parser's own words follow.
        const char* mRefusal;
    };
    // Two kinds of overflow are told apart. "1e308" still fits a double and fails the range, while
    // "1e999" fits none and counts as no number; likewise 10001 is out of range, but twenty nines
    // are not a whole number. The type made by Layer has no name, so its messages give only the
    // element.
    const TCase cases[] = {
        // Read by their leading number once: each is refused now, by name.
        {Effect(Emitter("", "loop=\"1e308\"")),
         "attribute \"loop\" of EMITTER \"e\": \"1e308\" is not a whole number"},
        {TypeWith("max_particles=\"0x10\""),
         "attribute \"max_particles\" of PARTICLE_TYPE: \"0x10\" is not a whole number"},
        {Effect(Emitter("", "tint=\"1;2;3;4;5\"")),
         "attribute \"tint\" of EMITTER \"e\": \"1;2;3;4;5\" is not a colour \"a;r;g;b\""},
        {TypeWith("rate=\"12abc\""),
         "attribute \"rate\" of PARTICLE_TYPE: \"12abc\" is not a decimal number"},
        {TypeWith("gravity=\"0;1;2\""),
         "attribute \"gravity\" of PARTICLE_TYPE: \"0;1;2\" is not a pair of decimal numbers \"x;y\""},
        {TypeWith("gravity=\"0; 1\""),
         "attribute \"gravity\" of PARTICLE_TYPE: \"0; 1\" is not a pair of decimal numbers \"x;y\""},
        {TypeWith("spread=\" 5\""), "attribute \"spread\" of PARTICLE_TYPE: \" 5\" is not a decimal number"},
        {TypeWith("spread=\"\""), "attribute \"spread\" of PARTICLE_TYPE: \"\" is not a decimal number"},
        {TypeWith("angle=\"0x1p3\""),
         "attribute \"angle\" of PARTICLE_TYPE: \"0x1p3\" is not a decimal number"},
        {TypeWith("life_max=\"1e\""),
         "attribute \"life_max\" of PARTICLE_TYPE: \"1e\" is not a decimal number"},
        // Out of range, with the range.
        {Effect(Emitter("", "scale=\"1e308\"")),
         "attribute \"scale\" of EMITTER \"e\": \"1e308\" is out of range (0 to 1000)"},
        {Effect(Emitter("", "scale=\"1e999\"")),
         "attribute \"scale\" of EMITTER \"e\": \"1e999\" is not a decimal number"},
        {TypeWith("color_start=\"255;256;0;0\""),
         "attribute \"color_start\" of PARTICLE_TYPE: \"255;256;0;0\" is not a colour \"a;r;g;b\" of 0 to "
         "255 each"},
        {TypeWith("max_particles=\"99999999999999999999\""),
         "attribute \"max_particles\" of PARTICLE_TYPE: \"99999999999999999999\" is not a whole number"},
        {TypeWith("max_particles=\"10001\""),
         "attribute \"max_particles\" of PARTICLE_TYPE: \"10001\" is out of range (1 to 10000)"},
        {"<EFFECT version=\"1.0\"/>", "attribute \"version\" of EFFECT: \"1.0\" is not a whole number"},
        // Other refusals say what is wrong too.
        {Effect("<SOUND/>"), "a SOUND element inside EFFECT"},
        {"<EFFECT>", "the XML does not parse: "},
    };
    for (const TCase& c : cases)
    {
        const std::string refusal = RefusalOf(c.mText);
        // Position 0 means that the refusal starts with the expected text; a match further in, or
        // none at all, fails.
        EXPECT_EQ(0u, refusal.find(c.mRefusal)) << c.mText << "\n" << refusal;
    }

    // Plain decimal forms, signs and exponents stay readable.
    for (const char* attributes : {"rate=\"+3\" angle=\"-0.5\" spread=\".5\" size_end=\"5.\" "
                                   "life_max=\"1e3\" gravity=\"-1E2;+2.5e-1\"",
                                   "max_particles=\"+10000\" intensive=\"1\" color_end=\"0;255;0;0\""})
        EXPECT_EQ("", RefusalOf(TypeWith(attributes))) << attributes;
}
