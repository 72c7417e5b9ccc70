#pragma once

#include "core/RGBA.h"
#include "core/Serializable.h"
#include "core/Vector2.h"
#include "render/RenderTarget.h"
#include "render/Resource.h"
#include "render/SpriteQuad.h"

#include <memory>

class CGameObject;
class CLightMask;
class CSprite;

// Fades the light mask's darkness colour from one colour to another over a duration of the real clock, so a
// pause does not stretch it. Runs while the duration is at least 0.0001 s.
//
// Saved form (16 bytes): float start, float duration, from colour, to colour (4 bytes each).
class CLightMaskAnimator : public ISerializable
{
public:
    // All zero: nothing runs. iLightMask is not owned.
    explicit CLightMaskAnimator(CLightMask& iLightMask) : mLightMask(iLightMask) {}

    // Starts now (the real clock) from iFrom to iTo over iDuration seconds.
    void AnimateClearColor(const CRGBA& iFrom, const CRGBA& iTo, float iDuration);
    // Start and duration := 0; the colour stays where it is.
    void Stop();
    // Sets the light mask's clear colour where the real clock puts the fade; once the duration has passed,
    // the target colour, and the animation ends.
    void Update();
    bool IsRunning() const { return mDuration >= kMinDuration; }

    double GetStart() const { return mStart; }
    float GetDuration() const { return mDuration; }
    const CRGBA& GetFrom() const { return mFrom; }
    const CRGBA& GetTo() const { return mTo; }

    bool Save(CStream& iStream) override;
    // A start or duration that is not finite reads as no animation.
    bool Load(CStream& iStream) override;

private:
    static constexpr float kMinDuration = 0.0001f;

    CLightMask& mLightMask;
    double mStart = 0.0; // seconds of the real clock; saved as a float
    float mDuration = 0.0f;
    CRGBA mFrom;
    CRGBA mTo;
};

// The darkness over the level: a layer of one colour (the clear colour, with its opacity) drawn over the
// whole view, from which the mask sprite (usually textured with a soft light shape) is subtracted, so the
// scene shows through where the sprite is opaque; an optional light object (a copy of any object) is drawn
// on top. The darkness is drawn every frame into a 512 x 512 render target that is then stretched over
// (0, 0) - (1024, 768) under the camera's projection. The game manager owns the one light mask, updates it
// after the level and the GUI, draws it between them and saves it; scripts drive it through "lightMask".
// Main thread only.
//
// Saved form: byte enabled; the mask sprite's form; byte has-light-object, and when 1 the light object's
// int32 type code and its form; the clear colour (4 bytes); the mask position (2 floats); the mask texture's
// name as a string ("" without one); the animator's 16 bytes.
class CLightMask : public ISerializable
{
public:
    // Disabled, black opaque darkness at (0, 0), no texture, no light object; the mask sprite (a sprite
    // named "zlibu" from the object factory, in no scene) and the 512 x 512 target (no depth-stencil).
    CLightMask();
    // Deletes the mask sprite, the light object and the animator, then the target and the texture handle go.
    ~CLightMask() override;
    CLightMask(const CLightMask&) = delete;
    CLightMask& operator=(const CLightMask&) = delete;

    bool IsEnabled() const { return mEnabled; }
    void SetEnabled(bool iEnabled) { mEnabled = iEnabled; }
    // The darkness colour and opacity.
    const CRGBA& GetClearColor() const { return mClearColor; }
    void SetClearColor(const CRGBA& iColor) { mClearColor = iColor; }
    const CVector2& GetMaskPosition() const { return mMaskPosition; }
    // Moves the mask sprite and the light object there (their `position` through Set, so they follow).
    void SetMaskPosition(const CVector2& iPosition);
    // The mask texture (its resource name is the texture ID); null without one.
    const CResourceHandle& GetMaskTexture() const { return mMaskTexture; }
    // Keeps the handle and gives it to the mask sprite's `default` material.
    void SetMaskTexture(const CResourceHandle& iTexture);
    // The mask sprite takes the sprite's `angle`, `scale` and `size` (in this order, through Set), becomes
    // visible, is placed at the mask position, and takes the texture of the sprite's `default` material.
    // Colour and texture rectangle stay. Nothing for null.
    void SetMaskProperties(CSprite* iSprite);
    // The light object becomes a copy of iObject placed at the mask position (the one before is deleted);
    // null leaves none. The copy is owned here; the original is not watched.
    void SetObject(CGameObject* iObject);
    CGameObject* GetLightObject() const { return mLightObject; }
    CSprite* GetMaskSprite() const { return mMaskSprite; }
    CLightMaskAnimator& GetAnimator() { return *mAnimator; }
    CRenderTarget& GetRenderTarget() { return mRenderTarget; }

    // Once per unpaused frame: the mask sprite's and the light object's trees, then the colour fade.
    void Update();
    // After the level: nothing while disabled or while the target cannot be made (no usable device).
    // Otherwise the darkness goes into the target with the mask sprite cut out of its opacity, the target
    // is drawn over the view, then the light object on top. Blend states are restored afterwards.
    void Render();

    bool Save(CStream& iStream) override;
    // Deletes the light object first. False at a failed read, and for a light object whose type code the
    // factory cannot make; what was read before stays. The light object is not moved to the mask position.
    bool Load(CStream& iStream) override;

private:
    // Draws the darkness with the mask cut out into the current (pushed) target.
    void RenderDarkness(IGfxDevice* iDevice);

    bool mEnabled = false;
    CSprite* mMaskSprite = nullptr;      // owned
    CGameObject* mLightObject = nullptr; // owned
    CRGBA mClearColor{0, 0, 0, 255};
    CVector2 mMaskPosition;
    CResourceHandle mMaskTexture;
    std::unique_ptr<CLightMaskAnimator> mAnimator;
    CRenderTarget mRenderTarget;
    TQuad mDarknessQuad;
};
