/*
 * Checks how the manager limits its volumes and how it exchanges them with the settings, without
 * ever calling Init. The first test sets values directly. The second installs the manager with
 * SetSoundMan, after which Apply writes the settings' volumes into it and Capture reads them back.
 * The installed pointer refers to a local object, so the test uninstalls it before returning.
 */
#include "core/Settings.h"
#include "core/SettingsServices.h"
#include "sound/SoundMan.h"

#include <gtest/gtest.h>

#include <limits>

TEST(SoundMan, VolumesAreClampedToZeroToOne)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct TCase
    {
        float mGiven;
        float mStored;
    } cases[] = {
        {0.25f, 0.25f}, {0.0f, 0.0f},     {1.0f, 1.0f},      {1.5f, 1.0f},
        {-1.0f, 0.0f},  {infinity, 1.0f}, {-infinity, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    CSoundMan soundMan;
    // Nothing is heard until the settings come in (Init or the settings' Apply).
    EXPECT_EQ(0.0f, soundMan.GetSoundVolume());
    EXPECT_EQ(0.0f, soundMan.GetMusicVolume());
    for (const TCase& item : cases)
    {
        SCOPED_TRACE(item.mGiven);
        soundMan.SetSoundVolume(item.mGiven);
        // No case stores 0.5, so setting the music volume to it after the sound volume shows that
        // the music setter leaves the sound volume alone.
        soundMan.SetMusicVolume(0.5f);
        EXPECT_EQ(item.mStored, soundMan.GetSoundVolume());
        EXPECT_EQ(0.5f, soundMan.GetMusicVolume());
        soundMan.SetMusicVolume(item.mGiven);
        EXPECT_EQ(item.mStored, soundMan.GetMusicVolume());
    }
}

TEST(SoundMan, InstalledSoundManagerTakesAndGivesTheSettingsVolumes)
{
    CSoundMan soundMan;
    SetSoundMan(&soundMan);
    EXPECT_EQ(&soundMan, SSoundMan());
    EXPECT_EQ(&soundMan, SSettingsSound());

    CSettings settings;
    settings.SetSoundVolume(0.25f);
    settings.SetMusicVolume(3.0f); // as a hand-edited settings.xml may hold it
    settings.Apply();
    EXPECT_EQ(0.25f, soundMan.GetSoundVolume());
    EXPECT_EQ(1.0f, soundMan.GetMusicVolume());

    soundMan.SetMusicVolume(0.5f);
    CSettings captured;
    captured.Capture();
    EXPECT_EQ(0.25f, captured.GetSoundVolume());
    EXPECT_EQ(0.5f, captured.GetMusicVolume());

    SetSoundMan(nullptr);
    EXPECT_EQ(nullptr, SSoundMan());
    EXPECT_EQ(nullptr, SSettingsSound());
    // Had this Apply still reached the manager, its music volume would go back from 0.5 to 1.0.
    settings.Apply();
    EXPECT_EQ(0.5f, soundMan.GetMusicVolume()); // no longer reached
}
