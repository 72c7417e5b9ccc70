/*
 * Writes the files of one small level whose scripts and event texts each append a word to a Lua
 * trace, so that a test can compare the order of the engine's steps with kLevelStartTrace. The
 * application script defines Log, which the other scripts and texts call. The names in the level
 * file must match the pack folders written here, and the expected trace must change along with
 * them.
 */
#include "tests/level/LevelFixture.h"

#include "tests/support/WaveFile.h"

#include <vector>

// Only B logs ".current", as it is the level's start location. The closing blank belongs to the
// text, because Log adds one after each word.
const char* const kLevelStartTrace =
    "s1 s2 s3 s4 level.init A.script A.init B.script B.init C.script C.init "
    "G1.init G2.init level.load A.load B.load C.load G1.load G2.load B.current ";

namespace
{
// Gives two XML attributes; for "A" the first is on_init="Log('A.init')". Lua's single quotes keep
// the call valid inside the double-quoted attribute.
std::string Texts(const std::string& iName)
{
    return "on_init=\"Log('" + iName + ".init')\" on_load=\"Log('" + iName + ".load')\"";
}
} // namespace

void WriteLevelFixture(CGameWorld& ioWorld)
{
    ioWorld.WriteApplication(
        "", "<SCRIPTS><S name=\"log.lua\"/></SCRIPTS>"
            "<LOADER_SCREENS><L name=\"loading\" guipack=\"Loading\" progressbar=\"Loading/Bar\"/>"
            "<L name=\"plain\" guipack=\"Loading\" progressbar=\"Bar\"/></LOADER_SCREENS>");
    ioWorld.WriteAsset("Application/Scripts/log.lua",
                       "trace = '' function Log(x) trace = trace .. x .. ' ' end");
    ioWorld.WriteGUI("Loading",
                     "<PROGRESSBAR name=\"Bar\" size=\"200;20\" min=\"0\" max=\"1\" progress=\"0\"/>");

    // The loop variable is a std::string, not a const char*, so that == below compares text and +
    // joins it.
    for (const std::string name : {"A", "B", "C"})
    {
        const std::string sound =
            name == "A" ? "<SOUNDOBJECT name=\"Hum\"><SOUND data=\"tone\" loop=\"1\"/></SOUNDOBJECT>" : "";
        // Written in full because WriteRoom closes the root right after LOCATION and leaves no
        // place for SCRIPTS.
        ioWorld.WriteAsset("Locations/" + name + "/location.xml",
                           "<ROOT><LOCATION name=\"" + name + "\" position=\"512;384\" size=\"1024;768\" " +
                               Texts(name) + " on_setcurrent=\"Log('" + name +
                               ".current')\"><LAYER name=\"L\">"
                               "<SPRITE name=\"s1\" position=\"-100;0\" size=\"50;50\"/>"
                               "<SPRITE name=\"s2\" position=\"0;0\" size=\"50;50\"/>"
                               "<SPRITE name=\"s3\" position=\"100;0\" size=\"50;50\" visible=\"0\"/>" +
                               sound + "</LAYER></LOCATION><SCRIPTS><S name=\"" + name +
                               ".lua\"/></SCRIPTS></ROOT>");
        ioWorld.WriteAsset("Locations/" + name + "/Scripts/" + name + ".lua", "Log('" + name + ".script')");
    }
    for (const std::string name : {"G1", "G2"})
        ioWorld.WriteGUI(name, "<BUTTON name=\"b\" position=\"0;300\" size=\"100;40\"/>", Texts(name));

    // on_update counts in a global of its own instead of calling Log, so the trace doesn't grow
    // with every frame. The packs are listed in the order in which the trace expects them.
    ioWorld.WriteLevel(
        "Main", "<LEVEL name=\"Main\" loader_screen=\"loading\" start_location=\"B\" " + Texts("level") +
                    " on_update=\"frames = (frames or 0) + 1\" on_saving_state=\"Log('level.saving')\""
                    " on_load_state=\"Log('level.loaded')\">"
                    "<LOCATIONS><LOCATION name=\"A\"/><LOCATION name=\"B\"/><LOCATION name=\"C\"/>"
                    "</LOCATIONS><GUIS><GUI name=\"G1\"/><PACK name=\"G2\"/></GUIS>"
                    "<SCRIPTS><S name=\"1.lua\"/><S name=\"2.lua\"/><S name=\"3.lua\"/>"
                    "<S name=\"4.lua\"/></SCRIPTS></LEVEL>");
    for (int i = 1; i <= 4; ++i)
        ioWorld.WriteAsset("Levels/Main/Scripts/" + std::to_string(i) + ".lua",
                           "Log('s" + std::to_string(i) + "')");

    ioWorld.WriteAsset("sounds.xml", "<SOUNDS><SOUND ID=\"tone\" path=\"Sounds/tone.wav\"/></SOUNDS>");
    // 16000 samples at 8000 a second make 2 s, and 128 is the midpoint of unsigned 8-bit sound, so
    // the tone is silent.
    const std::vector<uint8_t> pcm(16000, 128);
    const std::vector<uint8_t> wave = BuildWave(1, 8000, 8, pcm);
    // Built from iterators because the wave data may hold zero bytes, at which a C string would
    // end.
    ioWorld.WriteAsset("Sounds/tone.wav", std::string(wave.begin(), wave.end()));
}
