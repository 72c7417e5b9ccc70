#pragma once

#include "core/SimpleProperty.h"
#include "core/Vector2.h"
#include "render/MaterialProperty.h"
#include "render/MaterialTarget.h"
#include "render/SpriteQuad.h"
#include "scene/GameObject.h"

#include <string>

class CMaterial;

// A scene object that draws one rectangle with a material: `size` and `pivot` give the rectangle in local
// space, the material its colour, texture and texture rectangle. Type code 4 (SPRITE), class bit 0x10; the
// base of every GUI control. Adds three properties after the object's 24: `default` (the material),
// `change_material_when_animation` and `texel_to_pixel`. Its XML and binary forms are the object's.
//
// The drawn rectangle snaps to whole world units while the world transform neither scales nor rotates and
// `texel_to_pixel` is on. The quad is rebuilt only when the geometry, the snap or the material changed.
class CSprite : public CGameObject, public IMaterialSprite
{
public:
    // The three properties; a plain white material installed in `default` before its replaced hook is
    // bound; the current material property is `default`.
    explicit CSprite(const std::string& iName);
    // Tells the destroy listeners, deletes the animations (they may drive the material), then takes the
    // three properties out of the set; the material property deletes its material.
    ~CSprite() override;

    // "SPRITE".
    const std::string& GetTypeName() const override;
    // The material property of a visual state: `default` for every state here; GUI controls answer their
    // state materials.
    virtual CMaterialProperty* GetMaterialProperty(int iState);
    // Whether a GUI control may switch its drawn material now: `change_material_when_animation` is on, no
    // animation is attached, or the game clock is paused.
    bool CanChangeMaterial();

    // The base update; the snap waits for the draw or for the first reader of the offsets.
    void UpdateWorldTransform() override;
    // The base update, then the snap; the quad is rebuilt at the next draw.
    void UpdateLocalBounds() override;
    // Snap offset := the move that puts the rectangle's lower-left world corner on whole units (rounded
    // half up), computed while the world transform has no scale or rotation; it applies while
    // `texel_to_pixel` is on. A change of the applied offset flags the quad for rebuilding.
    void UpdatePixelSnap();
    // The object's update only.
    void Update() override;
    // The world matrix to the renderer, then the current material draws the sprite.
    void DrawSelf() override;
    // The current material's slot (the default one's too, the usual current one) and the quad; then the
    // current material.
    void PrefetchForDraw() const override;
    void PrefetchReferencesForDraw() const override;
    // Inside the box and, on the `default` material, opaque there: an untextured material by its colour's
    // alpha, a textured one by the texture's alpha mask at the texel drawn under the point (everywhere when
    // the texture has no mask).
    bool HitTestShape(const CVector2& iPoint) override;

    // The material's callback: the quad centred on applied offset - pivot, of the object's size, with the
    // material's texture rectangle and colour; clears the rebuild flag.
    void RenderQuad(CMaterial* iMaterial) override;
    const TQuad& GetQuad() const override { return mQuad; }
    bool IsQuadChanged() const override { return RefreshedSnap().mQuadChanged; }
    CVector2 GetAppliedOffset() const override { return RefreshedSnap().mAppliedOffset; }
    CVector2 GetPivot() const override { return CGameObject::GetPivot(); }
    CVector2 GetSize() const override { return CGameObject::GetSize(); }

    CMaterialProperty& GetDefaultMaterialProperty() { return mDefault; }
    // The material property drawn.
    CMaterialProperty* GetCurrentMaterialProperty() const { return mCurrentMaterial; }
    bool IsSnapping() const { return RefreshedSnap().mSnapping; }
    const CVector2& GetSnapOffset() const { return RefreshedSnap().mSnapOffset; }
    bool GetTexelToPixel() const { return mTexelToPixel.GetValue(); }
    void SetTexelToPixel(bool iOn) { mTexelToPixel.Set(iOn); }
    bool GetChangeMaterialWhenAnimation() const { return mChangeMaterialWhenAnimation.GetValue(); }
    void SetChangeMaterialWhenAnimation(bool iOn) { mChangeMaterialWhenAnimation.Set(iOn); }

protected:
    // GUI controls draw one of their state materials (a property that lives as long as the control). A
    // change rebuilds the quad at the next draw: the quad holds the material's colour and texture rectangle.
    void SetCurrentMaterialProperty(CMaterialProperty* iProperty)
    {
        if (iProperty == mCurrentMaterial)
            return;
        mCurrentMaterial = iProperty;
        mQuadChanged = true;
    }

private:
    void OnTexelToPixelChanged(CProperty* iProperty);
    // This sprite with its snap brought up to its world transform.
    const CSprite& RefreshedSnap() const
    {
        if (IsDrawStateStale())
            const_cast<CSprite*>(this)->UpdatePixelSnap();
        return *this;
    }

    CMaterialProperty mDefault;
    CSimpleProperty<bool> mChangeMaterialWhenAnimation;
    CSimpleProperty<bool> mTexelToPixel;
    CVector2 mSnapOffset;
    std::vector<CProperty*> mOwnProperties;
    // What the draw reads, on two cache lines of their own.
    alignas(64) CMaterialProperty* mCurrentMaterial = nullptr; // not owned
    bool mSnapping = false;
    bool mQuadChanged = false;
    CVector2 mAppliedOffset;
    TQuad mQuad;
};
