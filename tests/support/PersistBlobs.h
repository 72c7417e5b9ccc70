#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Pieces of crafted script-state blobs (docs/script-state.md): the header of a version, a u32, a string, a
// number, true, a reference, a permanent, a table of pairs without a metatable; and the record around a blob,
// with no commands and no schedule.
std::string BlobHeaderOf(uint32_t iVersion);
// Version 2's, which every later version reads.
extern const std::string kBlobHeader;
extern const std::string kBlobTrue;
std::string BlobU32(uint32_t iValue);
std::string BlobString(const std::string& iText);
std::string BlobNumber(double iNumber);
std::string BlobReference(uint32_t iIndex);
std::string BlobPermanent(const std::string& iName);
std::string BlobTable(const std::string& iPairs);
std::string RecordOfBlob(const std::string& iBlob);

// Strings of 64 bytes that differ in bytes 58 and 59, which Lua's hash skips: one hash for all, and they
// agree up to there (iNumber below 8,100).
std::string OneHashString(int iNumber);
// The program's heap as play leaves it: a million small blocks made, and half of them, picked at random,
// freed when the other half is (the blocks returned are those kept).
std::vector<std::unique_ptr<char[]>> FragmentedHeap();
