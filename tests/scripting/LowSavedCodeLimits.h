#pragma once

#include "scripting/SavedCodeGuard.h"

// Lowers the time the loads of saved script states may take while it lives.
class CLowLimits
{
public:
    explicit CLowLimits(double iSeconds) : mSaved(GetSavedCodeLimits())
    {
        TSavedCodeLimits limits = mSaved;
        limits.mSeconds = iSeconds;
        SetSavedCodeLimits(limits);
    }
    ~CLowLimits() { SetSavedCodeLimits(mSaved); }
    CLowLimits(const CLowLimits&) = delete;
    CLowLimits& operator=(const CLowLimits&) = delete;

private:
    TSavedCodeLimits mSaved;
};
