/*
 * Turns saved function code back into live closures by generating Lua chunks, loading them, and
 * calling their functions to fill tables with closures. PushTables has to run before anything is
 * made, because makers, pools and linked closures are reached through the stack indices it
 * records. Groups go first, from the scan, and PushPremade hands them out later by group number.
 * Lone closures come from pools per code from version 3 on, and from linkers cached by key before
 * that. Each generated chunk passes IsSoundChunk before lua_load sees it, and refusals leave as
 * Lua errors raised through the reader.
 */
#include "scripting/LuaClosureMaker.h"

#include "core/MemoryStream.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cstring>
#include <utility>

CLuaClosureMaker::CLuaClosureMaker(lua_State* L, ISavedStateReader& ioReader, const uint8_t* iData,
                                   uint32_t iSize, TPersistBlobScan& ioScan)
    : mL(L), mReader(ioReader), mData(iData), mSize(iSize), mScan(ioScan)
{
}

// The indices are absolute, taken from lua_gettop, so later pushes do not shift them; the three
// tables must stay in place below whatever the reader pushes.
void CLuaClosureMaker::PushTables()
{
    lua_newtable(mL); // ... makers
    mMakersAt = lua_gettop(mL);
    lua_newtable(mL); // ... makers pools
    mPoolsAt = lua_gettop(mL);
    lua_newtable(mL); // ... makers pools linked
    mLinkedAt = lua_gettop(mL);
}

// Works in two passes: the first gathers code into linkers without touching Lua, the second loads
// and calls each linker once. A group is therefore recorded in mPremade before its linker is known
// to be sound, which is why PushPremade has to look for nil.
void CLuaClosureMaker::PremakeGroups()
{
    std::vector<CClosureLinker> linkers;
    std::map<uint32_t, size_t> linkerOfSource; // the linker taking the groups of a source, by where it lies
    // A refused group ends the loop rather than being skipped, since mPremade is indexed by group
    // number and a gap would shift the groups after it.
    for (const TPersistBlobScan::TGroup& group : mScan.mGroups)
    {
        std::vector<TSavedCode> members;
        CClosureLinker::TCells cells;
        uint32_t cellCount = 0;
        if (!ReadScannedGroup(group, members, cells, cellCount))
            break;
        size_t bytes = 0; // what Lua reads of the group's code and sources
        // Safe to index here because ReadScannedGroup has refused empty groups and code numbers
        // out of range. The first member's source picks the linker for the whole group.
        const uint32_t sourceAt = mScan.mCodes[mScan.mMembers[group.mFirstMember].mCode].mSourceAt;
        auto linker = linkerOfSource.find(sourceAt);
        if (linker == linkerOfSource.end())
        {
            linkers.emplace_back();
            linker = linkerOfSource.insert_or_assign(sourceAt, linkers.size() - 1).first;
            // The source name is charged with the first group of its linker. With a name of 100
            // bytes and nested bytes going from 0 to 40 to 100, two groups are charged 140 and
            // then 60.
            bytes += members[0].mSourceLength;
        }
        CClosureLinker& maker = linkers[linker->second];
        const size_t nestedBytes = maker.GetNestedBytes();
        // Taken before the group is added: if the linker holds 3 functions, a group of 2 gets
        // first 3 and its closures lie at 4 and 5.
        const int first = static_cast<int>(maker.GetFunctionCount());
        maker.Reserve(members.size());
        for (size_t i = 0; i < members.size(); ++i)
        {
            maker.Add(reinterpret_cast<const uint8_t*>(members[i].mCode.mData), members[i].mCode.mSize,
                      members[i].mSource, members[i].mSourceLength, std::move(cells[i]));
        }
        if (!maker.EndGroup(cellCount))
            break;
        bytes += maker.GetNestedBytes() - nestedBytes;
        if (!ChargeLinkerBytes(bytes))
        {
            // The group's functions are already in the linker, but without an entry in mPremade,
            // so IsPremade is false for this group and those after it.
            mPremadeTooLarge = true;
            break;
        }
        mPremade.push_back({static_cast<int>(linker->second + 1), first});
    }
    // A linker whose code is unsound makes nothing: the reader refuses its groups' code where it lies
    // (ReadClosures).
    for (size_t i = 0; i < linkers.size(); ++i)
    {
        // A linker passed over here leaves its place in the linked table nil.
        CMemoryStream chunk(nullptr, 0, 1u << 16);
        std::vector<TChunkSource> sources;
        if (linkers[i].GetFunctionCount() == 0 || !linkers[i].Build(chunk, sources) ||
            !IsSoundChunk(chunk.GetData(), chunk.GetSize()))
            continue;
        LoadSoundChunk(chunk, sources);                                          // ... linker
        lua_createtable(mL, static_cast<int>(linkers[i].GetFunctionCount()), 0); // ... linker made
        lua_pushvalue(mL, -1);                                                   // ... linker made made
        // Stored at i + 1, the number mPremade holds. The other reference is the call's argument,
        // so each round leaves the stack as it found it.
        lua_rawseti(mL, mLinkedAt, static_cast<int>(i + 1));                     // ... linker made
        // The linker only makes closures and stores them: no script code runs.
        lua_call(mL, 1, 0); // ...
        mReader.CheckTime();
    }
}

// Raises nothing: false leaves the outputs partly filled, and the caller drops them.
bool CLuaClosureMaker::ReadScannedGroup(const TPersistBlobScan::TGroup& iGroup,
                                        std::vector<TSavedCode>& oMembers, CClosureLinker::TCells& oCells,
                                        uint32_t& oCellCount) const
{
    if (iGroup.mMemberCount == 0)
        return false;
    oCellCount = U32At(iGroup.mAt + 4);
    // Bounds the count by the blob's size, so that a damaged number cannot ask for more cells than
    // the blob has bytes.
    if (oCellCount > mSize)
        return false;
    oMembers.reserve(iGroup.mMemberCount);
    oCells.reserve(iGroup.mMemberCount);
    for (uint32_t i = 0; i < iGroup.mMemberCount; ++i)
    {
        const TPersistBlobScan::TMember& member = mScan.mMembers[iGroup.mFirstMember + i];
        if (member.mCode >= mScan.mCodes.size())
            return false;
        const TPersistBlobScan::TCode& code = mScan.mCodes[member.mCode];
        TSavedCode saved = {};
        // A code is a length of four bytes, then its bytes: at 200 with length 50, they run from
        // 204 to 253.
        saved.mCode = {reinterpret_cast<const char*>(mData + code.mCodeAt + 4), U32At(code.mCodeAt)};
        saved.mNumber = member.mCode;
        if (code.mSourceAt == TPersistBlobScan::kUnknownSource)
            return false;
        // Position 0 stands for no source name, and leaves the null pointer and zero length set
        // above.
        if (code.mSourceAt != 0)
        {
            saved.mSource = reinterpret_cast<const char*>(mData + code.mSourceAt + 4);
            saved.mSourceLength = U32At(code.mSourceAt);
        }
        // One byte of count, then four bytes for each cell number: with 2 upvalues at 300, the
        // cells are read at 301 and 305. The count must match the code's own, as the linker gets
        // one cell for each upvalue.
        const uint8_t upvalues = mData[member.mCellsAt];
        if (ChunkUpvalueCount(reinterpret_cast<const uint8_t*>(saved.mCode.mData), saved.mCode.mSize) !=
            upvalues)
            return false;
        std::vector<uint32_t> cells(upvalues);
        for (uint32_t number = 0; number < upvalues; ++number)
        {
            cells[number] = U32At(member.mCellsAt + 1 + 4 * number);
            if (cells[number] >= oCellCount)
                return false;
        }
        oMembers.push_back(saved);
        oCells.push_back(std::move(cells));
    }
    return true;
}

// Copied with memcpy because positions in the blob need not be aligned. The position is not
// checked here; callers pass places the scan found.
uint32_t CLuaClosureMaker::U32At(uint32_t iPosition) const
{
    uint32_t value = 0;
    std::memcpy(&value, mData + iPosition, sizeof(value));
    return value;
}

bool CLuaClosureMaker::ChargeLinkerBytes(size_t iBytes)
{
    return mScan.mCost.TakeLinkerBytes(iBytes);
}

// The caller asks IsPremade first, as the index is not checked here.
int CLuaClosureMaker::PushPremade(size_t iGroup)
{
    const TPremade premade = mPremade[iGroup];
    lua_rawgeti(mL, mLinkedAt, premade.mLinker); // ... made
    if (lua_isnil(mL, -1))
        mReader.DamagedCode();
    return premade.mFirst;
}

// Leaves one function on the stack. From version 3 on, the code's number indexes mLoneMakers, so
// AddCode must have counted that code; iUpvalues serves the earlier versions alone.
void CLuaClosureMaker::PushLoneClosure(const TSavedCode& iSaved, int iUpvalues)
{
    if (mVersion < 3)
    {
        // Each upvalue gets a cell of its own: 3 upvalues give cells 0, 1, 2 and a cell count of
        // 3.
        CClosureLinker::TCells cells(1);
        for (int cell = 0; cell < iUpvalues; ++cell)
            cells[0].push_back(static_cast<uint32_t>(cell));
        PushClosures({iSaved}, cells, static_cast<uint32_t>(iUpvalues)); // ... made
        lua_rawgeti(mL, -1, 1);                                          // ... made function
        lua_remove(mL, -2);                                              // ... function
        CheckUpvalueNames(-1);
        return;
    }
    if (mLoneMakers[iSaved.mNumber].mSlot == 0)
        MakeMakersOfSource(iSaved.mNumber);
    // The reference is taken after MakeMakersOfSource, which may resize mLoneMakers and would
    // leave an earlier one dangling.
    TLoneMaker& maker = mLoneMakers[iSaved.mNumber];
    // Still 0 when the shared chunk gave this code no maker; its own chunk is then built, and an
    // unsound one raises the error at this function.
    if (maker.mSlot == 0)
    {
        CMemoryStream chunk(nullptr, 0, 1u << 12);
        std::vector<TChunkSource> sources;
        if (!CClosureLinker::BuildMaker(reinterpret_cast<const uint8_t*>(iSaved.mCode.mData),
                                        iSaved.mCode.mSize, iSaved.mSource, iSaved.mSourceLength, chunk,
                                        sources))
            mReader.DamagedCode();
        LoadChunk(chunk, sources); // ... maker
        maker.mSlot = ++mMakerSlots;
        lua_rawseti(mL, mMakersAt, maker.mSlot); // ...
    }
    if (maker.mNext == maker.mSize)
    {
        // mMade counts the closures taken so far, so pools run 16, 16, 32, 64 and on, doubling up
        // to 16384.
        const int size = std::min(std::max(maker.mMade, kFirstPool), kLargestPool);
        lua_rawgeti(mL, mMakersAt, maker.mSlot); // ... maker
        lua_createtable(mL, size, 0);            // ... maker pool
        lua_pushvalue(mL, -1);                   // ... maker pool pool
        // Replaces the used-up pool, which no longer keeps the closures taken from it alive.
        lua_rawseti(mL, mPoolsAt, maker.mSlot);  // ... maker pool
        lua_pushinteger(mL, 1);                  // ... maker pool 1
        lua_pushinteger(mL, size);               // ... maker pool 1 size
        lua_pushinteger(mL, 1);                  // ... maker pool 1 size 1
        // The maker only makes closures and stores them: no script code runs.
        lua_call(mL, 4, 0); // ...
        maker.mNext = 0;
        maker.mSize = size;
    }
    lua_rawgeti(mL, mPoolsAt, maker.mSlot); // ... pool
    // Incremented first because the pool counts from 1: mNext 0 takes entry 1.
    lua_rawgeti(mL, -1, ++maker.mNext);     // ... pool function
    lua_remove(mL, -2);                     // ... function
    // The names are the code's: looked at in its first closure.
    if (maker.mMade++ == 0)
        CheckUpvalueNames(-1);
}

void CLuaClosureMaker::MakeMakersOfSource(uint32_t iNumber)
{
    if (iNumber >= mScan.mCodes.size() || mScan.mCodes[iNumber].mLoneRank == TPersistBlobScan::kNotLone)
        return;
    const TPersistBlobScan::TCode& scanned = mScan.mCodes[iNumber];
    const auto lone = mScan.mLoneOfSource.find(scanned.mSourceAt);
    // If kMostMakers were 100, rank 250 would fall in block 2, which covers ranks 200 to 299.
    const uint32_t block = scanned.mLoneRank / CClosureLinker::kMostMakers;
    // The block is noted before its chunk is built, so a failed one is not built again for each of
    // its codes.
    if (lone == mScan.mLoneOfSource.end() || !mTriedBlocks.insert({scanned.mSourceAt, block}).second)
        return;
    // The block may hold codes the reader has not come to yet, so room is made for the scan's
    // whole count; AddCode does not shrink it.
    mLoneMakers.resize(std::max(mLoneMakers.size(), mScan.mCodes.size()));
    const size_t first = size_t(block) * CClosureLinker::kMostMakers;
    const size_t end = std::min(lone->second.size(), first + CClosureLinker::kMostMakers);
    std::vector<CClosureLinker::TCode> codes;
    for (size_t rank = first; rank < end; ++rank)
    {
        const TPersistBlobScan::TCode& code = mScan.mCodes[lone->second[rank]];
        codes.push_back({mData + code.mCodeAt + 4, U32At(code.mCodeAt)});
    }
    CMemoryStream chunk(nullptr, 0, 1u << 16);
    std::vector<TChunkSource> sources;
    // Code that Lua's compiler could not have made is refused where its function lies, by its own maker.
    if (!CClosureLinker::BuildMakers(codes, reinterpret_cast<const char*>(mData + scanned.mSourceAt + 4),
                                     U32At(scanned.mSourceAt), chunk, sources) ||
        !IsSoundChunk(chunk.GetData(), chunk.GetSize()))
        return;
    // Lies below the loader, so that it is still on the stack once the call has consumed the
    // loader and the copy passed to it.
    lua_createtable(mL, static_cast<int>(codes.size()), 0); // ... makers
    LoadSoundChunk(chunk, sources);                         // ... makers loader
    lua_pushvalue(mL, -2);                                  // ... makers loader makers
    // The loader only makes the makers and stores them: no script code runs.
    lua_call(mL, 1, 0); // ... makers
    for (size_t rank = first; rank < end; ++rank)
    {
        lua_rawgeti(mL, -1, static_cast<int>(rank - first + 1)); // ... makers maker
        // The makers' table numbers these in one sequence with the linkers of PushClosures,
        // through mMakerSlots.
        lua_rawseti(mL, mMakersAt, ++mMakerSlots);               // ... makers
        mLoneMakers[lone->second[rank]].mSlot = mMakerSlots;
    }
    lua_pop(mL, 1); // ...
}

void CLuaClosureMaker::PushClosures(const std::vector<TSavedCode>& iFunctions,
                                    const CClosureLinker::TCells& iCells, uint32_t iCellCount)
{
    // The key must tell apart whatever changes the linker's output, so it starts with the cell
    // count and then describes each function in order.
    std::string key(reinterpret_cast<const char*>(&iCellCount), sizeof(iCellCount));
    for (size_t i = 0; i < iFunctions.size(); ++i)
    {
        const TSavedCode& code = iFunctions[i];
        if (mVersion >= 3)
        {
            const uint32_t numbers[] = {code.mNumber, static_cast<uint32_t>(iCells[i].size())};
            key.append(reinterpret_cast<const char*>(numbers), sizeof(numbers));
        }
        else
        {
            // Sizes precede the bytes they measure, so codes "ab", "c" and "a", "bc" cannot give
            // the same key. The source goes in by its address: equal text at another address would
            // merely cost a second linker.
            const size_t sizes[] = {code.mSourceLength, code.mCode.mSize, iCells[i].size()};
            key.append(reinterpret_cast<const char*>(&code.mSource), sizeof(code.mSource));
            key.append(reinterpret_cast<const char*>(sizes), sizeof(sizes));
            key.append(code.mCode.mData, code.mCode.mSize);
        }
        key.append(reinterpret_cast<const char*>(iCells[i].data()), iCells[i].size() * sizeof(uint32_t));
    }
    auto maker = mMakers.find(key);
    if (maker == mMakers.end())
    {
        CClosureLinker linker;
        for (size_t i = 0; i < iFunctions.size(); ++i)
        {
            const TSavedCode& code = iFunctions[i];
            linker.Add(reinterpret_cast<const uint8_t*>(code.mCode.mData), code.mCode.mSize, code.mSource,
                       code.mSourceLength, iCells[i]);
        }
        CMemoryStream chunk(nullptr, 0, 1u << 16);
        std::vector<TChunkSource> sources;
        if (!linker.Build(iCellCount, chunk, sources))
            mReader.Damaged();
        LoadChunk(chunk, sources);                 // ... linker
        lua_rawseti(mL, mMakersAt, ++mMakerSlots); // ...
        // Entered once the chunk has loaded, so a key in the map has its linker in the makers'
        // table.
        maker = mMakers.emplace(std::move(key), mMakerSlots).first;
    }
    // A new table for each call, so a cached linker does not overwrite closures it made before.
    lua_createtable(mL, static_cast<int>(iFunctions.size()), 0); // ... made
    lua_rawgeti(mL, mMakersAt, maker->second);                   // ... made linker
    lua_pushvalue(mL, -2);                                       // ... made linker made
    // The linker only makes closures and stores them: no script code runs.
    lua_call(mL, 1, 0); // ... made
}

// lua_getinfo with ">" pops the pushed copy, so a relative iFunction is right again for
// lua_getupvalue.
void CLuaClosureMaker::CheckUpvalueNames(int iFunction)
{
    lua_Debug info;
    lua_pushvalue(mL, iFunction); // ... function
    lua_getinfo(mL, ">u", &info);
    if (info.nups == 0)
        return;
    // Asking for the last upvalue covers the others: Lua 5.1 gives null for a number past the list
    // of names, so with 3 upvalues a list of 2 names or none is refused.
    if (!lua_getupvalue(mL, iFunction, info.nups)) // ... upvalue?
        mReader.DamagedCode();
    lua_pop(mL, 1); // ...
}

void CLuaClosureMaker::LoadChunk(const CMemoryStream& iChunk, const std::vector<TChunkSource>& iSources)
{
    if (!IsSoundChunk(iChunk.GetData(), iChunk.GetSize()))
        mReader.DamagedCode();
    LoadSoundChunk(iChunk, iSources);
}

// The chunk must have passed IsSoundChunk. The pieces and the sources need to live just through
// lua_load, which reads them piece by piece.
void CLuaClosureMaker::LoadSoundChunk(const CMemoryStream& iChunk, const std::vector<TChunkSource>& iSources)
{
    CChunkPieces pieces(iChunk.GetData(), iChunk.GetSize(), iSources);
    if (lua_load(mL, &CChunkPieces::Read, &pieces, "=saved function") != 0) // ... function | message
    {
        const char* message = lua_tostring(mL, -1);
        luaL_error(mL, "Script state not loaded: %s", message ? message : "bad function code");
    }
    // Checked after each load, so a long run of chunks cannot pass the time limit unnoticed.
    mReader.CheckTime();
}
