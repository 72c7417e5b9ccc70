#pragma once

#include <cstdint>
#include <type_traits>

// A colour: the bytes red, green, blue, alpha in this memory order. Written raw to streams.
struct CRGBA
{
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t alpha;

    CRGBA() : red(0), green(0), blue(0), alpha(0) {}
    CRGBA(uint8_t iRed, uint8_t iGreen, uint8_t iBlue, uint8_t iAlpha)
        : red(iRed), green(iGreen), blue(iBlue), alpha(iAlpha)
    {
    }

    // The 32-bit device colour word: alpha << 24 | red << 16 | green << 8 | blue.
    uint32_t ToDXColor() const
    {
        return uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
    }

    bool operator==(const CRGBA& iOther) const
    {
        return red == iOther.red && green == iOther.green && blue == iOther.blue && alpha == iOther.alpha;
    }
    // True when any of the four bytes differs.
    bool operator!=(const CRGBA& iOther) const { return !(*this == iOther); }
};

static_assert(sizeof(CRGBA) == 4, "CRGBA is written raw as four bytes");
static_assert(std::is_trivially_copyable<CRGBA>::value && std::is_standard_layout<CRGBA>::value,
              "CRGBA is written raw");

// t clamped to [0, 1]; each byte a + trunc(t * (b - a)) with the signed difference, rounded toward zero.
CRGBA Lerp(const CRGBA& iFrom, const CRGBA& iTo, float iFactor);
