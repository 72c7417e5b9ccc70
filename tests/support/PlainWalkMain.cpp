#include "tests/support/PlainWalk.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// The reference the release build's saves are held to: runs a Lua file in a fresh state with the standard
// libraries, then walks one global as PlainWalk does and writes what it appended to a file, several times,
// each into a fresh buffer (all kept to the end, so that each touches fresh memory, as a game's save does).
// Prints the processor seconds of the fastest run and the bytes it wrote.
//   plain_walk <Lua file> <global> <output file> [runs]
namespace
{
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

bool WriteFile(const char* iPath, const std::string& iBytes)
{
    FILE* file = std::fopen(iPath, "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(iBytes.data(), 1, iBytes.size(), file) == iBytes.size();
    return std::fclose(file) == 0 && written;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: plain_walk <Lua file> <global> <output file> [runs]\n");
        return 2;
    }
    const int runs = argc > 4 ? std::atoi(argv[4]) : 3;
    if (runs < 1)
    {
        std::fprintf(stderr, "plain_walk: runs must be a whole number of 1 or more\n");
        return 2;
    }
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dofile(L, argv[1]) != 0)
    {
        std::fprintf(stderr, "plain_walk: %s\n", lua_tostring(L, -1));
        return 1;
    }
    lua_getglobal(L, argv[2]); // value
    std::vector<std::unique_ptr<std::string>> buffers;
    double fastest = 0.0;
    for (int run = 0; run < runs; ++run)
    {
        const double start = CpuSeconds();
        buffers.push_back(std::make_unique<std::string>());
        PlainWalk(L, 1, *buffers.back());
        if (!WriteFile(argv[3], *buffers.back()))
        {
            std::fprintf(stderr, "plain_walk: cannot write %s\n", argv[3]);
            return 1;
        }
        const double spent = CpuSeconds() - start;
        fastest = run == 0 ? spent : std::min(fastest, spent);
    }
    std::printf("%.3f %zu\n", fastest, buffers.back()->size());
    lua_close(L);
    return 0;
}
