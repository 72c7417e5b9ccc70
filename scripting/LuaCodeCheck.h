#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The check of one function's Lua 5.1 bytecode before lua_load, for code that comes from saved games. Lua's
// own check (luaG_checkcode) leaves out what its compiler never makes but its virtual machine relies on: that
// a numeric for loop's control registers still hold the numbers its FORPREP made when its FORLOOP reads them,
// that no jump lands inside the words after a CLOSURE or a SETLIST, that a call's arguments start below the
// top an open result left, that no upvalue is open on the registers a called function's frame lies over
// (its loops' among them). This check proves those, besides the operand checks Lua makes itself, so that it
// is sound on its own: it accepts the code Lua 5.1's compiler makes (with or without debug information) and
// the closure linker's, and refuses any code that would make the machine read or write memory it should not.

// One function of a chunk as the check needs it: its counts, its code as the chunk holds it, the types of its
// constants and the upvalue count of each function nested in it. The pointers must outlive the check.
struct TFunctionCode
{
    const uint8_t* mCode = nullptr; // mCodeSize instructions of 4 bytes, in this build's byte order
    size_t mCodeSize = 0;
    uint8_t mUpvalues = 0;
    uint8_t mParameters = 0;
    uint8_t mVararg = 0; // Lua's VARARG_ flags
    uint8_t mRegisters = 0;
    const uint8_t* mConstantTypes = nullptr; // LUA_T... of each constant
    size_t mConstantCount = 0;
    const uint8_t* mNestedUpvalues = nullptr; // the upvalue count of each nested function
    size_t mNestedCount = 0;
};

// Checks functions one at a time; keeps its buffers between them, so that one check serves a whole chunk.
class CCodeCheck
{
public:
    // Whether the function's code keeps every assumption of Lua's virtual machine.
    bool Check(const TFunctionCode& iFunction);

private:
    // Registers as a set: Lua functions have at most 250.
    struct TRegisters
    {
        // Registers iLow..iHigh (iHigh below 256; none when iHigh is below iLow).
        static TRegisters Range(uint32_t iLow, uint32_t iHigh);
        bool Meets(const TRegisters& iOther) const;
        // Whether the set grew.
        bool Add(const TRegisters& iOther);
        void Remove(const TRegisters& iOther);
        // Keeps only the registers iOther holds too.
        void Keep(const TRegisters& iOther);
        // iRegister below 256.
        bool Holds(uint32_t iRegister) const;

        uint64_t mWords[4] = {};
    };

    // A numeric for loop: its FORPREP, its FORLOOP and its first control register.
    struct TLoop
    {
        uint32_t mPrep;
        uint32_t mEnd;
        uint32_t mBase;
    };

    bool CheckHeader() const;
    bool Decode();
    bool CheckInstruction(uint32_t iPc) const;
    bool CheckOperands(uint32_t iPc) const;
    bool CheckOpenResult(uint32_t iPc) const;
    bool CheckLoops();
    bool CheckEdges() const;
    bool CheckOpenUpvalues();
    // Marks the words that control reaches from the entry.
    void Reach();
    // The registers whose open upvalues are followed; lists the CLOSUREs that control reaches.
    TRegisters Followed();
    // Whether the register has no open upvalue wherever an instruction shields it (see Shielded).
    bool Follow(uint32_t iRegister);
    bool CheckControlRegisters() const;

    // The instructions that may run next after the one at iPc (2 at most); their count.
    int Successors(uint32_t iPc, int64_t oNext[2]) const;
    // The registers the instruction at iPc may write, the frames of the calls it makes included.
    TRegisters Writes(uint32_t iPc) const;
    // Whether some registers, oLow..oHigh, may have no open upvalue when the instruction at iPc runs: a
    // FORPREP's control registers, those that a frame may lie over (that of a function it calls, a hook's
    // after open varargs).
    bool Shielded(uint32_t iPc, uint32_t& oLow, uint32_t& oHigh) const;
    // The registers a CLOSURE at iPc captures (its MOVE pseudo-instructions).
    TRegisters Captures(uint32_t iPc) const;

    const TFunctionCode* mFunction = nullptr;
    std::vector<uint32_t> mWords;
    // Per word: what it is (see the .cpp).
    std::vector<uint8_t> mKinds;
    // In the order of their FORPREPs.
    std::vector<TLoop> mLoops;
    // Per word: the loop whose FORLOOP it is, and the innermost loop whose body or FORLOOP holds it (-1:
    // none).
    std::vector<int32_t> mLoopOfEnd;
    std::vector<int32_t> mInnermost;
    // Whether a CLOSURE captures a register (rather than only upvalues).
    bool mCaptures = false;
    // Per word: whether control reaches it, and the last register (from 1) found to have an open upvalue
    // when it runs.
    std::vector<uint8_t> mReached;
    std::vector<uint8_t> mSeen;
    // The CLOSUREs that control reaches.
    std::vector<uint32_t> mClosures;
    std::vector<uint32_t> mWork;
};
