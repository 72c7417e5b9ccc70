#include "scripting/ScriptStateCheck.h"

#include "core/MemoryStream.h"
#include "core/Panic.h"
#include "core/StringUtils.h"
#include "platform/os/BoundedProcess.h"
#include "platform/os/Process.h"
#include "scripting/SavedCodeGuard.h"
#include "scripting/SealedScriptTables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

const char* const kScriptStateCheckArgument = "--check-saved-script-state";

namespace
{
// The request starts with this; the answer is a run of records, each a kind byte and a counted text.
const char kRequestMark[8] = {'V', 'M', 'C', 'H', 'E', 'C', 'K', 1};
enum ERecord : uint8_t
{
    RecordMaking = 'M', // the path of the value the save's code starts to make; empty once it is made
    RecordStep = 'S',   // a step of the check starts, with a time of its own
    RecordVerdict = 'V',
};
// Processor time the check process may use past the load's own time before it is ended: it refuses itself at
// its time, naming where, unless one step of it runs on.
constexpr double kGraceSeconds = 0.5;

struct TRequest
{
    TSavedCodeLimits mLimits;
    CSealedScriptTables::TTableNames mTables;
    std::string mBlob;
};

bool WriteText(CStream& iStream, const std::string& iText)
{
    return iText.size() <= UINT32_MAX && iStream.WriteValue(static_cast<uint32_t>(iText.size())) &&
           iStream.Write(iText.data(), static_cast<uint32_t>(iText.size()));
}

bool ReadText(CStream& iStream, std::string& oText)
{
    uint32_t size = 0;
    if (!iStream.ReadValue(size) || size > iStream.GetRemaining())
        return false;
    oText.resize(size);
    return size == 0 || iStream.Read(&oText[0], size);
}

std::string Bytes(const CMemoryStream& iStream)
{
    return std::string(reinterpret_cast<const char*>(iStream.GetData()), iStream.GetSize());
}

std::string EncodeRequest(const TRequest& iRequest)
{
    CMemoryStream stream(nullptr, 0, 1 << 16);
    stream.Write(kRequestMark, sizeof(kRequestMark));
    stream.WriteValue(iRequest.mLimits.mSeconds);
    stream.WriteValue(static_cast<uint64_t>(iRequest.mLimits.mBytes));
    stream.WriteValue(static_cast<uint32_t>(iRequest.mTables.size()));
    for (const auto& [name, entries] : iRequest.mTables)
    {
        WriteText(stream, name);
        stream.WriteValue(static_cast<uint32_t>(entries.size()));
        for (const std::string& entry : entries)
            WriteText(stream, entry);
    }
    WriteText(stream, iRequest.mBlob);
    return stream.IsOpen() ? Bytes(stream) : std::string();
}

bool DecodeRequest(const std::string& iInput, TRequest& oRequest)
{
    CMemoryStream stream(iInput.data(), static_cast<uint32_t>(iInput.size()));
    char mark[sizeof(kRequestMark)] = {};
    uint64_t bytes = 0;
    uint32_t tables = 0;
    if (!stream.Read(mark, sizeof(mark)) || std::memcmp(mark, kRequestMark, sizeof(mark)) != 0 ||
        !stream.ReadValue(oRequest.mLimits.mSeconds) || !stream.ReadValue(bytes) || !stream.ReadValue(tables))
        return false;
    oRequest.mLimits.mBytes = static_cast<size_t>(bytes);
    for (uint32_t table = 0; table < tables; ++table)
    {
        std::string name;
        uint32_t entries = 0;
        if (!ReadText(stream, name) || !stream.ReadValue(entries) || entries > stream.GetRemaining())
            return false;
        oRequest.mTables.emplace_back(name, std::vector<std::string>(entries));
        for (std::string& entry : oRequest.mTables.back().second)
        {
            if (!ReadText(stream, entry))
                return false;
        }
    }
    return ReadText(stream, oRequest.mBlob) && stream.GetRemaining() == 0;
}

void WriteRecord(ERecord iKind, const std::string& iText)
{
    CMemoryStream record(nullptr, 0, static_cast<uint32_t>(std::min<size_t>(iText.size() + 5, 1u << 30)));
    record.WriteValue(static_cast<uint8_t>(iKind));
    WriteText(record, iText);
    WriteBoundedOutput(record.GetData(), record.GetSize());
}

void TellMaking(const std::string& iPath)
{
    WriteRecord(RecordMaking, iPath);
}

std::string EncodeVerdict(const TScriptStateVerdict& iVerdict)
{
    CMemoryStream stream(nullptr, 0,
                         static_cast<uint32_t>(std::min<size_t>(iVerdict.mMadeBlob.size() + 4096, 1u << 30)));
    stream.WriteValue(iVerdict.mLoads);
    WriteText(stream, iVerdict.mError);
    WriteText(stream, iVerdict.mFirstSealedCall);
    WriteText(stream, iVerdict.mMadeBlob);
    return Bytes(stream);
}

bool DecodeVerdict(const std::string& iText, TScriptStateVerdict& oVerdict)
{
    CMemoryStream stream(iText.data(), static_cast<uint32_t>(iText.size()));
    return stream.ReadValue(oVerdict.mLoads) && ReadText(stream, oVerdict.mError) &&
           ReadText(stream, oVerdict.mFirstSealedCall) && ReadText(stream, oVerdict.mMadeBlob) &&
           stream.GetRemaining() == 0;
}

// The check's own messages (a refused load gives a panic) are not the player's: the verdict says what failed.
class CKeptMessages
{
public:
    CKeptMessages()
    {
        mPrevious = SetMessageSink([this](const TMessage& iMessage) { mLast = iMessage.mText; });
    }
    ~CKeptMessages() { SetMessageSink(mPrevious); }
    CKeptMessages(const CKeptMessages&) = delete;
    CKeptMessages& operator=(const CKeptMessages&) = delete;

    const std::string& GetLast() const { return mLast; }

private:
    MessageSink mPrevious;
    std::string mLast;
};

// Writes the state's values as they are; false, with the refusal, when they cannot be written so.
bool WriteAsMade(CLuaMan& ioLoaded, const CKeptMessages& iMessages, std::string& oBlob,
                 TScriptStateVerdict& ioVerdict)
{
    CMemoryStream blob(nullptr, 0, 0x200000);
    if (ioLoaded.SaveValuesAsMade(blob))
    {
        oBlob.assign(reinterpret_cast<const char*>(blob.GetData()), blob.GetSize());
        return true;
    }
    const std::string prefix = "Script state not saved: ";
    std::string what = iMessages.GetLast();
    if (what.compare(0, prefix.size(), prefix) == 0)
        what = what.substr(prefix.size());
    ioVerdict.mLoads = false;
    ioVerdict.mError = kSavedCodeRefusal + ("makes what cannot be handed on to the game: " + what);
    return false;
}

// What a save's code made, handed on as plain values: loaded once more here, with no code, as the game will
// load it, so that the game's load costs what this one did. A step of its own, with a time of its own as long
// as the load's: the game's load of a large save that holds code would otherwise be refused for the time
// the check takes to hand it on.
void HandOnMade(CLuaMan& ioLoaded, const CSealedScriptTables& iSealed, const CKeptMessages& iMessages,
                TSavedCodeLimits iLimits, TScriptStateVerdict& ioVerdict)
{
    WriteRecord(RecordStep, "handing on what its code made");
    iLimits.mDeadline = GetThreadCpuSeconds() + iLimits.mSeconds;
    SetSavedCodeLimits(iLimits);
    if (!WriteAsMade(ioLoaded, iMessages, ioVerdict.mMadeBlob, ioVerdict))
        return;
    if (GetThreadCpuSeconds() > iLimits.mDeadline)
    {
        ioVerdict.mLoads = false;
        ioVerdict.mError = LateLoadRefusal(iLimits.mSeconds, true, ", handing on what its code made");
        return;
    }
    CLuaMan again(iSealed.GetTables());
    again.SetStateUse(ELoadedStateUse::ThrownAway);
    TScriptStateRecord record;
    record.mBlob = ioVerdict.mMadeBlob;
    ioVerdict.mLoads = again.LoadRecord(record, false);
    ioVerdict.mError = again.GetLoadError();
}

// ioScratch is left as the check made it: it is never closed (ELoadedStateUse::HandedOn).
TScriptStateVerdict CheckHere(const TRequest& iRequest, const CSealedScriptTables& iSealed,
                              CLuaMan& ioScratch)
{
    TScriptStateVerdict verdict;
    const CKeptMessages messages;
    ioScratch.SetStateUse(ELoadedStateUse::HandedOn);
    TScriptStateRecord record;
    record.mBlob = iRequest.mBlob;
    verdict.mLoads = ioScratch.LoadRecord(record, true);
    verdict.mError = ioScratch.GetLoadError();
    verdict.mFirstSealedCall = iSealed.GetFirstCall();
    if (verdict.mLoads && ioScratch.HasLoadRunCode())
        HandOnMade(ioScratch, iSealed, messages, iRequest.mLimits, verdict);
    return verdict;
}

// The record of the answer at iAt, when it is whole there: its kind, where its text lies, and where it ends.
bool RecordAt(const std::string& iOutput, size_t iAt, uint8_t& oKind, size_t& oText, size_t& oEnd)
{
    uint32_t length = 0;
    if (iOutput.size() - iAt < 1 + sizeof(length))
        return false;
    oKind = static_cast<uint8_t>(iOutput[iAt]);
    std::memcpy(&length, iOutput.data() + iAt + 1, sizeof(length));
    oText = iAt + 1 + sizeof(length);
    if (iOutput.size() - oText < length)
        return false;
    oEnd = oText + length;
    return true;
}

// The processor time the check process may use in all, from its answer so far: each step it tells of has the
// load's time from where it started. ioParsed: where the whole records read so far end.
double CheckTimeOf(const std::string& iOutput, double iUsed, double iSeconds, size_t& ioParsed,
                   double& ioBound)
{
    uint8_t kind = 0;
    size_t text = 0;
    size_t end = 0;
    while (RecordAt(iOutput, ioParsed, kind, text, end))
    {
        if (kind == RecordStep)
            ioBound = iUsed + iSeconds + kGraceSeconds;
        ioParsed = end;
    }
    return ioBound;
}

// Reads the check process's answer: the verdict, and the value its code was making when it last said.
bool ReadAnswer(const std::string& iOutput, TScriptStateVerdict& oVerdict, std::string& oMaking)
{
    bool answered = false;
    uint8_t kind = 0;
    size_t text = 0;
    size_t end = 0;
    for (size_t at = 0; RecordAt(iOutput, at, kind, text, end); at = end)
    {
        if (kind == RecordMaking)
            oMaking = iOutput.substr(text, end - text);
        else if (kind == RecordVerdict)
            answered = DecodeVerdict(iOutput.substr(text, end - text), oVerdict);
    }
    return answered;
}

std::string HowItEnded(const TBoundedRun& iRun)
{
    if (iRun.mEnd == EBoundedEnd::Signalled)
        return FormatString("signal %d", iRun.mCode);
    if (iRun.mEnd == EBoundedEnd::OutputTooLong)
        return "an answer too long";
    return FormatString("status %d", iRun.mCode);
}
} // namespace

bool CheckScriptStateBlob(const CLuaMan::TTableList& iTables, const std::string& iBlob,
                          TScriptStateVerdict& oVerdict)
{
    oVerdict = TScriptStateVerdict();
    TRequest request;
    request.mLimits = GetSavedCodeLimits();
    request.mTables = CSealedScriptTables::NamesOf(iTables);
    request.mBlob = iBlob;
    const std::string program = GetExecutablePath();
    const std::string input = EncodeRequest(request);
    // The made values take no more than the memory the code may add, and the blob's own.
    const size_t maxAnswer = 2 * request.mLimits.mBytes + 2 * iBlob.size() + (1 << 20);
    const double seconds = request.mLimits.mSeconds;
    size_t parsed = 0;
    double bound = seconds + kGraceSeconds;
    const BoundedProcessTime timeOf = [seconds, &parsed, &bound](const std::string& iOutput, double iUsed)
    { return CheckTimeOf(iOutput, iUsed, seconds, parsed, bound); };
    TBoundedRun run;
    if (program.empty() || input.empty() ||
        !RunBoundedProcess({program, kScriptStateCheckArgument}, input, timeOf, maxAnswer, run))
    {
        oVerdict.mError = std::string(kSavedStateRefusal) + "cannot be checked (the check does not start)";
        return false;
    }
    std::string making;
    const bool answered = ReadAnswer(run.mOutput, oVerdict, making);
    if (run.mEnd == EBoundedEnd::OverBound)
    {
        oVerdict = TScriptStateVerdict();
        oVerdict.mError = LateLoadRefusal(request.mLimits.mSeconds, true,
                                          making.empty() ? "" : ", while its code makes " + making);
    }
    else if (!answered || run.mEnd != EBoundedEnd::Exited || run.mCode != 0)
    {
        oVerdict = TScriptStateVerdict();
        oVerdict.mError =
            std::string(kSavedStateRefusal) + "ends its check without an answer (" + HowItEnded(run) + ")";
    }
    oVerdict.mCheckSeconds = run.mCpuSeconds;
    return oVerdict.mLoads;
}

bool IsScriptStateCheckCall(int iArgc, char** iArgv)
{
    return iArgc == 2 && std::strcmp(iArgv[1], kScriptStateCheckArgument) == 0;
}

int RunScriptStateCheck()
{
    std::string input;
    TRequest request;
    if (!ReadBoundedInput(input) || !DecodeRequest(input, request))
        return 2;
    input.clear();
    // Its work is counted from its start; the kernel ends it a little later should the game not be looking.
    request.mLimits.mDeadline = request.mLimits.mSeconds;
    LimitOwnProcessorTime(2 * (request.mLimits.mSeconds + kGraceSeconds) + 1.0);
    SetSavedCodeLimits(request.mLimits);
    SetSavedCodeMakingObserver(&TellMaking);
    const CSealedScriptTables sealed(request.mTables);
    CLuaMan scratch(sealed.GetTables());
    WriteRecord(RecordVerdict, EncodeVerdict(CheckHere(request, sealed, scratch)));
    // Nothing is closed: the finalizers of what the save's code made would run.
    std::_Exit(0);
}
