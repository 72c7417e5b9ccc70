#pragma once

#include <cstdint>
#include <string>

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
