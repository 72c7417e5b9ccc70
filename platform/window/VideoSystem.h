#pragma once

#include <string>

// A reference to SDL's video and event subsystems. The first live reference starts them (with the
// engine's hints: no quit event when the last window closes, no SDL signal handlers, no mouse capture
// during drags); the last one stops them. Main thread only.
class CVideoSystem
{
public:
    CVideoSystem();
    ~CVideoSystem();
    CVideoSystem(const CVideoSystem&) = delete;
    CVideoSystem& operator=(const CVideoSystem&) = delete;

    // False when SDL could not start video, or found no display and fell back to a driver without a screen
    // that SDL_VIDEODRIVER does not name ("No display: ..."); GetError then tells why.
    bool IsReady() const { return mReady; }
    const std::string& GetError() const { return mError; }

private:
    bool mReady = false;
    std::string mError;
};
