// The frame benchmark: a game folder (its config.xml and assets) started through the game's own services and
// managers, then K measured frames of the real frame steps (update, draw, present) on the OpenGL device after
// a warm-up. Prints one RESULT line: frame time (median, p95, mean), main-thread CPU per frame, the device's
// draws, state changes and texture binds per frame, the time from start to the first frame shown and the
// time the location took to load. bench/README.md tells how to run it against the peer engine.
//
// Usage: vellomire-bench GAME_FOLDER [--location=NAME] [--frames=600] [--warmup=60] [--shot=FILE.ppm]
//                                    [--label=TEXT]

#include "app/Application.h"
#include "app/SingletonHolder.h"
#include "bench/BenchFrameSteps.h"
#include "core/StringUtils.h"
#include "core/System.h"
#include "core/TimeMan.h"
#include "platform/os/Process.h"
#include "render/GameMessageSink.h"
#include "scripting/ScriptStateCheck.h"
#include "scriptlib/ScriptTables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
// The limit for the frame and warm-up counts each; their sum, at most 2000000, fits a 32-bit long.
constexpr long kMaxFrames = 1000000;

// Defaults hold for options not given. An empty location loads none, and an empty shot path writes
// none.
struct TOptions
{
    std::string mGame;
    std::string mLocation;
    long mFrames = 600;
    long mWarmup = 60;
    std::string mShot;
    std::string mLabel;
};

double Milliseconds(CBenchFrameSteps::TClock::duration iDuration)
{
    return std::chrono::duration<double, std::milli>(iDuration).count();
}

// Reads a whole decimal number from 0 to kMaxFrames; on failure oValue keeps its old value. "12x"
// is refused because strtol stops at the x, and a number too large for long comes back as the
// largest long, which the range test refuses.
bool ReadCount(const std::string& iText, long& oValue)
{
    char* end = nullptr;
    const long value = std::strtol(iText.c_str(), &end, 10);
    if (iText.empty() || *end != '\0' || value < 0 || value > kMaxFrames)
        return false;
    oValue = value;
    return true;
}

// Takes options in any order, a repeated one replacing the earlier value, and stops at the first
// bad argument with a message.
bool ParseOptions(int iArgc, char** iArgv, TOptions& oOptions)
{
    for (int i = 1; i < iArgc; ++i)
    {
        const std::string argument = iArgv[i];
        // Only the first '=' splits, so a value may contain more of them. Without one, the key is
        // the whole argument and the value is empty: "--frames" alone fails in ReadCount, while
        // "--label" alone sets an empty label.
        const size_t equals = argument.find('=');
        const std::string key = argument.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : argument.substr(equals + 1);
        bool ok = true;
        if (argument.rfind("--", 0) != 0)
        {
            // A second folder is refused, because the first has already filled mGame.
            ok = oOptions.mGame.empty();
            oOptions.mGame = argument;
        }
        else if (key == "--location")
            oOptions.mLocation = value;
        else if (key == "--frames")
            ok = ReadCount(value, oOptions.mFrames) && oOptions.mFrames > 0;
        else if (key == "--warmup")
            ok = ReadCount(value, oOptions.mWarmup);
        else if (key == "--shot")
            oOptions.mShot = value;
        else if (key == "--label")
            oOptions.mLabel = value;
        else
            ok = false;
        if (!ok)
        {
            std::fprintf(stderr, "vellomire-bench: bad argument '%s'\n", argument.c_str());
            return false;
        }
    }
    if (oOptions.mGame.empty())
    {
        std::fprintf(stderr, "usage: vellomire-bench GAME_FOLDER [--location=NAME] [--frames=600] "
                             "[--warmup=60] [--shot=FILE.ppm] [--label=TEXT]\n");
        return false;
    }
    return true;
}

// The engine's services with a time manager that reads the benchmark's frame counter.
std::vector<TServiceSpec> BenchServices()
{
    // Only the time manager's creator is replaced; the list's order and the other services stay as
    // the engine gives them. At 60 counts a second, 60 frames make one second of game time,
    // however long they really take.
    std::vector<TServiceSpec> services = GetEngineServices(GetScriptTables());
    for (TServiceSpec& service : services)
        if (std::string(service.mName) == "CTimeMan")
            service.mCreate = []() -> CSingleton*
            { return new (std::nothrow) CTimeMan(&CBenchFrameSteps::FrameCounter, 60); };
    return services;
}

// Sorts its own copy, so the caller's frame order is kept. The index is cut to a whole number: 50
// values at 0.95 give 47.5, so index 47, the 48th smallest. The min keeps a fraction of 1.0 on the
// last value.
double Percentile(std::vector<double> iValues, double iFraction)
{
    if (iValues.empty())
        return 0.0;
    std::sort(iValues.begin(), iValues.end());
    size_t index = size_t(iFraction * double(iValues.size()));
    return iValues[std::min(index, iValues.size() - 1)];
}

// An even count averages the two middle values: 4, 1, 3, 2 sort to 1, 2, 3, 4 and give 2.5.
double Median(std::vector<double> iValues)
{
    if (iValues.empty())
        return 0.0;
    std::sort(iValues.begin(), iValues.end());
    const size_t n = iValues.size();
    return n % 2 ? iValues[n / 2] : 0.5 * (iValues[n / 2 - 1] + iValues[n / 2]);
}

double Mean(const std::vector<double>& iValues)
{
    double sum = 0.0;
    for (double value : iValues)
        sum += value;
    return iValues.empty() ? 0.0 : sum / double(iValues.size());
}

// A binary PPM of the opaque colours.
bool WriteShot(const std::string& iPath, const std::vector<uint32_t>& iArgb, uint32_t iWidth,
               uint32_t iHeight)
{
    // A shot that was not taken has no pixels and a size of 0 by 0, which the size comparison
    // alone would accept.
    if (iArgb.size() != size_t(iWidth) * iHeight || iArgb.empty())
        return false;
    std::ofstream file(iPath, std::ios::binary);
    file << "P6\n" << iWidth << " " << iHeight << "\n255\n";
    std::vector<char> row(size_t(iWidth) * 3);
    for (uint32_t y = 0; y < iHeight; ++y)
    {
        for (uint32_t x = 0; x < iWidth; ++x)
        {
            // The alpha byte is dropped: 0xFF102030 is written as the bytes 0x10, 0x20, 0x30.
            const uint32_t pixel = iArgb[size_t(y) * iWidth + x];
            row[x * 3 + 0] = char((pixel >> 16) & 0xFF);
            row[x * 3 + 1] = char((pixel >> 8) & 0xFF);
            row[x * 3 + 2] = char(pixel & 0xFF);
        }
        file.write(row.data(), std::streamsize(row.size()));
    }
    // A failed open or write stays in the stream's state, so the rows need no check of their own.
    return bool(file);
}
} // namespace

// Returns 2 for bad arguments, and 1 when the game did not start, quit early or the shot could not
// be written. A script check call returns that check's own result before the options are parsed.
int main(int iArgc, char** iArgv)
{
    PrepareProcess();
    // A benchmark's game that loads a saved game checks it in a process of its own, this program again.
    if (IsScriptStateCheckCall(iArgc, iArgv))
        return RunScriptStateCheck();
    // Taken before the options and services, so the time to the first frame includes the whole
    // start-up.
    const CBenchFrameSteps::TClock::time_point start = CBenchFrameSteps::TClock::now();
    TOptions options;
    if (!ParseOptions(iArgc, iArgv, options))
        return 2;
    InstallGameMessageSink();
    SetApplicationFolder(Utf8ToWide(options.mGame));

    // Declared outside the block because the application is given this object; the application is
    // destroyed at the block's end, while the steps still exist.
    CBenchFrameSteps steps;
    int status = 0;
    {
        CApplication application({"vellomire-bench"}, BenchServices(), steps);
        if (!application.IsStarted())
        {
            std::fprintf(stderr, "vellomire-bench: the game in '%s' did not start\n", options.mGame.c_str());
            return 1;
        }
        double loadMs = 0.0;
        if (!options.mLocation.empty())
        {
            const CBenchFrameSteps::TClock::time_point before = CBenchFrameSteps::TClock::now();
            application.LoadLocation(options.mLocation);
            loadMs = Milliseconds(CBenchFrameSteps::TClock::now() - before);
        }

        std::vector<uint32_t> shot;
        uint32_t shotWidth = 0, shotHeight = 0;
        // With the defaults this is 660 frames: 0 to 59 warm up and 60 to 659 are measured. With a
        // warm-up of 0 the first frame has no present before it, so one frame fewer is recorded.
        const long total = options.mWarmup + options.mFrames;
        long frame = 0;
        for (; frame < total; ++frame)
        {
            if (frame == options.mWarmup)
                steps.StartMeasuring();
            // The last frame carries the shot, so the cost of reading it back falls into one
            // measured frame.
            if (frame == total - 1 && !options.mShot.empty())
                steps.RequestShot(&shot, &shotWidth, &shotHeight);
            if (!application.Frame())
                break;
        }
        // An early quit still goes on to print the result from the frames recorded so far; only
        // the exit status tells the difference.
        if (frame < total)
        {
            std::fprintf(stderr, "vellomire-bench: the game quit after %ld frames\n", frame);
            status = 1;
        }
        if (!options.mShot.empty() && !WriteShot(options.mShot, shot, shotWidth, shotHeight))
        {
            std::fprintf(stderr, "vellomire-bench: the shot could not be written to '%s'\n",
                         options.mShot.c_str());
            status = 1;
        }

        // Kept as separate columns because each median is found on its own; the update, submit and
        // present medians need not add up to the frame's median.
        std::vector<double> times, cpu, update, submit, present;
        double draws = 0, stateChanges = 0, textureBinds = 0;
        for (const CBenchFrameSteps::TFrame& measured : steps.GetFrames())
        {
            times.push_back(measured.mMilliseconds);
            cpu.push_back(measured.mCpuMilliseconds);
            update.push_back(measured.mUpdateMilliseconds);
            submit.push_back(measured.mSubmitMilliseconds);
            present.push_back(measured.mPresentMilliseconds);
            draws += measured.mDraws;
            stateChanges += measured.mStateChanges;
            textureBinds += measured.mTextureBinds;
        }
        // At least 1, so that a run without recorded frames prints averages of 0 and does not
        // divide by zero.
        const double count = std::max<double>(1.0, double(times.size()));
        // On a line of its own, whatever the engine's log left unfinished.
        std::printf(
            "\nRESULT engine frames=%zu median_ms=%.3f p95_ms=%.3f mean_ms=%.3f cpu_ms=%.3f update_ms=%.3f "
            "submit_ms=%.3f present_ms=%.3f draws=%.1f state_changes=%.1f texture_binds=%.1f "
            "first_frame_ms=%.1f "
            "load_ms=%.1f label=%s\n",
            times.size(), Median(times), Percentile(times, 0.95), Mean(times), Mean(cpu), Median(update),
            Median(submit), Median(present), draws / count, stateChanges / count, textureBinds / count,
            steps.GetDrawCount() >= 2 ? Milliseconds(steps.GetFirstShown() - start) : 0.0, loadMs,
            options.mLabel.c_str());
        // Flushed inside the block, so the result is out before the application shuts down.
        std::fflush(stdout);
    }
    return status;
}
