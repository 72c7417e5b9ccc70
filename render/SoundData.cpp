#include "render/SoundData.h"

#include "audio/SoundDataSource.h"
#include "core/Log.h"
#include "core/StringUtils.h"

#include <new>
#include <utility>

CSoundData::CSoundData(const std::string& iName) : CResource(iName), mSource(new CSoundDataSource())
{
    mType = RESOURCE_TYPE_SOUND_DATA;
    mKindFlags |= RESOURCE_KIND_SOUND_DATA;
}

CSoundData::~CSoundData()
{
    // Listening sounds hear of the end while the data is still there.
    UnloadOnce();
    mSource.reset();
}

bool CSoundData::Load(CMemoryStream* iStream)
{
    mSource->Load(iStream);
    mValid = IsValid();
    // The source reports nothing; a game author learns here why a sound stays silent.
    if (!mValid)
        Log(FormatString("Sound data '%s' refused: %s", GetName().c_str(), mSource->GetRefusal().c_str()));
    return mValid;
}

void CSoundData::Swap(CResource* iOther)
{
    if (!iOther || iOther->GetType() != GetType())
        return;
    CSoundData* other = static_cast<CSoundData*>(iOther);
    if (other != this)
        std::swap(mSource, other->mSource);
    mValid = IsValid();
    other->mValid = other->IsValid();
}

bool CSoundData::IsValid() const
{
    return mSource->IsValid();
}

CSoundDataMan::CSoundDataMan() : CResourceMan(RESOURCE_TYPE_SOUND_DATA, L"sounds.xml")
{
}

CResource* CSoundDataMan::CreateResource(const std::string& iName, const std::wstring& iPath)
{
    return new (std::nothrow) CSoundData(iName);
}
