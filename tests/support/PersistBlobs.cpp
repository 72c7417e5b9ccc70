/*
 * Composes blobs as byte strings that can be joined with +: a tag byte, then a raw value or a u32
 * length and text, with numbers in the machine's own byte order. It also makes strings that
 * collide in Lua's hash, and a heap full of holes.
 */
#include "tests/support/PersistBlobs.h"

#include <algorithm>
#include <random>

std::string BlobHeaderOf(uint32_t iVersion)
{
    return "VLST" + BlobU32(iVersion);
}

const std::string kBlobHeader = BlobHeaderOf(2);
const std::string kBlobTrue("\x02", 1);

std::string BlobU32(uint32_t iValue)
{
    return std::string(reinterpret_cast<const char*>(&iValue), 4);
}

std::string BlobString(const std::string& iText)
{
    return '\x04' + BlobU32(static_cast<uint32_t>(iText.size())) + iText;
}

std::string BlobNumber(double iNumber)
{
    return '\x03' + std::string(reinterpret_cast<const char*>(&iNumber), 8);
}

std::string BlobReference(uint32_t iIndex)
{
    return '\x05' + BlobU32(iIndex);
}

std::string BlobPermanent(const std::string& iName)
{
    return '\x06' + BlobU32(static_cast<uint32_t>(iName.size())) + iName;
}

std::string BlobTable(const std::string& iPairs)
{
    // The lengths are given because a literal alone would end at its first zero byte.
    return std::string("\x07\x00", 2) + iPairs + std::string("\0", 1);
}

// No commands, no cancels, no clear, no schedule, no cancels, no clear.
std::string RecordOfBlob(const std::string& iBlob)
{
    return BlobU32(static_cast<uint32_t>(iBlob.size())) + iBlob + std::string(18, '\0');
}

std::string OneHashString(int iNumber)
{
    std::string text(64, 'a');
    // Lua 5.1 hashes 64 bytes from the end in steps of 3 (63, 60, 57), which miss 58 and 59.
    // Number 100 gives the codes 43 and 34.
    text[58] = static_cast<char>(33 + iNumber % 90);
    text[59] = static_cast<char>(33 + iNumber / 90);
    return text;
}

std::vector<std::unique_ptr<char[]>> FragmentedHeap()
{
    std::mt19937 random(11);
    std::vector<std::unique_ptr<char[]>> play(1 << 20);
    for (auto& block : play)
        block.reset(new char[16 + random() % 96]);
    std::shuffle(play.begin(), play.end(), random);
    // The shuffle before this scatters the freed half over the heap instead of freeing one run.
    play.resize(play.size() / 2);
    return play;
}
