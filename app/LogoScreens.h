#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CMemoryStream;
class CSprite;
class IFrameSteps;

// The start-up logos: the images "*.png" and "*.jpg" (any letter case) of the folder "Logos/" beside the
// executable, shown one after another in the order of their names, each fading in and out on a sprite as
// large as the camera's view. The sequence runs its own loop (time, messages, drawing) through the
// application's frame steps. Made, loaded, shown and destroyed within the application's start-up. Main
// thread only.
class CLogoScreens
{
public:
    // The logo duration (seconds) from the configuration key logo_duration, the fade duration from
    // logo_fade_duration, cut to half the logo duration when longer (2 and 0.5 without a configuration).
    // iSteps (not owned) pumps the messages, moves the time on and draws.
    explicit CLogoScreens(IFrameSteps& iSteps);
    // Deletes the logos (each its sprite and its texture).
    ~CLogoScreens();
    CLogoScreens(const CLogoScreens&) = delete;
    CLogoScreens& operator=(const CLogoScreens&) = delete;

    // Reads every logo from the store's executable-folder source: the names matching "*.png" and those
    // matching "*.jpg", sorted together by their UTF-16 units (so "B.jpg" comes before "a.png"). A file that
    // does not open or is no readable image is skipped. True when at least one logo loaded.
    bool Load();
    // Shows the logos until the last has faded out: each loop moves the time on, pumps the messages, takes
    // a Step and draws the current logo. False as soon as the quit message was taken from the queue; true
    // at once without logos.
    bool Show();

    // Picks logo iIndex modulo their count (none without logos) and starts its time at the real clock's
    // total.
    void Select(int iIndex);
    // One step at the real clock's total: past the current logo's time the next logo starts (at alpha 0), or
    // after the last one its alpha goes to 0 and the answer is false. The alpha is 255 times the fade: rising
    // over the first fade duration, falling over the last (none with a fade duration of 0.0001 or less).
    bool Step();

    float GetLogoDuration() const { return mLogoDuration; }
    float GetFadeDuration() const { return mFadeDuration; }
    size_t GetCount() const { return mLogos.size(); }
    // The index of the current logo; -1 without one.
    int GetCurrentIndex() const;
    // The current logo's alpha (0..255); 0 without one.
    int GetCurrentAlpha() const;
    // The current logo's sprite, or null.
    CSprite* GetCurrentSprite() const;

private:
    class CLogo;

    IFrameSteps& mSteps;
    float mLogoDuration = 2.0f;
    float mFadeDuration = 0.5f;
    std::vector<std::unique_ptr<CLogo>> mLogos;
    CLogo* mCurrent = nullptr;
    int mIndex = 0;
    float mStartTime = 0.0f; // seconds of the real clock
};
