/*
 * Blends two colours channel by channel, clamping the factor once for all four.
 */
#include "core/RGBA.h"

#include "core/MathUtils.h"

namespace
{
uint8_t LerpByte(uint8_t iFrom, uint8_t iTo, float iFactor)
{
    // The signed difference lets a channel fall: 200 to 100 at 0.25 gives 200 - 25 = 175.
    int difference = int(iTo) - int(iFrom);
    return static_cast<uint8_t>(int(iFrom) + static_cast<int>(iFactor * static_cast<float>(difference)));
}
} // namespace

CRGBA Lerp(const CRGBA& iFrom, const CRGBA& iTo, float iFactor)
{
    float t = ClampLerpFactor(iFactor);
    return CRGBA(LerpByte(iFrom.red, iTo.red, t), LerpByte(iFrom.green, iTo.green, t),
                 LerpByte(iFrom.blue, iTo.blue, t), LerpByte(iFrom.alpha, iTo.alpha, t));
}
