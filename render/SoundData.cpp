#include "render/SoundData.h"

#include "audio/SoundDataSource.h"

#include <new>

CSoundData::CSoundData(const std::string& iName) : CResource(iName), mSource(new CSoundDataSource())
{
    mType = RESOURCE_TYPE_SOUND_DATA;
    mKindFlags |= RESOURCE_KIND_SOUND_DATA;
}
CSoundData::~CSoundData()
{
    UnloadOnce();
}
bool CSoundData::Load(CMemoryStream* iStream) { return false; }
void CSoundData::Swap(CResource* iOther) {}
bool CSoundData::IsValid() const { return mSource->IsValid(); }

CSoundDataMan::CSoundDataMan() : CResourceMan(RESOURCE_TYPE_SOUND_DATA, L"sounds.xml") {}
CResource* CSoundDataMan::CreateResource(const std::string& iName, const std::wstring& iPath)
{
    return new (std::nothrow) CSoundData(iName);
}
