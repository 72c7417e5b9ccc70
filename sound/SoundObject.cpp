/*
 * Builds an invisible game object around a sound it owns. Loading and saving run the base object's
 * step first and reach the sound only when that step succeeded, so the binary record keeps one
 * order both ways. The maker function is entered under the type code at registration and creates
 * objects by name.
 */
#include "sound/SoundObject.h"

#include "scene/GameObjectFactory.h"
#include "sound/Sound.h"
#include "sound/SoundMan.h"

#include <new>
#include <tinyxml.h>

namespace
{
CGameObject* MakeSoundObject(const std::string& iName)
{
    // Yields null when memory for the object itself runs out.
    return new (std::nothrow) CSoundObject(iName);
}
} // namespace

CSoundObject::CSoundObject(const std::string& iName) : CGameObject(iName)
{
    SetTypeCode(GameObjectTypeSoundObject);
    CSoundMan* soundMan = SSoundMan();
    mSound = soundMan ? soundMan->CreateSound() : new CSound();
}

CSoundObject::~CSoundObject()
{
    // Comes before the delete, so listeners that look at the object still find its sound.
    NotifyDestroyOnce();
    delete mSound;
}

const std::string& CSoundObject::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeSoundObject);
}

bool CSoundObject::LoadFromXml(const TiXmlElement* iElement)
{
    if (!CGameObject::LoadFromXml(iElement))
        return false;
    if (const TiXmlElement* sound = iElement->FirstChildElement("SOUND"))
        mSound->LoadFromXml(sound);
    return true;
}

bool CSoundObject::Save(CStream& iStream)
{
    return CGameObject::Save(iStream) && mSound->Serialize(iStream);
}

bool CSoundObject::Load(CStream& iStream)
{
    return CGameObject::Load(iStream) && mSound->Deserialize(iStream);
}

void RegisterSoundObjectKind()
{
    RegisterGameObjectConstructor(GameObjectTypeSoundObject, &MakeSoundObject);
}
