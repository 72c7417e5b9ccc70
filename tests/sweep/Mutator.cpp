/*
 * Damages a copy of a well-formed input by a few random edits, each working on what the one before
 * left. An edit may therefore meet an empty string, and each one either accepts that or returns
 * early. Positions, lengths and values all come from Below, and so from one generator: adding,
 * removing or reordering a draw changes the copies that follow it for the same start value.
 */
#include "tests/sweep/Mutator.h"

#include <algorithm>
#include <cstring>

namespace
{
// Bytes that mean something to the readers: ends of text, markup, quotes, UTF-8 lead bytes, signs.
const char kTellingBytes[] = {'\0', '\xFF', '\x7F', '\x80', '<', '>', '/', '"', '\'', '&',
                              '=',  '\xC3', '\xE2', '\xF0', '-', '9', ';', '#', 'x',  '\n'};

// Several sit just outside a range: 2147483648 and -2147483649 miss a signed 32-bit integer by
// one, 4294967296 an unsigned one, and 1e39 is too large for a float.
const char* const kTextNumbers[] = {"-1",
                                    "0",
                                    "2147483647",
                                    "2147483648",
                                    "-2147483649",
                                    "4294967296",
                                    "1e39",
                                    "-1e39",
                                    "nan",
                                    "inf",
                                    "-inf",
                                    "1e-45",
                                    "99999999999999999999999",
                                    "0x7FFFFFFF",
                                    "-0",
                                    "1;2;3;4;5"};

const uint32_t kBinaryNumbers[] = {0u,          1u,       0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
                                   0xFFFFFFFEu, 0x10000u, 0x7FC00000u, 0x7F800000u, 0xFF800000u,
                                   0x00800000u, 256u,     65535u,      65536u};
} // namespace

std::string CMutator::Mutate(const std::string& iSample, EInputKind iKind)
{
    std::string bytes = iSample;
    const int steps = 1 + static_cast<int>(Below(3));
    for (int step = 0; step < steps; ++step)
    {
        // Values 6 and 7 both reach the default, so planting a number is twice as likely as any
        // other single edit.
        switch (Below(8))
        {
        case 0:
            FlipBits(bytes);
            break;
        case 1:
            SetBytes(bytes);
            break;
        case 2:
            Truncate(bytes);
            break;
        case 3:
            InsertRun(bytes);
            break;
        case 4:
            DeleteRun(bytes);
            break;
        case 5:
            CopyRun(bytes);
            break;
        default:
            if (iKind == EInputKind::Text)
                PlantTextNumber(bytes);
            else
                PlantBinaryNumber(bytes);
            break;
        }
    }
    return bytes;
}

void CMutator::FlipBits(std::string& ioBytes)
{
    if (ioBytes.empty())
        return;
    // The same bit can be drawn twice and flip back, so a copy may equal its sample. Since C++17
    // the right side of an assignment is evaluated first, which fixes the order of the two draws.
    for (size_t flips = 1 + Below(8); flips > 0; --flips)
        ioBytes[Below(ioBytes.size())] ^= static_cast<char>(1u << Below(8));
}

void CMutator::SetBytes(std::string& ioBytes)
{
    if (ioBytes.empty())
        return;
    // The table is a plain array without a terminator, so sizeof is exactly its number of entries.
    for (size_t count = 1 + Below(4); count > 0; --count)
        ioBytes[Below(ioBytes.size())] = kTellingBytes[Below(sizeof(kTellingBytes))];
}

void CMutator::Truncate(std::string& ioBytes)
{
    // The new length runs from 0 to the full size, so this may empty the string or leave it whole.
    ioBytes.resize(Below(ioBytes.size() + 1));
}

void CMutator::InsertRun(std::string& ioBytes)
{
    std::string run;
    // Mostly short runs; now and then a long one.
    const size_t length = Below(10) == 0 ? 1000 + Below(4000) : 1 + Below(64);
    switch (Below(3))
    {
    case 0:
        for (size_t i = 0; i < length; ++i)
            run += static_cast<char>(Below(256));
        break;
    case 1:
        run.assign(length, kTellingBytes[Below(sizeof(kTellingBytes))]);
        break;
    default:
    {
        // A slice of the input said again and again: nested tags, repeated records.
        if (ioBytes.empty())
            return;
        const size_t start = Below(ioBytes.size());
        // The slice is 1 to 32 bytes long and ends within the input.
        const std::string slice =
            ioBytes.substr(start, 1 + Below(std::min<size_t>(32, ioBytes.size() - start)));
        // Whole slices are added, so the run may overshoot: a length of 10 with a slice of 4 gives
        // 12 bytes.
        while (run.size() < length)
            run += slice;
        break;
    }
    }
    // The + 1 allows the end as a place, and makes an empty string work.
    ioBytes.insert(Below(ioBytes.size() + 1), run);
}

void CMutator::DeleteRun(std::string& ioBytes)
{
    if (ioBytes.empty())
        return;
    const size_t start = Below(ioBytes.size());
    // Always removes at least one byte and stays inside the string: with 10 bytes and start 7 it
    // removes 1 to 3.
    ioBytes.erase(start, 1 + Below(std::min<size_t>(64, ioBytes.size() - start)));
}

void CMutator::CopyRun(std::string& ioBytes)
{
    if (ioBytes.empty())
        return;
    const size_t from = Below(ioBytes.size());
    const std::string run = ioBytes.substr(from, 1 + Below(std::min<size_t>(64, ioBytes.size() - from)));
    const size_t to = Below(ioBytes.size());
    // Either pushes the rest along or overwrites it. Overwriting near the end can lengthen the
    // string: in 10 bytes, a run of 5 placed at 8 replaces 2 and leaves 13.
    if (Below(2) == 0)
        ioBytes.insert(to, run);
    else
        ioBytes.replace(to, std::min(run.size(), ioBytes.size() - to), run);
}

void CMutator::PlantTextNumber(std::string& ioBytes)
{
    const std::string number = kTextNumbers[Below(sizeof(kTextNumbers) / sizeof(kTextNumbers[0]))];
    if (ioBytes.empty())
    {
        ioBytes = number;
        return;
    }
    // The number run at or after a random place is replaced whole; without digits the number is inserted.
    const size_t from = Below(ioBytes.size());
    size_t start = ioBytes.find_first_of("0123456789", from);
    // No digit from here to the end, so the search starts over at the front.
    if (start == std::string::npos)
        start = ioBytes.find_first_of("0123456789");
    if (start == std::string::npos)
    {
        ioBytes.insert(from, number);
        return;
    }
    const char* const numberChars = "0123456789.-+eE";
    // The place may fall inside a number, so start walks back to its beginning: in "x=-12.5;" a
    // hit on the 5 goes back to the minus sign, and all of "-12.5" is replaced. strchr also finds
    // the terminator of numberChars, so a zero byte has to be ruled out separately.
    while (start > 0 && std::strchr(numberChars, ioBytes[start - 1]) && ioBytes[start - 1] != '\0')
        --start;
    size_t end = ioBytes.find_first_not_of(numberChars, start);
    if (end == std::string::npos)
        end = ioBytes.size();
    ioBytes.replace(start, end - start, number);
}

void CMutator::PlantBinaryNumber(std::string& ioBytes)
{
    if (ioBytes.size() < 4)
        return;
    const uint32_t value = kBinaryNumbers[Below(sizeof(kBinaryNumbers) / sizeof(kBinaryNumbers[0]))];
    // The last possible start is size - 4, so all four bytes fit; rounding down to a multiple of
    // four below only lowers it, as from 6 to 4.
    size_t at = Below(ioBytes.size() - 3);
    if (Below(2) == 0)
        at &= ~size_t(3); // most fields lie on four-byte boundaries
    // Lowest byte first: 0x7FFFFFFF is written as FF FF FF 7F.
    for (int i = 0; i < 4; ++i)
        ioBytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
