#include "scripting/ScriptStateCheck.h"

#include "core/MemoryStream.h"
#include "core/Panic.h"
#include "core/StringUtils.h"
#include "platform/os/BoundedProcess.h"
#include "platform/os/MemoryFile.h"
#include "platform/os/Process.h"
#include "scripting/LuaPersist.h"
#include "scripting/SavedCodeGuard.h"
#include "scripting/SealedScriptTables.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

const char* const kScriptStateCheckArgument = "--check-saved-script-state";
const char* const kScriptStateLacksMemory = "its script state does not load again (not enough memory)";
const char* const kLuaLacksMemory = "not enough memory";

namespace
{
// The request starts with this: the limits, the tables' names, then the blob to its end.
const char kRequestMark[8] = {'V', 'M', 'C', 'H', 'E', 'C', 'K', 3};
// The descriptor of the file in memory the check process writes what the code made to.
constexpr int kMadeDescriptor = 4;
// The least processor time between two records of the value the code makes: they only name it when the
// check is ended from outside.
constexpr double kMakingRecordSeconds = 0.02;

struct TRequest
{
    TSavedCodeLimits mLimits;
    CSealedScriptTables::TTableNames mTables;
    const uint8_t* mBlob = nullptr;
    uint32_t mBlobSize = 0;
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

// The request's head into the check's input file, then the blob where it lies.
bool WriteRequest(const TRequest& iRequest, CMemoryFile& ioInput)
{
    CMemoryStream head(nullptr, 0, 1 << 16);
    head.Write(kRequestMark, sizeof(kRequestMark));
    head.WriteValue(iRequest.mLimits.mSeconds);
    head.WriteValue(iRequest.mLimits.mCodeSeconds);
    head.WriteValue(static_cast<uint64_t>(iRequest.mLimits.mBytes));
    head.WriteValue(iRequest.mLimits.mLoadSteps);
    head.WriteValue(static_cast<uint32_t>(iRequest.mTables.size()));
    for (const auto& [name, entries] : iRequest.mTables)
    {
        WriteText(head, name);
        head.WriteValue(static_cast<uint32_t>(entries.size()));
        for (const std::string& entry : entries)
            WriteText(head, entry);
    }
    head.WriteValue(iRequest.mBlobSize);
    return head.IsOpen() && ioInput.Append(head.GetData(), head.GetSize()) &&
           ioInput.Append(iRequest.mBlob, iRequest.mBlobSize);
}

// The blob may take all that its u32 length can tell, the head before it too: the head is read from what a
// stream can bind, and the blob lies at the end.
bool DecodeRequest(const uint8_t* iInput, size_t iSize, TRequest& oRequest)
{
    CBindableMemoryStream stream(const_cast<uint8_t*>(iInput),
                                 static_cast<uint32_t>(std::min<size_t>(iSize, UINT32_MAX)));
    char mark[sizeof(kRequestMark)] = {};
    uint64_t bytes = 0;
    uint32_t tables = 0;
    if (!stream.Read(mark, sizeof(mark)) || std::memcmp(mark, kRequestMark, sizeof(mark)) != 0 ||
        !stream.ReadValue(oRequest.mLimits.mSeconds) || !stream.ReadValue(oRequest.mLimits.mCodeSeconds) ||
        !stream.ReadValue(bytes) || !stream.ReadValue(oRequest.mLimits.mLoadSteps) ||
        !stream.ReadValue(tables))
        return false;
    oRequest.mLimits.mBytes = static_cast<size_t>(bytes);
    // The game sends the seconds of this blob and of its steps.
    oRequest.mLimits.mBytesPerSeconds = 0;
    oRequest.mLimits.mStepSeconds = 0.0;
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
    if (!stream.ReadValue(oRequest.mBlobSize) || oRequest.mBlobSize != iSize - stream.GetPosition())
        return false;
    oRequest.mBlob = iInput + stream.GetPosition();
    return true;
}

// Tells the game the value the code makes, now and then: a record for each would cost more than the values.
void TellMaking(const std::string& iPath)
{
    static double sLastTold = -1.0;
    static std::string sTold;
    const double now = GetThreadCpuSeconds();
    if (iPath == sTold || (sLastTold >= 0.0 && now - sLastTold < kMakingRecordSeconds && !iPath.empty()))
        return;
    sLastTold = now;
    sTold = iPath;
    WriteScriptStateRecord(EScriptStateRecord::Making, iPath.data(), iPath.size());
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

// The made blob's memory: the file in memory the game maps once the check has ended, so that what the code
// made is written once and copied nowhere.
class CMadeBlobStorage : public IMemoryStreamStorage
{
public:
    explicit CMadeBlobStorage(CMemoryFile& ioFile) : mFile(ioFile) {}
    uint8_t* Resize(uint8_t*, uint32_t, uint32_t iNewCapacity) override { return mFile.Resize(iNewCapacity); }
    // The file goes with the process.
    void Release(uint8_t*, uint32_t) override {}

private:
    CMemoryFile& mFile;
};

// What the save's code made, written as a later save of the game could write it, and handed on to the game:
// a step of its own, with a time of its own as long as the load's. False, with the refusal, when it cannot
// be written so.
bool HandOnMade(CLuaMan& ioLoaded, const CKeptMessages& iMessages, TSavedCodeLimits iLimits,
                TScriptStateVerdict& ioVerdict)
{
    WriteScriptStateRecord(EScriptStateRecord::HandOn, nullptr, 0);
    iLimits.mDeadline = GetThreadCpuSeconds() + iLimits.mSeconds;
    SetSavedCodeLimits(iLimits);
    CMemoryFile file(kMadeDescriptor);
    CMadeBlobStorage storage(file);
    CMemoryStream made(storage, 1 << 20);
    if (!ioLoaded.SaveValuesAsMade(made))
    {
        // The file in memory that cannot grow, or Lua's memory error: the check's own lack of memory.
        if (!made.IsOpen() || iMessages.GetLast() == kLuaLacksMemory)
            throw std::bad_alloc();
        const std::string prefix = "Script state not saved: ";
        std::string what = iMessages.GetLast();
        if (what.compare(0, prefix.size(), prefix) == 0)
            what = what.substr(prefix.size());
        ioVerdict.mLoads = false;
        ioVerdict.mError = kSavedCodeRefusal + ("makes what cannot be handed on to the game: " + what);
        return false;
    }
    if (GetThreadCpuSeconds() > iLimits.mDeadline)
    {
        ioVerdict.mLoads = false;
        ioVerdict.mError = LateLoadRefusal(iLimits.mSeconds, true, ", handing on what its code made");
        return false;
    }
    const uint32_t size = made.GetSize();
    return file.Truncate(size) && WriteScriptStateRecord(EScriptStateRecord::Made, &size, sizeof(size));
}

// ioScratch is left as the check made it: it is never closed (ELoadedStateUse::HandedOn).
TScriptStateVerdict CheckHere(const TRequest& iRequest, const CSealedScriptTables& iSealed,
                              CLuaMan& ioScratch)
{
    TScriptStateVerdict verdict;
    const CKeptMessages messages;
    ioScratch.SetStateUse(ELoadedStateUse::HandedOn);
    TScriptStateRecord record;
    record.mBlobData = iRequest.mBlob;
    record.mBlobSize = iRequest.mBlobSize;
    verdict.mLoads = ioScratch.LoadRecord(record, true);
    verdict.mError = ioScratch.GetLoadError();
    // Lua's lack of memory, or a container's of the loader, is the check's own.
    if (!verdict.mLoads && verdict.mError == kLuaLacksMemory)
        throw std::bad_alloc();
    verdict.mFirstSealedCall = iSealed.GetFirstCall();
    if (verdict.mLoads && ioScratch.HasLoadRunCode())
        HandOnMade(ioScratch, messages, iRequest.mLimits, verdict);
    return verdict;
}

// The whole reason, for the player, when the check itself failed; "" when it answered.
std::string CheckFailureOf(const TBoundedRun& iRun, const CScriptStateAnswer& iAnswer, double iStallSeconds)
{
    const std::string start = "its script state's check ";
    switch (iRun.mEnd)
    {
    case EBoundedEnd::NotStarted:
        return "its script state cannot be checked (" + iRun.mWhy + ")";
    case EBoundedEnd::Stalled:
        return start +
               FormatString("makes no progress for %g seconds (it is stopped or blocked)", iStallSeconds);
    case EBoundedEnd::Refused:
        return start + "gives an answer that cannot be read (" + iAnswer.GetFault() + ")";
    case EBoundedEnd::OutputTooLong:
        return start + "gives an answer too long";
    case EBoundedEnd::Signalled:
        return start + FormatString("ends without an answer (signal %d)", iRun.mCode);
    case EBoundedEnd::Exited:
        if (iRun.mCode == kCheckOutOfMemory)
            return start + "runs out of memory";
        if (iRun.mCode != 0 || !iAnswer.HasVerdict())
            return start + FormatString("ends without an answer (status %d)", iRun.mCode);
        return std::string();
    case EBoundedEnd::OverBound:
        return std::string();
    }
    return std::string();
}

// The made blob the answer tells of, mapped from the file the check process wrote it to, into ioVerdict;
// the reason for the player when it cannot be taken, "" otherwise. What code made stands for a blob that
// holds code, and for no other.
std::string TakeMade(const CScriptStateAnswer& iAnswer, const uint8_t* iBlob, uint32_t iBlobSize,
                     size_t iMaxMade, const std::shared_ptr<CMemoryFile>& iFile,
                     TScriptStateVerdict& ioVerdict)
{
    if (!iAnswer.HasMade())
        return std::string();
    const std::string start = "its script state's check gives an answer that cannot be read (";
    if (!PersistBlobHoldsCode(iBlob, iBlobSize))
        return start + "values made by code its save does not hold)";
    errno = 0;
    const bool mapped = iFile->MapReadOnly(iMaxMade);
    // The game's own lack of memory, as its load of a save without code would meet it.
    if (!mapped && errno == ENOMEM)
        return kScriptStateLacksMemory;
    if (!mapped || iFile->GetSize() != iAnswer.GetMadeSize())
        return start + "made values that are not where it tells)";
    ioVerdict.mMade = iFile;
    return std::string();
}

// The check process's work, out of memory or not.
int Check()
{
    const uint8_t* input = nullptr;
    size_t size = 0;
    TRequest request;
    if (!MapBoundedInput(input, size) || !DecodeRequest(input, size, request))
        return 2;
    // Its work is counted from its start; the kernel ends it a little later should the game not be looking.
    request.mLimits.mDeadline = request.mLimits.mSeconds;
    LimitOwnProcessorTime(2 * (request.mLimits.mSeconds + CScriptStateAnswer::kGraceSeconds) + 1.0);
    SetSavedCodeLimits(request.mLimits);
    SetSavedCodeMakingObserver(&TellMaking);
    const CSealedScriptTables sealed(request.mTables);
    CLuaMan scratch(sealed.GetTables());
    const std::string verdict = EncodeScriptStateVerdict(CheckHere(request, sealed, scratch));
    WriteScriptStateRecord(EScriptStateRecord::Verdict, verdict.data(), verdict.size());
    return 0;
}
} // namespace

bool CheckScriptStateBlob(const CLuaMan::TTableList& iTables, const uint8_t* iBlob, uint32_t iBlobSize,
                          TScriptStateVerdict& oVerdict, TPersistBlobScan* oScan)
{
    oVerdict = TScriptStateVerdict();
    TRequest request;
    // Its time is that of a blob of this size and of the steps its load walks, the hand-on's too; its code's
    // is fixed. The check scans the blob as it loads, to the same count.
    TPersistBlobScan scanned;
    TPersistBlobScan& scan = oScan ? *oScan : scanned;
    ScanPersistBlob(iBlob, iBlobSize, true, scan);
    // The check's loader would refuse it for this same count before anything else: no process is needed.
    oVerdict.mError = PersistCostlyRefusal(scan);
    if (!oVerdict.mError.empty())
        return false;
    request.mLimits =
        SavedCodeLimitsForSteps(SavedCodeLimitsForBlob(GetSavedCodeLimits(), iBlobSize), scan.mCost.GetWalked());
    request.mTables = CSealedScriptTables::NamesOf(iTables);
    request.mBlob = iBlob;
    request.mBlobSize = iBlobSize;
    // The made values take no more than the memory the code may add, and the blob's own.
    const size_t maxMade = 2 * request.mLimits.mBytes + 2 * size_t(iBlobSize) + (1 << 20);
    CScriptStateAnswer answer(request.mLimits.mSeconds, maxMade);
    CMemoryFile input;
    const std::shared_ptr<CMemoryFile> made = std::make_shared<CMemoryFile>();
    TBoundedRequest run;
    run.mArguments = {"vellomire", kScriptStateCheckArgument};
    run.mProgram = ESpawnProgram::RunningImage;
    run.mInputDescriptor = input.GetDescriptor();
    run.mDescriptors = {{made->GetDescriptor(), kMadeDescriptor}};
    run.mCpuBound = [&answer] { return answer.GetCpuBound(); };
    run.mOnOutput = [&answer](const char* iData, size_t iSize, double iCpuSeconds)
    { return answer.Take(iData, iSize, iCpuSeconds); };
    run.mMaxOutput = maxMade + (16 << 20);
    run.mStallSeconds = request.mLimits.mStallSeconds;
    TBoundedRun ended;
    if (made->GetDescriptor() < 0 || !WriteRequest(request, input))
        ended.mWhy = "no file in memory can be made for it";
    else
        RunBoundedProcess(run, ended);
    oVerdict.mCheckFailure = CheckFailureOf(ended, answer, request.mLimits.mStallSeconds);
    if (ended.mEnd == EBoundedEnd::OverBound)
    {
        const std::string& making = answer.GetMaking();
        oVerdict.mError = LateLoadRefusal(request.mLimits.mSeconds, true,
                                          making.empty() ? "" : ", while its code makes " + making);
    }
    else if (oVerdict.mCheckFailure.empty())
    {
        oVerdict = answer.GetVerdict();
        oVerdict.mCheckFailure = TakeMade(answer, iBlob, iBlobSize, maxMade, made, oVerdict);
    }
    if (!oVerdict.mCheckFailure.empty())
    {
        oVerdict.mLoads = false;
        oVerdict.mError = "Script state not loaded: " + oVerdict.mCheckFailure;
    }
    oVerdict.mCheckSeconds = ended.mCpuSeconds;
    return oVerdict.mLoads;
}

bool IsScriptStateCheckCall(int iArgc, char** iArgv)
{
    return iArgc == 2 && std::strcmp(iArgv[1], kScriptStateCheckArgument) == 0;
}

int RunScriptStateCheck()
{
    // A game that ends (killed, crashed) while its check runs takes the check with it.
    EndWithWaiter();
    int status = kCheckOutOfMemory;
    try
    {
        status = Check();
    }
    catch (const std::bad_alloc&)
    {
    }
    // Nothing is closed: the finalizers of what the save's code made would run.
    std::_Exit(status);
}
