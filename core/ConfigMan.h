#pragma once

#include "core/PropertySet.h"
#include "core/Settings.h"
#include "core/SimpleProperty.h"
#include "core/Singleton.h"

#include <string>

// The personal folder's name when config.xml names none.
constexpr const wchar_t* DefaultPersonalFolderName = L"Pellorin";

// The configuration read once from "config.xml" in the application's executable folder: the first singleton
// created, so every later one sees it. The document's first element (of any name) may hold a CONFIG element,
// whose attributes are the keys below, and a SETTINGS element, which gives the default player settings.
// A missing or unreadable attribute leaves its key at the default; a missing or malformed file leaves every
// key at its default.
//
// Keys, in property order: title (wstring, ""), title_id (string, ""), assets_path (wstring, the application
// folder), personal_folder_name (wstring, "Pellorin"), start_GUI, start_location, start_level (string, ""),
// show_polygons (bool, false), logo_duration (float, 2.0), logo_fade_duration (float, 0.5),
// show_performance_info (bool, false), show_console (bool, false). Other services read them by name through
// GetProperties or through the getters.
class CConfigMan : public CSingleton
{
public:
    // Builds the keys with their defaults, then reads config.xml (Load).
    CConfigMan();
    CConfigMan(const CConfigMan&) = delete;
    CConfigMan& operator=(const CConfigMan&) = delete;

    // Every key and the default settings back to their defaults.
    void ResetToDefaults();
    // ResetToDefaults, then reads "config.xml" from the application folder. Once a document with an element
    // was read, assets_path is normalised: "\" becomes "/", a trailing "/" is added, and a relative path is
    // taken relative to the application folder. Then, unless show_console is set, the console is released.
    // Nothing is reported when the file is missing or malformed.
    void Load();

    // The settings in force: those of the current profile's "settings.xml" when a profile is current and
    // the file holds an XML document with an element (keys missing from it take the built-in defaults, not
    // config.xml's); otherwise a copy of the default settings. A fallback resolution, when one is set,
    // replaces xres and yres. oFile, when given, receives the full path of the file they come from.
    CSettings GetSettings(std::wstring* oFile = nullptr) const;
    // For the rest of the run the settings in force hold this resolution in place of their own, which the
    // display could not be made at (0 x 0: none). Nothing is written to the files.
    void SetFallbackResolution(int iWidth, int iHeight);
    // config.xml's SETTINGS: the settings used when no profile has its own.
    CSettings& GetDefaultSettings() { return mDefaultSettings; }
    const CSettings& GetDefaultSettings() const { return mDefaultSettings; }

    const CPropertySet& GetProperties() const { return mProperties; }

    const std::wstring& GetTitle() const { return mTitle.GetValue(); }
    const std::string& GetTitleId() const { return mTitleId.GetValue(); }
    // The folder holding "Assets.zip" or "Assets/".
    const std::wstring& GetAssetsPath() const { return mAssetsPath.GetValue(); }
    const std::wstring& GetPersonalFolderName() const { return mPersonalFolderName.GetValue(); }
    const std::string& GetStartGUI() const { return mStartGUI.GetValue(); }
    const std::string& GetStartLocation() const { return mStartLocation.GetValue(); }
    const std::string& GetStartLevel() const { return mStartLevel.GetValue(); }
    bool GetShowPolygons() const { return mShowPolygons.GetValue(); }
    float GetLogoDuration() const { return mLogoDuration.GetValue(); }         // seconds
    float GetLogoFadeDuration() const { return mLogoFadeDuration.GetValue(); } // seconds
    bool GetShowPerformanceInfo() const { return mShowPerformanceInfo.GetValue(); }
    bool GetShowConsole() const { return mShowConsole.GetValue(); }
    // Whether the last Load asked to release the console (see ReleaseConsole).
    bool IsConsoleReleased() const { return mConsoleReleased; }

private:
    // The process keeps its standard streams: on Linux there is no console window of our own to let go of,
    // so releasing it only records the request.
    void ReleaseConsole();

    CPropertySet mProperties;
    CSimpleProperty<std::wstring> mTitle;
    CSimpleProperty<std::string> mTitleId;
    CSimpleProperty<std::wstring> mAssetsPath;
    CSimpleProperty<std::wstring> mPersonalFolderName;
    CSimpleProperty<std::string> mStartGUI;
    CSimpleProperty<std::string> mStartLocation;
    CSimpleProperty<std::string> mStartLevel;
    CSimpleProperty<bool> mShowPolygons;
    CSimpleProperty<float> mLogoDuration;
    CSimpleProperty<float> mLogoFadeDuration;
    CSimpleProperty<bool> mShowPerformanceInfo;
    CSimpleProperty<bool> mShowConsole;
    CSettings mDefaultSettings;
    bool mConsoleReleased = false;
    int mFallbackWidth = 0;
    int mFallbackHeight = 0;
};

// The shared configuration, or null before the holder sets it.
inline CConfigMan* SConfigMan()
{
    return CSingletonSlot<CConfigMan>::Get();
}
inline void SetConfigMan(CConfigMan* iConfigMan)
{
    CSingletonSlot<CConfigMan>::Set(iConfigMan);
}
