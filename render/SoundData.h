#pragma once

#include "render/Resource.h"
#include "render/ResourceMan.h"

#include <memory>

class CSoundDataSource;

// The resource holding one sound file, decoded by its CSoundDataSource (owned, never null). Type 4, kind
// flag 0x80. Its data stays in memory after ReleaseData.
class CSoundData : public CResource
{
public:
    // A new empty source; not valid.
    explicit CSoundData(const std::string& iName);
    // Tells the listeners, then deletes the source (which tells its readers).
    ~CSoundData() override;

    // The source's Load; the valid flag follows it. A refused file gets one console line with the ID and the
    // reason.
    bool Load(CMemoryStream* iStream) override;
    // With another sound data: exchanges the sources (readers move with them); recomputes both valid flags.
    void Swap(CResource* iOther) override;
    // The source's valid flag.
    bool IsValid() const override;

    CSoundDataSource* GetSource() const { return mSource.get(); }

private:
    std::unique_ptr<CSoundDataSource> mSource;
};

// The sound-data manager: sound data by ID from the index "sounds.xml"; no listener is added to new data, so
// loading sounds never involves the renderer.
class CSoundDataMan : public CResourceMan
{
public:
    CSoundDataMan();

    // A new empty CSoundData.
    CResource* CreateResource(const std::string& iName, const std::wstring& iPath) override;
};

// The sound-data manager, or null before the holder sets it.
inline CSoundDataMan* SSoundDataMan()
{
    return CSingletonSlot<CSoundDataMan>::Get();
}
inline void SetSoundDataMan(CSoundDataMan* iManager)
{
    CSingletonSlot<CSoundDataMan>::Set(iManager);
}
