#pragma once

#include <cstdint>
#include <string>

class CGameObject;

// Makes an object of one class with the given name (a class that takes no name ignores it).
using TGameObjectConstructor = CGameObject* (*)(const std::string& iName);

// Fills the factories' entry of a type code. The scene library fills OBJECT, LAYER, LOCATION, SPRITE,
// POLYGON, POLYLINE, BEZIER_SPLINE_OBJECT and PARTICLE_SYSTEM; each other kind's library registers its classes
// at start-up through its own registration function (static libraries would drop self-registering objects).
// False, changing nothing, for a code above 23, for the camera's and the text control's codes (never made by
// the factories) and for a null constructor.
bool RegisterGameObjectConstructor(uint32_t iTypeCode, TGameObjectConstructor iConstructor);

// A new object of the type code's class, owned by the caller, after FinishCreation (collision shape and
// Init); unregistered and parentless. Null for a code above 23, for 3 (camera), 12 (text control) and for a
// code whose class is not registered.
CGameObject* CreateGameObject(uint32_t iTypeCode, const std::string& iName);

// The same by type name, compared exactly (case-sensitive). Null for any other name, CAMERA, TEXTCONTROL,
// ANIMATIONS and INTERNAL included.
CGameObject* CreateGameObjectByName(const std::string& iTypeName, const std::string& iName);
