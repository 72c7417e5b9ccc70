#pragma once

#include <cstdint>
#include <string>

// The type code of every scene-object class. The code names the class in the binary form; its type name
// (GetGameObjectTypeName) is the class's XML element name.
enum EGameObjectType : int32_t
{
    GameObjectTypeObject = 0,
    GameObjectTypeLayer = 1,
    GameObjectTypeLocation = 2,
    GameObjectTypeCamera = 3,
    GameObjectTypeSprite = 4,
    GameObjectTypePolygon = 5,
    GameObjectTypePolyline = 6,
    GameObjectTypeBezierSplineObject = 7,
    GameObjectTypeSoundObject = 8,
    GameObjectTypeParticleSystem = 9,
    GameObjectTypeControl = 10,
    GameObjectTypeImage = 11,
    GameObjectTypeTextControl = 12,
    GameObjectTypeButton = 13,
    GameObjectTypeCheckBox = 14,
    GameObjectTypeLabel = 15,
    GameObjectTypeInput = 16,
    GameObjectTypeWindow = 17,
    GameObjectTypeScrollBar = 18,
    GameObjectTypeProgressBar = 19,
    GameObjectTypeListBox = 20,
    GameObjectTypeScrollableWindow = 21,
    GameObjectTypeLayoutWindow = 22,
    GameObjectTypeDesktop = 23,
    GameObjectTypeCount = 24
};

// Class flags: an object carries the OR of the bits of its class and of all its base classes, so a class
// test is a bit test. The bit of a class is 1 << its type code, except that the progress bar and the list
// box have each other's bit.
enum EGameObjectClass : uint32_t
{
    GameObjectClassObject = 0x1,
    GameObjectClassLayer = 0x2,
    GameObjectClassLocation = 0x4,
    GameObjectClassCamera = 0x8,
    GameObjectClassSprite = 0x10,
    GameObjectClassPolygon = 0x20,
    GameObjectClassPolyline = 0x40,
    GameObjectClassBezierSplineObject = 0x80,
    GameObjectClassSoundObject = 0x100,
    GameObjectClassParticleSystem = 0x200,
    GameObjectClassControl = 0x400,
    GameObjectClassImage = 0x800,
    GameObjectClassTextControl = 0x1000,
    GameObjectClassButton = 0x2000,
    GameObjectClassCheckBox = 0x4000,
    GameObjectClassLabel = 0x8000,
    GameObjectClassInput = 0x10000,
    GameObjectClassWindow = 0x20000,
    GameObjectClassScrollBar = 0x40000,
    GameObjectClassProgressBar = 0x100000,
    GameObjectClassListBox = 0x80000,
    GameObjectClassScrollableWindow = 0x200000,
    GameObjectClassLayoutWindow = 0x400000,
    GameObjectClassDesktop = 0x800000
};

// The class bit of a type code; 0 for a code outside 0..23.
uint32_t GetGameObjectClassFlag(uint32_t iTypeCode);

// The type name of a type code ("OBJECT", "LAYER", ... "DESKTOP"); the empty string for a code outside
// 0..23. The strings live for the whole program, so classes return references to them.
const std::string& GetGameObjectTypeName(uint32_t iTypeCode);
