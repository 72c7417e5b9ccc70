#pragma once

// The start-up logos shown from the executable folder's "Logos/". For now none are read: the sequence ends
// at once.
class CLogoScreens
{
public:
    CLogoScreens() = default;
    CLogoScreens(const CLogoScreens&) = delete;
    CLogoScreens& operator=(const CLogoScreens&) = delete;

    // True when at least one logo loaded.
    bool Load();
    // Shows every logo; false when the quit message was taken from the queue meanwhile.
    bool Show();
};
