#pragma once

#include "tests/sweep/Mutator.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

// The parts of the mutation sweep that its tables share (TestMutationSweep.cpp runs every row; each table
// instantiates the sweep over its own rows).

// One reader under the sweep: the well-formed input its damaged copies are made from, and the engine's
// own reading of bytes.
class IReaderUnderSweep
{
public:
    virtual ~IReaderUnderSweep() = default;
    // The well-formed input; it must read.
    virtual std::string Sample() = 0;
    // Reads the bytes as the engine does; whether they were accepted.
    virtual bool Read(const std::string& iBytes) = 0;
    // What reading the last copy destroyed that no damage may cost (a player's files): empty when nothing.
    virtual std::string Harm() { return std::string(); }
};

// A row of a table.
struct TReaderSweep
{
    const char* mName;
    EInputKind mKind;
    int mCount; // damaged copies read
    std::function<std::unique_ptr<IReaderUnderSweep>()> mMake;
};

// A reader that needs nothing around it.
class CPlainReader : public IReaderUnderSweep
{
public:
    CPlainReader(std::string iSample, std::function<bool(const std::string&)> iRead)
        : mSample(std::move(iSample)), mRead(std::move(iRead))
    {
    }
    std::string Sample() override { return mSample; }
    bool Read(const std::string& iBytes) override { return mRead(iBytes); }

private:
    std::string mSample;
    std::function<bool(const std::string&)> mRead;
};

// A row's maker of a reader class with a default constructor.
template <class T> std::function<std::unique_ptr<IReaderUnderSweep>()> Make()
{
    return [] { return std::unique_ptr<IReaderUnderSweep>(new T()); };
}

// A row's maker of a plain reader.
inline std::function<std::unique_ptr<IReaderUnderSweep>()>
Plain(std::function<std::string()> iSample, std::function<bool(const std::string&)> iRead)
{
    return [iSample, iRead]
    { return std::unique_ptr<IReaderUnderSweep>(new CPlainReader(iSample(), iRead)); };
}

// The row's name, for the test's own.
inline void PrintTo(const TReaderSweep& iSweep, std::ostream* oOut)
{
    *oOut << iSweep.mName;
}

class MutationSweep : public ::testing::TestWithParam<TReaderSweep>
{
};

inline std::string SweepName(const ::testing::TestParamInfo<TReaderSweep>& iInfo)
{
    return iInfo.param.mName;
}
