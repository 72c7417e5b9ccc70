#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

// What a damaged input is made of, for the numbers planted in it.
enum class EInputKind
{
    Text,  // numbers as text: "-1", "2147483648", "nan", "1e39" ...
    Binary // numbers as little-endian words: 0, 0x7FFFFFFF, 0xFFFFFFFF, NaN and infinity bits ...
};

// Damaged copies of a well-formed input: one to three of bit flips, bytes set to telling values,
// truncation, inserted runs (random, repeated slices of the input, long ones), deleted runs, copied runs
// and boundary numbers. The same start value gives the same copies on every run and machine.
class CMutator
{
public:
    explicit CMutator(uint32_t iStart) : mRandom(iStart) {}

    std::string Mutate(const std::string& iSample, EInputKind iKind);

private:
    // A number in [0, iBound); 0 for a bound of 0.
    size_t Below(size_t iBound) { return iBound == 0 ? 0 : static_cast<size_t>(mRandom() % iBound); }

    void FlipBits(std::string& ioBytes);
    void SetBytes(std::string& ioBytes);
    void Truncate(std::string& ioBytes);
    void InsertRun(std::string& ioBytes);
    void DeleteRun(std::string& ioBytes);
    void CopyRun(std::string& ioBytes);
    void PlantTextNumber(std::string& ioBytes);
    void PlantBinaryNumber(std::string& ioBytes);

    std::mt19937 mRandom;
};
