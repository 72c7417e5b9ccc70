#pragma once

class CProperty;

// The target side of a property animation (class flag 0x10): the property it drives, which belongs to the
// owner or to a material the owner holds. Walks that rebind animations (a material replaced under its
// animations) reach it through this interface.
class IAnimationPropertyTarget
{
public:
    virtual ~IAnimationPropertyTarget() = default;

    // The property driven, or null when unbound.
    virtual CProperty* GetTargetProperty() const = 0;
    // Binds the animation to iProperty (not owned; null unbinds).
    virtual void SetTargetProperty(CProperty* iProperty) = 0;
};
