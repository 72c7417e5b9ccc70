/*
 * Keeps six settings as typed properties and moves them between XML text in a memory stream, the
 * record itself and the running services. Loading goes from the stream's bytes through a parsed
 * document to its first element and the property set; saving takes the reverse way. Apply and
 * Capture exchange values with whichever service slots are filled. The IProfileFolder methods
 * chain these steps: live values go into a temporary record, then into a stream, then to the
 * profile's folder source.
 */
#include "core/Settings.h"

#include "core/MemoryStream.h"
#include "core/SettingsServices.h"
#include "core/Source.h"
#include "core/XmlHelpers.h"

#include <tinyxml.h>

#include <memory>
#include <new>
#include <string>

CSettings::CSettings()
    : mFullscreen("fullscreen", true, true), mXRes("xres", 1024, 1024), mYRes("yres", 768, 768),
      mSoundVolume("sound_volume", 1.0f, 1.0f), mMusicVolume("music_volume", 1.0f, 1.0f),
      mUseSystemCursor("use_system_cursor", false, false)
{
    RegisterProperties();
}

// The default constructor first registers this object's own members. The property set is not
// copied, here or in CopyFrom, because its entries are pointers into one particular record.
CSettings::CSettings(const CSettings& iOther) : CSettings()
{
    CopyFrom(iOther);
}

CSettings& CSettings::operator=(const CSettings& iOther)
{
    CopyFrom(iOther);
    return *this;
}

CSettings::~CSettings() = default;

void CSettings::RegisterProperties()
{
    mProperties.Clear();
    mProperties.AddProperties(
        {&mFullscreen, &mXRes, &mYRes, &mSoundVolume, &mMusicVolume, &mUseSystemCursor});
}

void CSettings::CopyFrom(const CSettings& iOther)
{
    if (&iOther == this)
        return;
    mFullscreen = iOther.mFullscreen;
    mXRes = iOther.mXRes;
    mYRes = iOther.mYRes;
    mSoundVolume = iOther.mSoundVolume;
    mMusicVolume = iOther.mMusicVolume;
    mUseSystemCursor = iOther.mUseSystemCursor;
}

void CSettings::ResetToDefaults()
{
    for (CProperty* property : mProperties)
        property->ResetToDefault();
}

bool CSettings::LoadFromXml(const TiXmlElement* iElement)
{
    mProperties.LoadFromXml(iElement);
    return true;
}

bool CSettings::SaveToXml(TiXmlElement* iElement)
{
    mProperties.SaveToXml(iElement);
    return true;
}

bool CSettings::LoadFromStream(CMemoryStream* iStream, std::string* oError)
{
    ResetToDefaults();
    std::string error = "there is no file";
    TiXmlDocument document;
    const TiXmlElement* element = nullptr;
    if (iStream != nullptr && ParseXmlBytes(document, iStream->GetData(), iStream->GetSize(), &error))
    {
        element = document.FirstChildElement();
        // Set before it is known whether an element was found; it is reported only when
        // FirstChildElement gave null.
        error = "it holds no element";
    }
    if (element == nullptr)
    {
        if (oError)
            *oError = error;
        return false;
    }
    // The element belongs to the local document, so it must be read before this function returns.
    return LoadFromXml(element);
}

CMemoryStream* CSettings::SaveToStream()
{
    TiXmlDocument document;
    // InsertEndChild stores a copy of the temporary element, so the attributes have to be written
    // to the node it returns.
    TiXmlNode* node = document.InsertEndChild(TiXmlElement("SETTINGS"));
    if (node == nullptr || node->ToElement() == nullptr)
        return nullptr;
    SaveToXml(node->ToElement());
    // The stream form of the printer: no declaration, no indentation, no line breaks.
    std::string text;
    text << document;
    CMemoryStream* stream =
        new (std::nothrow) CMemoryStream(text.data(), static_cast<uint32_t>(text.size()), 1024);
    if (stream != nullptr && !stream->IsOpen())
    {
        delete stream;
        stream = nullptr;
    }
    return stream;
}

void CSettings::Apply() const
{
    // The slot is read once into a local, so the null test and both calls use the same pointer
    // even if the slot changes meanwhile.
    if (ISettingsDisplay* display = SSettingsDisplay())
    {
        display->SetFullscreen(GetFullscreen());
        display->SetResolution(GetXRes(), GetYRes());
    }
    if (ISettingsSound* sound = SSettingsSound())
    {
        sound->SetSoundVolume(GetSoundVolume());
        sound->SetMusicVolume(GetMusicVolume());
    }
    if (ISettingsCursor* cursor = SSettingsCursor())
        cursor->SetUseSystemCursor(GetUseSystemCursor());
}

void CSettings::Capture()
{
    if (const ISettingsDisplay* display = SSettingsDisplay())
    {
        int width = 0;
        int height = 0;
        display->GetDisplayModeSize(width, height);
        mXRes.Store(width);
        mYRes.Store(height);
        mFullscreen.Store(display->IsFullscreen());
    }
    if (const ISettingsSound* sound = SSettingsSound())
    {
        mSoundVolume.Store(sound->GetSoundVolume());
        mMusicVolume.Store(sound->GetMusicVolume());
    }
    if (const ISettingsCursor* cursor = SSettingsCursor())
        mUseSystemCursor.Store(cursor->GetUseSystemCursor());
}

bool IProfileFolder::SaveCurrentSettings(CMemoryStream& iSettings)
{
    CSource* folder = GetCurrentProfileSource();
    return folder && folder->SaveFile(std::wstring(), L"settings.xml", &iSettings);
}

bool IProfileFolder::SaveSettingsInForce()
{
    // A fresh record: settings of a service that is not installed stay at their defaults, and
    // SaveToXml then leaves them out.
    CSettings settings;
    settings.Capture();
    std::unique_ptr<CMemoryStream> stream(settings.SaveToStream());
    // The stream is only lent, since the unique_ptr frees it on return. The call is virtual, so an
    // override also governs this path.
    return stream && SaveCurrentSettings(*stream);
}
