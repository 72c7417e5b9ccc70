// Makes the sample game's sounds from synthesised tones, all mono 16-bit at 22050 Hz:
//   click.wav  a click of 0.25 s, a 2000 Hz tone of amplitude 12000;
//   tick.wav   one tick of a clock in 0.5 s: 40 ms of 3000 Hz from amplitude 10000 dying away, then silence,
//              so that the sound looped ticks twice a second;
//   music.ogg  a tune of eight notes of 0.5 s (between 196 and 392 Hz, amplitude 12000) that loops without
//              a seam, encoded as Ogg Vorbis.
// Notes and the click start and end with short ramps, so that nothing crackles. The same run always writes
// the same bytes. The sample's whole-program test listens for these tones.
//
// Usage: vellomire-makesounds <output folder>

#include "tests/support/OggEncoder.h"
#include "tests/support/WaveFile.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// iSeconds of a sine of iFrequency at iAmplitude, its first and last iRamp seconds ramped from and to 0.
std::vector<int16_t> Note(double iSeconds, double iFrequency, double iAmplitude, double iRamp)
{
    const int count = static_cast<int>(iSeconds * kRate + 0.5);
    const int ramp = static_cast<int>(iRamp * kRate + 0.5);
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        double gain = 1.0;
        if (i < ramp)
            gain = static_cast<double>(i) / ramp;
        else if (count - 1 - i < ramp)
            gain = static_cast<double>(count - 1 - i) / ramp;
        samples[i] = static_cast<int16_t>(
            std::lround(iAmplitude * gain * std::sin(2.0 * kPi * iFrequency * i / kRate)));
    }
    return samples;
}

std::vector<int16_t> Tick()
{
    std::vector<int16_t> samples(static_cast<size_t>(kRate / 2), 0);
    const int length = static_cast<int>(0.04 * kRate);
    for (int i = 0; i < length; ++i)
    {
        const double decay = 1.0 - static_cast<double>(i) / length;
        samples[i] =
            static_cast<int16_t>(std::lround(10000.0 * decay * std::sin(2.0 * kPi * 3000.0 * i / kRate)));
    }
    return samples;
}

std::vector<int16_t> Tune()
{
    const double notes[] = {196.0, 262.0, 330.0, 392.0, 330.0, 262.0, 294.0, 247.0};
    std::vector<int16_t> samples;
    for (double frequency : notes)
    {
        const std::vector<int16_t> note = Note(0.5, frequency, 12000.0, 0.01);
        samples.insert(samples.end(), note.begin(), note.end());
    }
    return samples;
}

bool Write(const std::string& iPath, const std::vector<uint8_t>& iBytes)
{
    std::ofstream file(iPath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(iBytes.data()), static_cast<std::streamsize>(iBytes.size()));
    if (!file)
    {
        std::fprintf(stderr, "cannot write %s\n", iPath.c_str());
        return false;
    }
    return true;
}
} // namespace

int main(int iArgc, char** iArgv)
{
    if (iArgc != 2)
    {
        std::fprintf(stderr, "usage: vellomire-makesounds <output folder>\n");
        return 2;
    }
    const std::string folder = std::string(iArgv[1]) + "/";
    const std::vector<uint8_t> music = EncodeOggVorbis(Tune(), 1, kRate);
    if (music.empty())
    {
        std::fprintf(stderr, "the Ogg Vorbis encoder refused the tune\n");
        return 1;
    }
    const bool written = Write(folder + "click.wav",
                               BuildWave(1, kRate, 16, SampleBytes(Note(0.25, 2000.0, 12000.0, 0.005)))) &&
                         Write(folder + "tick.wav", BuildWave(1, kRate, 16, SampleBytes(Tick()))) &&
                         Write(folder + "music.ogg", music);
    return written ? 0 : 1;
}
