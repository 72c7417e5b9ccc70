#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Test-only WAVE files and tones: built in memory for the sound tests and the sample's generator, and read
// back from what OpenAL Soft's wave writer left.

// A canonical PCM WAVE file: "RIFF", "WAVE", a 16-byte "fmt " chunk, then "data" with iPcm.
std::vector<uint8_t> BuildWave(int iChannels, int iRate, int iBits, const std::vector<uint8_t>& iPcm);

// 16-bit samples of a cosine tone (iChannels copies of each sample, interleaved), starting at its peak.
std::vector<int16_t> MakeTone(double iSeconds, int iRate, double iFrequency, int iAmplitude,
                              int iChannels = 1);

// The bytes of 16-bit samples as they lie in a file (little-endian).
std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& iSamples);

// A WAVE file read back: its format and, for 16-bit data, its samples.
struct TWaveContent
{
    int mFormatTag = 0; // 1 PCM, 0xFFFE extensible
    int mChannels = 0;
    int mRate = 0;
    int mBits = 0;
    std::vector<int16_t> mSamples; // 16-bit data only
};

// Reads a WAVE file (plain or extensible) from disk. False when it is missing or malformed.
bool ReadWaveFile(const std::string& iPath, TWaveContent& oContent);
