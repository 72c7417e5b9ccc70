#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes standard base64 (A-Z a-z 0-9 + /, "=" padding) of iLength characters; spaces, tabs and line
// breaks anywhere are skipped. Strict: the characters left must come in whole groups of four, padding only
// at the very end. False (oBytes empty) for anything else.
bool DecodeBase64(const char* iText, size_t iLength, std::vector<uint8_t>& oBytes);
