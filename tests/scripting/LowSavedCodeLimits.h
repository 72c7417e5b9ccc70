#pragma once

#include "scripting/SavedCodeGuard.h"

// Lowers the time the loads of saved script states may take while it lives, and the time their code may run
// (by default the load's).
class CLowLimits
{
public:
    explicit CLowLimits(double iSeconds, double iCodeSeconds = 0.0) : mSaved(GetSavedCodeLimits())
    {
        TSavedCodeLimits limits = mSaved;
        limits.mSeconds = iSeconds;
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
