#pragma once

#include "core/Vector2.h"

#include <initializer_list>
#include <string>

class CGameObject;
class TiXmlElement;

// The built-in children of the composite controls (the scroll bar's buttons, the content windows and scroll
// bars of list boxes and scrollable windows): owned by their control outside its children collection, so no
// walk over the tree (registration, the per-frame gathering) reaches them, and given the control's world
// matrix by the control.

// One built-in child as the XML names it: the `name` of its element inside INTERNAL, and the object.
struct TBuiltInChild
{
    const char* mName;
    CGameObject* mObject;
};

// A built-in child made as the factory makes objects (collision shape, Init), unnamed.
template <class TControl> TControl* MakeBuiltInChild()
{
    TControl* child = new TControl(std::string());
    child->FinishCreation();
    return child;
}

// Reads the INTERNAL element of a composite control's element: each element inside it whose `name` is the
// name of a built-in child loads that child (so the element must be named by the child's type). Elements of
// other names are ignored. False, silently, for an element not named iTypeName (the control's caller tells
// of it); false without an INTERNAL element, or when a matched child fails to load, with one log line naming
// the control's type and `name`, since its parent then drops it.
bool LoadBuiltInChildren(const TiXmlElement* iElement, const std::string& iTypeName,
                         std::initializer_list<TBuiltInChild> iChildren);

// The mouse point in the object's local space: the input's mouse position less the render viewport's
// origin, through the renderer camera into the world, then through the inverse of the object's world
// matrix. False without input, renderer or camera, or while the world matrix cannot be inverted.
bool GetMouseInLocalSpace(const CGameObject& iObject, CVector2& oPoint);

// clamp(v, lo, hi) as the controls clamp: lo when v < lo, else hi when v > hi, else v (lo tested first, so
// lo wins only below it when hi < lo).
inline float ClampLowFirst(float iValue, float iLow, float iHigh)
{
    return iValue < iLow ? iLow : (iValue > iHigh ? iHigh : iValue);
}
