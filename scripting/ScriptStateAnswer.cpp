/*
 * Frames and reads back the records a check process answers with. CScriptStateAnswer puts them
 * together from pieces cut anywhere: Take fills mHead, StartRecord judges it before a body byte is
 * stored, and EndRecord interprets the body once it is whole. The first fault stays in mFault and
 * stops all further reading.
 */
#include "scripting/ScriptStateAnswer.h"

#include "platform/os/BoundedProcess.h"

#include <algorithm>
#include <cstring>

namespace
{
// A text of the verdict longer than this is cut: an error the save's code raises may be of any length.
constexpr size_t kMaxVerdictText = 4096;

void AppendText(std::string& ioBytes, const std::string& iText)
{
    // A cut text is exactly 4096 bytes, dots included. Two such texts make a verdict of at most 1
    // + 2 * (4 + 4096) = 8201 bytes, well within the reader's kMaxTextRecord.
    const std::string text =
        iText.size() > kMaxVerdictText ? iText.substr(0, kMaxVerdictText - 3) + "..." : iText;
    const uint32_t size = static_cast<uint32_t>(text.size());
    ioBytes.append(reinterpret_cast<const char*>(&size), sizeof(size));
    ioBytes += text;
}

// The u32-counted text at ioAt of iBytes; false when it does not lie whole there.
bool ReadText(const std::string& iBytes, size_t& ioAt, std::string& oText)
{
    uint32_t size = 0;
    // The subtraction cannot wrap: ioAt starts at 1 in a body known not to be empty and moves only
    // by lengths found to fit.
    if (iBytes.size() - ioAt < sizeof(size))
        return false;
    std::memcpy(&size, iBytes.data() + ioAt, sizeof(size));
    ioAt += sizeof(size);
    if (iBytes.size() - ioAt < size)
        return false;
    oText.assign(iBytes, ioAt, size);
    ioAt += size;
    return true;
}
} // namespace

bool WriteScriptStateRecord(EScriptStateRecord iKind, const void* iData, size_t iSize)
{
    if (iSize > UINT32_MAX)
        return false;
    // One kind byte and four length bytes, copied one after the other because a struct of the two
    // could hold padding.
    char head[5];
    head[0] = static_cast<char>(iKind);
    const uint32_t length = static_cast<uint32_t>(iSize);
    std::memcpy(head + 1, &length, sizeof(length));
    return WriteBoundedOutput(head, sizeof(head)) && (iSize == 0 || WriteBoundedOutput(iData, iSize));
}

std::string EncodeScriptStateVerdict(const TScriptStateVerdict& iVerdict)
{
    std::string bytes(1, iVerdict.mLoads ? '\1' : '\0');
    AppendText(bytes, iVerdict.mError);
    AppendText(bytes, iVerdict.mFirstSealedCall);
    return bytes;
}

CScriptStateAnswer::CScriptStateAnswer(double iSeconds, size_t iMaxMade)
    : mSeconds(iSeconds), mMaxMade(iMaxMade), mBound(iSeconds + kGraceSeconds)
{
}

bool CScriptStateAnswer::Take(const char* iData, size_t iSize, double iCpuSeconds)
{
    while (iSize > 0 && mFault.empty())
    {
        // Tested inside the loop, so bytes that follow the verdict in the same piece are refused
        // too.
        if (mHasVerdict)
            return Refuse("it goes on after its verdict");
        if (!mInRecord)
        {
            const size_t taken = std::min(iSize, sizeof(mHead) - mHeadSize);
            std::memcpy(mHead + mHeadSize, iData, taken);
            mHeadSize += taken;
            iData += taken;
            iSize -= taken;
            // An empty record has no body byte to finish it, so it ends with its head.
            if (mHeadSize == sizeof(mHead) && StartRecord(iCpuSeconds) && mLength == 0)
                EndRecord();
            continue;
        }
        // Stops at the record's end; what is left of the piece begins the next head.
        const size_t taken = std::min<size_t>(iSize, mLength - mBody.size());
        mBody.append(iData, taken);
        iData += taken;
        iSize -= taken;
        if (mBody.size() == mLength)
            EndRecord();
    }
    return mFault.empty();
}

bool CScriptStateAnswer::Refuse(const std::string& iFault)
{
    if (mFault.empty())
        mFault = iFault;
    return false;
}

bool CScriptStateAnswer::StartRecord(double iCpuSeconds)
{
    mHeadSize = 0;
    mKind = static_cast<uint8_t>(mHead[0]);
    std::memcpy(&mLength, mHead + 1, sizeof(mLength));
    switch (static_cast<EScriptStateRecord>(mKind))
    {
    case EScriptStateRecord::HandOn:
        if (mHandingOn)
            return Refuse("it hands on twice");
        // From where it starts, at most the load's time again (the bound held until then).
        mHandingOn = true;
        // With a load time of 5 seconds, a hand-on told at 3 gives 3 + 5.5 = 8.5; one told later
        // than 5.5 still gives 11.
        mBound = std::min(iCpuSeconds, mSeconds + kGraceSeconds) + mSeconds + kGraceSeconds;
        [[fallthrough]];
    case EScriptStateRecord::Making:
    case EScriptStateRecord::Verdict:
        if (mLength > kMaxTextRecord)
            return Refuse("a record too long");
        mBody.clear();
        break;
    case EScriptStateRecord::Made:
        if (mMadeTold)
            return Refuse("two made blobs");
        // EndRecord copies four bytes out of the body without a further check, relying on this
        // one.
        if (mLength != sizeof(mMadeSize))
            return Refuse("a record of a wrong length");
        mBody.clear();
        break;
    default:
        return Refuse("a record of an unknown kind");
    }
    mInRecord = true;
    return true;
}

bool CScriptStateAnswer::EndRecord()
{
    mInRecord = false;
    switch (static_cast<EScriptStateRecord>(mKind))
    {
    case EScriptStateRecord::Making:
        mMaking = mBody;
        return true;
    case EScriptStateRecord::Made:
        std::memcpy(&mMadeSize, mBody.data(), sizeof(mMadeSize));
        if (mMadeSize > mMaxMade)
            return Refuse("a made blob too long");
        mMadeTold = true;
        return true;
    case EScriptStateRecord::Verdict:
    {
        // A bool is 0 or 1: any other byte is no verdict of the check's.
        size_t at = 1;
        // Reading starts behind the flag byte, and both texts must end exactly at the body's end.
        if (mBody.empty() || static_cast<uint8_t>(mBody[0]) > 1 || !ReadText(mBody, at, mVerdict.mError) ||
            !ReadText(mBody, at, mVerdict.mFirstSealedCall) || at != mBody.size())
            return Refuse("a verdict that cannot be read");
        mVerdict.mLoads = mBody[0] == 1;
        mHasVerdict = true;
        return true;
    }
    default:
        // A hand-on did its work in StartRecord.
        return true;
    }
}
