/*
 * Builds scene objects from a numeric type code or a type name, through a table of constructor
 * functions indexed by the code. The table starts with the scene library's own classes and
 * RegisterGameObjectConstructor sets further slots, so a kind must be registered before it is
 * first asked for. CreateGameObjectByName only turns the name into a code and hands over to
 * CreateGameObject, so both ways share the same checks and finishing step.
 */
#include "scene/GameObjectFactory.h"

#include "scene/BezierSplineObject.h"
#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "scene/Layer.h"
#include "scene/Location.h"
#include "scene/ParticleSystem.h"
#include "scene/PolyObject.h"
#include "scene/Sprite.h"

#include <new>

namespace
{
CGameObject* MakeObject(const std::string& iName)
{
    // With nothrow a failed allocation gives null, which CreateGameObject tests before it calls
    // FinishCreation; the other Make functions rely on the same test.
    return new (std::nothrow) CGameObject(iName);
}

CGameObject* MakeLayer(const std::string& iName)
{
    return new (std::nothrow) CLayer(iName);
}

CGameObject* MakeLocation(const std::string&)
{
    // A location always starts unnamed; its name comes from its element or its stored properties.
    return new (std::nothrow) CLocation();
}

CGameObject* MakeSprite(const std::string& iName)
{
    return new (std::nothrow) CSprite(iName);
}

CGameObject* MakePolygon(const std::string& iName)
{
    return new (std::nothrow) CPolygon(iName);
}

CGameObject* MakePolyline(const std::string& iName)
{
    return new (std::nothrow) CPolyline(iName);
}

CGameObject* MakeBezierSplineObject(const std::string& iName)
{
    return new (std::nothrow) CBezierSplineObject(iName);
}

CGameObject* MakeParticleSystem(const std::string& iName)
{
    return new (std::nothrow) CParticleSystem(iName);
}

TGameObjectConstructor* Constructors()
{
    // The position in this list is the type code, so the order must match the enumeration. The
    // nulls hold slots 3 and 8, and the slots after 9 start null too. As a local static, the table
    // is ready at the first call, even one made during static initialisation.
    static TGameObjectConstructor sConstructors[GameObjectTypeCount] = {
        MakeObject,  MakeLayer,    MakeLocation,           nullptr, MakeSprite,
        MakePolygon, MakePolyline, MakeBezierSplineObject, nullptr, MakeParticleSystem};
    return sConstructors;
}

bool IsCreatable(uint32_t iTypeCode)
{
    // The range test guards the array index in both callers; a negative number converted to
    // uint32_t becomes huge and fails it as well.
    return iTypeCode < GameObjectTypeCount && iTypeCode != GameObjectTypeCamera &&
           iTypeCode != GameObjectTypeTextControl;
}

// The order in which type names are compared.
const int32_t kNameOrder[] = {GameObjectTypeObject,
                              GameObjectTypeSprite,
                              GameObjectTypePolygon,
                              GameObjectTypePolyline,
                              GameObjectTypeBezierSplineObject,
                              GameObjectTypeParticleSystem,
                              GameObjectTypeSoundObject,
                              GameObjectTypeLayer,
                              GameObjectTypeLocation,
                              GameObjectTypeControl,
                              GameObjectTypeWindow,
                              GameObjectTypeImage,
                              GameObjectTypeButton,
                              GameObjectTypeCheckBox,
                              GameObjectTypeLabel,
                              GameObjectTypeInput,
                              GameObjectTypeScrollBar,
                              GameObjectTypeProgressBar,
                              GameObjectTypeListBox,
                              GameObjectTypeScrollableWindow,
                              GameObjectTypeLayoutWindow,
                              GameObjectTypeDesktop};
} // namespace

bool RegisterGameObjectConstructor(uint32_t iTypeCode, TGameObjectConstructor iConstructor)
{
    if (!IsCreatable(iTypeCode) || !iConstructor)
        return false;
    // The last registration wins: a slot already filled, a built-in one included, is overwritten.
    Constructors()[iTypeCode] = iConstructor;
    return true;
}

CGameObject* CreateGameObject(uint32_t iTypeCode, const std::string& iName)
{
    if (!IsCreatable(iTypeCode) || !Constructors()[iTypeCode])
        return nullptr;
    CGameObject* object = Constructors()[iTypeCode](iName);
    // Runs once the constructor has returned, when virtual calls reach the derived class; inside a
    // base constructor they would not.
    if (object)
        object->FinishCreation();
    return object;
}

CGameObject* CreateGameObjectByName(const std::string& iTypeName, const std::string& iName)
{
    // A name whose class is not registered still matches here, and CreateGameObject then returns
    // null.
    for (int32_t code : kNameOrder)
    {
        if (iTypeName == GetGameObjectTypeName(static_cast<uint32_t>(code)))
            return CreateGameObject(static_cast<uint32_t>(code), iName);
    }
    return nullptr;
}
