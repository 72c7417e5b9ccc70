#pragma once

#include <cmath>
#include <cstdint>

// Tolerances and angles of the geometric tests. Each is a 32-bit float; comparisons against them are
// exact whether made in float or after widening to double.
constexpr float EPS = 1e-4f;                // 9.999999747378752e-05
constexpr float EPS2 = 0x1.5798ECp-27f;     // 9.99999905104687e-09 (bits 0x322BCC76, the float square of EPS)
constexpr float PI = 3.14159265358979f;     // 3.1415927410125732
constexpr float TWO_PI = 6.28318530717959f; // 6.2831854820251465

// lo when lo > v, else hi when v > hi, else v (a NaN v comes back unchanged).
float Clamp(float iValue, float iLow, float iHigh);
int Clamp(int iValue, int iLow, int iHigh);

// The angle in radians brought into [-PI, PI].
float WrapAngle(float iAngle);

// Smallest power of two not below n; 0 for n = 0 and for n above 2^31.
uint32_t NextPowerOfTwo(uint32_t iValue);

// The interpolation factor of the Lerp helpers: clamped to [0, 1], with NaN taken as 0.
float ClampLerpFactor(float iFactor);

// std::fmod(iValue, iPeriod) for a positive period, without the library call in the first two laps: there
// the remainder is the value itself or its exact difference from the period, so the result is the same.
inline double LoopRemainder(double iValue, double iPeriod)
{
    if (iValue >= 0.0 && iValue < iPeriod)
        return iValue;
    if (iValue >= iPeriod && iValue < 2.0 * iPeriod)
        return iValue - iPeriod;
    return std::fmod(iValue, iPeriod);
}
