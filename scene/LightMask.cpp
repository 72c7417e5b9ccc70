/*
 * Draws a one-colour darkness over the view with a sprite-shaped hole in it, and fades its colour
 * over time. The setters and the animator change stored state: the clear colour, the mask
 * position, the mask sprite and the light object. Render turns that state into pixels in two
 * passes, first into an offscreen target through RenderDarkness, then from that target onto the
 * view. Save and Load must handle the same fields in the same order, as the form carries no field
 * names.
 */
#include "scene/LightMask.h"

#include "core/Matrix3.h"
#include "core/Rect.h"
#include "core/Stream.h"
#include "core/TimeMan.h"
#include "render/DXError.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "render/TextureMan.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "scene/Sprite.h"

#include <cmath>
#include <string>

namespace
{
// Failures inside RenderDarkness are reported under this name too.
constexpr const char* kFunction = "CLightMask::Render";

// Reports a failing device call of the drawing under the line it is known by.
void Check(GfxResult iResult, const char* iText, int iLine)
{
    CheckDXResult(iResult, iText, kFunction, "LightMask", iLine);
}

// Without a time manager the clock stands at 0, so a fade started then stays at its first colour.
double RealTime()
{
    CTimeMan* timeMan = STimeMan();
    return timeMan ? timeMan->GetRealTime() : 0.0;
}

// Null for a missing sprite as well as for a missing material, so callers need one test for both.
CMaterial* DefaultMaterial(CSprite* iSprite)
{
    return iSprite ? iSprite->GetDefaultMaterialProperty().GetMaterial() : nullptr;
}
} // namespace

// ---- CLightMaskAnimator

void CLightMaskAnimator::AnimateClearColor(const CRGBA& iFrom, const CRGBA& iTo, float iDuration)
{
    // Starting again replaces a running fade. The clear colour itself changes only at the next
    // Update.
    mStart = RealTime();
    mDuration = iDuration;
    mFrom = iFrom;
    mTo = iTo;
}

void CLightMaskAnimator::Stop()
{
    mStart = 0.0;
    mDuration = 0.0f;
}

void CLightMaskAnimator::Update()
{
    // Also guards the division below, since a running fade has a duration of at least
    // kMinDuration.
    if (!IsRunning())
        return;
    const double now = RealTime();
    // Past the end the exact target colour is set, however late the frame comes, so the fraction
    // below never exceeds 1 by more than rounding.
    if (now > mStart + double(mDuration))
    {
        mLightMask.SetClearColor(mTo);
        Stop();
        return;
    }
    // With start 10 s and duration 2 s, a clock of 10.5 s gives the fraction 0.25.
    mLightMask.SetClearColor(Lerp(mFrom, mTo, float((now - mStart) / double(mDuration))));
}

bool CLightMaskAnimator::Save(CStream& iStream)
{
    const float start = float(mStart);
    return iStream.WriteValue(start) && iStream.WriteValue(mDuration) && iStream.WriteValue(mFrom) &&
           iStream.WriteValue(mTo);
}

bool CLightMaskAnimator::Load(CStream& iStream)
{
    float start = 0.0f;
    float duration = 0.0f;
    if (!iStream.ReadValue(start) || !iStream.ReadValue(duration) || !iStream.ReadValue(mFrom) ||
        !iStream.ReadValue(mTo))
        return false;
    // An infinite duration would pass IsRunning and the fade would never end. Start and duration
    // are taken over only after all four reads succeed, while the colours are read straight into
    // the members.
    const bool usable = std::isfinite(start) && std::isfinite(duration);
    mStart = usable ? start : 0.0;
    mDuration = usable ? duration : 0.0f;
    return true;
}

// ---- CLightMask

CLightMask::CLightMask() : mRenderTarget(512, 512, true, false)
{
    mDarknessQuad.Clear();
    // Null if the factory gives no sprite, which is why the other methods test mMaskSprite before
    // using it.
    mMaskSprite = dynamic_cast<CSprite*>(CreateGameObject(GameObjectTypeSprite, "zlibu"));
    mAnimator = std::make_unique<CLightMaskAnimator>(*this);
    // The full texture covers 1024 x 768, so the 512 x 512 target is stretched 2 times across and
    // 1.5 times down.
    mDarknessQuad.Set(CRectF(0.0f, 0.0f, 1024.0f, 768.0f), CRectF(0.0f, 0.0f, 1.0f, 1.0f),
                      CRGBA(255, 255, 255, 255));
}

CLightMask::~CLightMask()
{
    delete mMaskSprite;
    delete mLightObject;
    mAnimator.reset();
}

void CLightMask::SetMaskPosition(const CVector2& iPosition)
{
    // Kept even when there is nothing to move, because SetObject and SetMaskProperties place their
    // objects from it later.
    mMaskPosition = iPosition;
    if (mMaskSprite)
        mMaskSprite->SetPosition(iPosition);
    if (mLightObject)
        mLightObject->SetPosition(iPosition);
}

void CLightMask::SetMaskTexture(const CResourceHandle& iTexture)
{
    // The handle is kept beside the material because Save writes the texture's name from it.
    mMaskTexture = iTexture;
    if (CMaterial* material = DefaultMaterial(mMaskSprite))
        material->SetTexture(iTexture);
}

void CLightMask::SetMaskProperties(CSprite* iSprite)
{
    if (!iSprite || !mMaskSprite)
        return;
    mMaskSprite->SetAngle(iSprite->GetAngle());
    mMaskSprite->SetScale(iSprite->GetScale());
    mMaskSprite->SetSize(iSprite->GetSize());
    mMaskSprite->SetVisible(true);
    mMaskSprite->SetPosition(mMaskPosition);
    CMaterial* material = DefaultMaterial(iSprite);
    // A source sprite without a material clears the mask texture instead of leaving the former
    // one.
    SetMaskTexture(material ? material->GetTextureHandle() : CResourceHandle());
}

void CLightMask::SetObject(CGameObject* iObject)
{
    // The copy is made before the old light object goes, so the light object itself (or a part of it) can
    // be given.
    CGameObject* copy = iObject ? iObject->Clone() : nullptr;
    delete mLightObject;
    mLightObject = copy;
    if (mLightObject)
        mLightObject->SetPosition(mMaskPosition);
}

// Does not look at mEnabled, so a fade also advances while the mask is disabled.
void CLightMask::Update()
{
    if (mMaskSprite)
        mMaskSprite->UpdateTree();
    if (mLightObject)
        mLightObject->UpdateTree();
    mAnimator->Update();
}

void CLightMask::Render()
{
    CRenderer* renderer = SRenderer();
    IGfxDevice* device = renderer ? renderer->GetDevice() : nullptr;
    if (!mEnabled || !device)
        return;
    // Activate must come before the IsCreated test, which decides whether there is a target to
    // draw into.
    mRenderTarget.Activate();
    if (!mRenderTarget.IsCreated())
        return;

    // RenderDarkness has no early return, so this push is always matched by the pop below.
    renderer->PushRenderTarget(&mRenderTarget);
    renderer->SetModelViewMatrix(CMatrix3(1.0f));
    RenderDarkness(device);
    renderer->PopRenderTarget();
    // Set again so that the quad does not depend on the matrix left by the mask sprite's drawing.
    renderer->SetModelViewMatrix(CMatrix3(1.0f));

    // With the default blending the view takes the darkness with the opacity left in the target.
    Check(device->SetTexture(0, mRenderTarget.GetTexture()),
          "device->SetTexture(0, mRenderTarget.GetTexture())", 121);
    renderer->DrawSprite(mDarknessQuad);
    // Unbound because Direct3D does not allow a texture to be read while it is the render target,
    // which it becomes again in the next frame.
    Check(device->SetTexture(0, nullptr), "device->SetTexture(0, 0)", 124);

    // Drawn after the darkness, so the darkness does not cover it.
    if (mLightObject)
        mLightObject->Render();
}

void CLightMask::RenderDarkness(IGfxDevice* iDevice)
{
    // Needed in every frame: the mask is subtracted from what the target holds, so without the
    // clear the hole would deepen from frame to frame.
    Check(iDevice->Clear(0, nullptr, GFXCLEAR_TARGET, mClearColor.ToDXColor(), 1.0f, 0),
          "device->Clear(0, 0, D3DCLEAR_TARGET, mClearColor.ToDXColor(), 1, 0)", 97);

    // Ordinary alpha blending stands in as the value to restore if a query writes nothing.
    uint32_t oldSrcBlend = GFXBLEND_SRCALPHA;
    uint32_t oldDstBlend = GFXBLEND_INVSRCALPHA;
    Check(iDevice->GetRenderState(GFXRS_SRCBLEND, &oldSrcBlend),
          "device->GetRenderState(D3DRS_SRCBLEND, &oldSrcBlend)", 102);
    Check(iDevice->GetRenderState(GFXRS_DESTBLEND, &oldDstBlend),
          "device->GetRenderState(D3DRS_DESTBLEND, &oldDstBlend)", 103);
    // The target keeps the clear colour; its alpha loses the mask sprite's alpha (clamped at 0).
    Check(iDevice->SetRenderState(GFXRS_SRCBLEND, GFXBLEND_ONE),
          "device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE)", 105);
    Check(iDevice->SetRenderState(GFXRS_DESTBLEND, GFXBLEND_ONE),
          "device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE)", 106);
    // The result is target minus source. With a darkness alpha of 255, a mask alpha of 200 leaves
    // 55, so the view later gets about 22% darkness there; a mask alpha of 255 leaves none.
    Check(iDevice->SetRenderState(GFXRS_BLENDOP, GFXBLENDOP_REVSUBTRACT),
          "device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT)", 107);
    // Without this the sprite's colour would be subtracted from the darkness colour as well.
    Check(iDevice->SetRenderState(GFXRS_COLORWRITEENABLE, GFXCOLORWRITEENABLE_ALPHA),
          "device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA)", 108);

    if (mMaskSprite)
        mMaskSprite->Render();

    Check(iDevice->SetRenderState(GFXRS_SRCBLEND, oldSrcBlend),
          "device->SetRenderState(D3DRS_SRCBLEND, oldSrcBlend)", 112);
    Check(iDevice->SetRenderState(GFXRS_DESTBLEND, oldDstBlend),
          "device->SetRenderState(D3DRS_DESTBLEND, oldDstBlend)", 113);
    // The quad drawn next needs addition and all four channels; these two states are set to fixed
    // values, not to values read beforehand.
    Check(iDevice->SetRenderState(GFXRS_BLENDOP, GFXBLENDOP_ADD),
          "device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD)", 114);
    Check(iDevice->SetRenderState(GFXRS_COLORWRITEENABLE,
                                  GFXCOLORWRITEENABLE_ALPHA | GFXCOLORWRITEENABLE_RED |
                                      GFXCOLORWRITEENABLE_GREEN | GFXCOLORWRITEENABLE_BLUE),
          "device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA | "
          "D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE)",
          115);
}

bool CLightMask::Save(CStream& iStream)
{
    if (!mMaskSprite || !iStream.WriteValue(mEnabled) || !mMaskSprite->Serialize(iStream))
        return false;
    // The flag tells Load whether a type code and an object form follow.
    if (!iStream.WriteValue(mLightObject != nullptr))
        return false;
    // The code comes before the form because Load must create the object before it can read it.
    // CGameObject's own form then repeats the code and checks it.
    if (mLightObject &&
        (!iStream.WriteValue(mLightObject->GetTypeCode()) || !mLightObject->Serialize(iStream)))
        return false;
    const std::string textureName = mMaskTexture ? mMaskTexture->GetName() : std::string();
    return iStream.WriteValue(mClearColor) && iStream.WriteValue(mMaskPosition.x) &&
           iStream.WriteValue(mMaskPosition.y) && iStream.WriteString(textureName) &&
           mAnimator->Serialize(iStream);
}

bool CLightMask::Load(CStream& iStream)
{
    delete mLightObject;
    // Cleared at once, so that a return on a failed read leaves no pointer to the deleted object.
    mLightObject = nullptr;
    bool hasLightObject = false;
    if (!mMaskSprite || !iStream.ReadValue(mEnabled) || !mMaskSprite->Deserialize(iStream) ||
        !iStream.ReadValue(hasLightObject))
        return false;
    if (hasLightObject)
    {
        int32_t typeCode = -1;
        if (!iStream.ReadValue(typeCode))
            return false;
        // A negative code is refused before the conversion to unsigned.
        CGameObject* object = typeCode >= 0 ? CreateGameObject(uint32_t(typeCode), std::string()) : nullptr;
        if (!object || !object->Deserialize(iStream))
        {
            delete object;
            return false;
        }
        // Stored only once fully read; until then the failure path above owns and deletes it.
        mLightObject = object;
    }
    std::string textureName;
    if (!iStream.ReadValue(mClearColor) || !iStream.ReadValue(mMaskPosition.x) ||
        !iStream.ReadValue(mMaskPosition.y) || !iStream.ReadString(textureName))
        return false;
    // The mask sprite's material already holds its texture from its own form.
    CTextureMan* textures = STextureMan();
    // This handle serves GetMaskTexture and the next Save.
    mMaskTexture = textures ? textures->GetDeviceResource(textureName) : CResourceHandle();
    return mAnimator->Deserialize(iStream);
}
