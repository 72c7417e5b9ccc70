#pragma once

#include "scripting/LuaChunk.h"
#include "scripting/LuaPersist.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CMemoryStream;
struct lua_State;

// The making of Lua closures again for the reader of a saved state (LuaPersistReader.cpp): those of the
// groups of functions sharing upvalue cells, made up front, and those of lone functions, by linkers and
// makers (CClosureLinker) whose code Lua loads once for all the closures of the same code.

struct TChunk
{
    const char* mData;
    size_t mSize;
};

// A saved function's code as the blob holds it, its source name (null for none; the string lives in the
// loader's index) and its code number.
struct TSavedCode
{
    TChunk mCode;
    const char* mSource;
    size_t mSourceLength;
    uint32_t mNumber;
};

// What the maker of closures asks of the reader of the blob. Each raises a Lua error when it refuses.
class ISavedStateReader
{
public:
    virtual ~ISavedStateReader() = default;

    // "Script state not loaded: damaged data at byte %u", at the byte the reader has come to.
    virtual void Damaged() = 0;
    // "Script state not loaded: damaged function code before byte %u", the same.
    virtual void DamagedCode() = 0;
    // Refuses a load that has run past its time, naming the path of the value being read.
    virtual void CheckTime() = 0;
};

// Makes the closures of a blob's functions in the Lua state that loads it, for its reader, which reads their
// code, upvalues and environments. Its makers and the closures they made lie in three tables it pushes, which
// stay where they are on the stack while it lives.
class CLuaClosureMaker
{
public:
    // The blob (iData, iSize bytes), its scan and the reader stay the caller's while the maker lives.
    CLuaClosureMaker(lua_State* L, ISavedStateReader& ioReader, const uint8_t* iData, uint32_t iSize,
                     TPersistBlobScan& ioScan);
    CLuaClosureMaker(const CLuaClosureMaker&) = delete;
    CLuaClosureMaker& operator=(const CLuaClosureMaker&) = delete;

    // Pushes the maker's three tables.
    void PushTables();
    // The blob's version, once read: the lone functions of versions 1 and 2 are made otherwise.
    void SetVersion(uint32_t iVersion) { mVersion = iVersion; }

    // Makes the closures of the blob's groups (TagClosures) up front, once the blob is scanned, group after
    // group in the order of their tags, so that Lua loads each distinct code once for all the groups that use
    // it, whatever their shapes and sizes: one linker (CClosureLinker) for the groups of each source name
    // (its functions take the linker's). Stops at the first group the loader would refuse, or whose code
    // would have Lua read more than twice the blob beside the linkers' (ChargeLinkerBytes): the reader
    // refuses it (ReadClosures).
    void PremakeGroups();
    // Whether the closures of group iGroup (in the order of their tags, from 0) were made up front.
    bool IsPremade(size_t iGroup) const { return iGroup < mPremade.size(); }
    // Whether the making up front stopped for what Lua would read.
    bool IsPremadeTooLarge() const { return mPremadeTooLarge; }
    // Pushes the table of the closures of the linker that made group iGroup's, made up front, and gives where
    // they start in it: its members' closures lie at that + 1..count. Damaged code when the linker made none.
    int PushPremade(size_t iGroup);

    // A code was read in full: the next number's (counting from 0), whose lone closures get a maker of their
    // own.
    void AddCode() { mLoneMakers.resize(std::max(mLoneMakers.size(), size_t(++mCodesRead))); }
    // Pushes a closure of the code with cells of its own. From version 3 on, where each code is written once,
    // a maker of the code's (CClosureLinker::BuildMaker), loaded once, makes them in bulk into a pool from
    // which they are taken in turn: no key, no lookup and no call for each.
    void PushLoneClosure(const TSavedCode& iSaved, int iUpvalues);

    // Upvalues are set through their names: code without them (stripped) is none the saver writes.
    void CheckUpvalueNames(int iFunction);

private:
    // A maker of lone closures makes this many at first, then as many as it made before, up to the most: the
    // closures made for nothing are at most as many as the blob's functions of that code, or the first few.
    static constexpr int kFirstPool = 16;
    static constexpr int kLargestPool = 1 << 14;

    // A group as the scan found it, with what the reader checks of it (ReadClosures): false for one it
    // refuses (or one whose source name the scan cannot tell, which no saver writes).
    bool ReadScannedGroup(const TPersistBlobScan::TGroup& iGroup, std::vector<TSavedCode>& oMembers,
                          CClosureLinker::TCells& oCells, uint32_t& oCellCount) const;
    uint32_t U32At(uint32_t iPosition) const;
    // Counts iBytes more that Lua reads of the group linkers' code and sources, on what the load may spend
    // (CLuaLoadCost::TakeLinkerBytes): false once the count passes its bound.
    bool ChargeLinkerBytes(size_t iBytes);

    // Makes the makers of lone closures of code iNumber and of the other lone codes of its source name, as
    // the scan found them (TPersistBlobScan::mLoneOfSource), up to CClosureLinker::kMostMakers of them, in
    // one chunk, so that Lua reads the source name once for all: a text that loadstring compiled names each
    // of its functions by the whole text. Makes none where their chunk is unsound: each code's own maker
    // then refuses its code where its function lies.
    void MakeMakersOfSource(uint32_t iNumber);

    // Pushes a table of closures of the functions' code, at 1..n, whose upvalues have the cells given
    // (0..iCellCount-1, the same cell shared), for the lone functions of versions 1 and 2, where each closure
    // has its own copy of its code. They are made by a generated linker (CClosureLinker), one for each
    // distinct code (told by its bytes), sources and cells in this load: that of code met before makes fresh
    // closures of it again, so that Lua loads the code, and it is checked, once however many functions it
    // makes. The sources are strings of the index, the same bytes for the same text.
    void PushClosures(const std::vector<TSavedCode>& iFunctions, const CClosureLinker::TCells& iCells,
                      uint32_t iCellCount);

    // Loads a chunk written with empty source names and the names that go in it, checked first, and pushes
    // its function.
    void LoadChunk(const CMemoryStream& iChunk, const std::vector<TChunkSource>& iSources);
    // The same, for a chunk checked before.
    void LoadSoundChunk(const CMemoryStream& iChunk, const std::vector<TChunkSource>& iSources);

    lua_State* mL;
    ISavedStateReader& mReader;
    const uint8_t* mData;
    uint32_t mSize;
    TPersistBlobScan& mScan;
    uint32_t mVersion = 0;
    // The stack indices of the maker's tables (PushTables).
    int mMakersAt = 0; // number -> the maker of closures of code read (mMakers, mLoneMakers)
    int mPoolsAt = 0;  // number -> the closures a maker of lone closures made last (mLoneMakers)
    int mLinkedAt = 0; // number -> the closures of the groups a linker made (mPremade)

    // Each group whose closures were made up front, in the order of their tags: the linker's number (from 1,
    // in the linked table) and where its closures start in the linker's table (from 0).
    struct TPremade
    {
        int mLinker;
        int mFirst;
    };
    std::vector<TPremade> mPremade;
    bool mPremadeTooLarge = false; // whether they stopped for what Lua would read

    std::map<std::string, int> mMakers; // each linker made for PushClosures, by its code, sources and cells
    // The maker of lone closures of each code (by number), from version 3 on: its place in the makers' and
    // the pools' tables (0 before it is made), the closures of its pool taken and made, and all it made.
    struct TLoneMaker
    {
        int mSlot = 0;
        int mNext = 0;
        int mSize = 0;
        int mMade = 0;
    };
    std::vector<TLoneMaker> mLoneMakers; // grown to the codes the scan read, as their makers are made together
    uint32_t mCodesRead = 0;
    // The blocks of lone codes of a source (where it lies, and the block's number) whose makers were made or
    // tried.
    std::set<std::pair<uint32_t, uint32_t>> mTriedBlocks;
    int mMakerSlots = 0; // the places taken in the makers' table
};
