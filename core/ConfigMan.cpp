/*
 * Reads config.xml into a set of named properties and a block of default player settings, and
 * works out which settings are in force. Construction registers the properties and runs Load,
 * which resets everything and then lays the document's values over the defaults. GetSettings opens
 * the profile's file at each call, so a change of profile shows at the next one, and puts the
 * fallback resolution on top.
 */
#include "core/ConfigMan.h"

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/Panic.h"
#include "core/SettingsServices.h"
#include "core/Source.h"
#include "core/Store.h"
#include "core/StringUtils.h"
#include "core/System.h"
#include "core/XmlHelpers.h"

#include <tinyxml.h>

#include <memory>
#include <new>

CConfigMan::CConfigMan()
    : mTitle("title", std::wstring(), std::wstring()), mTitleId("title_id", std::string(), std::string()),
      mAssetsPath("assets_path", GetDefaultAssetsPath(), GetDefaultAssetsPath()),
      mPersonalFolderName("personal_folder_name", DefaultPersonalFolderName, DefaultPersonalFolderName),
      mStartGUI("start_GUI", std::string(), std::string()),
      mStartLocation("start_location", std::string(), std::string()),
      mStartLevel("start_level", std::string(), std::string()), mShowPolygons("show_polygons", false, false),
      mLogoDuration("logo_duration", 2.0f, 2.0f), mLogoFadeDuration("logo_fade_duration", 0.5f, 0.5f),
      mShowPerformanceInfo("show_performance_info", false, false), mShowConsole("show_console", false, false)
{
    // The set takes the addresses of the members. This comes before the two calls below because
    // both reach the keys through the set.
    mProperties.AddProperties({&mTitle, &mTitleId, &mAssetsPath, &mPersonalFolderName, &mStartGUI,
                               &mStartLocation, &mStartLevel, &mShowPolygons, &mLogoDuration,
                               &mLogoFadeDuration, &mShowPerformanceInfo, &mShowConsole});
    ResetToDefaults();
    Load();
}

void CConfigMan::ResetToDefaults()
{
    for (CProperty* property : mProperties)
        property->ResetToDefault();
    mDefaultSettings.ResetToDefaults();
}

void CConfigMan::Load()
{
    // Resetting first means that each early return below leaves plain defaults, not values from an
    // earlier Load.
    ResetToDefaults();
    mConsoleReleased = false;

    // Read directly: the store that serves every other file does not exist yet.
    const std::wstring folder = GetApplicationFolder();
    std::unique_ptr<CMemoryStream> content;
    {
        // The inner block closes the file once its bytes are in memory, before any parsing.
        CFileStream file(folder + L"config.xml");
        if (!file.IsOpen())
            return;
        content.reset(new (std::nothrow) CMemoryStream(file, 1024));
    }
    if (!content || !content->IsOpen())
        return;
    std::unique_ptr<TiXmlDocument> document(new (std::nothrow) TiXmlDocument());
    if (!document)
        return;
    std::string error;
    if (!ParseXmlBytes(*document, content->GetData(), content->GetSize(), &error))
    {
        // The defaults stand, but the author learns why the file was passed over.
        Panic("ConfigMan", 57,
              FormatString("Error in %s: %s", MessageName(WideToUtf8(folder + L"config.xml")).c_str(),
                           error.c_str()));
        return;
    }
    const TiXmlElement* root = document->FirstChildElement();
    if (root == nullptr)
        return;

    const TiXmlElement* config = root->FirstChildElement("CONFIG");
    if (config != nullptr)
        mProperties.LoadFromXml(config);
    // Written with either separator; a relative path starts from the application folder, so the game finds
    // its assets wherever it is started from.
    std::wstring assetsPath = NormalizePath(mAssetsPath.GetValue(), true);
    // With the folder "/opt/game/", the value "data\pack" becomes "/opt/game/data/pack/". This
    // runs without a CONFIG element too, on the default path.
    if (assetsPath.empty() || assetsPath[0] != L'/')
        assetsPath = folder + assetsPath;
    mAssetsPath.Store(assetsPath);

    const TiXmlElement* settings = root->FirstChildElement("SETTINGS");
    if (settings != nullptr)
        mDefaultSettings.LoadFromXml(settings);

    // Tested only after CONFIG is read. The key defaults to false, so a document that doesn't
    // mention it releases the console, while the early returns above don't.
    if (!mShowConsole.GetValue())
        ReleaseConsole();
}

void CConfigMan::ReleaseConsole()
{
    mConsoleReleased = true;
}

CSettings CConfigMan::GetSettings(std::wstring* oFile) const
{
    // A copy, so the changes below never reach the stored defaults.
    CSettings settings = mDefaultSettings;
    if (oFile)
        *oFile = GetApplicationFolder() + L"config.xml";
    IProfileFolder* profiles = SProfileFolder();
    CSource* folder = profiles ? profiles->GetCurrentProfileSource() : nullptr;
    if (folder != nullptr)
    {
        std::unique_ptr<CMemoryStream> stream(folder->Open(L"settings.xml"));
        CSettings own;
        // Loaded into a separate object, so a failed load leaves the defaults in place.
        if (own.LoadFromStream(stream.get()))
        {
            settings = own;
            if (oFile)
                *oFile = folder->GetFullPath(L"settings.xml");
        }
    }
    // Applied last, so it overrides either source, and only when both sides are positive: 1280 x 0
    // changes nothing. oFile still names the file the other values came from.
    if (mFallbackWidth > 0 && mFallbackHeight > 0)
    {
        settings.SetXRes(mFallbackWidth);
        settings.SetYRes(mFallbackHeight);
    }
    return settings;
}

void CConfigMan::SetFallbackResolution(int iWidth, int iHeight)
{
    // Load doesn't touch these two, so a fallback outlives a reload; passing 0 x 0 ends it.
    mFallbackWidth = iWidth;
    mFallbackHeight = iHeight;
}
