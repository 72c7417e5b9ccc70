/*
 * Checks a verifier of compiled Lua code from both sides: what Lua's compiler makes must pass, and
 * code changed so that Lua would run it wrongly must be refused. Sources are compiled and dumped
 * to strings through the fixture's Lua state, which each test gets anew, and the strings go to the
 * check and to Lua's own loader for comparison. For the refusals, an editor finds one function's
 * instructions inside such a string and overwrites them in place. Further tests link saved
 * closures, damage chunks at random, and time the check on large inputs to show that it stays
 * linear.
 */
#include "core/MemoryStream.h"
#include "scripting/LuaChunk.h"
#include "scripting/LuaCodeCheck.h"
#include "tests/support/CpuTime.h"
#include "tests/support/LuaChunkLayout.h"

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The instruction fields and the opcodes the cases use (Lua's lopcodes.h).
enum EOpcode : uint32_t
{
    // These values must equal the machine's own numbering, because the cases both search compiled
    // words for them and write them into words.
    OpMove = 0,
    OpLoadBool = 2,
    OpLoadNil = 3,
    OpSelf = 11,
    OpConcat = 21,
    OpJmp = 22,
    OpTest = 26,
    OpCall = 28,
    OpTailCall = 29,
    OpReturn = 30,
    OpForLoop = 31,
    OpForPrep = 32,
    OpTForLoop = 33,
    OpSetList = 34,
    OpClose = 35,
    OpClosure = 36,
    OpVararg = 37,
};
// A signed jump distance is stored as an unsigned 18-bit field with this bias of 131071 added, so
// -1 is stored as 131070 and 0 as 131071.
constexpr int32_t kSbxBias = (1 << 17) - 1;

uint32_t Opcode(uint32_t iWord)
{
    // A word holds, from the lowest bit up, 6 bits of opcode, 8 of A, 9 of C and 9 of B. Jumps use
    // the 18 bits of C and B together as one distance.
    return iWord & 0x3F;
}
uint32_t ArgA(uint32_t iWord)
{
    return (iWord >> 6) & 0xFF;
}
uint32_t ArgC(uint32_t iWord)
{
    return (iWord >> 14) & 0x1FF;
}
int32_t ArgSbx(uint32_t iWord)
{
    return static_cast<int32_t>(iWord >> 14) - kSbxBias;
}
uint32_t WithA(uint32_t iWord, uint32_t iA)
{
    // The old field is cleared before the new one is put in. The new value is not masked, so it
    // must be at most 255, or it would spill into C.
    return (iWord & ~(0xFFu << 6)) | iA << 6;
}
uint32_t WithB(uint32_t iWord, uint32_t iB)
{
    return (iWord & ~(0x1FFu << 23)) | iB << 23;
}
uint32_t WithC(uint32_t iWord, uint32_t iC)
{
    return (iWord & ~(0x1FFu << 14)) | iC << 14;
}
uint32_t Abc(EOpcode iOpcode, uint32_t iA, uint32_t iB, uint32_t iC)
{
    // The arguments come in the order A, B, C, as Lua listings write them, but C lies below B in
    // the word.
    return iOpcode | iA << 6 | iC << 14 | iB << 23;
}
uint32_t AsBx(EOpcode iOpcode, uint32_t iA, int32_t iSbx)
{
    return iOpcode | iA << 6 | static_cast<uint32_t>(iSbx + kSbxBias) << 14;
}

bool IsSound(const std::string& iChunk)
{
    return IsSoundChunk(reinterpret_cast<const uint8_t*>(iChunk.data()), iChunk.size());
}

int WriteChunk(lua_State*, const void* iData, size_t iSize, void* iChunk)
{
    // lua_dump hands over the chunk in many small pieces, so each is appended; returning 0 tells
    // it to go on.
    static_cast<std::string*>(iChunk)->append(static_cast<const char*>(iData), iSize);
    return 0;
}

// State of one lua_load call. The chunk is only pointed to, so it must outlive the load.
struct TChunkReading
{
    const std::string* mChunk;
    bool mDone;
};
const char* ReadChunk(lua_State*, void* iReading, size_t* oSize)
{
    TChunkReading& reading = *static_cast<TChunkReading*>(iReading);
    *oSize = reading.mDone ? 0 : reading.mChunk->size();
    // The first call hands over the whole chunk and the second a size of 0, which is how lua_load
    // learns that the input has ended.
    reading.mDone = true;
    return reading.mChunk->data();
}

// One function of a compiled chunk, changed in place.
class CChunkEdit
{
public:
    // The function at iPath: indices of nested functions from the top one.
    CChunkEdit(std::string iChunk, const std::vector<size_t>& iPath) : mChunk(std::move(iChunk))
    {
        // The chunk is already in its member here, as members are initialised before the body
        // runs; the offsets found are offsets into that copy.
        Locate(iPath);
    }

    const std::string& Get() const { return mChunk; }
    uint32_t Word(uint32_t iPc) const
    {
        uint32_t word = 0;
        // Copied byte by byte because the instructions follow strings of any length in the chunk
        // and need not be aligned for a 32-bit read.
        std::memcpy(&word, mChunk.data() + mFunction.mCodeAt + 4 * size_t(iPc), sizeof(word));
        return word;
    }
    void SetWord(uint32_t iPc, uint32_t iWord)
    {
        // Overwrites four bytes and leaves the size alone, so the located offsets stay valid and a
        // case may make several such changes in a row.
        std::memcpy(&mChunk[mFunction.mCodeAt + 4 * size_t(iPc)], &iWord, sizeof(iWord));
    }
    // The first word with the opcode at or after iFrom (the code's size when none, a failure).
    uint32_t Find(EOpcode iOpcode, uint32_t iFrom = 0) const
    {
        // Every word is read as if it were an instruction, also those that are only data to the
        // one before, such as the capture words after a CLOSURE or the count after a SETLIST.
        for (uint32_t pc = iFrom; pc < mFunction.mCodeSize; ++pc)
        {
            if (Opcode(Word(pc)) == iOpcode)
                return pc;
        }
        ADD_FAILURE() << "no opcode " << iOpcode;
        return mFunction.mCodeSize;
    }
    // Retargets the jump at iPc to iTarget.
    void Aim(uint32_t iPc, uint32_t iTarget)
    {
        const uint32_t word = Word(iPc);
        // The machine has already stepped to the next instruction when it adds the distance, hence
        // the 1 taken off: a jump at 5 to 9 stores 3, and one at 9 back to 5 stores -5. Opcode and
        // A are kept, so this serves FORPREP and FORLOOP as well as JMP.
        SetWord(iPc, AsBx(static_cast<EOpcode>(Opcode(word)), ArgA(word),
                          static_cast<int32_t>(iTarget) - static_cast<int32_t>(iPc) - 1));
    }
    // The register count is the fourth of the one-byte counts in a function's header. The TFORLOOP
    // case sets it to A + 5: the instruction copies the iterator, state and control to registers A
    // + 3 to A + 5 for its call, which needs A + 6 registers, so the frame ends one short.
    void SetRegisters(uint8_t iCount) { mChunk[mFunction.mCountsAt + 3] = static_cast<char>(iCount); }
    const TChunkFunction& Function() const { return mFunction; }

    // Gives the name (a size_t length and the bytes) at iAt the length 0, as Lua reads no string.
    void EmptyName(size_t iAt)
    {
        // The stored length counts the closing zero byte, so the name "a" has length 2 and, with a
        // size_t of eight bytes, ten bytes become eight. The chunk shrinks, which leaves the
        // located offsets behind this place stale, so this has to be a case's last change.
        size_t length = 0;
        std::memcpy(&length, mChunk.data() + iAt, sizeof(length));
        mChunk.replace(iAt, sizeof(length) + length, std::string(sizeof(length), '\0'));
    }
    // Takes out the function's last upvalue name.
    void DropLastUpvalueName()
    {
        // The upvalue names are the last thing in a function's dump, so erasing from the last name
        // to the function's end removes just that name. The count is lowered first, while its
        // offset still holds, and the loader then reads as many names as there are.
        uint32_t count = 0;
        std::memcpy(&count, mChunk.data() + mFunction.mUpvalueNamesAt, sizeof(count));
        ASSERT_GT(count, 0u);
        --count;
        std::memcpy(&mChunk[mFunction.mUpvalueNamesAt], &count, sizeof(count));
        mChunk.erase(mFunction.mUpvalueNameAt.back(), mFunction.mEnd - mFunction.mUpvalueNameAt.back());
    }

private:
    void Locate(const std::vector<size_t>& iPath)
    {
        // Starts at the top function and goes down one level for each index. An empty path stays
        // at the top, which is how most cases that change the main code use it.
        mFunction = ChunkLayout(mChunk);
        for (size_t nested : iPath)
        {
            ASSERT_LT(nested, mFunction.mNested.size());
            // The nested function lives inside the vector of the one being replaced, so it is
            // copied out first; assigning it directly would overwrite its owner while reading from
            // it.
            TChunkFunction inner = mFunction.mNested[nested];
            mFunction = inner;
        }
    }

    std::string mChunk;
    TChunkFunction mFunction;
};

class LuaCodeCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A new state for each test keeps globals such as f, set or made from leaking between
        // tests.
        mL = luaL_newstate();
        luaL_openlibs(mL);
    }
    void TearDown() override { lua_close(mL); }

    // The source compiled and dumped; empty (and a failure) when it does not compile.
    std::string Compile(const std::string& iSource, const std::string& iName = "=code")
    {
        std::string chunk;
        if (luaL_loadbuffer(mL, iSource.data(), iSource.size(), iName.c_str()) != 0)
        {
            ADD_FAILURE() << lua_tostring(mL, -1);
            lua_pop(mL, 1);
            return chunk;
        }
        // lua_dump writes the function on top of the stack and leaves it there, hence the pop
        // after it. The names of locals and upvalues are dumped too, which the cases about empty
        // names need.
        lua_dump(mL, &WriteChunk, &chunk);
        lua_pop(mL, 1);
        return chunk;
    }
    // Whether Lua's loader takes the chunk.
    bool LuaLoads(const std::string& iChunk)
    {
        TChunkReading reading = {&iChunk, false};
        const bool loaded = lua_load(mL, &ReadChunk, &reading, "=chunk") == 0;
        // lua_load pushes exactly one value either way, the function or the error message, so one
        // pop balances the stack.
        lua_pop(mL, 1);
        return loaded;
    }
    // The chunk and the stripped chunk both pass, and Lua loads both.
    void ExpectSound(const std::string& iChunk)
    {
        EXPECT_TRUE(IsSound(iChunk));
        EXPECT_TRUE(LuaLoads(iChunk));
        const std::string stripped = StripChunk(iChunk);
        EXPECT_TRUE(IsSound(stripped));
        EXPECT_TRUE(LuaLoads(stripped));
    }

    lua_State* mL = nullptr;
};

std::string ReadFile(const std::filesystem::path& iPath)
{
    // Binary mode keeps the bytes as they are, without changing line ends. A file that cannot be
    // opened reads as empty text.
    std::ifstream file(iPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The code of the handler attributes (on_...) of an XML file, with the object's ID put in.
std::vector<std::string> HandlerTexts(const std::string& iXml)
{
    // The quote after the group is escaped only because a bracket followed by a quote would end
    // the raw string early. The leading space character in the pattern keeps it from matching in
    // the middle of a longer attribute name.
    static const std::regex handler(R"(\son_[a-z_]+="([^"]*)\")");
    std::vector<std::string> texts;
    for (std::sregex_iterator it(iXml.begin(), iXml.end(), handler), end; it != end; ++it)
    {
        std::string text = (*it)[1];
        // The ampersand entity comes last on purpose: "&amp;lt;" must become the text "&lt;", but
        // decoding the ampersand first would let the next step turn that into "<".
        for (const auto& entity : std::vector<std::pair<std::string, std::string>>{
                 {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        {
            // The search goes on behind the character just put in, so a new ampersand is not taken
            // for the start of another entity.
            for (size_t at = text.find(entity.first); at != std::string::npos;
                 at = text.find(entity.first, at + 1))
                text.replace(at, entity.first.size(), entity.second);
        }
        const size_t id = text.find("{0}");
        if (id != std::string::npos)
            text.replace(id, 3, "12");
        texts.push_back(text);
    }
    return texts;
}

// Text repeated iCount times, with $ replaced by the repetition's number.
std::string Repeat(const std::string& iText, int iCount)
{
    std::string out;
    for (int i = 0; i < iCount; ++i)
    {
        std::string part = iText;
        // Every $ of a copy gets the same number, so "$," repeated three times gives "0,1,2,". The
        // loop ends because a number never contains a $.
        for (size_t at = part.find('$'); at != std::string::npos; at = part.find('$'))
            part.replace(at, 1, std::to_string(i));
        out += part;
    }
    return out;
}

// Loops nested iDepth deep, every fourth a numeric for loop and the others while loops left by a break,
// with a closure at the bottom capturing loop variables and a local of the outermost while loop.
std::string NestedLoops(int iDepth)
{
    // With depth 193 the numeric levels are 0, 4, and so on to 192, which makes 49 loops of four
    // locals each, or 196. With s, fs and w1 that is 199 locals, just within the limit of 200.
    std::string code = "local s, fs = 0, {}\n";
    for (int level = 0; level < iDepth; ++level)
    {
        // A numeric loop takes four of the 200 locals a function may have.
        code += level % 4 == 0 ? "for i" + std::to_string(level) + " = 1, 2 do\n"
                : level == 1   ? "while s >= 0 do local w1 = s\n"
                               : "while s >= 0 do\n";
    }
    // The rounding finds the innermost numeric level: depth 193 gives 192 / 4 * 4 = 192, and depth
    // 24 gives 23 / 4 * 4 = 20, so the closure captures i192 or i20.
    code += "s = s + 1 fs[#fs + 1] = function() return i0 + w1 + i" + std::to_string((iDepth - 1) / 4 * 4) +
            " end\n";
    // The blocks close from the innermost outwards, and each must get the ending of its own kind.
    // A while loop needs the break, since its condition holds on every pass.
    for (int level = iDepth; level-- > 0;)
        code += level % 4 == 0 ? "end\n" : "break end\n";
    return code + "return s, fs\n";
}

// A big function: iGroups groups of a closure of a local whose register the loops then take, and four
// nested numeric loops whose inner body makes a closure and calls a function.
std::string ManyLoops(int iGroups)
{
    // The blocks end each group's locals, so any number of groups stays within the limit on
    // locals. The end of the first block closes x and frees its register, and the loop after it
    // takes the same one for its control values.
    return "local t, n = {}, 0\n" +
           Repeat("do local x = n t[-n] = function() return x end end "
                  "for a = 1, 2 do for b = a, 3 do for c = 1, b, 2 do for d = c, 1, -1 do "
                  "n = n + a * b t[n] = function() return d + c end print(d) end end end end\n",
                  iGroups) +
           "return t, n\n";
}

// Code no compiler makes, on which the search of open upvalues works hardest: a call that lets every register
// be followed, a run of iRun plain instructions, then iRegisters closures each capturing a register of its
// own and jumping back to the run, so that every one of them has an open upvalue over the whole run. It is
// sound: all are closed before the call could run again.
std::vector<uint32_t> OpenOverARun(uint32_t iRun, uint32_t iRegisters)
{
    // B and C hold a count plus one, so 1 and 1 mean no arguments and no results.
    std::vector<uint32_t> code = {Abc(OpCall, 0, 1, 1)};
    // Moving register 249 to itself changes nothing; each such word is only one more step for the
    // search to take with every open register.
    code.insert(code.end(), iRun, Abc(OpMove, 249, 249, 0));
    for (uint32_t reg = 0; reg < iRegisters; ++reg)
    {
        // CLOSURE puts the function into 249, and the MOVE after it is not run but names the
        // captured register. The TEST makes both ways possible, back to the run or on to the next
        // closure, so the open registers add up along the paths. iRegisters must stay below 249,
        // or a capture would meet the scratch register.
        code.push_back(Abc(OpClosure, 249, 0, 0));
        code.push_back(Abc(OpMove, 0, reg, 0));
        code.push_back(Abc(OpTest, 249, 0, 0));
        // The size before the push is the jump's own position, so the target comes out as word 1,
        // the start of the run. With a run of 1000 the first jump stands at 1004 and gets the
        // distance 1 - 1005 = -1004, and 1004 + 1 - 1004 = 1.
        code.push_back(AsBx(OpJmp, 0, 1 - static_cast<int32_t>(code.size() + 1)));
    }
    // Closes every register from 0 up before the function returns.
    code.push_back(Abc(OpClose, 0, 0, 0));
    code.push_back(Abc(OpReturn, 0, 1, 0));
    return code;
}
} // namespace

TEST_F(LuaCodeCheck, TheSampleGamesCodePasses)
{
    int files = 0;
    int handlers = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(VELLOMIRE_SOURCE_DIR "/samples"))
    {
        const std::string extension = entry.path().extension().string();
        if (extension == ".lua")
        {
            SCOPED_TRACE(entry.path().string());
            // The "@" marks the chunk name as a file name, as Lua does for code loaded from a
            // file.
            ExpectSound(Compile(ReadFile(entry.path()), "@" + entry.path().filename().string()));
            ++files;
        }
        else if (extension == ".xml")
        {
            for (const std::string& text : HandlerTexts(ReadFile(entry.path())))
            {
                SCOPED_TRACE(text);
                ExpectSound(Compile(text));
                ++handlers;
            }
        }
    }
    // Without these floors the test would pass on a folder where it found nothing to check.
    EXPECT_GE(files, 8);
    EXPECT_GE(handlers, 40);
}

TEST_F(LuaCodeCheck, CompiledCodeOfEveryKindPasses)
{
    struct TCase
    {
        const char* mName;
        std::string mSource;
    };
    // The table constructor case rests on a limit: SETLIST stores 50 items at a time and numbers
    // its batches in the 9 bits of C, so up to 511. The 512th batch has C 0 and its number in the
    // next word. With 511 * 50 + 60 = 25610 items that happens for items 25551 to 25600, and again
    // for the last ten. The second table reaches batch 512 with one item and an open call.
    const TCase cases[] = {
        {"loops nested 193 deep, 49 of them numeric", NestedLoops(193)},
        {"numeric loops nested in 60 functions",
         Repeat("for i = 1, 2 do local f = function()\n", 60) + "return 1\n" + Repeat("end f() end\n", 60)},
        {"closures capturing the loop variable",
         "local fs = {} for i = 1, 10 do fs[i] = function() return i end end "
         "for i = 10, 1, -1 do local j = i * 2 fs[j] = function() j = j + i return j end end return fs"},
        {"break out of loops with upvalues",
         "local fs = {} for i = 1, 10 do local x = i fs[i] = function() return x end if i > 5 then break end "
         "end while true do local y = 1 fs.y = function() return y end if fs then break end end "
         "for k, v in pairs(fs) do local z = v fs[k] = function() return z end break end return fs"},
        {"repeat-until with upvalues",
         "local fs, n = {}, 0 repeat local v = n fs[#fs + 1] = function() return v end n = n + 1 "
         "until v > 3 for i = 1, 2 do repeat local w = i fs[w] = function() return w end until w end "
         "return fs"},
        {"generic for", "local s = 0 for k, v in pairs({a = 1}) do s = s + v end "
                        "for i, v in ipairs({1, 2}) do for k in next, {x = i} do s = s + v end end return s"},
        {"while", "local i = 0 while i < 10 do i = i + 1 if i == 5 then i = i + 1 end end return i"},
        {"varargs",
         "local function f(...) local a, b = ... local t = {...} return select('#', ...), t, ... end "
         "local function g(...) return f(1, ...) end local function h(...) print(...) return ... end "
         "return g(1, 2), h(...), {f(...)}, {..., n = 1}"},
        {"a table constructor that counts its flushes in a word of its own",
         "local t = {" + Repeat("$,", 511 * 50 + 60) + "} local u = {" + Repeat("$,", 511 * 50 + 1) +
             "print()} return t, u"},
        {"method calls", "local t = {n = 0} function t:add(k) self.n = self.n + k return self end "
                         "t:add(1):add(2) local s = ('x'):rep(3):upper() return t:add(#s).n"},
        {"tail calls",
         "local function f(n) if n > 0 then return f(n - 1) end return print(n) end return f(3)"},
        {"multiple assignment",
         "local a, b, c = 1, 2 a, b = b, a local t = {} t.x, t[a], c = c, b, a return a, b, c, t"},
        {"and and or chains",
         "local a, b, c = ... local x = a and b or c local y = not (a or b) and (b == c or a ~= c) "
         "local z = a and b and c or a or b or 1 if (a and not b) or (c and a > 1) then x = y end "
         "return x, y, z, a < b, a <= b"},
        {"concatenation chains", "local a, b = 'a', 'b' return a .. b .. a .. 1 .. b .. (a .. b) .. #a"},
        {"calls while closures keep locals open",
         "local fs, n = {}, 0 local function add(f) fs[#fs + 1] = f return f end "
         "for i = 1, 3 do local x = i add(function() return x + i + n end)(print(x, add(function() n = n + x "
         "end)())) while n < i do local w = n add(function() return w end)() n = n + 1 end end "
         "for k, v in pairs({a = 1, b = 2}) do local w = v add(function() return k .. v .. w end) "
         "print(k, add(fs[1])(), #fs) end "
         "for _, f in ipairs(fs) do local r = f repeat local y = r add(function() return y end) until "
         "add(function() return y end) end "
         "local t = {m = function(self, ...) return select('#', ...), ... end} "
         "local function g(...) local y = ... add(function() return y end) return t:m(y, ...), "
         "t.m(t, add(function(...) return y, ... end)(...)) end "
         "local function h(...) local z = select('#', ...) add(function() return z end) "
         "if z > 1 then return h(select(2, ...)) end return add(...) end "
         "local s = 0 for j = 1, 2 do local c = j add(function() return c end) s = s + #{g(c, ...)} end "
         "return g(1, 2), {h(function() return fs end, ...)}, fs, s"},
        {"numeric loops of every kind",
         "local s = 0 for i = 1, 0 do end for i = 10, 1, -2 do s = s + i end for i = 1.5, 3 do "
         "for j = i, i + 1 do if j > 2 then break end s = s + j end end "
         "for i = 1, 3 do local f = function() return i end while s > 100 do s = s - f() end end return s"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ExpectSound(Compile(c.mSource));
    }
}

TEST_F(LuaCodeCheck, TheClosureLinkersChunkPasses)
{
    // Two functions sharing two cells, one of them with a loop that makes closures, as a group is saved.
    ASSERT_EQ(0, luaL_dostring(mL,
                               "local a, b = 0, 0 "
                               "first = function() a = a + 1 for i = 1, 3 do b = function() return i + a end "
                               "end return b end "
                               "second = function() return b, a end"));
    // The upvalues are numbered by first use: "first" has a and then b, "second" has b and then a.
    // The cell lists given to the linker below follow from that.
    std::vector<std::string> codes;
    for (const char* name : {"first", "second"})
    {
        lua_getglobal(mL, name);
        std::string code;
        lua_dump(mL, &WriteChunk, &code);
        lua_pop(mL, 1);
        // Saved with an empty source name.
        size_t source = 0;
        // The length in front of the name says how many bytes to take out. Both are replaced by a
        // length of 0, the way the chunk stores a missing name.
        std::memcpy(&source, code.data() + kChunkSourceAt, sizeof(source));
        code.replace(kChunkSourceAt, sizeof(source) + source, std::string(sizeof(source), '\0'));
        codes.push_back(code);
    }
    // The first function's source becomes the linker's, which the third takes again; the second has its own.
    const std::string texts[] = {"-- the first text", "-- the second text"};
    // Each list gives, for every upvalue in turn, the cell it shares. With a as cell 0 and b as
    // cell 1, "first" takes {0, 1} and "second" takes {1, 0}.
    CClosureLinker linker;
    linker.Add(reinterpret_cast<const uint8_t*>(codes[0].data()), codes[0].size(), texts[0].c_str(),
               texts[0].size(), {0, 1});
    linker.Add(reinterpret_cast<const uint8_t*>(codes[1].data()), codes[1].size(), texts[1].c_str(),
               texts[1].size(), {1, 0});
    // The same code as the second, but with its cells swapped: its first upvalue is now cell 0,
    // where the second function has cell 0 as its second upvalue.
    linker.Add(reinterpret_cast<const uint8_t*>(codes[1].data()), codes[1].size(), texts[0].c_str(),
               texts[0].size(), {0, 1});
    CMemoryStream stream;
    std::vector<TChunkSource> sources;
    ASSERT_TRUE(linker.Build(2, stream, sources));
    // Three functions were added, but with only two different texts.
    EXPECT_EQ(2u, sources.size());
    const std::string chunk(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    EXPECT_TRUE(IsSound(chunk));
    EXPECT_TRUE(LuaLoads(chunk));

    CChunkPieces pieces(stream.GetData(), stream.GetSize(), sources);
    ASSERT_EQ(0, lua_load(mL, &CChunkPieces::Read, &pieces, "=linker")); // linker
    // The linker gets one table as its argument and returns nothing; it fills the table with the
    // functions. A second reference stays below the call, so that the table can be kept as a
    // global afterwards.
    lua_newtable(mL);                                                    // linker made
    lua_insert(mL, -2);                                                  // made linker
    lua_pushvalue(mL, -2);                                               // made linker made
    ASSERT_EQ(0, lua_pcall(mL, 1, 0, 0));                                // made
    lua_setglobal(mL, "made");                                           //
    // Setting the first upvalue of made[1] writes cell 0. The value 5 must then show up as upvalue
    // 2 of made[2] and upvalue 1 of made[3], which proves that the cells are shared and not
    // copied.
    EXPECT_EQ(0, luaL_dostring(mL, "assert(debug.getinfo(made[1], 'S').source == '-- the first text') "
                                   "assert(debug.getinfo(made[2], 'S').source == '-- the second text') "
                                   "assert(debug.getinfo(made[3], 'S').source == '-- the first text') "
                                   "debug.setupvalue(made[1], 1, 5) "
                                   "assert(select(2, debug.getupvalue(made[2], 2)) == 5) "
                                   "assert(select(2, debug.getupvalue(made[3], 1)) == 5)"))
        << lua_tostring(mL, -1);
}

TEST_F(LuaCodeCheck, CodeLuaLoadsButItsMachineWouldMisreadIsRefused)
{
    struct TCase
    {
        const char* mName;
        std::string mSource;
        std::vector<size_t> mFunction; // the nested function changed
        std::function<void(CChunkEdit&)> mChange;
    };
    // Writes register iRegister of the first numeric loop's control registers from the instruction with
    // the opcode in its body, by setting its A.
    auto writeControl = [](EOpcode iOpcode, uint32_t iRegister)
    {
        // Captured by value, as the returned function runs long after this call's arguments are
        // gone. A loop's registers from its A on are index, limit, step and the visible variable,
        // so 0 to 2 name the hidden ones. In the MOVE case t is register 0 and the loop starts at
        // 1, so the MOVE now writes register 3, the step.
        return [iOpcode, iRegister](CChunkEdit& ioEdit)
        {
            const uint32_t prep = ioEdit.Find(OpForPrep);
            const uint32_t at = ioEdit.Find(iOpcode, prep);
            ioEdit.SetWord(at, WithA(ioEdit.Word(at), ArgA(ioEdit.Word(prep)) + iRegister));
        };
    };
    // Gives the first instruction with each opcode in turn (from after the one before) the A iA.
    auto setA = [](std::vector<EOpcode> iOpcodes, uint32_t iA)
    {
        // More than one opcode is given when the results are left open: a RETURN must start at the
        // register of the TAILCALL or VARARG before it, so both are moved together and the open
        // upvalue stays the only thing wrong.
        return [iOpcodes, iA](CChunkEdit& ioEdit)
        {
            uint32_t at = 0;
            for (EOpcode opcode : iOpcodes)
            {
                at = ioEdit.Find(opcode, at);
                ioEdit.SetWord(at, WithA(ioEdit.Word(at), iA));
            }
        };
    };
    // The first CLOSE becomes a jump to the next instruction: the upvalues it closed stay open.
    auto leaveOpen = [](CChunkEdit& ioEdit) { ioEdit.SetWord(ioEdit.Find(OpClose), AsBx(OpJmp, 0, 0)); };
    // 512 * 50 items make 512 full batches, so that the last SETLIST is the first whose number
    // does not fit C and stands in the word after it.
    const std::string bigTable = "local t = {" + Repeat("1,", 512 * 50) + "} return t";
    // The sources are laid out for the registers they give. In the first call case callee, set, r
    // and x are registers 0 to 3, and the call is compiled at 4, above them all. Moved to A 0, it
    // calls register 0 with register 1 as the argument, so the callee's frame starts at 1 and
    // covers x in 3, which the closure still holds open.
    const TCase cases[] = {
        {"a FORPREP turned into a JMP",
         "local t = {} for i = 1, 3 do t[i] = i end return t",
         {},
         [](CChunkEdit& ioEdit)
         {
             const uint32_t prep = ioEdit.Find(OpForPrep);
             // The distance is kept, so the jump still reaches the FORLOOP, but nothing has
             // checked and prepared the control registers that it works on.
             ioEdit.SetWord(prep, AsBx(OpJmp, 0, ArgSbx(ioEdit.Word(prep))));
         }},
        {"a jump from before a loop into its body",
         "local n = ... if n then n = 1 end for i = 1, 3 do n = n + i end return n",
         {},
         [](CChunkEdit& ioEdit) { ioEdit.Aim(ioEdit.Find(OpJmp), ioEdit.Find(OpForPrep) + 1); }},
        {"a FORLOOP without a FORPREP",
         "local a, b, c, d = 0, 0, 0, 0 while a < 3 do a = a + 1 end return a",
         {},
         [](CChunkEdit& ioEdit)
         {
             // The first JMP leaves the while loop and the second goes back to its condition. Four
             // locals are declared so that registers 0 to 3 exist for the FORLOOP put in its
             // place.
             const uint32_t back = ioEdit.Find(OpJmp, ioEdit.Find(OpJmp) + 1);
             ioEdit.SetWord(back, AsBx(OpForLoop, 0, ArgSbx(ioEdit.Word(back))));
         }},
        {"a FORPREP aimed short of its FORLOOP",
         "local t = {} for i = 1, 3 do t[i] = i end return t",
         {},
         [](CChunkEdit& ioEdit)
         {
             const uint32_t prep = ioEdit.Find(OpForPrep);
             // The loop is now entered at the last instruction of its body instead of at the
             // FORLOOP's test.
             ioEdit.Aim(prep, ioEdit.Find(OpForLoop) - 1);
         }},
        {"a FORLOOP going back to before its FORPREP",
         "local t = {} for i = 1, 3 do t[i] = i end return t",
         {},
         [](CChunkEdit& ioEdit) { ioEdit.Aim(ioEdit.Find(OpForLoop), ioEdit.Find(OpForPrep) - 1); }},
        {"loops that overlap",
         "for i = 1, 2 do for j = 1, 2 do end end",
         {},
         [](CChunkEdit& ioEdit)
         {
             // The outer loop ends where the inner one did, the inner one after it.
             const uint32_t outer = ioEdit.Find(OpForPrep);
             const uint32_t inner = ioEdit.Find(OpForPrep, outer + 1);
             // The first FORLOOP in the code is the inner one, as the nested loop ends first.
             const uint32_t innerEnd = ioEdit.Find(OpForLoop);
             const uint32_t outerEnd = ioEdit.Find(OpForLoop, innerEnd + 1);
             const uint32_t outerWord = ioEdit.Word(outerEnd);
             // The words are swapped whole, so each keeps the A of its own loop, and only then
             // aimed again. Here the outer loop ran from 3 to 9 and the inner from 7 to 8;
             // afterwards they run from 3 to 8 and from 7 to 9, neither within the other.
             ioEdit.SetWord(outerEnd, ioEdit.Word(innerEnd));
             ioEdit.SetWord(innerEnd, outerWord);
             ioEdit.Aim(outer, innerEnd);
             ioEdit.Aim(innerEnd, outer + 1);
             ioEdit.Aim(inner, outerEnd);
             ioEdit.Aim(outerEnd, inner + 1);
         }},
        {"a MOVE into the step",
         "local t = {} for i = 1, 3 do local x = t t = x end return t",
         {},
         writeControl(OpMove, 2)},
        {"a LOADNIL from the index", "for i = 1, 3 do local a, b end", {}, writeControl(OpLoadNil, 0)},
        {"a CALL at the limit", "for i = 1, 3 do print(i) end", {}, writeControl(OpCall, 1)},
        {"a VARARG into the index",
         "local function f(...) for i = 1, 3 do local a = ... end end",
         {0},
         writeControl(OpVararg, 0)},
        {"a SELF into the limit and the step",
         "local t = {} for i = 1, 3 do t:m(i) end",
         {},
         writeControl(OpSelf, 1)},
        {"a CONCAT over the step",
         "local s = '' for i = 1, 3 do s = s .. i .. '!' end return s",
         {},
         [](CChunkEdit& ioEdit)
         {
             const uint32_t prep = ioEdit.Find(OpForPrep);
             const uint32_t concat = ioEdit.Find(OpConcat, prep);
             // CONCAT joins registers B to C and builds the result in B before copying it to A.
             // Starting it at the step therefore overwrites the step, although A is harmless.
             ioEdit.SetWord(concat, WithB(ioEdit.Word(concat), ArgA(ioEdit.Word(prep)) + 2));
         }},
        {"a closure in the body capturing the index",
         "local fs = {} for i = 1, 3 do fs[i] = function() return i end end return fs",
         {},
         [](CChunkEdit& ioEdit)
         {
             const uint32_t prep = ioEdit.Find(OpForPrep);
             // The word after a CLOSURE is its first capture, and its B is the register captured.
             // It is moved from the visible variable to the hidden index three registers lower.
             const uint32_t capture = ioEdit.Find(OpClosure, prep) + 1;
             ioEdit.SetWord(capture, WithB(ioEdit.Word(capture), ArgA(ioEdit.Word(prep))));
         }},
        {"a closure's register left open and then a loop's index",
         "do local x = 0 f = function() return x end end for i = 1, 3 do end",
         {},
         leaveOpen},
        {"a call whose callee's frame lies over a register with an open upvalue",
         "local callee, set, r local x = 0 set = function() x = {} end r = callee(set)",
         {},
         setA({OpCall}, 0)},
        {"a tail call whose callee's frame lies over a register with an open upvalue",
         "local callee, set local x = 0 set = function() x = {} end return callee(set)",
         {},
         setA({OpTailCall, OpReturn}, 0)},
        {"a generic for's body that leaves a local open under the iterator's frame",
         "local s = {} for k, v in next, s do local a, b, c = 0, 0, 0 s.set = function() c = {} end end",
         {},
         leaveOpen},
        {"open varargs that end below a register with an open upvalue, where a hook's frame goes",
         "local a, b, c, x = 0, 0, 0, 0 set = function() x = {} end return ...",
         {},
         setA({OpVararg, OpReturn}, 0)},
        {"a jump onto a closure's capture",
         "local x = ... if x then x = 1 end local f = function() return x end return f",
         {},
         [](CChunkEdit& ioEdit) { ioEdit.Aim(ioEdit.Find(OpJmp), ioEdit.Find(OpClosure) + 1); }},
        {"a skip onto a SETLIST's count",
         bigTable,
         {},
         [](CChunkEdit& ioEdit)
         {
             uint32_t list = ioEdit.Find(OpSetList);
             while (ArgC(ioEdit.Word(list)) != 0)
                 list = ioEdit.Find(OpSetList, list + 1);
             // The last load before the SETLIST becomes a LOADBOOL of the same register that skips
             // one instruction, so the machine would run the count as code. The count 512 reads as
             // a MOVE with A 8, since its low six bits are 0.
             ioEdit.SetWord(list - 1, Abc(OpLoadBool, ArgA(ioEdit.Word(list - 1)), 0, 2));
         }},
        {"a skip past the end of the code",
         "local a = ... return a",
         {},
         [](CChunkEdit& ioEdit) { ioEdit.SetWord(ioEdit.Find(OpReturn), Abc(OpLoadBool, 0, 0, 2)); }},
        {"a TFORLOOP without room for its call",
         "local t = {} for k in next, t do end",
         {},
         [](CChunkEdit& ioEdit) { ioEdit.SetRegisters(ArgA(ioEdit.Word(ioEdit.Find(OpTForLoop))) + 5); }},
        {"a TAILCALL that takes one result",
         "return g()",
         {},
         [](CChunkEdit& ioEdit)
         {
             const uint32_t call = ioEdit.Find(OpTailCall);
             // The compiler leaves a tail call's results open with C 0, and the RETURN behind it
             // relies on that.
             ioEdit.SetWord(call, WithC(ioEdit.Word(call), 1));
         }},
        {"a call whose open arguments start at the callee",
         "g(...)",
         {},
         [](CChunkEdit& ioEdit)
         {
             const uint32_t vararg = ioEdit.Find(OpVararg);
             // The CALL takes what lies above its function as arguments, up to the open end. With
             // the values starting at the function's own register and no varargs, the end is that
             // register and the argument count would be -1.
             ioEdit.SetWord(vararg, WithA(ioEdit.Word(vararg), ArgA(ioEdit.Word(ioEdit.Find(OpCall)))));
         }},
        {"an empty upvalue name",
         "local a, b = 1, 2 f = function() return a + b end",
         {0},
         [](CChunkEdit& ioEdit) { ioEdit.EmptyName(ioEdit.Function().mUpvalueNameAt[0]); }},
        {"an empty local name",
         "local a, b = 1, 2 f = function() return a + b end",
         {},
         [](CChunkEdit& ioEdit) { ioEdit.EmptyName(ioEdit.Function().mLocalNamesAt[1]); }},
        {"fewer upvalue names than upvalues",
         "local a, b = 1, 2 f = function() return a + b end",
         {0},
         [](CChunkEdit& ioEdit) { ioEdit.DropLastUpvalueName(); }},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        CChunkEdit edit(Compile(c.mSource), c.mFunction);
        // The unchanged chunk must pass first, or the refusal at the end could have another cause
        // than the change.
        ASSERT_TRUE(IsSound(edit.Get()));
        c.mChange(edit);
        // Lua's loader must still take the changed chunk, which shows that the case is one only
        // this check catches.
        EXPECT_TRUE(LuaLoads(edit.Get()));
        EXPECT_FALSE(IsSound(edit.Get()));
    }
}

TEST_F(LuaCodeCheck, DamagedChunksAreCheckedSafely)
{
    // Cuts and random changes anywhere, and random changes of instructions, of chunks with loops, closures,
    // lists and nested functions. The check reads nothing out of bounds (the sanitizers watch) and ends; what
    // it passes, Lua's loader takes too.
    const std::string chunks[] = {
        Compile(NestedLoops(24)),
        Compile(ManyLoops(3)),
        Compile("local t = {" + Repeat("$,", 120) +
                "...} local function f(...) return select('#', ...) "
                "end for k, v in pairs(t) do t[k] = f(v, ...) end return f(t:concat(',') .. 1)"),
    };
    // The seed is fixed, and the standard defines this generator's output exactly, so every run
    // makes the same changes and a failure can be repeated.
    std::mt19937 random(20240611u);
    int passed = 0;
    int refused = 0;
    auto check = [&](const std::string& iChunk)
    {
        // The demand goes one way only: a chunk that passes must load, but a refused one may load
        // as well.
        if (IsSound(iChunk))
        {
            ++passed;
            EXPECT_TRUE(LuaLoads(iChunk));
        }
        else
            ++refused;
    };
    for (const std::string& chunk : chunks)
    {
        ASSERT_TRUE(IsSound(chunk));
        // Cuts at every length up to 32 and then in steps that grow with the length, so the header
        // is covered densely and long chunks need few cuts. The whole chunk is never among them.
        for (size_t size = 0; size < chunk.size(); size += 1 + size / 32)
            check(chunk.substr(0, size));
        std::vector<std::pair<size_t, size_t>> code; // where each function's instructions lie
        std::vector<TChunkFunction> functions = {ChunkLayout(chunk)};
        while (!functions.empty())
        {
            // A copy, not a reference: the element is removed in the next line, and the insertion
            // below may move the vector's storage.
            const TChunkFunction function = functions.back();
            functions.pop_back();
            code.emplace_back(function.mCodeAt, 4 * size_t(function.mCodeSize));
            functions.insert(functions.end(), function.mNested.begin(), function.mNested.end());
        }
        for (int i = 0; i < 3000; ++i)
        {
            std::string changed = chunk;
            const auto& [at, size] = code[random() % code.size()];
            // Odd rounds change a byte anywhere in the chunk, even ones a byte of a random
            // function's instructions. A compiled function ends with a RETURN at least, so the
            // size is never 0 in the remainder.
            const size_t place = i % 2 ? random() % changed.size() : at + random() % size;
            // The mask is 1 to 255 and never 0, so the byte is sure to change.
            changed[place] ^= static_cast<char>(1 + random() % 255);
            // Every third round also sets a byte of the instructions to all ones or all zeros,
            // which drives registers, counts and distances to their extremes.
            if (i % 3 == 0)
                changed[at + random() % size] = static_cast<char>(random() % 2 ? 0xFF : 0);
            check(changed);
        }
    }
    // Both outcomes must occur, or one half of the check above would not have been exercised. The
    // three chunks give 9000 random changes besides the cuts.
    EXPECT_GT(passed, 0);
    EXPECT_GT(refused, 3000);
}

TEST_F(LuaCodeCheck, ABigFunctionIsCheckedInLinearTime)
{
    // Tens of thousands of instructions, thousands of loops, a closure in each inner body: the data flow
    // of open upvalues runs too.
    const std::string small = Compile(ManyLoops(200));
    const std::string big = Compile(ManyLoops(1600));
    const TChunkFunction layout = ChunkLayout(big);
    // Guards the timing: a shorter function would be too quick to tell linear from quadratic
    // growth.
    ASSERT_GT(layout.mCodeSize, 50000u);
    bool sound = false;
    const double smallSeconds = FastestRun([&] { sound = IsSound(small); });
    EXPECT_TRUE(sound);
    const double bigSeconds = FastestRun([&] { sound = IsSound(big); });
    EXPECT_TRUE(sound);
    // Eight times the code takes about eight times as long; a quadratic check would take sixty-four times.
    EXPECT_LT(bigSeconds, 20 * smallSeconds + 0.01) << smallSeconds << " s, then " << bigSeconds << " s";
    // The ratio alone would let through a check that is slow at every size, so the time itself is
    // bounded too.
    EXPECT_LT(bigSeconds, 2.0);
    RecordProperty("big_function_instructions", static_cast<int>(layout.mCodeSize));
    RecordProperty("big_function_microseconds", static_cast<int>(bigSeconds * 1e6));
}

TEST_F(LuaCodeCheck, OpenUpvaluesAreFollowedInLinearTime)
{
    // Each word is met once for each register followed, and no more: with twelve times the run of a hundred
    // open registers, the code grows nine times and so does the time; a quadratic search would take eighty.
    const uint8_t nestedUpvalues[] = {1};
    // Hands the code to the checker directly rather than as a chunk, since no source compiles to
    // it.
    auto seconds = [&nestedUpvalues](uint32_t iRun)
    {
        const std::vector<uint32_t> code = OpenOverARun(iRun, 100);
        TFunctionCode function;
        function.mCode = reinterpret_cast<const uint8_t*>(code.data());
        // Counted in instructions, although the code is passed as bytes. The vector must outlive
        // the check, because only its address is given.
        function.mCodeSize = code.size();
        // Registers 0 to 249, so that 249, the scratch register of the built code, is the last
        // one. The nested function has one upvalue, which matches the single capture word after
        // each CLOSURE.
        function.mRegisters = 250;
        function.mNestedUpvalues = nestedUpvalues;
        function.mNestedCount = 1;
        CCodeCheck check;
        bool sound = false;
        const double spent = FastestRun([&] { sound = check.Check(function); });
        EXPECT_TRUE(sound);
        return spent;
    };
    const double smallSeconds = seconds(1000);
    const double bigSeconds = seconds(12000);
    // The code grows from 1403 to 12403 words, about 8.8 times. If the small run takes 1 ms, the
    // limit is 30 ms, while linear time gives about 9 and quadratic about 78. The added 0.01 s
    // keeps a very short first run from making the limit too tight.
    EXPECT_LT(bigSeconds, 20 * smallSeconds + 0.01) << smallSeconds << " s, then " << bigSeconds << " s";
    EXPECT_LT(bigSeconds, 2.0);
    RecordProperty("open_over_a_run_microseconds", static_cast<int>(bigSeconds * 1e6));
}
