/*
 * Small numeric helpers that clamp values, wrap angles and round up to a power of two, working on
 * their arguments alone.
 */
#include "core/MathUtils.h"

#include <cmath>

float Clamp(float iValue, float iLow, float iHigh)
{
    if (iLow > iValue)
        return iLow;
    if (iValue > iHigh)
        return iHigh;
    return iValue;
}

int Clamp(int iValue, int iLow, int iHigh)
{
    if (iValue < iLow)
        return iLow;
    if (iValue > iHigh)
        return iHigh;
    return iValue;
}

float WrapAngle(float iAngle)
{
    // The remainder lies within one turn of zero, so one correction is enough: 4.0 becomes about
    // -2.283.
    float r = std::fmod(iAngle, TWO_PI);
    if (r < -PI)
        r += TWO_PI;
    if (r > PI)
        r -= TWO_PI;
    return r;
}

uint32_t NextPowerOfTwo(uint32_t iValue)
{
    // Above 2^31 the shift would overflow to 0 and the loop would never end.
    if (iValue == 0 || iValue > 0x80000000u)
        return 0;
    uint32_t power = 1;
    while (power < iValue)
        power <<= 1;
    return power;
}

float ClampLerpFactor(float iFactor)
{
    // Clamp lets NaN through; a NaN factor would turn colour bytes into an undefined conversion.
    if (std::isnan(iFactor))
        return 0.0f;
    return Clamp(iFactor, 0.0f, 1.0f);
}
