#include "scripting/LuaCodeCheck.h"

#include <lua.h>

#include <algorithm>
#include <cstring>

namespace
{
// Lua 5.1's opcodes (lopcodes.h), in order.
enum EOpcode : uint32_t
{
    OpMove,
    OpLoadK,
    OpLoadBool,
    OpLoadNil,
    OpGetUpval,
    OpGetGlobal,
    OpGetTable,
    OpSetGlobal,
    OpSetUpval,
    OpSetTable,
    OpNewTable,
    OpSelf,
    OpAdd,
    OpSub,
    OpMul,
    OpDiv,
    OpMod,
    OpPow,
    OpUnm,
    OpNot,
    OpLen,
    OpConcat,
    OpJmp,
    OpEq,
    OpLt,
    OpLe,
    OpTest,
    OpTestSet,
    OpCall,
    OpTailCall,
    OpReturn,
    OpForLoop,
    OpForPrep,
    OpTForLoop,
    OpSetList,
    OpClose,
    OpClosure,
    OpVararg,
    kOpcodeCount
};

// How an instruction uses its B and C (lopcodes.c): not at all (must be 0), as a number, as a register, as a
// register or a constant.
enum EOperand : uint8_t
{
    ArgN,
    ArgU,
    ArgR,
    ArgK
};
enum EFormat : uint8_t
{
    FormatAbc,
    FormatABx,
    FormatAsBx
};
struct TOpcodeInfo
{
    EFormat mFormat;
    EOperand mB;
    EOperand mC;
    bool mTest; // a JMP follows, taken or skipped
};
const TOpcodeInfo kOpcodes[kOpcodeCount] = {
    {FormatAbc, ArgR, ArgN, false},  // MOVE
    {FormatABx, ArgK, ArgN, false},  // LOADK
    {FormatAbc, ArgU, ArgU, false},  // LOADBOOL
    {FormatAbc, ArgR, ArgN, false},  // LOADNIL
    {FormatAbc, ArgU, ArgN, false},  // GETUPVAL
    {FormatABx, ArgK, ArgN, false},  // GETGLOBAL
    {FormatAbc, ArgR, ArgK, false},  // GETTABLE
    {FormatABx, ArgK, ArgN, false},  // SETGLOBAL
    {FormatAbc, ArgU, ArgN, false},  // SETUPVAL
    {FormatAbc, ArgK, ArgK, false},  // SETTABLE
    {FormatAbc, ArgU, ArgU, false},  // NEWTABLE
    {FormatAbc, ArgR, ArgK, false},  // SELF
    {FormatAbc, ArgK, ArgK, false},  // ADD
    {FormatAbc, ArgK, ArgK, false},  // SUB
    {FormatAbc, ArgK, ArgK, false},  // MUL
    {FormatAbc, ArgK, ArgK, false},  // DIV
    {FormatAbc, ArgK, ArgK, false},  // MOD
    {FormatAbc, ArgK, ArgK, false},  // POW
    {FormatAbc, ArgR, ArgN, false},  // UNM
    {FormatAbc, ArgR, ArgN, false},  // NOT
    {FormatAbc, ArgR, ArgN, false},  // LEN
    {FormatAbc, ArgR, ArgR, false},  // CONCAT
    {FormatAsBx, ArgR, ArgN, false}, // JMP
    {FormatAbc, ArgK, ArgK, true},   // EQ
    {FormatAbc, ArgK, ArgK, true},   // LT
    {FormatAbc, ArgK, ArgK, true},   // LE
    {FormatAbc, ArgR, ArgU, true},   // TEST
    {FormatAbc, ArgR, ArgU, true},   // TESTSET
    {FormatAbc, ArgU, ArgU, false},  // CALL
    {FormatAbc, ArgU, ArgU, false},  // TAILCALL
    {FormatAbc, ArgU, ArgN, false},  // RETURN
    {FormatAsBx, ArgR, ArgN, false}, // FORLOOP
    {FormatAsBx, ArgR, ArgN, false}, // FORPREP
    {FormatAbc, ArgN, ArgU, true},   // TFORLOOP
    {FormatAbc, ArgU, ArgU, false},  // SETLIST
    {FormatAbc, ArgN, ArgN, false},  // CLOSE
    {FormatABx, ArgU, ArgN, false},  // CLOSURE
    {FormatAbc, ArgU, ArgN, false},  // VARARG
};

// Lua's limits and flags (llimits.h, lobject.h, lopcodes.h).
constexpr uint32_t kMaxRegisters = 250;
constexpr uint32_t kConstantBit = 1u << 8;
constexpr int32_t kSbxBias = (1 << 17) - 1;
constexpr uint8_t kVarargHasArg = 1;
constexpr uint8_t kVarargIsVararg = 2;
constexpr uint8_t kVarargNeedsArg = 4;

// What a word of code is: an instruction, one of the words after a CLOSURE that say what each upvalue
// captures (a MOVE or GETUPVAL the machine never runs), or the count after a SETLIST whose C is 0.
enum EWordKind : uint8_t
{
    KindInstruction,
    KindCapture,
    KindCount
};

uint32_t Opcode(uint32_t iWord)
{
    return iWord & 0x3F;
}
uint32_t ArgA(uint32_t iWord)
{
    return (iWord >> 6) & 0xFF;
}
uint32_t ArgB(uint32_t iWord)
{
    return iWord >> 23;
}
uint32_t ArgC(uint32_t iWord)
{
    return (iWord >> 14) & 0x1FF;
}
uint32_t ArgBx(uint32_t iWord)
{
    return iWord >> 14;
}
// Where a jump at iPc goes: may lie outside the code.
int64_t JumpTarget(uint32_t iPc, uint32_t iWord)
{
    return int64_t(iPc) + 1 + (int64_t(ArgBx(iWord)) - kSbxBias);
}
} // namespace

bool CCodeCheck::Check(const TFunctionCode& iFunction)
{
    mFunction = &iFunction;
    return CheckHeader() && Decode() && CheckLoops() && CheckEdges() && CheckOpenUpvalues() &&
           CheckControlRegisters();
}

bool CCodeCheck::CheckHeader() const
{
    const TFunctionCode& f = *mFunction;
    return f.mRegisters <= kMaxRegisters && f.mParameters + (f.mVararg & kVarargHasArg) <= f.mRegisters &&
           (!(f.mVararg & kVarargNeedsArg) || (f.mVararg & kVarargHasArg)) && f.mCodeSize > 0 &&
           f.mCodeSize <= INT32_MAX;
}

bool CCodeCheck::Decode()
{
    const uint32_t size = static_cast<uint32_t>(mFunction->mCodeSize);
    mWords.resize(size);
    std::memcpy(mWords.data(), mFunction->mCode, size * sizeof(uint32_t));
    mKinds.assign(size, KindInstruction);
    mLoops.clear();
    mCaptures = false;
    uint32_t pc = 0;
    while (pc < size)
    {
        if (!CheckInstruction(pc))
            return false;
        const uint32_t word = mWords[pc];
        uint32_t extra = 0;
        if (Opcode(word) == OpClosure)
        {
            extra = mFunction->mNestedUpvalues[ArgBx(word)];
            std::fill_n(mKinds.begin() + pc + 1, extra, KindCapture);
            for (uint32_t j = 1; j <= extra; ++j)
                mCaptures = mCaptures || Opcode(mWords[pc + j]) == OpMove;
        }
        else if (Opcode(word) == OpSetList && ArgC(word) == 0)
        {
            extra = 1;
            mKinds[pc + 1] = KindCount;
        }
        else if (Opcode(word) == OpForPrep)
            mLoops.push_back({pc, 0, ArgA(word)});
        pc += 1 + extra;
    }
    // Lua ends every function with a RETURN, so that control never runs past the code.
    return Opcode(mWords[size - 1]) == OpReturn && mKinds[size - 1] == KindInstruction;
}

bool CCodeCheck::CheckInstruction(uint32_t iPc) const
{
    const uint32_t word = mWords[iPc];
    const uint32_t op = Opcode(word);
    if (op >= kOpcodeCount || !CheckOperands(iPc))
        return false;
    const TFunctionCode& f = *mFunction;
    const uint32_t size = static_cast<uint32_t>(f.mCodeSize);
    const uint32_t registers = f.mRegisters;
    const uint32_t a = ArgA(word);
    const uint32_t b = ArgB(word);
    const uint32_t c = ArgC(word);
    if (kOpcodes[op].mTest && (iPc + 2 >= size || Opcode(mWords[iPc + 1]) != OpJmp))
        return false;
    switch (op)
    {
    case OpGetUpval:
    case OpSetUpval:
        return b < f.mUpvalues;
    case OpGetGlobal:
    case OpSetGlobal:
        return f.mConstantTypes[ArgBx(word)] == LUA_TSTRING;
    case OpSelf:
        return a + 1 < registers;
    case OpConcat:
        return b < c;
    case OpTForLoop:
        // The call of the iterator takes A+3..A+5 without a check; the compiler always reserves them.
        return c >= 1 && a + 2 + c < registers && a + 5 < registers;
    case OpForLoop:
    case OpForPrep:
        return a + 3 < registers;
    case OpCall:
    case OpTailCall:
        if ((b != 0 && a + b - 1 >= registers) || (c >= 2 && a + c - 2 >= registers))
            return false;
        // A tail call goes on as a call when its callee is a C function: the machine takes all its results,
        // as a RETURN after it expects.
        if (op == OpTailCall && c != 0)
            return false;
        return c != 0 || CheckOpenResult(iPc);
    case OpReturn:
        return b < 2 || a + b - 2 < registers;
    case OpSetList:
        return (b == 0 || a + b < registers) && (c != 0 || iPc + 2 < size);
    case OpClosure:
    {
        if (ArgBx(word) >= f.mNestedCount)
            return false;
        const uint32_t upvalues = f.mNestedUpvalues[ArgBx(word)];
        if (iPc + upvalues >= size)
            return false;
        // The words after it are read as captures only, but Lua checks them as the instructions they look
        // like.
        for (uint32_t j = 1; j <= upvalues; ++j)
        {
            const uint32_t capture = mWords[iPc + j];
            const bool fits =
                Opcode(capture) == OpMove || (Opcode(capture) == OpGetUpval && ArgB(capture) < f.mUpvalues);
            if (!fits || !CheckOperands(iPc + j))
                return false;
        }
        return true;
    }
    case OpVararg:
        if (!(f.mVararg & kVarargIsVararg) || (f.mVararg & kVarargNeedsArg))
            return false;
        return b == 0 ? CheckOpenResult(iPc) : b < 2 || a + b - 2 < registers;
    default:
        return true;
    }
}

bool CCodeCheck::CheckOperands(uint32_t iPc) const
{
    const uint32_t word = mWords[iPc];
    const TOpcodeInfo& info = kOpcodes[Opcode(word)];
    const uint32_t registers = mFunction->mRegisters;
    const size_t constants = mFunction->mConstantCount;
    auto fits = [registers, constants](EOperand iMode, uint32_t iValue)
    {
        switch (iMode)
        {
        case ArgN:
            return iValue == 0;
        case ArgR:
            return iValue < registers;
        case ArgK:
            return (iValue & kConstantBit) ? (iValue & ~kConstantBit) < constants : iValue < registers;
        default:
            return true;
        }
    };
    if (ArgA(word) >= registers)
        return false;
    switch (info.mFormat)
    {
    case FormatAbc:
        return fits(info.mB, ArgB(word)) && fits(info.mC, ArgC(word));
    case FormatABx:
        return info.mB != ArgK || ArgBx(word) < constants;
    default:
    {
        const int64_t target = JumpTarget(iPc, word);
        return target >= 0 && target < int64_t(mFunction->mCodeSize);
    }
    }
}

bool CCodeCheck::CheckOpenResult(uint32_t iPc) const
{
    // The instruction leaves its results up to the stack's top, for the next one to take: a call's arguments
    // must start above the callee, or Lua would count them negative and overwrite the registers below with
    // nils, the callee's own slot among them; a list or the results returned must start at most where the
    // results do.
    if (iPc + 1 >= mFunction->mCodeSize)
        return false;
    const uint32_t next = mWords[iPc + 1];
    const uint32_t from = ArgA(mWords[iPc]);
    if (ArgB(next) != 0)
        return false;
    switch (Opcode(next))
    {
    case OpCall:
    case OpTailCall:
    case OpSetList:
        return ArgA(next) < from;
    case OpReturn:
        return ArgA(next) <= from;
    default:
        return false;
    }
}

bool CCodeCheck::CheckLoops()
{
    // Each FORPREP goes forward to its FORLOOP, which goes back to just after it; each FORLOOP has one.
    const uint32_t size = static_cast<uint32_t>(mFunction->mCodeSize);
    mLoopOfEnd.assign(size, -1);
    for (size_t index = 0; index < mLoops.size(); ++index)
    {
        TLoop& loop = mLoops[index];
        const int64_t end = JumpTarget(loop.mPrep, mWords[loop.mPrep]);
        if (end <= loop.mPrep || mKinds[end] != KindInstruction)
            return false;
        const uint32_t word = mWords[end];
        if (Opcode(word) != OpForLoop || ArgA(word) != loop.mBase || mLoopOfEnd[end] >= 0 ||
            JumpTarget(static_cast<uint32_t>(end), word) != loop.mPrep + 1)
            return false;
        loop.mEnd = static_cast<uint32_t>(end);
        mLoopOfEnd[end] = static_cast<int32_t>(index);
    }
    // Loops nest, and each word knows the innermost loop whose body or FORLOOP holds it.
    mInnermost.assign(size, -1);
    mWork.clear();
    size_t next = 0;
    for (uint32_t pc = 0; pc < size; ++pc)
    {
        if (mKinds[pc] == KindInstruction && Opcode(mWords[pc]) == OpForLoop && mLoopOfEnd[pc] < 0)
            return false;
        while (!mWork.empty() && mLoops[mWork.back()].mEnd < pc)
            mWork.pop_back();
        if (!mWork.empty())
            mInnermost[pc] = static_cast<int32_t>(mWork.back());
        if (next < mLoops.size() && mLoops[next].mPrep == pc)
        {
            if (!mWork.empty() && mLoops[next].mEnd > mLoops[mWork.back()].mEnd)
                return false;
            mWork.push_back(static_cast<uint32_t>(next++));
        }
    }
    return true;
}

bool CCodeCheck::CheckEdges() const
{
    // Control goes only to instructions, and into a loop's body or FORLOOP only from the loop itself: its
    // FORPREP, its body, its FORLOOP. (The innermost loop is enough: the loops around it hold it whole.)
    const uint32_t size = static_cast<uint32_t>(mFunction->mCodeSize);
    for (uint32_t pc = 0; pc < size; ++pc)
    {
        if (mKinds[pc] != KindInstruction)
            continue;
        int64_t next[2];
        const int count = Successors(pc, next);
        for (int i = 0; i < count; ++i)
        {
            if (next[i] < 0 || next[i] >= int64_t(size) || mKinds[next[i]] != KindInstruction)
                return false;
            const int32_t loop = mInnermost[next[i]];
            if (loop >= 0 && (pc < mLoops[loop].mPrep || pc > mLoops[loop].mEnd))
                return false;
        }
    }
    return true;
}

bool CCodeCheck::CheckOpenUpvalues()
{
    // A closure made from a register keeps it as an open upvalue until a CLOSE or the RETURN, and may write
    // it through that whenever it runs. No control register may have one while its loop runs: control enters
    // a loop only through its FORPREP, and its body captures no control register, so the FORPREP is the one
    // place to look. Nor may a register that a called function's frame lies over (from a call's A, from a
    // TFORLOOP's A+3): the callee's loops would be written so. Other frames (metamethods, finalizers, hooks,
    // error handlers) go at the stack's top, which is the top of the running function's frame, above all its
    // registers; only open results lower it, to where they end, from the instruction that leaves them to the
    // one that takes them. They start at a call's A, which the call's rule covers, or at a VARARG's, which
    // needs the same rule.
    if (!mCaptures)
        return true;
    Reach();
    const TRegisters followed = Followed();
    // Each register is followed on its own, and meets each word at most once.
    mSeen.assign(mFunction->mCodeSize, 0);
    for (uint32_t reg = 0; reg < kMaxRegisters; ++reg)
    {
        if (followed.Holds(reg) && !Follow(reg))
            return false;
    }
    return true;
}

CCodeCheck::TRegisters CCodeCheck::Followed()
{
    // Only the registers that an instruction shields and a closure that runs captures matter.
    TRegisters shielded;
    TRegisters captured;
    mClosures.clear();
    const uint32_t size = static_cast<uint32_t>(mFunction->mCodeSize);
    for (uint32_t pc = 0; pc < size; ++pc)
    {
        uint32_t low = 0;
        uint32_t high = 0;
        if (mKinds[pc] == KindInstruction && Shielded(pc, low, high))
            shielded.Add(TRegisters::Range(low, high));
        if (mReached[pc] && Opcode(mWords[pc]) == OpClosure)
        {
            mClosures.push_back(pc);
            captured.Add(Captures(pc));
        }
    }
    shielded.Keep(captured);
    return shielded;
}

void CCodeCheck::Reach()
{
    mReached.assign(mFunction->mCodeSize, 0);
    mReached[0] = 1;
    mWork.assign(1, 0);
    while (!mWork.empty())
    {
        const uint32_t pc = mWork.back();
        mWork.pop_back();
        int64_t next[2];
        const int count = Successors(pc, next);
        for (int i = 0; i < count; ++i)
        {
            if (!mReached[next[i]])
            {
                mReached[next[i]] = 1;
                mWork.push_back(static_cast<uint32_t>(next[i]));
            }
        }
    }
}

bool CCodeCheck::Follow(uint32_t iRegister)
{
    // A search from the closures that capture the register: it has an open upvalue from the instruction
    // after such a closure on, up to a CLOSE that closes it. Each word is marked with the register's number
    // from 1 when first met, so that it goes on the stack once and no mark need be cleared for the next
    // register; the stack never holds more words than the code has.
    const uint8_t mark = static_cast<uint8_t>(iRegister + 1);
    mWork.resize(mFunction->mCodeSize);
    size_t top = 0;
    auto meet = [this, mark, &top](uint32_t iPc)
    {
        if (mSeen[iPc] != mark)
        {
            mSeen[iPc] = mark;
            mWork[top++] = iPc;
        }
    };
    for (uint32_t pc : mClosures)
    {
        if (Captures(pc).Holds(iRegister))
            meet(pc + 1 + mFunction->mNestedUpvalues[ArgBx(mWords[pc])]);
    }
    while (top > 0)
    {
        const uint32_t pc = mWork[--top];
        uint32_t low = 0;
        uint32_t high = 0;
        if (Shielded(pc, low, high) && low <= iRegister && iRegister <= high)
            return false;
        const uint32_t word = mWords[pc];
        if (Opcode(word) == OpClose && ArgA(word) <= iRegister)
            continue;
        int64_t next[2];
        const int count = Successors(pc, next);
        for (int i = 0; i < count; ++i)
            meet(static_cast<uint32_t>(next[i]));
    }
    return true;
}

bool CCodeCheck::CheckControlRegisters() const
{
    // One sweep: the control registers of the loops whose body it is in are guarded, and no instruction of
    // a body may write them or capture them. Nested loops guard registers of their own, as their FORPREP
    // writes theirs inside the outer body.
    TRegisters guarded;
    size_t next = 0;
    const uint32_t size = static_cast<uint32_t>(mFunction->mCodeSize);
    for (uint32_t pc = 0; pc < size; ++pc)
    {
        if (mKinds[pc] != KindInstruction)
            continue;
        if (mLoopOfEnd[pc] >= 0)
        {
            const uint32_t base = mLoops[mLoopOfEnd[pc]].mBase;
            guarded.Remove(TRegisters::Range(base, base + 2));
        }
        if (Writes(pc).Meets(guarded))
            return false;
        const uint32_t op = Opcode(mWords[pc]);
        if (op == OpClosure && Captures(pc).Meets(guarded))
            return false;
        if (op == OpForPrep)
        {
            const TLoop& loop = mLoops[next++];
            if (loop.mEnd > pc + 1)
                guarded.Add(TRegisters::Range(loop.mBase, loop.mBase + 2));
        }
    }
    return true;
}

int CCodeCheck::Successors(uint32_t iPc, int64_t oNext[2]) const
{
    const uint32_t word = mWords[iPc];
    const uint32_t op = Opcode(word);
    switch (op)
    {
    case OpJmp:
    case OpForPrep:
        oNext[0] = JumpTarget(iPc, word);
        return 1;
    case OpForLoop:
        oNext[0] = JumpTarget(iPc, word);
        oNext[1] = iPc + 1;
        return 2;
    case OpReturn:
        return 0;
    case OpLoadBool:
        oNext[0] = ArgC(word) != 0 ? iPc + 2 : iPc + 1;
        return 1;
    case OpClosure:
        oNext[0] = iPc + 1 + mFunction->mNestedUpvalues[ArgBx(word)];
        return 1;
    case OpSetList:
        oNext[0] = ArgC(word) == 0 ? iPc + 2 : iPc + 1;
        return 1;
    default:
        oNext[0] = iPc + 1;
        if (!kOpcodes[op].mTest)
            return 1;
        // The JMP after a test is taken through its own target, or skipped.
        oNext[1] = iPc + 2;
        return 2;
    }
}

CCodeCheck::TRegisters CCodeCheck::Writes(uint32_t iPc) const
{
    const uint32_t word = mWords[iPc];
    const uint32_t a = ArgA(word);
    const uint32_t b = ArgB(word);
    const uint32_t c = ArgC(word);
    switch (Opcode(word))
    {
    case OpSetGlobal:
    case OpSetUpval:
    case OpSetTable:
    case OpJmp:
    case OpEq:
    case OpLt:
    case OpLe:
    case OpTest:
    case OpReturn:
    case OpSetList:
    case OpClose:
        return TRegisters();
    case OpLoadNil:
        return TRegisters::Range(std::min(a, b), std::max(a, b));
    case OpSelf:
        return TRegisters::Range(a, a + 1);
    case OpConcat:
    {
        // luaV_concat works in place over B..C.
        TRegisters written = TRegisters::Range(b, c);
        written.Add(TRegisters::Range(a, a));
        return written;
    }
    case OpCall:
    case OpTailCall:
        // The callee's frame lies above A, and open results move the top.
        return TRegisters::Range(a, 255);
    case OpForLoop:
    {
        TRegisters written = TRegisters::Range(a, a);
        written.Add(TRegisters::Range(a + 3, a + 3));
        return written;
    }
    case OpForPrep:
        return TRegisters::Range(a, a + 2);
    case OpTForLoop:
        return TRegisters::Range(a + 2, 255);
    case OpVararg:
        return b == 0 ? TRegisters::Range(a, 255) : TRegisters::Range(a, a + b - 2);
    default:
        return TRegisters::Range(a, a);
    }
}

bool CCodeCheck::Shielded(uint32_t iPc, uint32_t& oLow, uint32_t& oHigh) const
{
    const uint32_t word = mWords[iPc];
    const uint32_t a = ArgA(word);
    oHigh = 255;
    switch (Opcode(word))
    {
    case OpForPrep:
        oLow = a;
        oHigh = a + 2;
        return true;
    case OpCall:
    case OpTailCall:
        oLow = a;
        return true;
    case OpTForLoop:
        oLow = a + 3;
        return true;
    case OpVararg:
        oLow = a;
        return ArgB(word) == 0;
    default:
        return false;
    }
}

CCodeCheck::TRegisters CCodeCheck::Captures(uint32_t iPc) const
{
    TRegisters captured;
    const uint32_t upvalues = mFunction->mNestedUpvalues[ArgBx(mWords[iPc])];
    for (uint32_t j = 1; j <= upvalues; ++j)
    {
        const uint32_t capture = mWords[iPc + j];
        if (Opcode(capture) == OpMove)
            captured.Add(TRegisters::Range(ArgB(capture), ArgB(capture)));
    }
    return captured;
}

CCodeCheck::TRegisters CCodeCheck::TRegisters::Range(uint32_t iLow, uint32_t iHigh)
{
    TRegisters range;
    for (uint32_t i = 0; i < 4 && iLow <= iHigh; ++i)
    {
        const uint32_t first = 64 * i;
        if (iHigh < first || iLow > first + 63)
            continue;
        const uint32_t from = std::max(iLow, first) - first;
        const uint32_t to = std::min(iHigh, first + 63) - first;
        range.mWords[i] = (~uint64_t(0) >> (63 - (to - from))) << from;
    }
    return range;
}

bool CCodeCheck::TRegisters::Meets(const TRegisters& iOther) const
{
    return ((mWords[0] & iOther.mWords[0]) | (mWords[1] & iOther.mWords[1]) | (mWords[2] & iOther.mWords[2]) |
            (mWords[3] & iOther.mWords[3])) != 0;
}

bool CCodeCheck::TRegisters::Add(const TRegisters& iOther)
{
    bool grew = false;
    for (int i = 0; i < 4; ++i)
    {
        grew = grew || (iOther.mWords[i] & ~mWords[i]) != 0;
        mWords[i] |= iOther.mWords[i];
    }
    return grew;
}

void CCodeCheck::TRegisters::Remove(const TRegisters& iOther)
{
    for (int i = 0; i < 4; ++i)
        mWords[i] &= ~iOther.mWords[i];
}

void CCodeCheck::TRegisters::Keep(const TRegisters& iOther)
{
    for (int i = 0; i < 4; ++i)
        mWords[i] &= iOther.mWords[i];
}

bool CCodeCheck::TRegisters::Holds(uint32_t iRegister) const
{
    return (mWords[iRegister / 64] >> (iRegister % 64) & 1) != 0;
}
