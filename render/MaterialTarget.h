#pragma once

#include "core/Vector2.h"
#include "render/SpriteQuad.h"

class CMaterial;

// What a material needs of the sprite it draws: the sprite's quad in local space, the flag that asks for the
// quad to be rebuilt, and the rectangle's geometry. The scene's sprite implements it.
class IMaterialSprite
{
public:
    virtual ~IMaterialSprite() = default;

    // Rebuilds the quad from the material's texture rectangle and colour: centred on applied offset - pivot,
    // of the sprite's size; then clears the quad-rebuild flag.
    virtual void RenderQuad(CMaterial* iMaterial) = 0;
    // The quad as last rebuilt.
    virtual const TQuad& GetQuad() const = 0;
    // Whether the geometry or the snap changed since the quad was last rebuilt.
    virtual bool IsQuadChanged() const = 0;
    // The pixel-snap offset in effect, in local units.
    virtual CVector2 GetAppliedOffset() const = 0;
    virtual CVector2 GetPivot() const = 0;
    virtual CVector2 GetSize() const = 0;
};
