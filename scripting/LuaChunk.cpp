#include "scripting/LuaChunk.h"

#include "core/MemoryStream.h"
#include "scripting/LuaCodeCheck.h"

#include <lua.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

const uint8_t kChunkHeader[kChunkHeaderSize] = {0x1B,
                                                'L',
                                                'u',
                                                'a',
                                                0x51, // Lua 5.1
                                                0,    // official format
                                                1,    // little-endian
                                                sizeof(int),
                                                sizeof(size_t),
                                                4, // instruction size
                                                sizeof(lua_Number),
                                                0}; // floating-point numbers

namespace
{
// Where a function's counts begin when its source name is empty: the empty name, the first and last line
// (ints), then one byte each for the upvalue count, the parameter count, the vararg flag, the register count.
constexpr size_t kUpvalueCountAt = kChunkSourceBytesAt + 2 * sizeof(int32_t);

// Walks a chunk as lua_load will read it and checks every count against the bytes that remain, so that a
// damaged chunk is refused before Lua allocates for it; checks the names Lua's debug functions and error
// messages read, and every function's code (see CCodeCheck). Or, with a visitor, hands it each string Lua
// makes of the chunk, in the order it makes them, and checks no code.
class CChunkCheck
{
public:
    // A string of a function nested iDepth deep, an upvalue's name or not.
    using TVisit = std::function<void(const char* iText, size_t iLength, int iDepth, bool iUpvalueName)>;

    CChunkCheck(const uint8_t* iData, size_t iSize, const TVisit* iVisit = nullptr)
        : mData(iData), mSize(iSize), mVisit(iVisit)
    {
    }

    bool Check()
    {
        if (mSize < kChunkHeaderSize || std::memcmp(mData, kChunkHeader, kChunkHeaderSize) != 0)
            return false;
        mPosition = kChunkHeaderSize;
        uint8_t upvalues = 0;
        return Function(0, upvalues) && mPosition == mSize;
    }

private:
    // Lua refuses deeper nesting of functions when it compiles them.
    static constexpr int kMaxNesting = 200;

    size_t Remaining() const { return mSize - mPosition; }
    bool Skip(size_t iLength)
    {
        if (iLength > Remaining())
            return false;
        mPosition += iLength;
        return true;
    }
    // An int count of elements of iElementSize bytes each, all of which must remain.
    bool Vector(size_t iElementSize, int32_t& oCount)
    {
        if (!Count(oCount))
            return false;
        return Skip(static_cast<size_t>(oCount) * iElementSize);
    }
    // An int count of elements of at least one byte each.
    bool Count(int32_t& oCount) { return Int(oCount) && static_cast<size_t>(oCount) <= Remaining(); }
    // An int, which Lua refuses when negative.
    bool Int(int32_t& oValue)
    {
        if (Remaining() < sizeof(oValue))
            return false;
        std::memcpy(&oValue, mData + mPosition, sizeof(oValue));
        mPosition += sizeof(oValue);
        return oValue >= 0;
    }
    // Two ints: lines or instructions from and to.
    bool Span()
    {
        int32_t value = 0;
        return Int(value) && Int(value);
    }
    // A size_t length (0 for none, else with the NUL Lua drops) and the bytes, of a function nested iDepth
    // deep.
    bool String(size_t& oLength, int iDepth, bool iUpvalueName = false)
    {
        if (Remaining() < sizeof(oLength))
            return false;
        std::memcpy(&oLength, mData + mPosition, sizeof(oLength));
        mPosition += sizeof(oLength);
        const size_t at = mPosition;
        if (!Skip(oLength))
            return false;
        if (mVisit && oLength != 0)
            (*mVisit)(reinterpret_cast<const char*>(mData + at), oLength - 1, iDepth, iUpvalueName);
        return true;
    }
    // A name Lua's debug functions read: Lua loads a length of 0 as no string at all, which they do not
    // expect.
    bool Name(int iDepth, bool iUpvalueName = false)
    {
        size_t length = 0;
        return String(length, iDepth, iUpvalueName) && length != 0;
    }
    // A function, and its upvalue count for the function it is nested in.
    bool Function(int iDepth, uint8_t& oUpvalues)
    {
        size_t source = 0;
        if (iDepth > kMaxNesting || !String(source, iDepth) || !Span() || Remaining() < 4)
            return false;
        TFunctionCode code;
        code.mUpvalues = mData[mPosition];
        code.mParameters = mData[mPosition + 1];
        code.mVararg = mData[mPosition + 2];
        code.mRegisters = mData[mPosition + 3];
        mPosition += 4;
        int32_t count = 0;
        code.mCode = mData + mPosition + sizeof(count);
        if (!Vector(4, count))
            return false;
        code.mCodeSize = static_cast<size_t>(count);
        std::vector<uint8_t> constantTypes;
        if (!Constants(constantTypes, iDepth))
            return false;
        std::vector<uint8_t> nestedUpvalues;
        if (!Count(count))
            return false;
        nestedUpvalues.resize(static_cast<size_t>(count));
        for (uint8_t& upvalues : nestedUpvalues)
        {
            if (!Function(iDepth + 1, upvalues))
                return false;
        }
        if (!Debug(code, iDepth))
            return false;
        code.mConstantTypes = constantTypes.data();
        code.mConstantCount = constantTypes.size();
        code.mNestedUpvalues = nestedUpvalues.data();
        code.mNestedCount = nestedUpvalues.size();
        oUpvalues = code.mUpvalues;
        return mVisit || mCode.Check(code);
    }
    // Line numbers (one per instruction, or none), locals (name, start, end), upvalue names (one per upvalue,
    // or none as in stripped code).
    bool Debug(const TFunctionCode& iCode, int iDepth)
    {
        int32_t count = 0;
        if (!Vector(sizeof(int32_t), count) || (count != 0 && static_cast<size_t>(count) != iCode.mCodeSize))
            return false;
        if (!Count(count))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!Name(iDepth) || !Span())
                return false;
        }
        if (!Count(count) || (count != 0 && count != iCode.mUpvalues))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!Name(iDepth, true))
                return false;
        }
        return true;
    }
    bool Constants(std::vector<uint8_t>& oTypes, int iDepth)
    {
        int32_t count = 0;
        if (!Count(count))
            return false;
        oTypes.resize(static_cast<size_t>(count));
        for (uint8_t& type : oTypes)
        {
            if (!Constant(type, iDepth))
                return false;
        }
        return true;
    }
    bool Constant(uint8_t& oType, int iDepth)
    {
        if (Remaining() < 1)
            return false;
        oType = mData[mPosition++];
        switch (oType)
        {
        case LUA_TNIL:
            return true;
        case LUA_TBOOLEAN:
            return Skip(1);
        case LUA_TNUMBER:
            return Skip(sizeof(lua_Number));
        case LUA_TSTRING:
            // Lua would keep a string constant of length 0 as a null string, which its collector cannot mark.
            return Name(iDepth);
        default:
            return false;
        }
    }

    const uint8_t* mData;
    size_t mSize;
    const TVisit* mVisit;
    size_t mPosition = 0;
    CCodeCheck mCode;
};

// An instruction is 32 bits: the opcode in bits 0-5, A in 6-13, then C in 14-22 and B in 23-31, or one
// unsigned Bx in 14-31.
enum EOpcode : uint32_t
{
    OpMove = 0,      // also follows a closure, once for each upvalue: B is the register it captures
    OpLoadConst = 1, // R(A) = constant Bx
    OpGetUpval = 4,  // also follows a closure: B is the upvalue it captures
    OpSetTable = 9,  // R(A)[R(B)] = R(C)
    OpAdd = 12,      // R(A) = RK(B) + RK(C)
    OpCall = 28,     // calls R(A) with B - 1 arguments, C - 1 results
    OpReturn = 30,   // B = 1: no results
    OpForLoop = 31,  // R(A) += R(A+2); while R(A) <= R(A+1), R(A+3) = R(A) and a jump of sBx
    OpForPrep = 32,  // R(A) -= R(A+2), then a jump of sBx to the FORLOOP
    OpClose = 35,    // closes the upvalues of registers A and above
    OpClosure = 36,  // R(A) = a closure of nested function Bx
};
constexpr uint32_t kMaxBx = (1u << 18) - 1;
constexpr uint32_t kConstant = 1u << 8; // an RK argument that is a constant's number
constexpr int32_t kMaxSBx = static_cast<int32_t>(kMaxBx >> 1);

uint32_t InstructionAbc(EOpcode iOpcode, uint32_t iA, uint32_t iB, uint32_t iC)
{
    return iOpcode | iA << 6 | iC << 14 | iB << 23;
}
uint32_t InstructionABx(EOpcode iOpcode, uint32_t iA, uint32_t iBx)
{
    return iOpcode | iA << 6 | iBx << 14;
}
// A jump of iJump words past the next instruction.
uint32_t InstructionAsBx(EOpcode iOpcode, uint32_t iA, int32_t iJump)
{
    return InstructionABx(iOpcode, iA, static_cast<uint32_t>(iJump + kMaxSBx));
}

// The linker's registers: its table argument, the closure just made, its key; the cells from kFirstCell on.
constexpr uint32_t kTableRegister = 0;
constexpr uint32_t kClosureRegister = 1;
constexpr uint32_t kKeyRegister = 2;
constexpr uint32_t kFirstCell = 3;
// Lua refuses functions with more registers.
constexpr uint32_t kMaxRegisters = 250;

// How the closures of a group are made, in turn: the register each upvalue captures, those of all closures
// one after another (a vector each would cost a group of many closures an allocation each), and for each
// closure where its registers end and the first register closed after it (0 for none).
struct TSteps
{
    std::vector<uint32_t> mRegisters;
    std::vector<size_t> mEnds;
    std::vector<uint32_t> mCloseFrom;
};

// Gives each cell a register while it has users to come, in a stack: a cell goes on top when first used, and
// dead cells are closed from the top down. Steps may be null. False when the cells do not fit.
bool PlanRegisters(const CClosureLinker::TCells& iCells, uint32_t iCellCount, TSteps* oSteps,
                   uint32_t& oRegisters)
{
    size_t uses = 0;
    for (const std::vector<uint32_t>& cells : iCells)
        uses += cells.size();
    if (iCellCount > uses)
        return false;
    if (oSteps)
    {
        oSteps->mRegisters.reserve(uses);
        oSteps->mEnds.reserve(iCells.size());
        oSteps->mCloseFrom.reserve(iCells.size());
    }
    std::vector<uint32_t> remaining(iCellCount, 0);
    for (const std::vector<uint32_t>& cells : iCells)
    {
        for (uint32_t cell : cells)
        {
            if (cell >= iCellCount)
                return false;
            ++remaining[cell];
        }
    }
    for (uint32_t count : remaining)
    {
        if (count == 0)
            return false;
    }
    std::vector<size_t> lastUser(iCellCount, 0);
    for (size_t function = 0; function < iCells.size(); ++function)
    {
        for (uint32_t cell : iCells[function])
            lastUser[cell] = function;
    }
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> registers(iCellCount, kNone);
    std::vector<uint32_t> stack;
    std::vector<uint32_t> fresh;
    // The function (from 1) whose fresh cells a cell is among already: a group may have many functions of
    // many upvalues each, so that a search of the list would cost each function its upvalues squared.
    std::vector<size_t> freshIn(iCellCount, 0);
    size_t function = 0;
    oRegisters = kFirstCell;
    for (const std::vector<uint32_t>& cells : iCells)
    {
        // The function's new cells go on the stack those used longest first, so that those that die soon
        // are on top.
        fresh.clear();
        ++function;
        for (uint32_t cell : cells)
        {
            if (registers[cell] == kNone && freshIn[cell] != function)
            {
                freshIn[cell] = function;
                fresh.push_back(cell);
            }
        }
        std::stable_sort(fresh.begin(), fresh.end(),
                         [&lastUser](uint32_t iA, uint32_t iB) { return lastUser[iA] > lastUser[iB]; });
        for (uint32_t cell : fresh)
        {
            registers[cell] = kFirstCell + static_cast<uint32_t>(stack.size());
            stack.push_back(cell);
            if (kFirstCell + stack.size() > kMaxRegisters)
                return false;
        }
        if (oSteps)
        {
            for (uint32_t cell : cells)
                oSteps->mRegisters.push_back(registers[cell]);
            oSteps->mEnds.push_back(oSteps->mRegisters.size());
        }
        oRegisters = std::max(oRegisters, kFirstCell + static_cast<uint32_t>(stack.size()));
        for (uint32_t cell : cells)
            --remaining[cell];
        const size_t height = stack.size();
        while (!stack.empty() && remaining[stack.back()] == 0)
            stack.pop_back();
        if (oSteps)
            oSteps->mCloseFrom.push_back(
                stack.size() < height ? kFirstCell + static_cast<uint32_t>(stack.size()) : 0);
    }
    return true;
}

// Appends to a chunk; remembers a failed write.
class CChunkWriter
{
public:
    explicit CChunkWriter(CMemoryStream& oChunk) : mChunk(oChunk) {}

    void Write(const void* iData, size_t iSize)
    {
        mGood = mGood && iSize <= UINT32_MAX && mChunk.Write(iData, static_cast<uint32_t>(iSize));
    }
    void WriteInt(int32_t iValue) { Write(&iValue, sizeof(iValue)); }
    void WriteSize(size_t iValue) { Write(&iValue, sizeof(iValue)); }
    // An empty source name, and where the name goes when there is one.
    void WriteSource(const char* iSource, size_t iLength, std::vector<TChunkSource>& oSources)
    {
        if (iSource)
            oSources.push_back({mChunk.GetSize(), iSource, iLength});
        WriteSize(0);
    }
    // The function's source name, lines and counts (upvalues, parameters, vararg, registers), as lua_dump
    // writes them.
    void WriteFunctionHead(const char* iSource, size_t iLength, uint8_t iParameters, uint8_t iRegisters,
                           std::vector<TChunkSource>& oSources, uint8_t iUpvalues = 0)
    {
        WriteSource(iSource, iLength, oSources);
        WriteInt(0); // first line
        WriteInt(0); // last line
        const uint8_t counts[4] = {iUpvalues, iParameters, 0, iRegisters};
        Write(counts, sizeof(counts));
    }
    // A nested function: a saved chunk's without its header and its (empty) source name, which it takes
    // from the function it is nested in when iSource is null.
    bool WriteNested(const uint8_t* iCode, size_t iSize, const char* iSource, size_t iLength,
                     std::vector<TChunkSource>& oSources)
    {
        if (iSize < kChunkSourceBytesAt)
            return false;
        WriteSource(iSource, iLength, oSources);
        Write(iCode + kChunkSourceBytesAt, iSize - kChunkSourceBytesAt);
        return true;
    }
    // The constants of a function that counts: one, the number 1.
    void WriteConstantOne()
    {
        WriteInt(1);
        const uint8_t type = LUA_TNUMBER;
        const lua_Number one = 1;
        Write(&type, 1);
        Write(&one, sizeof(one));
    }
    // No line numbers, locals or upvalue names.
    void WriteNoDebug()
    {
        WriteInt(0);
        WriteInt(0);
        WriteInt(0);
    }
    bool IsGood() const { return mGood && mChunk.IsOpen(); }

private:
    CMemoryStream& mChunk;
    bool mGood = true;
};
} // namespace

bool IsSoundChunk(const uint8_t* iData, size_t iSize)
{
    return CChunkCheck(iData, iSize).Check();
}

int ChunkUpvalueCount(const uint8_t* iData, size_t iSize)
{
    size_t source = 1;
    if (iSize <= kUpvalueCountAt || std::memcmp(iData, kChunkHeader, kChunkHeaderSize) != 0)
        return -1;
    std::memcpy(&source, iData + kChunkSourceAt, sizeof(source));
    return source == 0 ? iData[kUpvalueCountAt] : -1;
}

void ForEachChunkString(const uint8_t* iData, size_t iSize,
                        const std::function<void(const char* iText, size_t iLength)>& iString)
{
    const CChunkCheck::TVisit visit = [&iString](const char* iText, size_t iLength, int, bool)
    { iString(iText, iLength); };
    CChunkCheck(iData, iSize, &visit).Check();
}

std::string ChunkUpvalueName(const uint8_t* iData, size_t iSize, int iNumber)
{
    std::string name;
    int number = 0;
    const CChunkCheck::TVisit visit = [&](const char* iText, size_t iLength, int iDepth, bool iUpvalueName)
    {
        if (iDepth == 0 && iUpvalueName && ++number == iNumber)
            name.assign(iText, iLength);
    };
    CChunkCheck(iData, iSize, &visit).Check();
    return name;
}

const char* CChunkPieces::Read(lua_State*, void* iPieces, size_t* oSize)
{
    return static_cast<CChunkPieces*>(iPieces)->Next(*oSize);
}

const char* CChunkPieces::Next(size_t& oSize)
{
    static const char kNul = '\0';
    if (mInName)
    {
        // The name's bytes, then its NUL apart: the bytes may lie in a saved state, where none follows them.
        mInName = false;
        mInNul = true;
        const TChunkSource& source = mSources[mSource];
        if (source.mLength != 0)
        {
            oSize = source.mLength;
            return source.mSource;
        }
    }
    if (mInNul)
    {
        // The chunk goes on after the empty name's length.
        mInNul = false;
        mPosition = mSources[mSource++].mAt + sizeof(size_t);
        oSize = 1;
        return &kNul;
    }
    const size_t end = mSource < mSources.size() ? mSources[mSource].mAt : mSize;
    if (mPosition < end)
    {
        // lua_load takes a piece of no bytes for the end.
        oSize = end - mPosition;
        const char* piece = reinterpret_cast<const char*>(mChunk + mPosition);
        mPosition = end;
        return piece;
    }
    oSize = 0;
    if (mSource == mSources.size())
        return nullptr;
    mInName = true;
    mLength = mSources[mSource].mLength + 1;
    oSize = sizeof(mLength);
    return reinterpret_cast<const char*>(&mLength);
}

bool CClosureLinker::Fits(const TCells& iCells, uint32_t iCellCount)
{
    uint32_t registers = 0;
    return PlanRegisters(iCells, iCellCount, nullptr, registers);
}

std::vector<size_t> CClosureLinker::Order(const TCells& iCells, uint32_t iCellCount)
{
    // Each cell's users in order, with the first one not yet made.
    std::vector<std::vector<size_t>> users(iCellCount);
    std::vector<uint32_t> remaining(iCellCount, 0);
    for (size_t function = 0; function < iCells.size(); ++function)
    {
        for (uint32_t cell : iCells[function])
        {
            if (cell >= iCellCount)
                continue;
            if (users[cell].empty() || users[cell].back() != function)
                users[cell].push_back(function);
            ++remaining[cell];
        }
    }
    std::vector<size_t> nextUser(iCellCount, 0);
    std::vector<bool> made(iCells.size(), false);
    std::vector<bool> live(iCellCount, false);
    std::vector<uint32_t> stack;
    std::vector<size_t> order;
    size_t nextInOrder = 0;
    while (order.size() < iCells.size())
    {
        size_t pick = iCells.size();
        // Past the registers a function has it will not fit anyway: the rest in their order.
        for (size_t i = stack.size(); i-- > 0 && stack.size() + kFirstCell <= kMaxRegisters;)
        {
            const uint32_t cell = stack[i];
            while (nextUser[cell] < users[cell].size() && made[users[cell][nextUser[cell]]])
                ++nextUser[cell];
            if (nextUser[cell] < users[cell].size())
            {
                pick = users[cell][nextUser[cell]];
                break;
            }
        }
        if (pick == iCells.size())
        {
            while (made[nextInOrder])
                ++nextInOrder;
            pick = nextInOrder;
        }
        made[pick] = true;
        order.push_back(pick);
        // As the plan does: new cells with more uses to come lower on the stack.
        const size_t height = stack.size();
        for (uint32_t cell : iCells[pick])
        {
            if (cell < iCellCount && !live[cell])
            {
                live[cell] = true;
                stack.push_back(cell);
            }
        }
        std::stable_sort(stack.begin() + static_cast<std::ptrdiff_t>(height), stack.end(),
                         [&remaining](uint32_t iA, uint32_t iB) { return remaining[iA] > remaining[iB]; });
        for (uint32_t cell : iCells[pick])
        {
            if (cell < iCellCount)
                --remaining[cell];
        }
        while (!stack.empty() && remaining[stack.back()] == 0)
            stack.pop_back();
    }
    return order;
}

void CClosureLinker::Add(const uint8_t* iCode, size_t iSize, const char* iSource, size_t iSourceLength,
                         std::vector<uint32_t> iCells)
{
    mFunctions.push_back({iCode, iSize, iSource, iSourceLength});
    mCells.push_back(std::move(iCells));
}

bool CClosureLinker::EndGroup(uint32_t iCellCount)
{
    TSteps steps;
    uint32_t registers = 0;
    const bool fits = !mFunctions.empty() && PlanRegisters(mCells, iCellCount, &steps, registers);
    if (mPieces.empty())
        mPieces.emplace_back();
    const size_t firstPiece = mPieces.size() - 1;
    uint32_t openTop = kFirstCell; // the registers below it hold cells that are open
    for (size_t i = 0; fits && i < steps.mEnds.size(); ++i)
    {
        // Each closure takes a CLOSURE, a capture for each upvalue, a SETTABLE, an ADD and perhaps a CLOSE.
        const size_t begin = i == 0 ? 0 : steps.mEnds[i - 1];
        const size_t end = steps.mEnds[i];
        const uint32_t nested = NestedIndex(mFunctions[i], end - begin + 4, openTop, registers);
        TPiece& piece = mPieces.back();
        piece.mCode.push_back(InstructionABx(OpClosure, kClosureRegister, nested));
        for (size_t upvalue = begin; upvalue < end; ++upvalue)
        {
            const uint32_t source = steps.mRegisters[upvalue];
            piece.mCode.push_back(Capture(source));
            openTop = std::max(openTop, source + 1);
        }
        piece.mCode.push_back(InstructionAbc(OpSetTable, kTableRegister, kKeyRegister, kClosureRegister));
        piece.mCode.push_back(InstructionAbc(OpAdd, kKeyRegister, kKeyRegister, kConstant | 0));
        const uint32_t closeFrom = steps.mCloseFrom[i];
        if (closeFrom != 0)
        {
            piece.mCode.push_back(InstructionAbc(OpClose, closeFrom, 0, 0));
            openTop = closeFrom;
            piece.mInheritedTop = std::min(piece.mInheritedTop, closeFrom);
        }
    }
    if (fits)
    {
        for (size_t piece = firstPiece; piece < mPieces.size(); ++piece)
            mPieces[piece].mRegisters = std::max(mPieces[piece].mRegisters, registers);
        mFunctionCount += steps.mEnds.size();
    }
    mFunctions.clear();
    mCells.clear();
    return fits;
}

namespace
{
CClosureLinker::TFunctionLimits sFunctionLimits;
// A piece's last nested function is the next piece's.
static_assert(CClosureLinker::TFunctionLimits{}.mNested + 1 <= kMaxBx,
              "a CLOSURE names the nested functions");
} // namespace

void CClosureLinker::SetFunctionLimits(const TFunctionLimits& iLimits)
{
    sFunctionLimits = iLimits;
}

CClosureLinker::TFunctionLimits CClosureLinker::GetFunctionLimits()
{
    return sFunctionLimits;
}

uint32_t CClosureLinker::NestedIndex(const TFunction& iFunction, size_t iWords, uint32_t iOpenTop,
                                     uint32_t iRegisters)
{
    // A piece keeps a nested function and the words of a call for the piece after it.
    constexpr size_t kSplitWords = kMaxRegisters + 8;
    // Each distinct code (the same bytes at the same address, of the same source) is one nested function of
    // a piece, which makes as many closures as it is added. Those of another source than the linker's (the
    // first function's) carry theirs.
    const TCodeKey key{iFunction.mCode, iFunction.mSource};
    auto found = mPieces.back().mNestedByCode.find(key);
    const bool isNew = found == mPieces.back().mNestedByCode.end();
    // A piece that is still empty takes the code whatever the limits (a test's may be below one closure's).
    const TPiece& last = mPieces.back();
    if (!last.mCode.empty() && ((isNew && last.mNested.size() >= mLimits.mNested) ||
                                last.mCode.size() + iWords + kSplitWords > mLimits.mWords))
    {
        Split(iOpenTop, iRegisters);
        return NestedIndex(iFunction, iWords, iOpenTop, iRegisters);
    }
    if (!isNew)
        return found->second;
    TPiece& piece = mPieces.back();
    const uint32_t index = static_cast<uint32_t>(piece.mNested.size());
    piece.mNestedByCode.emplace(key, index);
    piece.mNested.push_back(iFunction);
    mNestedBytes += iFunction.mSize;
    if (iFunction.mSource != mPieces[0].mNested[0].mSource)
        mNestedBytes += iFunction.mSourceLength;
    return index;
}

void CClosureLinker::Split(uint32_t iOpenTop, uint32_t iRegisters)
{
    // The next piece is made capturing the open cells, which are then closed: it shares them as upvalues.
    // It is called with the table, the closure register and the key, which its first registers take. The
    // call goes above every register a cell takes, so that the code check follows none of them to it; below
    // them when that would pass the registers a function has.
    TPiece& piece = mPieces.back();
    const uint32_t registers = std::max(piece.mRegisters, iRegisters);
    const uint32_t call = registers + 4 <= kMaxRegisters ? registers : kFirstCell;
    std::vector<uint32_t>& code = piece.mCode;
    code.push_back(InstructionABx(OpClosure, kClosureRegister, static_cast<uint32_t>(piece.mNested.size())));
    for (uint32_t cell = kFirstCell; cell < iOpenTop; ++cell)
        code.push_back(Capture(cell));
    code.push_back(InstructionAbc(OpClose, kFirstCell, 0, 0));
    code.push_back(InstructionAbc(OpMove, call, kClosureRegister, 0));
    for (uint32_t argument : {kTableRegister, kClosureRegister, kKeyRegister})
        code.push_back(InstructionAbc(OpMove, call + 1 + argument, argument, 0));
    code.push_back(InstructionAbc(OpCall, call, 4, 1));
    piece.mRegisters = std::max(registers, call + 4);
    TPiece next;
    next.mUpvalues = iOpenTop - kFirstCell;
    next.mInheritedTop = iOpenTop;
    mPieces.push_back(std::move(next));
}

uint32_t CClosureLinker::Capture(uint32_t iRegister) const
{
    if (iRegister < mPieces.back().mInheritedTop)
        return InstructionAbc(OpGetUpval, 0, iRegister - kFirstCell, 0);
    return InstructionAbc(OpMove, 0, iRegister, 0);
}

bool CClosureLinker::Build(uint32_t iCellCount, CMemoryStream& oChunk, std::vector<TChunkSource>& oSources)
{
    oSources.clear();
    return EndGroup(iCellCount) && Build(oChunk, oSources);
}

bool CClosureLinker::Build(CMemoryStream& oChunk, std::vector<TChunkSource>& oSources) const
{
    oSources.clear();
    if (mPieces.empty() || mPieces[0].mNested.empty())
        return false;
    // The linker takes the source name of the first function, so that the functions of the same source
    // (usually all) leave theirs empty and take the linker's when loaded; the pieces after the first take it
    // too.
    const TFunction& first = mPieces[0].mNested[0];
    CChunkWriter out(oChunk);
    out.Write(kChunkHeader, kChunkHeaderSize);
    for (size_t i = 0; i < mPieces.size(); ++i)
    {
        // Each piece after the first is the last function nested in the one before, so that their lines
        // and locals (none) end the chunk.
        const TPiece& piece = mPieces[i];
        const bool last = i + 1 == mPieces.size();
        // The first piece's key starts at 1, the others' is their third argument; each closure stored adds
        // 1 to it.
        std::vector<uint32_t> code;
        code.reserve(piece.mCode.size() + 2);
        if (i == 0)
            code.push_back(InstructionABx(OpLoadConst, kKeyRegister, 0));
        code.insert(code.end(), piece.mCode.begin(), piece.mCode.end());
        code.push_back(InstructionAbc(OpReturn, 0, 1, 0));
        out.WriteFunctionHead(i == 0 ? first.mSource : nullptr, first.mSourceLength, i == 0 ? 1 : 3,
                              static_cast<uint8_t>(piece.mRegisters), oSources,
                              static_cast<uint8_t>(piece.mUpvalues));
        out.WriteInt(static_cast<int32_t>(code.size()));
        out.Write(code.data(), code.size() * sizeof(uint32_t));
        out.WriteConstantOne();
        out.WriteInt(static_cast<int32_t>(piece.mNested.size() + (last ? 0 : 1)));
        for (const TFunction& function : piece.mNested)
        {
            const bool sameSource = function.mSource == first.mSource;
            if (!out.WriteNested(function.mCode, function.mSize, sameSource ? nullptr : function.mSource,
                                 function.mSourceLength, oSources))
                return false;
        }
    }
    for (size_t i = 0; i < mPieces.size(); ++i)
        out.WriteNoDebug();
    return out.IsGood();
}

namespace
{
// A maker of closures of one code that shares no cell (CClosureLinker::BuildMaker), its source name iSource
// (null: the function's it is nested in).
bool WriteMaker(CChunkWriter& ioOut, const uint8_t* iCode, size_t iSize, const char* iSource,
                size_t iSourceLength, std::vector<TChunkSource>& oSources)
{
    // Registers: the table, the loop's three (its parameters) and its counter, the closure, then the cells,
    // closed at the end of each turn so that the next closure gets fresh ones. Plain Lua's loop that makes
    // closures of a function whose locals are declared in its body runs the same instructions.
    constexpr uint32_t kLoop = 1;
    constexpr uint32_t kCounter = 4;
    constexpr uint32_t kClosure = 5;
    constexpr uint32_t kCells = 6;
    const int upvalues = ChunkUpvalueCount(iCode, iSize);
    if (upvalues < 0 || kCells + static_cast<uint32_t>(upvalues) > kMaxRegisters)
        return false;
    std::vector<uint32_t> code;
    code.push_back(0); // the FORPREP, once the body's length is known
    code.push_back(InstructionABx(OpClosure, kClosure, 0));
    for (uint32_t cell = 0; cell < static_cast<uint32_t>(upvalues); ++cell)
        code.push_back(InstructionAbc(OpMove, 0, kCells + cell, 0));
    code.push_back(InstructionAbc(OpSetTable, kTableRegister, kCounter, kClosure));
    if (upvalues > 0)
        code.push_back(InstructionAbc(OpClose, kCells, 0, 0));
    const int32_t end = static_cast<int32_t>(code.size());
    code[0] = InstructionAsBx(OpForPrep, kLoop, end - 1);
    code.push_back(InstructionAsBx(OpForLoop, kLoop, -end));
    code.push_back(InstructionAbc(OpReturn, 0, 1, 0));

    ioOut.WriteFunctionHead(iSource, iSourceLength, 4, static_cast<uint8_t>(kCells + upvalues), oSources);
    ioOut.WriteInt(static_cast<int32_t>(code.size()));
    ioOut.Write(code.data(), code.size() * sizeof(uint32_t));
    ioOut.WriteInt(0); // no constants
    ioOut.WriteInt(1);
    if (!ioOut.WriteNested(iCode, iSize, nullptr, 0, oSources))
        return false;
    ioOut.WriteNoDebug();
    return true;
}
} // namespace

bool CClosureLinker::BuildMaker(const uint8_t* iCode, size_t iSize, const char* iSource, size_t iSourceLength,
                                CMemoryStream& oChunk, std::vector<TChunkSource>& oSources)
{
    oSources.clear();
    CChunkWriter out(oChunk);
    out.Write(kChunkHeader, kChunkHeaderSize);
    return WriteMaker(out, iCode, iSize, iSource, iSourceLength, oSources) && out.IsGood();
}

bool CClosureLinker::BuildMakers(const std::vector<TCode>& iCodes, const char* iSource, size_t iSourceLength,
                                 CMemoryStream& oChunk, std::vector<TChunkSource>& oSources)
{
    oSources.clear();
    if (iCodes.empty() || iCodes.size() > kMostMakers)
        return false;
    // Registers: the table, the maker just made, the key, which starts at 1 and grows by 1 for each maker.
    std::vector<uint32_t> code;
    code.reserve(2 * iCodes.size() + 5);
    code.push_back(InstructionABx(OpLoadConst, kKeyRegister, 0));
    for (uint32_t maker = 0; maker < iCodes.size(); ++maker)
    {
        code.push_back(InstructionABx(OpClosure, kClosureRegister, maker));
        code.push_back(InstructionAbc(OpSetTable, kTableRegister, kKeyRegister, kClosureRegister));
        code.push_back(InstructionAbc(OpAdd, kKeyRegister, kKeyRegister, kConstant | 0));
    }
    code.push_back(InstructionAbc(OpReturn, 0, 1, 0));

    CChunkWriter out(oChunk);
    out.Write(kChunkHeader, kChunkHeaderSize);
    out.WriteFunctionHead(iSource, iSourceLength, 1, static_cast<uint8_t>(kFirstCell), oSources);
    out.WriteInt(static_cast<int32_t>(code.size()));
    out.Write(code.data(), code.size() * sizeof(uint32_t));
    out.WriteConstantOne();
    out.WriteInt(static_cast<int32_t>(iCodes.size()));
    for (const TCode& nested : iCodes)
    {
        if (!WriteMaker(out, nested.mCode, nested.mSize, nullptr, 0, oSources))
            return false;
    }
    out.WriteNoDebug();
    return out.IsGood();
}
