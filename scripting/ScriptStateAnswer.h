#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CMemoryFile;

// What the check process of a saved game's script state found (ScriptStateCheck.h).
struct TScriptStateVerdict
{
    bool mLoads = false;
    // Why it does not load: the load's error ("Script state not loaded: ...", as CLuaMan::GetLoadError has
    // it), or how the check ended ("Script state not loaded: it takes more than 5 seconds of processor time
    // to check").
    std::string mError;
    // When the check itself failed (it could not start, stalled, crashed, answered nothing that can be read):
    // the whole reason for the player ("its script state's check makes no progress ..."); empty otherwise.
    std::string mCheckFailure;
    // The first function of the game's tables its code called ("level.load"); empty when none was.
    std::string mFirstSealedCall;
    // When the save's code ran: the globals as it made them, written as they are, for the game to load in
    // place of the saved blob, where the check wrote them (a file in memory, mapped); null otherwise.
    std::shared_ptr<const CMemoryFile> mMade;
    // The processor time the check process used, as last seen.
    double mCheckSeconds = 0.0;
};

// The check process answers on its descriptor 3 with a run of records, each a kind byte, a u32 length and
// that many bytes:
enum class EScriptStateRecord : uint8_t
{
    Making = 'M',  // the path of the value the save's code makes now; empty once it is made
    HandOn = 'S',  // handing on what the code made starts, with a time of its own (at most once)
    Made = 'B',    // the made blob's size as a u32: the blob lies in the file in memory the check was given
                   // (at most once, before the verdict)
    Verdict = 'V', // u8 0 or 1 whether it loads, then the error and the first sealed call as u32-counted
                   // texts; the last record
};

// Writes one record on the check process's answer descriptor: its head, then the bytes where they lie.
// False when a write fails.
bool WriteScriptStateRecord(EScriptStateRecord iKind, const void* iData, size_t iSize);
// The verdict's record bytes (texts longer than a few kilobytes are cut).
std::string EncodeScriptStateVerdict(const TScriptStateVerdict& iVerdict);

// The check process's answer as the game reads it, piece by piece as it comes, and the processor time the
// check may use, from what it says. The process is outside the game: every record is checked, texts and the
// made blob's size are bounded, and anything else refuses the answer.
class CScriptStateAnswer
{
public:
    // iSeconds: the load's time (TSavedCodeLimits::mSeconds); iMaxMade: the most bytes a made blob may have.
    CScriptStateAnswer(double iSeconds, size_t iMaxMade);

    // Takes the next bytes of the answer, iCpuSeconds being the check's processor time by then. False when
    // they cannot be its answer (GetFault says why); every later call is false too.
    bool Take(const char* iData, size_t iSize, double iCpuSeconds);
    // The processor time the check may use in all: the load's time, and once it tells that it hands on
    // what its code made, the load's time again from there. Never more, however many records come.
    double GetCpuBound() const { return mBound; }
    // The path of the value the code was making when it last said; empty when none.
    const std::string& GetMaking() const { return mMaking; }
    // Whether a verdict came, whole and last.
    bool HasVerdict() const { return mHasVerdict; }
    // The verdict (its made blob is the caller's to map); only once HasVerdict.
    const TScriptStateVerdict& GetVerdict() const { return mVerdict; }
    // Whether it told of a made blob, and its size.
    bool HasMade() const { return mMadeTold; }
    uint32_t GetMadeSize() const { return mMadeSize; }
    const std::string& GetFault() const { return mFault; }

    // The processor time past the load's that a check may use before it is ended: it refuses itself at its
    // time, naming where, unless one step of it runs on.
    static constexpr double kGraceSeconds = 0.5;
    // The longest text record.
    static constexpr size_t kMaxTextRecord = 64 * 1024;

private:
    bool Refuse(const std::string& iFault);
    bool StartRecord(double iCpuSeconds);
    bool EndRecord();

    double mSeconds;
    size_t mMaxMade;
    double mBound;
    char mHead[5] = {};
    size_t mHeadSize = 0;
    bool mInRecord = false;
    uint8_t mKind = 0;
    uint32_t mLength = 0;
    std::string mBody; // a record's bytes
    bool mHandingOn = false;
    bool mMadeTold = false;
    uint32_t mMadeSize = 0;
    bool mHasVerdict = false;
    std::string mMaking;
    std::string mFault;
    TScriptStateVerdict mVerdict;
};
