#pragma once

#include <cstdint>
#include <vector>

// Test-only Ogg Vorbis encoder over libvorbisenc, so sound tests and the sample's generator need no binary
// files. iSamples are 16-bit PCM, channels interleaved; iQuality is libvorbisenc's -0.1..1. iSerial numbers
// the logical stream: two files with different numbers, put one after the other, make a chained file.
// The encoded file; empty on failure.
std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& iSamples, int iChannels, int iRate,
                                     float iQuality = 0.4f, int iSerial = 1);
