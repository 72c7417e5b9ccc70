#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where the parts of one function lie in a chunk as lua_dump writes it in this build (offsets from the
// chunk's start), for tests that change chunks or strip them.
struct TChunkFunction
{
    size_t mSourceAt = 0; // the source name's size_t length
    size_t mCountsAt = 0; // a byte each: upvalues, parameters, vararg flags, registers
    size_t mCodeAt = 0;   // the first instruction (after the int count)
    uint32_t mCodeSize = 0;
    size_t mConstantsAt = 0; // the int count of constants
    size_t mNestedAt = 0;    // the int count of nested functions
    std::vector<TChunkFunction> mNested;
    size_t mLinesAt = 0;                // the int count of line numbers
    std::vector<size_t> mLocalNamesAt;  // each local's name (its size_t length)
    size_t mUpvalueNamesAt = 0;         // the int count of upvalue names
    std::vector<size_t> mUpvalueNameAt; // each upvalue name (its size_t length)
    size_t mEnd = 0;
};

// The layout of a chunk's top function; fails the calling test when the bytes are no whole chunk.
TChunkFunction ChunkLayout(const std::string& iChunk);

// The chunk as luac -s writes it: no source names, line numbers, locals or upvalue names.
std::string StripChunk(const std::string& iChunk);
