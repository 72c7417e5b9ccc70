/*
 * Helpers that load sound data from memory, make recognisable PCM bytes, wait for work on other
 * threads and collect printed text. They keep no state between calls; WaitUntil runs its condition
 * on the calling thread.
 */
#include "tests/audio/AudioTestSupport.h"

#include "core/MemoryStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

std::unique_ptr<CSoundDataSource> LoadSource(const std::vector<uint8_t>& iFile)
{
    auto source = std::make_unique<CSoundDataSource>();
    CMemoryStream stream(iFile.data(), static_cast<uint32_t>(iFile.size()));
    source->Load(&stream);
    return source;
}

std::vector<uint8_t> Ramp(size_t iCount)
{
    std::vector<uint8_t> bytes(iCount);
    // 7 and 251 share no factor, so the values repeat only after 251 bytes: byte 35 is 245, byte
    // 36 is 252 mod 251 = 1.
    for (size_t i = 0; i < iCount; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 % 251);
    return bytes;
}

bool WaitUntil(const std::function<bool()>& iCondition, double iSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(iSeconds);
    while (!iCondition())
    {
        // One last check, as the condition may have come true during the final sleep.
        if (std::chrono::steady_clock::now() > deadline)
            return iCondition();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return true;
}

std::string CaptureStdout(const std::function<void()>& iCode)
{
    // Text still buffered from before would otherwise land in the capture.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    iCode();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}
