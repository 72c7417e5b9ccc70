// The cost benchmark (bench/README.md): what saving and loading a script state costs against a reference that
// does the same work plainly (a walk of the values with the Lua API, Lua making the same values), measured in
// turn, the least of several rounds of each kept. The tests run in a build without optimisation and with the
// sanitizers, where the engine's own code weighs several times what it weighs for a player and a busy
// machine moves a ratio by half: they hold what needs no clock, and this program the speed, in an optimised
// build. Prints each ratio with its bound; exits 1 when one passes its bound.
#include "core/MemoryStream.h"
#include "scripting/LuaLoadCost.h"
#include "scripting/LuaMan.h"
#include "scripting/LuaPersist.h"
#include "tests/support/CpuTime.h"
#include "tests/support/PersistBlobs.h"
#include "tests/support/PlainWalk.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const std::string kBlobHeaderV3 = BlobHeaderOf(3);
std::string RecordOf(const std::string& iBlob)
{
    return RecordOfBlob(iBlob);
}

// A state that ran iCode, which must run.
std::unique_ptr<CLuaMan> StateOf(const std::string& iCode)
{
    auto luaMan = std::make_unique<CLuaMan>();
    if (!luaMan->Init() || !luaMan->RunString(iCode))
    {
        std::fprintf(stderr, "costbench: cannot build the state: %s\n", iCode.substr(0, 80).c_str());
        std::exit(2);
    }
    return luaMan;
}
void Load(CLuaMan& ioLuaMan, const std::string& iRecord)
{
    CMemoryStream stream(iRecord.data(), static_cast<uint32_t>(iRecord.size()));
    if (!ioLuaMan.Load(stream))
        std::exit(2);
}

struct TMeasure
{
    const char* mName;
    const char* mReference;
    double mBound;
    std::function<double(int iRounds)> mRatio;
};

// A save, and the check's writing of the values as a load made them, against a plain walk of the same
// values (PlainWalk.h), each into fresh memory, as a game's save is: all are kept to the end.
double WriteRatio(const std::string& iValues, const std::string& iWalked, bool iHandOn, int iRounds)
{
    std::unique_ptr<CLuaMan> saved = StateOf(iValues);
    std::unique_ptr<CLuaMan> walked = StateOf(iWalked);
    std::vector<std::unique_ptr<CMemoryStream>> saves;
    std::vector<std::unique_ptr<std::string>> walks;
    return FastestRatio(
        [&]
        {
            saves.push_back(std::make_unique<CMemoryStream>());
            const bool written =
                iHandOn ? saved->SaveValuesAsMade(*saves.back()) : saved->Save(*saves.back());
            if (!written)
                std::exit(2);
        },
        [&]
        {
            lua_State* L = walked->GetState();
            walks.push_back(std::make_unique<std::string>());
            lua_getglobal(L, "kept");
            PlainWalk(L, -1, *walks.back());
            lua_pop(L, 1);
        },
        iRounds);
}

const char* const kArrays = "kept = {} for i = 1, 50000 do kept[i] = {i, 'n' .. i} end";
const char* const kObjects = "kept = {} for i = 1, 25000 do "
                             "kept[i] = {name = 'obj' .. i, x = i, y = i * 2, visible = true, tags = {'a', 'b'}} end";
// 3,000 closures of one function of 141 KB of code, and for the walk one such closure and 3,000 of a short
// function: the saver dumps the code once, as the walk does.
const char* const kMake = "local text = {'local function make(i) return function() local s = 0'} "
                          "for k = 1, 3600 do text[#text + 1] = 's = s % 1000 + ' .. k end "
                          "text[#text + 1] = 'return s + i end end return make' "
                          "local make = assert(loadstring(table.concat(text, '\\n')))() ";

// A table of 100,001 numbers that Lua chains at a smaller size, loaded at its size, against Lua filling as
// many spread keys.
double TableAtItsSize(int iRounds)
{
    std::string pairs;
    for (int j = 0; j <= 100000; ++j)
        pairs += BlobNumber(4503599627370496.0 + j * 65535.0) + kBlobTrue;
    const std::string record = RecordOf(kBlobHeaderV3 + BlobTable(BlobString("t") + BlobTable(pairs)));
    CLuaMan luaMan;
    luaMan.Init();
    return FastestRatio([&] { Load(luaMan, record); },
                      []
                      {
                          lua_State* L = luaL_newstate();
                          lua_newtable(L);
                          for (int j = 0; j <= 100000; ++j)
                          {
                              lua_pushnumber(L, j + 0.5);
                              lua_pushboolean(L, 1);
                              lua_rawset(L, -3);
                          }
                          lua_close(L);
                      },
                      iRounds);
}

// Where a step of the count is dearest: a bucket of strings of one hash and length that agree almost to their
// end, each after a string of its own of up to 8 KB, the heap fragmented as play leaves it. The load against
// Lua making the same strings, in the blob's order, as keys of one table; prints what a step costs.
double StepOfALoad(int iRounds)
{
    std::mt19937 random(11);
    const std::vector<std::unique_ptr<char[]>> play = FragmentedHeap();
    std::vector<std::string> strings;
    std::string values;
    for (int i = 0; i < 5000; ++i)
    {
        strings.push_back(std::string(16 + random() % 8192, static_cast<char>('a' + i % 26)) + std::to_string(i));
        strings.push_back(OneHashString(i));
        values += BlobString(strings[strings.size() - 2]) + kBlobTrue + BlobString(strings.back()) + kBlobTrue;
    }
    const std::string blob = kBlobHeaderV3 + BlobTable(BlobString("kept") + BlobTable(values));
    TPersistBlobScan scan;
    ScanPersistBlob(reinterpret_cast<const uint8_t*>(blob.data()), static_cast<uint32_t>(blob.size()), true, scan);
    const double steps = double(scan.mCost.GetWalked());
    const std::string record = RecordOf(blob);
    CLuaMan luaMan;
    luaMan.Init();
    const double load = FastestRun([&] { Load(luaMan, record); }, iRounds);
    std::printf("  a step: %.1f ns of a load, %.0f steps (a load has %.0f ns for each)\n", load / steps * 1e9,
                steps, CLuaLoadCost::kStepSeconds * 1e9);
    return FastestRatio([&] { Load(luaMan, record); },
                      [&]
                      {
                          lua_State* L = luaL_newstate();
                          lua_createtable(L, 0, 10000);
                          for (const std::string& text : strings)
                          {
                              lua_pushlstring(L, text.data(), text.size());
                              lua_pushboolean(L, 1);
                              lua_rawset(L, -3);
                          }
                          lua_close(L);
                      },
                      iRounds);
}

} // namespace

int main(int argc, char** argv)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::fprintf(stderr, "costbench: built with a sanitizer; build it optimised without (bench/README.md)\n");
    return 2;
#endif
    // Whether the kernel backs a large block with huge pages depends on what else the machine holds, and
    // decides what touching it costs: without them, the load and its reference pay the same for fresh memory.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const TMeasure measures[] = {
        {"save of 50,000 small arrays", "a plain walk", 1.4,
         [](int r) { return WriteRatio(kArrays, kArrays, false, r); }},
        {"save of 25,000 objects", "a plain walk", 1.0, [](int r) { return WriteRatio(kObjects, kObjects, false, r); }},
        {"check's writing of 50,000 small arrays", "a plain walk", 1.0,
         [](int r) { return WriteRatio(kArrays, kArrays, true, r); }},
        {"check's writing of 25,000 objects", "a plain walk", 0.5,
         [](int r) { return WriteRatio(kObjects, kObjects, true, r); }},
        {"save of 3,000 closures of one long function", "a plain walk", 0.6,
         [](int r)
         {
             return WriteRatio(std::string(kMake) + "kept = {} for i = 1, 3000 do kept[i] = make(i) end",
                               std::string(kMake) +
                                   "kept = {make(0)} for i = 2, 3001 do kept[i] = function() return i end end",
                               false, r);
         }},
        {"check's writing of 3,000 closures of one long function", "a plain walk", 0.55,
         [](int r)
         {
             return WriteRatio(std::string(kMake) + "kept = {} for i = 1, 3000 do kept[i] = make(i) end",
                               std::string(kMake) +
                                   "kept = {make(0)} for i = 2, 3001 do kept[i] = function() return i end end",
                               true, r);
         }},
        {"load of a table of chained keys at its size", "Lua filling as many spread keys", 2.6, TableAtItsSize},
        {"load of strings of one hash after long ones", "Lua making them", 0.9, StepOfALoad},
    };
    int over = 0;
    // Each in a process of its own, forked before any ran: what one leaves in the allocators (glibc's threshold
    // for mapping large blocks rises with each mapped one it frees) does not change what the next costs.
    for (const TMeasure& measure : measures)
    {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0)
        {
            const double ratio = measure.mRatio(rounds);
            const bool within = ratio < measure.mBound;
            std::printf("%-58s %6.2f times %s (bound %.2f)%s\n", measure.mName, ratio, measure.mReference,
                        measure.mBound, within ? "" : "  PAST ITS BOUND");
            std::fflush(stdout);
            _exit(within ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++over;
    }
    std::printf("%d within, %d past\n", int(sizeof(measures) / sizeof(measures[0])) - over, over);
    return over == 0 ? 0 : 1;
}
