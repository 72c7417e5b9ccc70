/*
 * Builds WAVE files in memory and reads them back from disk, with tones to fill them. A tone goes
 * from MakeTone through SampleBytes into BuildWave, which writes header fields with the Put
 * helpers. ReadWaveFile walks the chunks with the matching Get helpers and stops at the first
 * "data" chunk.
 */
#include "tests/support/WaveFile.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
void Put16(std::vector<uint8_t>& ioBytes, uint32_t iValue)
{
    ioBytes.push_back(static_cast<uint8_t>(iValue));
    ioBytes.push_back(static_cast<uint8_t>(iValue >> 8));
}

void Put32(std::vector<uint8_t>& ioBytes, uint32_t iValue)
{
    Put16(ioBytes, iValue & 0xFFFF);
    Put16(ioBytes, iValue >> 16);
}

uint32_t Get16(const uint8_t* iBytes)
{
    return iBytes[0] | iBytes[1] << 8;
}

uint32_t Get32(const uint8_t* iBytes)
{
    // Get16 answers an unsigned 32-bit value, so the shift stays well defined with the top bit
    // set.
    return Get16(iBytes) | Get16(iBytes + 2) << 16;
}
} // namespace

std::vector<uint8_t> BuildWave(int iChannels, int iRate, int iBits, const std::vector<uint8_t>& iPcm)
{
    std::vector<uint8_t> bytes;
    // Bytes in one frame: 2 channels of 16 bits give 4, and at a rate of 22050 the byte rate below
    // is 88200.
    const uint32_t blockAlign = static_cast<uint32_t>(iChannels * (iBits / 8));
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    // 36 counts what lies between this field and the samples: 4 for "WAVE", 24 for the "fmt "
    // chunk and 8 for the "data" header.
    Put32(bytes, static_cast<uint32_t>(36 + iPcm.size()));
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(bytes, 16);
    Put16(bytes, 1);
    Put16(bytes, static_cast<uint32_t>(iChannels));
    Put32(bytes, static_cast<uint32_t>(iRate));
    Put32(bytes, static_cast<uint32_t>(iRate) * blockAlign);
    Put16(bytes, blockAlign);
    Put16(bytes, static_cast<uint32_t>(iBits));
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    Put32(bytes, static_cast<uint32_t>(iPcm.size()));
    bytes.insert(bytes.end(), iPcm.begin(), iPcm.end());
    // Chunks are padded to an even length; the size in the "data" header leaves the padding out.
    if (iPcm.size() % 2)
        bytes.push_back(0);
    return bytes;
}

std::vector<int16_t> MakeTone(double iSeconds, int iRate, double iFrequency, int iAmplitude, int iChannels)
{
    // Rounded, so that a product just under a whole number loses no frame: 0.2 seconds at 22050
    // give 4410 frames, or 8820 samples in stereo.
    const size_t frames = static_cast<size_t>(std::lround(iSeconds * iRate));
    std::vector<int16_t> samples;
    samples.reserve(frames * static_cast<size_t>(iChannels));
    for (size_t i = 0; i < frames; ++i)
    {
        const double value = iAmplitude * std::cos(2.0 * M_PI * iFrequency * static_cast<double>(i) / iRate);
        for (int channel = 0; channel < iChannels; ++channel)
            samples.push_back(static_cast<int16_t>(std::lround(value)));
    }
    return samples;
}

std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& iSamples)
{
    std::vector<uint8_t> bytes(iSamples.size() * 2);
    std::memcpy(bytes.data(), iSamples.data(), bytes.size());
    return bytes;
}

bool ReadWaveFile(const std::string& iPath, TWaveContent& oContent)
{
    std::ifstream file(iPath, std::ios::binary);
    if (!file)
        return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    // Reset only once the file is known to be a WAVE; a failure further down can leave the format
    // filled in.
    oContent = TWaveContent();
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const uint8_t* id = bytes.data() + at;
        const size_t size = Get32(id + 4);
        at += 8;
        // The loop condition keeps at within the file, so this subtraction cannot wrap, as at +
        // size could where size_t has 32 bits.
        if (size > bytes.size() - at)
            return false;
        if (std::memcmp(id, "fmt ", 4) == 0 && size >= 16)
        {
            oContent.mFormatTag = static_cast<int>(Get16(bytes.data() + at));
            oContent.mChannels = static_cast<int>(Get16(bytes.data() + at + 2));
            oContent.mRate = static_cast<int>(Get32(bytes.data() + at + 4));
            // Offset 14 steps over the byte rate and block align, which are not kept.
            oContent.mBits = static_cast<int>(Get16(bytes.data() + at + 14));
            haveFormat = true;
        }
        else if (std::memcmp(id, "data", 4) == 0)
        {
            if (!haveFormat)
                return false;
            // Other sample widths still succeed, with the format filled in and mSamples empty.
            if (oContent.mBits == 16)
            {
                // An odd last byte is dropped: a size of 5 gives 2 samples.
                oContent.mSamples.resize(size / 2);
                if (!oContent.mSamples.empty())
                    std::memcpy(oContent.mSamples.data(), bytes.data() + at, oContent.mSamples.size() * 2);
            }
            return true;
        }
        // Steps over the padding too: a chunk of 5 bytes moves at by 6.
        at += size + (size & 1);
    }
    return false;
}
