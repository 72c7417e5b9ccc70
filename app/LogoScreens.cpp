/*
 * Loads images into sprites as large as the camera's view and plays them one after another. Load
 * builds the list, Show selects the first logo and then loops over time, messages, Step and
 * drawing. Step turns the real time since the current logo's start into an alpha, and moves on to
 * the next logo when its time is over. Load must come before Show, which has nothing to play until
 * the list is filled.
 */
#include "app/LogoScreens.h"

#include "app/FrameSteps.h"
#include "core/ConfigMan.h"
#include "core/MemoryStream.h"
#include "core/RGBA.h"
#include "core/Source.h"
#include "core/Store.h"
#include "core/TimeMan.h"
#include "core/Vector2.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "scene/GameObjectFactory.h"
#include "scene/Sprite.h"

#include <algorithm>
#include <new>
#include <string>

namespace
{
const wchar_t* const kLogosFolder = L"Logos/";
constexpr uint32_t kSpriteTypeCode = 4;
const char* const kLogoName = "zlibu";

float RealTime()
{
    CTimeMan* timeMan = STimeMan();
    return timeMan ? static_cast<float>(timeMan->GetRealTime()) : 0.0f;
}

// The world units the camera shows across the window.
CVector2 ViewSize()
{
    CRenderer* renderer = SRenderer();
    return renderer ? renderer->GetCamera()->GetViewSize() : CVector2(1024.0f, 768.0f);
}
} // namespace

// One logo: its image as a texture of its own (not in the texture manager) on a sprite covering the view.
class CLogoScreens::CLogo
{
public:
    // Any early return leaves mLoaded false, and Load then drops the logo together with whatever
    // was made for it.
    explicit CLogo(CMemoryStream* iStream)
    {
        CTexture* texture = new (std::nothrow) CTexture(kLogoName);
        mTexture = CResourceHandle(texture);
        if (!texture || mTexture.IsNull())
            return;
        // A logo is never hit-tested: it keeps no alpha mask.
        texture->SetKeepAlphaMask(false);
        texture->BuildAlphaMask();
        if (!texture->LoadFromStream(iStream) || !texture->IsValid())
            return;
        mSprite.reset(dynamic_cast<CSprite*>(CreateGameObject(kSpriteTypeCode, kLogoName)));
        CMaterial* material = mSprite ? mSprite->GetDefaultMaterialProperty().GetMaterial() : nullptr;
        if (!material)
            return;
        const CVector2 size = ViewSize();
        mSprite->SetSize(size);
        // Half the view in both directions: a view of 1024 by 768 gives (512, 384).
        mSprite->SetPosition(CVector2(size.x * 0.5f, size.y * 0.5f));
        material->GetColorProperty().Set(CRGBA(255, 255, 255, mAlpha));
        material->SetTexture(mTexture);
        mSprite->SetTexelToPixel(true);
        mLoaded = true;
    }

    bool IsLoaded() const { return mLoaded; }
    CSprite* GetSprite() const { return mSprite.get(); }
    uint8_t GetAlpha() const { return mAlpha; }

    // The value is kept even without a material, so GetAlpha answers with the last alpha asked
    // for. The colour stays white; only its alpha changes.
    void SetAlpha(uint8_t iAlpha)
    {
        mAlpha = iAlpha;
        CMaterial* material = mSprite ? mSprite->GetDefaultMaterialProperty().GetMaterial() : nullptr;
        if (material)
            material->GetColorProperty().Set(CRGBA(255, 255, 255, iAlpha));
    }

private:
    bool mLoaded = false;
    CResourceHandle mTexture;
    std::unique_ptr<CSprite> mSprite; // declared after the texture, so it goes first
    uint8_t mAlpha = 255;
};

CLogoScreens::CLogoScreens(IFrameSteps& iSteps) : mSteps(iSteps)
{
    if (const CConfigMan* config = SConfigMan())
    {
        mLogoDuration = config->GetLogoDuration();
        mFadeDuration = config->GetLogoFadeDuration();
    }
    // Keeps the rise and the fall from overlapping: a logo of 1 second with a fade of 0.8 gets
    // 0.5, so it reaches full alpha just as it starts to fall.
    mFadeDuration = std::min(mFadeDuration, mLogoDuration * 0.5f);
}

// Defined here, where CLogo is complete, because the list's unique_ptrs need its destructor.
CLogoScreens::~CLogoScreens() = default;

bool CLogoScreens::Load()
{
    // mCurrent points into the list, so both are reset together. Nothing is current again until
    // Select runs.
    mLogos.clear();
    mCurrent = nullptr;
    CStore* store = SStore();
    CSource* folder = store ? store->GetExecutableFolderSource() : nullptr;
    if (!folder)
        return false;
    std::vector<std::wstring> names;
    std::vector<std::wstring> jpegs;
    folder->ListFiles(kLogosFolder, L"*.png", names);
    folder->ListFiles(kLogosFolder, L"*.jpg", jpegs);
    // Merged before the sort, so the two kinds of file play in one common order.
    names.insert(names.end(), jpegs.begin(), jpegs.end());
    // One wchar_t per UTF-16 unit: the plain comparison orders by code units.
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names)
    {
        std::unique_ptr<CMemoryStream> stream(folder->Open(kLogosFolder + name));
        if (!stream)
            continue;
        std::unique_ptr<CLogo> logo(new (std::nothrow) CLogo(stream.get()));
        if (logo && logo->IsLoaded())
            mLogos.push_back(std::move(logo));
    }
    return !mLogos.empty();
}

bool CLogoScreens::Show()
{
    Select(0);
    if (!mCurrent)
        return true;
    bool more = true;
    while (more)
    {
        mSteps.UpdateTime();
        if (!mSteps.PumpMessages())
            return false;
        more = Step();
        // Drawn even when Step has just answered false, so the last frame shows the final logo at
        // alpha 0. mCurrent stays set throughout the loop, as Step never clears it.
        mSteps.DrawLogo(mCurrent->GetSprite());
    }
    return true;
}

void CLogoScreens::Select(int iIndex)
{
    if (mLogos.empty())
    {
        mCurrent = nullptr;
        mIndex = 0;
        return;
    }
    const int count = static_cast<int>(mLogos.size());
    // The remainder of a negative number is negative in C++, hence the added count: with 3 logos,
    // -1 gives (-1 + 3) % 3 = 2, and 4 gives (1 + 3) % 3 = 1.
    mIndex = ((iIndex % count) + count) % count;
    mCurrent = mLogos[static_cast<size_t>(mIndex)].get();
    mStartTime = RealTime();
}

bool CLogoScreens::Step()
{
    if (!mCurrent)
        return false;
    const float now = RealTime();
    float elapsed = now - mStartTime;
    float remaining = mLogoDuration - elapsed;
    // At exactly 0 remaining the logo is still the current one. A step moves on by one logo at
    // most, however late it comes.
    if (remaining < 0.0f)
    {
        if (mIndex + 1 >= static_cast<int>(mLogos.size()))
        {
            mCurrent->SetAlpha(0);
            return false;
        }
        Select(mIndex + 1);
        // Replaces the clock reading made by Select with the one this step works from, so that the
        // start agrees with the elapsed 0 set below.
        mStartTime = now;
        elapsed = 0.0f;
        remaining = mLogoDuration;
    }
    float factor = 1.0f;
    // Also guards the divisions; with a shorter fade the factor stays 1.
    if (mFadeDuration > 0.0001f)
    {
        // With a duration of 2 and a fade of 0.5, an elapsed time of 0.25 gives 0.5 and so alpha
        // 127; from 0.5 to 1.5 the alpha is 255; at 1.75 the remaining 0.25 gives 127 again.
        if (mFadeDuration > elapsed)
            factor = elapsed / mFadeDuration;
        else if (mFadeDuration > remaining)
            factor = remaining / mFadeDuration;
    }
    mCurrent->SetAlpha(static_cast<uint8_t>(static_cast<int>(factor * 255.0f) & 0xFF));
    return true;
}

int CLogoScreens::GetCurrentIndex() const
{
    // mIndex is 0 without logos too, so mCurrent decides whether it means anything.
    return mCurrent ? mIndex : -1;
}

int CLogoScreens::GetCurrentAlpha() const
{
    return mCurrent ? mCurrent->GetAlpha() : 0;
}

CSprite* CLogoScreens::GetCurrentSprite() const
{
    return mCurrent ? mCurrent->GetSprite() : nullptr;
}
