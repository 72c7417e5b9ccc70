/*
 * Pins down the seeded generator: a known seed gives known values, and 200000 draws stay within 0
 * to kRandomMax. SeedRandom and Random share one state, so both tests seed first.
 */
#include "core/Random.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Random, FollowsTheClassicSequenceFromItsSeed)
{
    SeedRandom(1);
    std::vector<int> first;
    for (int i = 0; i < 10; ++i)
        first.push_back(Random());
    EXPECT_EQ((std::vector<int>{41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464}), first);
    // The same seed replays the same values.
    SeedRandom(1);
    EXPECT_EQ(41, Random());
}

TEST(Random, StaysWithinFifteenBitsOverTheWholeRange)
{
    SeedRandom(0xFFFFFFFFu);
    int lowest = kRandomMax;
    int highest = 0;
    // The seed is fixed, so whether both limits turn up is the same on each run.
    for (int i = 0; i < 200000; ++i)
    {
        const int value = Random();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, kRandomMax);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_EQ(0, lowest);
    EXPECT_EQ(kRandomMax, highest);
}
