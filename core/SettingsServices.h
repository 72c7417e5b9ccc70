#pragma once

#include "core/Singleton.h"

class CMemoryStream;
class CSource;

// The player settings are pushed into, and read back from, services that live above core (the renderer,
// the sound manager, the cursors, the profiles). Core sees them only through these interfaces, each reached
// through a slot that the service's holder fills when it installs the service and clears when it removes
// it. Every slot may be null: the settings then skip that service.

// The display side of the settings (the renderer).
class ISettingsDisplay
{
public:
    virtual ~ISettingsDisplay() = default;

    virtual void SetFullscreen(bool iFullscreen) = 0;
    // Width and height in pixels.
    virtual void SetResolution(int iWidth, int iHeight) = 0;
    virtual bool IsFullscreen() const = 0;
    // The width and height in pixels of the current display mode.
    virtual void GetDisplayModeSize(int& oWidth, int& oHeight) const = 0;
};

// The two volumes of the settings (the sound manager). Volumes are 0..1.
class ISettingsSound
{
public:
    virtual ~ISettingsSound() = default;

    // Clamps to 0..1 and applies the volume of sound effects.
    virtual void SetSoundVolume(float iVolume) = 0;
    // Clamps to 0..1 and applies the volume of music.
    virtual void SetMusicVolume(float iVolume) = 0;
    virtual float GetSoundVolume() const = 0;
    virtual float GetMusicVolume() const = 0;
};

// The system-cursor switch of the settings (the primary cursor slot).
class ISettingsCursor
{
public:
    virtual ~ISettingsCursor() = default;

    // Shows the operating system's cursor (true) or the game's drawn cursor (false).
    virtual void SetUseSystemCursor(bool iUseSystemCursor) = 0;
    virtual bool GetUseSystemCursor() const = 0;
};

// The folder of the current profile (the profile manager), where its "settings.xml" lives.
class IProfileFolder
{
public:
    virtual ~IProfileFolder() = default;

    // The folder source of the current profile (not owned), or null when no profile is current.
    virtual CSource* GetCurrentProfileSource() = 0;
    // Writes iSettings as the current profile's "settings.xml"; false when there is no current profile or the
    // file is not written. The profile manager writes nothing into a folder that is a link.
    virtual bool SaveCurrentSettings(CMemoryStream& iSettings);
    // Captures the settings in force (CSettings::Capture) and writes them with SaveCurrentSettings.
    bool SaveSettingsInForce();
};

inline ISettingsDisplay* SSettingsDisplay()
{
    return CSingletonSlot<ISettingsDisplay>::Get();
}
inline void SetSettingsDisplay(ISettingsDisplay* iDisplay)
{
    CSingletonSlot<ISettingsDisplay>::Set(iDisplay);
}

inline ISettingsSound* SSettingsSound()
{
    return CSingletonSlot<ISettingsSound>::Get();
}
inline void SetSettingsSound(ISettingsSound* iSound)
{
    CSingletonSlot<ISettingsSound>::Set(iSound);
}

inline ISettingsCursor* SSettingsCursor()
{
    return CSingletonSlot<ISettingsCursor>::Get();
}
inline void SetSettingsCursor(ISettingsCursor* iCursor)
{
    CSingletonSlot<ISettingsCursor>::Set(iCursor);
}

inline IProfileFolder* SProfileFolder()
{
    return CSingletonSlot<IProfileFolder>::Get();
}
inline void SetProfileFolder(IProfileFolder* iProfileFolder)
{
    CSingletonSlot<IProfileFolder>::Set(iProfileFolder);
}
