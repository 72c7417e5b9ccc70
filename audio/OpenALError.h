#pragma once

// Reads OpenAL's pending error. A non-zero code shows the panic, captioned with the tag of iSourceFile and
// iLine, with OpenAL's text for the code, or "Unknown OpenAL error" when OpenAL gives none (no context).
// The caller carries on either way. True when there was no error.
bool CheckOpenALError(const char* iSourceFile, int iLine);

// Checks the OpenAL call just made, reporting this file and line.
#define AL_CHECK() CheckOpenALError(__FILE__, __LINE__)
