#pragma once

#include "scripting/LuaChunk.h"
#include "scripting/SavedCodeGuard.h"

// Lowers the time the loads of saved script states may take while it lives, and the time their code may run
// (by default the load's); the steps a load's count says it walks add iStepSeconds each (none by default).
class CLowLimits
{
public:
    explicit CLowLimits(double iSeconds, double iCodeSeconds = 0.0, double iStepSeconds = 0.0)
        : mSaved(GetSavedCodeLimits())
    {
        TSavedCodeLimits limits = mSaved;
        limits.mSeconds = iSeconds;
        limits.mStepSeconds = iStepSeconds;
        if (iCodeSeconds > 0.0)
            limits.mCodeSeconds = iCodeSeconds;
        SetSavedCodeLimits(limits);
    }
    ~CLowLimits() { SetSavedCodeLimits(mSaved); }
    CLowLimits(const CLowLimits&) = delete;
    CLowLimits& operator=(const CLowLimits&) = delete;

private:
    TSavedCodeLimits mSaved;
};

// Lowers what one load may spend (TSavedCodeLimits::mLoadSteps) while it lives.
class CLowLoadSteps
{
public:
    explicit CLowLoadSteps(uint64_t iSteps) : mSaved(GetSavedCodeLimits())
    {
        TSavedCodeLimits limits = mSaved;
        limits.mLoadSteps = iSteps;
        SetSavedCodeLimits(limits);
    }
    ~CLowLoadSteps() { SetSavedCodeLimits(mSaved); }
    CLowLoadSteps(const CLowLoadSteps&) = delete;
    CLowLoadSteps& operator=(const CLowLoadSteps&) = delete;

private:
    TSavedCodeLimits mSaved;
};

// Lowers what one function of a closure linker takes (CClosureLinker::TFunctionLimits) while it lives, so
// that small groups go on in nested functions as the largest do.
class CLowLinkerLimits
{
public:
    CLowLinkerLimits(size_t iNested, size_t iWords) : mSaved(CClosureLinker::GetFunctionLimits())
    {
        CClosureLinker::SetFunctionLimits({iNested, iWords});
    }
    ~CLowLinkerLimits() { CClosureLinker::SetFunctionLimits(mSaved); }
    CLowLinkerLimits(const CLowLinkerLimits&) = delete;
    CLowLinkerLimits& operator=(const CLowLinkerLimits&) = delete;

private:
    CClosureLinker::TFunctionLimits mSaved;
};
