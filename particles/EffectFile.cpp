#include "particles/EffectFile.h"

#include "core/RGBA.h"
#include "core/Vector2.h"
#include "core/XmlHelpers.h"
#include "particles/AtlasPacking.h"
#include "particles/Base64.h"

#include <cmath>
#include <cstring>
#include <new>
#include <tinyxml.h>

namespace
{
// Counts what the whole file holds, against the limits.
struct TReadState
{
    int32_t mLayers = 0; // of the emitter being read
    int32_t mTypes = 0;
};

// ---- Attributes: absent keeps the default; present must parse and lie in the range.

bool ReadNumber(const TiXmlElement* iElement, const char* iName, float& ioValue, float iMin, float iMax)
{
    if (!iElement->Attribute(iName))
        return true;
    float value = 0.0f;
    if (!ReadXmlFloat(iElement, iName, value) || !std::isfinite(value) || value < iMin || value > iMax)
        return false;
    ioValue = value;
    return true;
}

bool ReadTime(const TiXmlElement* iElement, const char* iName, double& ioValue)
{
    float value = static_cast<float>(ioValue);
    if (!ReadNumber(iElement, iName, value, 0.0f, static_cast<float>(kMaxEffectTime)))
        return false;
    ioValue = value;
    return true;
}

bool ReadInteger(const TiXmlElement* iElement, const char* iName, int32_t& ioValue, int32_t iMin,
                 int32_t iMax)
{
    if (!iElement->Attribute(iName))
        return true;
    int value = 0;
    if (!ReadXmlInt(iElement, iName, value) || value < iMin || value > iMax)
        return false;
    ioValue = value;
    return true;
}

bool ReadFlag(const TiXmlElement* iElement, const char* iName, bool& ioValue)
{
    int32_t value = ioValue ? 1 : 0;
    if (!ReadInteger(iElement, iName, value, 0, 1))
        return false;
    ioValue = value != 0;
    return true;
}

// "a;r;g;b" as 0xAARRGGBB.
bool ReadColor(const TiXmlElement* iElement, const char* iName, uint32_t& ioValue)
{
    if (!iElement->Attribute(iName))
        return true;
    CRGBA color;
    if (!ReadXmlColor(iElement, iName, color))
        return false;
    ioValue = color.ToDXColor();
    return true;
}

// "x;y", both finite and within +-iLimit.
bool ReadPair(const TiXmlElement* iElement, const char* iName, float& ioX, float& ioY, float iLimit)
{
    if (!iElement->Attribute(iName))
        return true;
    CVector2 value;
    if (!ReadXmlVector2(iElement, iName, value) || !std::isfinite(value.x) || !std::isfinite(value.y) ||
        std::fabs(value.x) > iLimit || std::fabs(value.y) > iLimit)
        return false;
    ioX = value.x;
    ioY = value.y;
    return true;
}

bool ReadName(const TiXmlElement* iElement, std::string& oName, bool& oNamed)
{
    const char* name = iElement->Attribute("name");
    oNamed = name && *name;
    oName = name ? name : "";
    return true;
}

// ---- Textures

uint32_t BigEndian32(const uint8_t* iBytes)
{
    return uint32_t(iBytes[0]) << 24 | uint32_t(iBytes[1]) << 16 | uint32_t(iBytes[2]) << 8 |
           uint32_t(iBytes[3]);
}

// The picture size a PNG file's header gives; false when the bytes do not start like a PNG file.
bool ReadPngSize(const std::vector<uint8_t>& iFile, int32_t& oWidth, int32_t& oHeight)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then the IHDR chunk: length 13, type, width, height, five bytes, CRC.
    if (iFile.size() < 33 || std::memcmp(iFile.data(), kSignature, 8) != 0 || BigEndian32(&iFile[8]) != 13 ||
        std::memcmp(&iFile[12], "IHDR", 4) != 0)
        return false;
    const uint32_t width = BigEndian32(&iFile[16]);
    const uint32_t height = BigEndian32(&iFile[20]);
    if (width > uint32_t(kMaxTextureSide) || height > uint32_t(kMaxTextureSide))
        return false;
    oWidth = int32_t(width);
    oHeight = int32_t(height);
    return true;
}

bool ReadTexture(const TiXmlElement* iElement, TParticleTypeDef& ioType)
{
    int32_t width = 0;
    int32_t height = 0;
    if (!iElement->Attribute("width") || !iElement->Attribute("height") ||
        !ReadInteger(iElement, "width", width, 1, kMaxTextureSide) ||
        !ReadInteger(iElement, "height", height, 1, kMaxTextureSide))
        return false;
    const char* text = iElement->GetText();
    if (!text)
        return false;
    std::vector<uint8_t> file;
    int32_t fileWidth = 0;
    int32_t fileHeight = 0;
    if (!DecodeBase64(text, std::strlen(text), file) || !ReadPngSize(file, fileWidth, fileHeight) ||
        fileWidth != width || fileHeight != height)
        return false;
    ioType.mImages.push_back(std::move(file));
    ioType.mTextures.push_back(TMagicTexture{0, nullptr, width, height});
    return true;
}

// The type's frames must fit one atlas, so that the engine can always build it.
bool FitsAtlas(const TParticleTypeDef& iType)
{
    std::vector<TAtlasSlot> slots;
    for (const TMagicTexture& texture : iType.mTextures)
        slots.push_back(TAtlasSlot{texture.mWidth, texture.mHeight, 0, 0});
    int32_t width = 0;
    int32_t height = 0;
    return PackParticleAtlas(slots.data(), slots.size(), width, height);
}

// ---- Elements

bool ReadParticleType(const TiXmlElement* iElement, TParticleTypeDef& oType)
{
    constexpr float kBig = 1.0e6f;
    const char* name = iElement->Attribute("name");
    oType.mName = name ? name : "";
    const char* shape = iElement->Attribute("shape");
    if (shape)
    {
        if (std::strcmp(shape, "point") == 0)
            oType.mShape = EEmitShape::Point;
        else if (std::strcmp(shape, "rectangle") == 0)
            oType.mShape = EEmitShape::Rectangle;
        else if (std::strcmp(shape, "circle") == 0)
            oType.mShape = EEmitShape::Circle;
        else
            return false;
    }
    if (!ReadFlag(iElement, "intensive", oType.mIntensive) ||
        !ReadNumber(iElement, "rate", oType.mRate, 0.0f, 100000.0f) ||
        !ReadInteger(iElement, "max_particles", oType.mMaxParticles, 1, kMaxParticlesPerType) ||
        !ReadNumber(iElement, "life_min", oType.mLifeMin, 0.0f, kMaxParticleLife) ||
        !ReadNumber(iElement, "life_max", oType.mLifeMax, 0.0f, kMaxParticleLife) ||
        !ReadNumber(iElement, "speed_min", oType.mSpeedMin, -kBig, kBig) ||
        !ReadNumber(iElement, "speed_max", oType.mSpeedMax, -kBig, kBig) ||
        !ReadNumber(iElement, "angle", oType.mAngle, -kBig, kBig) ||
        !ReadNumber(iElement, "spread", oType.mSpread, 0.0f, 360.0f) ||
        !ReadNumber(iElement, "size_start", oType.mSizeStart, 0.0f, 1000.0f) ||
        !ReadNumber(iElement, "size_end", oType.mSizeEnd, 0.0f, 1000.0f) ||
        !ReadNumber(iElement, "rotation_min", oType.mRotationMin, -kBig, kBig) ||
        !ReadNumber(iElement, "rotation_max", oType.mRotationMax, -kBig, kBig) ||
        !ReadNumber(iElement, "spin_min", oType.mSpinMin, -kBig, kBig) ||
        !ReadNumber(iElement, "spin_max", oType.mSpinMax, -kBig, kBig) ||
        !ReadPair(iElement, "gravity", oType.mGravityX, oType.mGravityY, kBig) ||
        !ReadColor(iElement, "color_start", oType.mColorStart) ||
        !ReadColor(iElement, "color_end", oType.mColorEnd) ||
        !ReadPair(iElement, "shape_size", oType.mShapeWidth, oType.mShapeHeight, kBig) ||
        !ReadNumber(iElement, "frame_rate", oType.mFrameRate, 0.0f, 1000.0f))
        return false;
    if (oType.mLifeMin > oType.mLifeMax || oType.mShapeWidth < 0.0f || oType.mShapeHeight < 0.0f)
        return false;
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        if (child->ValueStr() != "TEXTURE" || int32_t(oType.mTextures.size()) >= kMaxTexturesPerType ||
            !ReadTexture(child, oType))
            return false;
    }
    return FitsAtlas(oType);
}

bool ReadLayer(const TiXmlElement* iElement, int32_t iDepth, TReadState& ioState, TLayerDef& oLayer)
{
    if (iDepth > kMaxLayerDepth || ++ioState.mLayers > kMaxLayersPerEmitter)
        return false;
    ReadName(iElement, oLayer.mName, oLayer.mNamed);
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        if (child->ValueStr() == "PARTICLE_TYPE")
        {
            if (++ioState.mTypes > kMaxTypesPerEmitter)
                return false;
            oLayer.mTypes.emplace_back();
            if (!ReadParticleType(child, oLayer.mTypes.back()))
                return false;
        }
        else if (child->ValueStr() == "LAYER")
        {
            oLayer.mLayers.emplace_back();
            if (!ReadLayer(child, iDepth + 1, ioState, oLayer.mLayers.back()))
                return false;
        }
        else
        {
            return false;
        }
    }
    return true;
}

bool ReadEmitter(const TiXmlElement* iElement, TEmitterDef& oEmitter)
{
    TEmitterSettings& settings = oEmitter.mSettings;
    ReadName(iElement, oEmitter.mName, oEmitter.mNamed);
    uint32_t tint = 0xFFFFFFFF;
    if (!ReadTime(iElement, "duration", settings.mDuration) ||
        !ReadInteger(iElement, "loop", settings.mLoop, 0, 1) ||
        !ReadTime(iElement, "interval1", settings.mInterval1) ||
        !ReadTime(iElement, "interval2", settings.mInterval2) ||
        !ReadFlag(iElement, "random", settings.mRandom) ||
        !ReadNumber(iElement, "scale", settings.mScale, 0.0f, 1000.0f) ||
        !ReadFlag(iElement, "position_mode", settings.mPositionMode) ||
        !ReadFlag(iElement, "direction_mode", settings.mDirectionMode) ||
        !ReadInteger(iElement, "color_mode", settings.mColorMode, 0, 1) ||
        !ReadColor(iElement, "tint", tint) ||
        !ReadNumber(iElement, "tint_strength", settings.mTintStrength, 0.0f, 1.0f))
        return false;
    // 0xAARRGGBB to the tint's red-low layout.
    settings.mTint = (tint >> 16 & 0xFF) | (tint & 0xFF00) | (tint & 0xFF) << 16;
    TReadState state;
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        // Particle types belong in layers: the engine draws an emitter's layers, not the emitter itself.
        if (child->ValueStr() != "LAYER")
            return false;
        oEmitter.mLayers.emplace_back();
        if (!ReadLayer(child, 1, state, oEmitter.mLayers.back()))
            return false;
    }
    return true;
}

bool ValidFolderName(const char* iName)
{
    return iName && *iName && std::strchr(iName, '/') == nullptr && std::strcmp(iName, ".") != 0 &&
           std::strcmp(iName, "..") != 0;
}

// Folders are found by name: two of one name in the same folder cannot both be reached.
bool HasFolder(const TEffectDef& iEffect, int32_t iFolder, const char* iName)
{
    for (const TEffectFolderEntry& entry : iEffect.mFolders[size_t(iFolder)].mEntries)
    {
        if (!entry.mIsEmitter && iEffect.mFolders[size_t(entry.mIndex)].mName == iName)
            return true;
    }
    return false;
}

bool ReadFolder(const TiXmlElement* iElement, int32_t iFolder, int32_t iDepth, TEffectDef& ioEffect)
{
    if (iDepth > kMaxFolderDepth)
        return false;
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        if (child->ValueStr() == "EMITTER")
        {
            if (int32_t(ioEffect.mEmitters.size()) >= kMaxEffectEmitters)
                return false;
            ioEffect.mEmitters.emplace_back();
            if (!ReadEmitter(child, ioEffect.mEmitters.back()))
                return false;
            ioEffect.mFolders[size_t(iFolder)].mEntries.push_back(
                TEffectFolderEntry{true, int32_t(ioEffect.mEmitters.size()) - 1});
        }
        else if (child->ValueStr() == "FOLDER")
        {
            const char* name = child->Attribute("name");
            if (!ValidFolderName(name) || HasFolder(ioEffect, iFolder, name) ||
                int32_t(ioEffect.mFolders.size()) >= kMaxEffectFolders)
                return false;
            const int32_t folder = int32_t(ioEffect.mFolders.size());
            ioEffect.mFolders.push_back(TFolderDef{name, iFolder, {}});
            ioEffect.mFolders[size_t(iFolder)].mEntries.push_back(TEffectFolderEntry{false, folder});
            if (!ReadFolder(child, folder, iDepth + 1, ioEffect))
                return false;
        }
        else
        {
            return false;
        }
    }
    return true;
}

// The texture records point into the images; set once nothing moves any more.
void BindTextures(TLayerDef& ioLayer)
{
    for (TParticleTypeDef& type : ioLayer.mTypes)
    {
        for (size_t i = 0; i < type.mTextures.size(); ++i)
        {
            type.mTextures[i].mData = type.mImages[i].data();
            type.mTextures[i].mLength = int32_t(type.mImages[i].size());
        }
    }
    for (TLayerDef& layer : ioLayer.mLayers)
        BindTextures(layer);
}
} // namespace

std::shared_ptr<const TEffectDef> ReadEffectFile(const void* iData, uint32_t iLength)
{
    if (!iData || iLength == 0 || iLength > kMaxEffectFileBytes ||
        std::memchr(iData, '\0', iLength) != nullptr)
        return nullptr;
    TiXmlDocument document;
    if (!ParseXmlBytes(document, iData, iLength))
        return nullptr;
    const TiXmlElement* root = document.RootElement();
    if (!root || root->ValueStr() != "EFFECT")
        return nullptr;
    int32_t version = 1;
    if (!ReadInteger(root, "version", version, 1, 1))
        return nullptr;
    std::shared_ptr<TEffectDef> effect(new (std::nothrow) TEffectDef());
    if (!effect)
        return nullptr;
    effect->mFolders.push_back(TFolderDef{std::string(), -1, {}});
    if (!ReadFolder(root, 0, 1, *effect))
        return nullptr;
    for (TEmitterDef& emitter : effect->mEmitters)
    {
        for (TLayerDef& layer : emitter.mLayers)
            BindTextures(layer);
    }
    return effect;
}
