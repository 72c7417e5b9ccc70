#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds particle effect files in memory for the tests (docs/particle-effects.md).

// Standard base64 with padding, on one line.
std::string EncodeBase64(const std::vector<uint8_t>& iBytes);
// A PNG file of iWidth x iHeight pixels of one colour (0xAARRGGBB).
std::vector<uint8_t> SolidPng(int iWidth, int iHeight, uint32_t iArgb = 0xFFFFFFFF);
// A TEXTURE element holding the PNG file, declared with the given size.
std::string TextureElement(const std::vector<uint8_t>& iPng, int iWidth, int iHeight);
// A TEXTURE element of a solid picture declared with its own size.
std::string SolidTexture(int iWidth, int iHeight, uint32_t iArgb = 0xFFFFFFFF);
// An effect document around the body: <EFFECT version="1">body</EFFECT>.
std::string Effect(const std::string& iBody);
