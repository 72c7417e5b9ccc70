#pragma once

#include "core/PropertySet.h"
#include "core/SimpleProperty.h"

#include <string>

class CMemoryStream;
class TiXmlElement;

// The player settings a profile keeps in its "settings.xml": full screen, resolution, the two volumes and
// the system cursor. A value: created, loaded, copied, applied or saved and destroyed by its users.
//
// Properties, in this order, without hooks: fullscreen (bool, true), xres (int, 1024), yres (int, 768),
// sound_volume (float, 1.0), music_volume (float, 1.0), use_system_cursor (bool, false). XML holds them as
// attributes of one element, only the values that differ from these built-in defaults; a missing attribute
// reads as its built-in default.
class CSettings
{
public:
    // Every setting at its default.
    CSettings();
    CSettings(const CSettings& iOther);
    CSettings& operator=(const CSettings& iOther);
    ~CSettings();

    // Empties the property set and adds the six properties in order.
    void RegisterProperties();
    // Takes each property whole from the other record: name and owner part, value, default and setter hook.
    void CopyFrom(const CSettings& iOther);
    // Every setting back to its default.
    void ResetToDefaults();

    // Reads the attributes of the element (missing or unparsable ones give the defaults); true.
    bool LoadFromXml(const TiXmlElement* iElement);
    // Writes the settings that differ from their defaults as attributes; true.
    bool SaveToXml(TiXmlElement* iElement);

    // Resets to the defaults, then reads the first element (whatever its name) of the XML document the
    // stream holds. False, every setting at its default, for a null stream, a stream that does not parse,
    // or a document without an element; oError, when given, then receives why. The stream is neither moved
    // nor deleted.
    bool LoadFromStream(CMemoryStream* iStream, std::string* oError = nullptr);
    // The settings as a document of one element "SETTINGS", printed compactly (no declaration, indentation
    // or line breaks): "<SETTINGS />" when every setting is at its default. A new stream (growth step 1024)
    // holding exactly the text's bytes, owned by the caller; null when it cannot be allocated.
    CMemoryStream* SaveToStream();

    // Pushes the settings into the services that are installed (core/SettingsServices.h), skipping the
    // others: the display gets SetFullscreen, then SetResolution (xres, yres); the sound gets
    // SetSoundVolume, then SetMusicVolume; the cursor gets SetUseSystemCursor.
    void Apply() const;
    // The reverse, from the services that are installed: xres and yres from the display's current mode,
    // then fullscreen; the two volumes; use_system_cursor. The others keep their values; no hooks run.
    void Capture();

    bool GetFullscreen() const { return mFullscreen.GetValue(); }
    int GetXRes() const { return mXRes.GetValue(); }
    int GetYRes() const { return mYRes.GetValue(); }
    float GetSoundVolume() const { return mSoundVolume.GetValue(); }
    float GetMusicVolume() const { return mMusicVolume.GetValue(); }
    bool GetUseSystemCursor() const { return mUseSystemCursor.GetValue(); }

    // Store the value as it stands (no clamping, no hooks).
    void SetFullscreen(bool iFullscreen) { mFullscreen.Store(iFullscreen); }
    void SetXRes(int iXRes) { mXRes.Store(iXRes); }
    void SetYRes(int iYRes) { mYRes.Store(iYRes); }
    void SetSoundVolume(float iVolume) { mSoundVolume.Store(iVolume); }
    void SetMusicVolume(float iVolume) { mMusicVolume.Store(iVolume); }
    void SetUseSystemCursor(bool iUseSystemCursor) { mUseSystemCursor.Store(iUseSystemCursor); }

    CPropertySet& GetProperties() { return mProperties; }
    const CPropertySet& GetProperties() const { return mProperties; }

private:
    CPropertySet mProperties;
    CSimpleProperty<bool> mFullscreen;
    CSimpleProperty<int> mXRes;
    CSimpleProperty<int> mYRes;
    CSimpleProperty<float> mSoundVolume;
    CSimpleProperty<float> mMusicVolume;
    CSimpleProperty<bool> mUseSystemCursor;
};
