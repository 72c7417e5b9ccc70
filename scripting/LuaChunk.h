#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class CMemoryStream;
struct lua_State;

// Lua 5.1 bytecode chunks as lua_dump writes them in this build (docs/script-state.md): the header, the
// walk that checks a chunk before lua_load allocates for it or runs it, and the generated function that
// makes closures sharing upvalue cells.

// The header lua_dump writes in this build; lua_load refuses chunks of other builds with it.
constexpr size_t kChunkHeaderSize = 12;
extern const uint8_t kChunkHeader[kChunkHeaderSize];
// Where the source name lies in a dumped chunk: after the header, a size_t length (0 for none, else the
// length with its terminating NUL), then the bytes.
constexpr size_t kChunkSourceAt = kChunkHeaderSize;
constexpr size_t kChunkSourceBytesAt = kChunkSourceAt + sizeof(size_t);

// Whether the bytes are one whole chunk of this build that Lua can load and run safely: every count and
// length fits the bytes that remain, functions are nested no deeper than Lua's compiler nests them, every
// local and upvalue name is a string and a function has a name for each upvalue or none, and every
// function's code passes CCodeCheck (LuaCodeCheck.h).
bool IsSoundChunk(const uint8_t* iData, size_t iSize);

// The number of upvalues of the function of a chunk of this build whose source name is empty; -1 when the
// bytes are too few, the header is another build's or the source name is not empty. (A linker takes its
// functions' code without their headers.)
int ChunkUpvalueCount(const uint8_t* iData, size_t iSize);

// Calls iString for each string lua_load makes of a chunk of this build, in the order it makes them: every
// function's source name that is not empty, its string constants, then its nested functions', then its local
// and upvalue names. Stops where the bytes do not read as a chunk IsSoundChunk takes (its code unchecked).
void ForEachChunkString(const uint8_t* iData, size_t iSize,
                        const std::function<void(const char* iText, size_t iLength)>& iString);
// The name of upvalue iNumber (from 1) of the function of a chunk of this build; empty when it has none.
std::string ChunkUpvalueName(const uint8_t* iData, size_t iSize, int iNumber);

// A source name that goes where a chunk holds an empty one: mAt is where that one's size_t length lies, and
// mSource the name's mLength bytes (a NUL goes after them).
struct TChunkSource
{
    size_t mAt;
    const char* mSource;
    size_t mLength;
};

// Reads a chunk written with empty source names to lua_load (Read is its lua_Reader) with the names put in:
// the chunk's bytes, each name's length and the name where it lies, in turn. A long text that many functions
// share is not copied into each chunk. The sources lie in the chunk's order, each inside it.
class CChunkPieces
{
public:
    CChunkPieces(const uint8_t* iChunk, size_t iSize, const std::vector<TChunkSource>& iSources)
        : mChunk(iChunk), mSize(iSize), mSources(iSources)
    {
    }

    static const char* Read(lua_State* L, void* iPieces, size_t* oSize);

private:
    const char* Next(size_t& oSize);

    const uint8_t* mChunk;
    size_t mSize;
    const std::vector<TChunkSource>& mSources;
    size_t mPosition = 0;
    size_t mSource = 0;   // the next name
    bool mInName = false; // its length has been read, its bytes come next
    bool mInNul = false;  // its bytes have been read, its NUL comes next
    size_t mLength = 0;   // the length read, with the NUL
};

// Makes closures whose upvalues share cells as they did when they were saved. Lua 5.1 has no call that joins
// upvalues of closures made apart, but the closures one function makes from one of its registers share that
// register's cell. The linker is such a function, generated: its nested functions are the saved functions'
// code, each distinct code once, and called with a table it makes the closures of group after group, the
// upvalue with cell number c capturing the register that holds cell c of its group, and puts them at 1..n of
// the table in the order they were added. The registers of a group's cells form a stack: a function's new
// cells go on top (those with the latest last user first), and cells that no later function of the group
// uses are closed from the top down, so that their registers hold the next cells; a group's cells are all
// closed at its end. That fits the cells of closures made in nested scopes, as Lua made them.
// One function nests only so many functions (a CLOSURE's Bx) and its instructions are kept to a few tens of
// megabytes: past that, the linker goes on in a function nested in it, which takes the open cells as its
// upvalues, so that groups of any size are made, each closure at the same cost.
class CClosureLinker
{
public:
    // Each function's upvalue cells, in the order the functions are made.
    using TCells = std::vector<std::vector<uint32_t>>;

    // What one generated function takes before the linker goes on in the next: its nested functions (beside
    // the next one's; a CLOSURE's Bx names at most 262,143) and its instructions.
    struct TFunctionLimits
    {
        size_t mNested = (size_t(1) << 18) - 2;
        size_t mWords = size_t(1) << 24;
    };
    // The limits of the linkers made from now on (tests lower them, to split small groups), and those in use.
    static void SetFunctionLimits(const TFunctionLimits& iLimits);
    static TFunctionLimits GetFunctionLimits();

    // Whether a linker can make functions with these cells in this order: every cell below iCellCount is
    // used and none above, and no more cells are kept at once than a Lua function has registers.
    static bool Fits(const TCells& iCells, uint32_t iCellCount);
    // An order of the functions (indices into iCells) that keeps few cells at once: the next function made
    // is one that uses the most recently made cell that still has users, so that cells die early.
    static std::vector<size_t> Order(const TCells& iCells, uint32_t iCellCount);

    // Makes room for a group of iFunctions functions (Add).
    void Reserve(size_t iFunctions)
    {
        mFunctions.reserve(iFunctions);
        mCells.reserve(iFunctions);
    }
    // Adds the next function of the group being added: its chunk as lua_dump wrote it but with an empty
    // source name (the bytes must outlive the linker), its source name (null for none, the bytes must outlive
    // the linker too) and the cell of each of its upvalues.
    void Add(const uint8_t* iCode, size_t iSize, const char* iSource, size_t iSourceLength,
             std::vector<uint32_t> iCells);
    // Ends the group of the functions added since the last group ended, its cells 0..iCellCount-1. False,
    // with the group taken back, when its cells do not fit (see Fits).
    bool EndGroup(uint32_t iCellCount);
    // The bytes of code and source names that Lua reads when it loads the chunk, beside the instructions
    // and the linker's own source name.
    size_t GetNestedBytes() const { return mNestedBytes; }
    // The functions of the groups ended.
    size_t GetFunctionCount() const { return mFunctionCount; }
    // Writes the linker's chunk of the groups ended, with empty source names, and where its functions' names
    // go (read it with CChunkPieces): the linker takes the first function's, which the functions of the same
    // (the same bytes, as one Lua string's) take in turn when loaded. Functions added with the same code (the
    // same bytes at the same address) and source are one nested function of the linker, which makes each of
    // their closures. False when there is no function or the stream cannot take the chunk.
    bool Build(CMemoryStream& oChunk, std::vector<TChunkSource>& oSources) const;
    // Ends the group (EndGroup), then writes the chunk (Build).
    bool Build(uint32_t iCellCount, CMemoryStream& oChunk, std::vector<TChunkSource>& oSources);

    // Writes the chunk of a maker of closures of one function that shares no cell, as Build does: called with
    // a table and 1, n, 1 it puts n closures of the code at 1..n of the table, each with cells of its own, in
    // one loop. A loader that makes many closures of one code takes them from its tables in turn, at about
    // what Lua pays to make them. False when the code is not a chunk with an empty source name or the stream
    // cannot take the chunk.
    static bool BuildMaker(const uint8_t* iCode, size_t iSize, const char* iSource, size_t iSourceLength,
                           CMemoryStream& oChunk, std::vector<TChunkSource>& oSources);
    // The most makers one chunk of BuildMakers holds: a CLOSURE names its nested function in 18 bits.
    static constexpr uint32_t kMostMakers = (1u << 18) - 1;
    struct TCode
    {
        const uint8_t* mCode;
        size_t mSize;
    };
    // Writes the chunk of the makers of several codes of one source name, each as BuildMaker writes it, the
    // source name once: called with a table, it puts the makers at 1..n of it, in the order of iCodes. Lua
    // reads the source name once for all of them, as it does for the functions of one text it compiled. False
    // for no code or more than kMostMakers, or as BuildMaker.
    static bool BuildMakers(const std::vector<TCode>& iCodes, const char* iSource, size_t iSourceLength,
                            CMemoryStream& oChunk, std::vector<TChunkSource>& oSources);

private:
    struct TFunction
    {
        const uint8_t* mCode;
        size_t mSize;
        const char* mSource;
        size_t mSourceLength;
    };
    struct TCodeKey
    {
        const uint8_t* mCode;
        const char* mSource;
        bool operator==(const TCodeKey& iOther) const
        {
            return mCode == iOther.mCode && mSource == iOther.mSource;
        }
    };
    struct TCodeKeyHash
    {
        size_t operator()(const TCodeKey& iKey) const
        {
            return std::hash<const void*>()(iKey.mCode) * 31 + std::hash<const void*>()(iKey.mSource);
        }
    };

    // One function of the linker: the first, or one that goes on where the one before could take no more,
    // nested last in it.
    struct TPiece
    {
        std::vector<TFunction> mNested; // each distinct code, in the order of its nested function
        std::unordered_map<TCodeKey, uint32_t, TCodeKeyHash> mNestedByCode;
        std::vector<uint32_t> mCode; // the instructions of the groups ended, and the call of the next piece
        uint32_t mRegisters = 0;     // the most any of its groups needs
        uint32_t mUpvalues = 0;      // the cells open when the piece before called it
        uint32_t mInheritedTop = 0;  // the registers of cells below it are those upvalues
    };

    // The nested function of the code in the last piece, added when new; a new piece first when the last
    // could not take the code or iWords more instructions, the registers below iOpenTop holding open cells
    // of a group that needs iRegisters.
    uint32_t NestedIndex(const TFunction& iFunction, size_t iWords, uint32_t iOpenTop, uint32_t iRegisters);
    // Ends the last piece with a call of a new one, which takes the cells of the registers below iOpenTop.
    void Split(uint32_t iOpenTop, uint32_t iRegisters);
    // What captures the cell of register iRegister in the last piece: the register, or the upvalue that
    // stands for it.
    uint32_t Capture(uint32_t iRegister) const;

    std::vector<TFunction> mFunctions; // of the group being added
    TCells mCells;                     // of the group being added
    std::vector<TPiece> mPieces;
    TFunctionLimits mLimits = GetFunctionLimits();
    size_t mNestedBytes = 0;
    size_t mFunctionCount = 0;
};
