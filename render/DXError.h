#pragma once

#include "platform/gfx/GfxTypes.h"

#include <string>

// The device-error text: "DX error. \ncrash in: <call> \ncode: <result in lowercase hex> \nfunction:
// <function> \nline: <line>".
std::string FormatDXError(const char* iCallText, GfxResult iResult, const char* iFunction, int iLine);

// Shows the device-error box (captioned as a panic of iFileTag at iLine) when iResult failed. Returns
// whether the call succeeded.
bool CheckDXResult(GfxResult iResult, const char* iCallText, const char* iFunction, const char* iFileTag,
                   int iLine);
