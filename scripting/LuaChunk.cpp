#include "scripting/LuaChunk.h"

#include "core/MemoryStream.h"
#include "scripting/LuaCodeCheck.h"

#include <lua.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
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
// messages read, and every function's code (see CCodeCheck).
class CChunkCheck
{
public:
    CChunkCheck(const uint8_t* iData, size_t iSize) : mData(iData), mSize(iSize) {}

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
    // A size_t length (0 for none) and the bytes.
    bool String(size_t& oLength)
    {
        if (Remaining() < sizeof(oLength))
            return false;
        std::memcpy(&oLength, mData + mPosition, sizeof(oLength));
        mPosition += sizeof(oLength);
        return Skip(oLength);
    }
    // A name Lua's debug functions read: Lua loads a length of 0 as no string at all, which they do not
    // expect.
    bool Name()
    {
        size_t length = 0;
        return String(length) && length != 0;
    }
    // A function, and its upvalue count for the function it is nested in.
    bool Function(int iDepth, uint8_t& oUpvalues)
    {
        size_t source = 0;
        if (iDepth > kMaxNesting || !String(source) || !Span() || Remaining() < 4)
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
        if (!Constants(constantTypes))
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
        if (!Debug(code))
            return false;
        code.mConstantTypes = constantTypes.data();
        code.mConstantCount = constantTypes.size();
        code.mNestedUpvalues = nestedUpvalues.data();
        code.mNestedCount = nestedUpvalues.size();
        oUpvalues = code.mUpvalues;
        return mCode.Check(code);
    }
    // Line numbers (one per instruction, or none), locals (name, start, end), upvalue names (one per upvalue,
    // or none as in stripped code).
    bool Debug(const TFunctionCode& iCode)
    {
        int32_t count = 0;
        if (!Vector(sizeof(int32_t), count) || (count != 0 && static_cast<size_t>(count) != iCode.mCodeSize))
            return false;
        if (!Count(count))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!Name() || !Span())
                return false;
        }
        if (!Count(count) || (count != 0 && count != iCode.mUpvalues))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!Name())
                return false;
        }
        return true;
    }
    bool Constants(std::vector<uint8_t>& oTypes)
    {
        int32_t count = 0;
        if (!Count(count))
            return false;
        oTypes.resize(static_cast<size_t>(count));
        for (uint8_t& type : oTypes)
        {
            if (!Constant(type))
                return false;
        }
        return true;
    }
    bool Constant(uint8_t& oType)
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
            return Name();
        default:
            return false;
        }
    }

    const uint8_t* mData;
    size_t mSize;
    size_t mPosition = 0;
    CCodeCheck mCode;
};

// An instruction is 32 bits: the opcode in bits 0-5, A in 6-13, then C in 14-22 and B in 23-31, or one
// unsigned Bx in 14-31.
enum EOpcode : uint32_t
{
    OpMove = 0,      // also follows a closure, once for each upvalue: B is the register it captures
    OpLoadConst = 1, // R(A) = constant Bx
    OpSetTable = 9,  // R(A)[R(B)] = R(C)
    OpReturn = 30,   // B = 1: no results
    OpClose = 35,    // closes the upvalues of registers A and above
    OpClosure = 36,  // R(A) = a closure of nested function Bx
};
constexpr uint32_t kMaxBx = (1u << 18) - 1;

uint32_t InstructionAbc(EOpcode iOpcode, uint32_t iA, uint32_t iB, uint32_t iC)
{
    return iOpcode | iA << 6 | iC << 14 | iB << 23;
}
uint32_t InstructionABx(EOpcode iOpcode, uint32_t iA, uint32_t iBx)
{
    return iOpcode | iA << 6 | iBx << 14;
}

// The linker's registers: its table argument, the closure just made, its key; the cells from kFirstCell on.
constexpr uint32_t kTableRegister = 0;
constexpr uint32_t kClosureRegister = 1;
constexpr uint32_t kKeyRegister = 2;
constexpr uint32_t kFirstCell = 3;
// Lua refuses functions with more registers.
constexpr uint32_t kMaxRegisters = 250;

// How one closure is made: the register each upvalue captures, and the first register closed after it (0
// for none).
struct TStep
{
    std::vector<uint32_t> mRegisters;
    uint32_t mCloseFrom = 0;
};

// Gives each cell a register while it has users to come, in a stack: a cell goes on top when first used, and
// dead cells are closed from the top down. Steps may be null. False when the cells do not fit.
bool PlanRegisters(const CClosureLinker::TCells& iCells, uint32_t iCellCount, std::vector<TStep>* oSteps,
                   uint32_t& oRegisters)
{
    size_t uses = 0;
    for (const std::vector<uint32_t>& cells : iCells)
        uses += cells.size();
    if (iCellCount > uses)
        return false;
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
        TStep step;
        for (uint32_t cell : cells)
            step.mRegisters.push_back(registers[cell]);
        oRegisters = std::max(oRegisters, kFirstCell + static_cast<uint32_t>(stack.size()));
        for (uint32_t cell : cells)
            --remaining[cell];
        const size_t height = stack.size();
        while (!stack.empty() && remaining[stack.back()] == 0)
            stack.pop_back();
        if (stack.size() < height)
            step.mCloseFrom = kFirstCell + static_cast<uint32_t>(stack.size());
        if (oSteps)
            oSteps->push_back(std::move(step));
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

const char* CChunkPieces::Read(lua_State*, void* iPieces, size_t* oSize)
{
    return static_cast<CChunkPieces*>(iPieces)->Next(*oSize);
}

const char* CChunkPieces::Next(size_t& oSize)
{
    if (mInName)
    {
        // The name's bytes and its NUL; the chunk goes on after the empty name's length.
        const TChunkSource& source = mSources[mSource++];
        mInName = false;
        mPosition = source.mAt + sizeof(size_t);
        oSize = mLength;
        return source.mSource;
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

bool CClosureLinker::Build(uint32_t iCellCount, CMemoryStream& oChunk,
                           std::vector<TChunkSource>& oSources) const
{
    oSources.clear();
    std::vector<TStep> steps;
    uint32_t registers = 0;
    if (mFunctions.empty() || mFunctions.size() > kMaxBx ||
        !PlanRegisters(mCells, iCellCount, &steps, registers))
        return false;
    // The nested functions: each distinct code once (the same bytes at the same address, of the same source),
    // which makes as many closures as it is added.
    std::vector<size_t> nested;
    std::vector<uint32_t> nestedOf;
    std::map<std::pair<const uint8_t*, const char*>, uint32_t> nestedByCode;
    for (size_t i = 0; i < mFunctions.size(); ++i)
    {
        const TFunction& function = mFunctions[i];
        const auto found = nestedByCode.emplace(std::make_pair(function.mCode, function.mSource),
                                                static_cast<uint32_t>(nested.size()));
        if (found.second)
            nested.push_back(i);
        nestedOf.push_back(found.first->second);
    }
    std::vector<uint32_t> code;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const uint32_t number = static_cast<uint32_t>(i);
        code.push_back(InstructionABx(OpClosure, kClosureRegister, nestedOf[i]));
        for (uint32_t source : steps[i].mRegisters)
            code.push_back(InstructionAbc(OpMove, 0, source, 0));
        code.push_back(InstructionABx(OpLoadConst, kKeyRegister, number));
        code.push_back(InstructionAbc(OpSetTable, kTableRegister, kKeyRegister, kClosureRegister));
        if (steps[i].mCloseFrom != 0)
            code.push_back(InstructionAbc(OpClose, steps[i].mCloseFrom, 0, 0));
    }
    code.push_back(InstructionAbc(OpReturn, 0, 1, 0));
    if (code.size() > INT_MAX / sizeof(uint32_t))
        return false;

    // The linker takes the source name of the first function, so that the functions of the same source
    // (usually all) leave theirs empty and take the linker's when loaded.
    const TFunction& first = mFunctions[0];
    CChunkWriter out(oChunk);
    out.Write(kChunkHeader, kChunkHeaderSize);
    out.WriteSource(first.mSource, first.mSourceLength, oSources);
    out.WriteInt(0);                                                      // first line
    out.WriteInt(0);                                                      // last line
    const uint8_t counts[4] = {0, 1, 0, static_cast<uint8_t>(registers)}; // upvalues, parameters, vararg
    out.Write(counts, sizeof(counts));
    out.WriteInt(static_cast<int32_t>(code.size()));
    out.Write(code.data(), code.size() * sizeof(uint32_t));
    // The keys 1..n, as number constants.
    out.WriteInt(static_cast<int32_t>(mFunctions.size()));
    for (size_t i = 0; i < mFunctions.size(); ++i)
    {
        const uint8_t type = LUA_TNUMBER;
        const lua_Number key = static_cast<lua_Number>(i + 1);
        out.Write(&type, 1);
        out.Write(&key, sizeof(key));
    }
    out.WriteInt(static_cast<int32_t>(nested.size()));
    for (size_t i : nested)
    {
        const TFunction& function = mFunctions[i];
        if (function.mSize < kChunkSourceBytesAt)
            return false;
        const bool sameSource = function.mSource == first.mSource;
        out.WriteSource(sameSource ? nullptr : function.mSource, function.mSourceLength, oSources);
        out.Write(function.mCode + kChunkSourceBytesAt, function.mSize - kChunkSourceBytesAt);
    }
    // No line numbers, locals or upvalue names.
    out.WriteInt(0);
    out.WriteInt(0);
    out.WriteInt(0);
    return out.IsGood();
}
