#pragma once

#include "scene/GameObject.h"

class CSound;

// A sound placed in a location or GUI pack: type code 8 (SOUNDOBJECT), class bit 0x100. An invisible object
// that owns one sound of the sound manager, made with the object and deleted with it (a playing sound then
// stops). The sound's settings come from the optional child element SOUND (the sound's properties, "data"
// naming the sound data); the object never starts it: scripts play it by the sound's own ID ("sound"
// table). Never drawn; hit only with `box_boundary`. A clone gets a fresh sound with default settings.
//
// Binary form: the object's, then the sound's saved record.
class CSoundObject : public CGameObject
{
public:
    // The sound from the sound manager (registered), or, without one, a sound of its own that reaches no
    // voice.
    explicit CSoundObject(const std::string& iName);
    // Tells the destroy listeners, then deletes the sound.
    ~CSoundObject() override;

    // "SOUNDOBJECT".
    const std::string& GetTypeName() const override;
    // Nothing at all: not even the world matrix goes to the renderer.
    void DrawSelf() override {}
    bool HitTestShape(const CVector2& iPoint) override { return false; }
    // The object's XML, then the sound's from a child element SOUND when there is one. The object's answer.
    bool LoadFromXml(const TiXmlElement* iElement) override;
    bool Save(CStream& iStream) override;
    bool Load(CStream& iStream) override;

    CSound* GetSound() const { return mSound; }

private:
    CSound* mSound; // owned
};

// Fills the object factories' entry of SOUNDOBJECT; the sound manager does it when it starts.
void RegisterSoundObjectKind();
