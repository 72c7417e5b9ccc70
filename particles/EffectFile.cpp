/*
 * Turns the bytes of an effect XML file into a TEffectDef or refuses the whole file with one
 * reason. ReadEffectFile runs ReadEffect, which parses the XML and walks down through folders,
 * emitters, layers, particle types and textures. A reader that meets bad input notes the reason
 * through Refuse, and the false it returns travels up and ends the walk. TReadState carries that
 * reason and the counts of the current emitter. BindTextures links texture records to their image
 * bytes only after the whole tree is read, and a partly read effect is never handed out.
 */
#include "particles/EffectFile.h"

#include "core/StringUtils.h"
#include "core/XmlHelpers.h"
#include "particles/AtlasPacking.h"
#include "particles/Base64.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <tinyxml.h>

namespace
{
// Counts what the whole file holds, against the limits, and why the file is refused.
struct TReadState
{
    int32_t mLayers = 0; // of the emitter being read
    // Counted over all nested layers of one emitter; ReadEmitter sets it back to 0 together with
    // the layer count.
    int32_t mTypes = 0;
    std::string mReason;
};

// Notes why the file is refused (the first reason stays) and answers false.
bool Refuse(TReadState& ioState, const std::string& iReason)
{
    if (ioState.mReason.empty())
        ioState.mReason = iReason;
    return false;
}

// The element as a message names it: its tag and, when it has one, its name.
std::string Describe(const TiXmlElement* iElement)
{
    const char* name = iElement->Attribute("name");
    // An empty name counts as none: an emitter named smoke is shown as EMITTER "smoke", one with
    // an empty name as plain EMITTER.
    return name && *name ? iElement->ValueStr() + " \"" + name + "\"" : iElement->ValueStr();
}

// The attribute must be present, because its text becomes part of the message. The readers
// therefore return early for an absent attribute before they can get here.
bool RefuseAttribute(TReadState& ioState, const TiXmlElement* iElement, const char* iName,
                     const std::string& iProblem)
{
    return Refuse(ioState, "attribute \"" + std::string(iName) + "\" of " + Describe(iElement) + ": \"" +
                               iElement->Attribute(iName) + "\" " + iProblem);
}

// ---- Numbers: the whole text is one number in plain decimal form; no blanks, no hexadecimal, no "inf".

// [sign] digits, read into a 64-bit value; false for anything else or a value beyond +-2^62.
bool ParseWhole(const std::string& iText, int64_t& oValue)
{
    // Index 0 of an empty std::string reads its terminating zero, so an empty text has no sign and
    // is refused by the next test, as is a lone "-" or "+".
    size_t at = iText[0] == '-' || iText[0] == '+' ? 1 : 0;
    if (at == iText.size())
        return false;
    int64_t value = 0;
    for (; at < iText.size(); ++at)
    {
        // The size is tested before the multiplication: a value of at most 2^58 gives at most
        // about 2.9e18 after one more digit, which an int64_t holds. Testing afterwards would come
        // too late, as signed overflow is undefined.
        if (iText[at] < '0' || iText[at] > '9' || value > (int64_t(1) << 58))
            return false;
        value = value * 10 + (iText[at] - '0');
    }
    oValue = iText[0] == '-' ? -value : value;
    return true;
}

// [sign] digits [. digits] [e [sign] digits], with digits on at least one side of the point; finite.
bool ParseDecimal(const std::string& iText, double& oValue)
{
    // The form is checked by hand first, because from_chars stops quietly at the first character
    // it cannot use and also takes "inf" and "nan". The digits on both sides of the point are
    // counted together, so "5." and ".5" pass and "." does not.
    size_t at = iText[0] == '-' || iText[0] == '+' ? 1 : 0;
    const size_t start = at;
    size_t digits = 0;
    for (; at < iText.size() && iText[at] >= '0' && iText[at] <= '9'; ++at)
        ++digits;
    if (at < iText.size() && iText[at] == '.')
        for (++at; at < iText.size() && iText[at] >= '0' && iText[at] <= '9'; ++at)
            ++digits;
    if (digits == 0)
        return false;
    if (at < iText.size() && (iText[at] == 'e' || iText[at] == 'E'))
    {
        ++at;
        if (at < iText.size() && (iText[at] == '-' || iText[at] == '+'))
            ++at;
        const size_t exponent = at;
        for (; at < iText.size() && iText[at] >= '0' && iText[at] <= '9'; ++at)
        {
        }
        // An exponent letter needs at least one digit: "1e" and "1e+" are refused here.
        if (at == exponent)
            return false;
    }
    if (at != iText.size())
        return false;
    double value = 0.0;
    const char* first = iText.data() + start;
    // from_chars does not accept a leading "+", so it starts behind the sign and a minus is
    // applied afterwards. It ignores the locale, so the point is the decimal mark on every system.
    // A text of the right form can still be too large, such as "1e999", which the error code
    // reports.
    const auto result = std::from_chars(first, iText.data() + iText.size(), value);
    if (result.ec != std::errc() || !std::isfinite(value))
        return false;
    oValue = iText[0] == '-' ? -value : value;
    return true;
}

// The ";"-separated parts of a compound value; false when their count is not iCount.
bool SplitParts(const std::string& iText, size_t iCount, std::vector<std::string>& oParts)
{
    oParts.clear();
    size_t from = 0;
    for (;;)
    {
        const size_t separator = iText.find(';', from);
        // For the last part separator is npos, and npos minus from is still at least as long as
        // the rest of the text, so substr takes everything up to the end.
        oParts.push_back(iText.substr(from, separator - from));
        if (separator == std::string::npos)
            break;
        from = separator + 1;
    }
    // An empty part is refused whatever the count: "1;2;" splits into "1", "2" and an empty text,
    // and an empty value into one empty part.
    for (const std::string& part : oParts)
        if (part.empty())
            return false;
    return oParts.size() == iCount;
}

// Prints the limits without decimals: 0 and 1000 give "is out of range (0 to 1000)".
std::string Range(double iMin, double iMax)
{
    return "is out of range (" + FormatString("%.0f", iMin) + " to " + FormatString("%.0f", iMax) + ")";
}

// ---- Attributes: absent keeps the default; present must parse and lie in the range.

bool ReadNumber(TReadState& ioState, const TiXmlElement* iElement, const char* iName, float& ioValue,
                float iMin, float iMax)
{
    const char* text = iElement->Attribute(iName);
    if (!text)
        return true;
    double value = 0.0;
    if (!*text || !ParseDecimal(text, value))
        return RefuseAttribute(ioState, iElement, iName, "is not a decimal number");
    // Tested on the double, before narrowing: a value just above iMax could round down to it as a
    // float and pass. Both limits themselves are allowed.
    if (value < iMin || value > iMax)
        return RefuseAttribute(ioState, iElement, iName, Range(iMin, iMax));
    ioValue = static_cast<float>(value);
    return true;
}

// The time passes through a float on its way, even when the attribute is absent, so the stored
// double has only float precision. A time such as 0.1 comes back as the float nearest to it.
bool ReadTime(TReadState& ioState, const TiXmlElement* iElement, const char* iName, double& ioValue)
{
    float value = static_cast<float>(ioValue);
    if (!ReadNumber(ioState, iElement, iName, value, 0.0f, static_cast<float>(kMaxEffectTime)))
        return false;
    ioValue = value;
    return true;
}

bool ReadInteger(TReadState& ioState, const TiXmlElement* iElement, const char* iName, int32_t& ioValue,
                 int32_t iMin, int32_t iMax)
{
    const char* text = iElement->Attribute(iName);
    if (!text)
        return true;
    int64_t value = 0;
    if (!*text || !ParseWhole(text, value))
        return RefuseAttribute(ioState, iElement, iName, "is not a whole number");
    // The comparison is made in 64 bits, so 4294967297 is refused here instead of turning into 1
    // in the cast below.
    if (value < iMin || value > iMax)
        return RefuseAttribute(ioState, iElement, iName, Range(iMin, iMax));
    ioValue = static_cast<int32_t>(value);
    return true;
}

// Just 0 and 1 get through the range test; a word such as "true" is refused as not being a whole
// number.
bool ReadFlag(TReadState& ioState, const TiXmlElement* iElement, const char* iName, bool& ioValue)
{
    int32_t value = ioValue ? 1 : 0;
    if (!ReadInteger(ioState, iElement, iName, value, 0, 1))
        return false;
    ioValue = value != 0;
    return true;
}

// "a;r;g;b", each 0 to 255, as 0xAARRGGBB.
bool ReadColor(TReadState& ioState, const TiXmlElement* iElement, const char* iName, uint32_t& ioValue)
{
    const char* text = iElement->Attribute(iName);
    if (!text)
        return true;
    std::vector<std::string> parts;
    uint32_t color = 0;
    int64_t channel = 0;
    if (!SplitParts(text, 4, parts))
        return RefuseAttribute(ioState, iElement, iName, "is not a colour \"a;r;g;b\"");
    for (const std::string& part : parts)
    {
        if (!ParseWhole(part, channel) || channel < 0 || channel > 255)
            return RefuseAttribute(ioState, iElement, iName, "is not a colour \"a;r;g;b\" of 0 to 255 each");
        // Each channel pushes the earlier ones up by 8 bits: "255;16;32;48" ends as 0xFF102030.
        // With exactly four parts the first one lands in the top byte. The result is stored only
        // after all four are checked, so a refused colour leaves ioValue alone.
        color = color << 8 | static_cast<uint32_t>(channel);
    }
    ioValue = color;
    return true;
}

// "x;y", both within +-iLimit.
bool ReadPair(TReadState& ioState, const TiXmlElement* iElement, const char* iName, float& ioX, float& ioY,
              float iLimit)
{
    const char* text = iElement->Attribute(iName);
    if (!text)
        return true;
    std::vector<std::string> parts;
    double x = 0.0;
    double y = 0.0;
    if (!SplitParts(text, 2, parts) || !ParseDecimal(parts[0], x) || !ParseDecimal(parts[1], y))
        return RefuseAttribute(ioState, iElement, iName, "is not a pair of decimal numbers \"x;y\"");
    if (std::fabs(x) > iLimit || std::fabs(y) > iLimit)
        return RefuseAttribute(ioState, iElement, iName, Range(-iLimit, iLimit) + " in a part");
    // Both halves are parsed and checked before either is stored, so a refused pair leaves ioX and
    // ioY as they were.
    ioX = static_cast<float>(x);
    ioY = static_cast<float>(y);
    return true;
}

// An absent and an empty name end up the same: oName empty and oNamed false. Neither is an error
// here, unlike for a folder.
void ReadName(const TiXmlElement* iElement, std::string& oName, bool& oNamed)
{
    const char* name = iElement->Attribute("name");
    oNamed = name && *name;
    oName = name ? name : "";
}

// ---- Textures

uint32_t BigEndian32(const uint8_t* iBytes)
{
    // PNG stores its numbers high byte first, so the bytes 00 00 01 00 read as 256.
    return uint32_t(iBytes[0]) << 24 | uint32_t(iBytes[1]) << 16 | uint32_t(iBytes[2]) << 8 |
           uint32_t(iBytes[3]);
}

// The picture size a PNG file's header gives; false when the bytes do not start like a PNG file.
bool ReadPngSize(const std::vector<uint8_t>& iFile, int32_t& oWidth, int32_t& oHeight)
{
    // The signature's 8 bytes and the 25 of the IHDR chunk make the 33 that are required, so the
    // width at 16 and the height at 20 can be read without further tests. Only this header is
    // examined, not the picture data behind it.
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then the IHDR chunk: length 13, type, width, height, five bytes, CRC.
    if (iFile.size() < 33 || std::memcmp(iFile.data(), kSignature, 8) != 0 || BigEndian32(&iFile[8]) != 13 ||
        std::memcmp(&iFile[12], "IHDR", 4) != 0)
        return false;
    const uint32_t width = BigEndian32(&iFile[16]);
    const uint32_t height = BigEndian32(&iFile[20]);
    // Compared as unsigned, before the casts: a field of 0x80000000 or more would turn negative as
    // an int32_t. A zero passes here and is caught in ReadTexture, where it cannot equal a
    // declared size of at least 1.
    if (width > uint32_t(kMaxTextureSide) || height > uint32_t(kMaxTextureSide))
        return false;
    oWidth = int32_t(width);
    oHeight = int32_t(height);
    return true;
}

bool ReadTexture(TReadState& ioState, const TiXmlElement* iElement, TParticleTypeDef& ioType)
{
    int32_t width = 0;
    int32_t height = 0;
    // ReadInteger accepts an absent attribute and keeps the value passed in, here 0. Both
    // attributes are required, so their presence has to be tested separately.
    if (!iElement->Attribute("width") || !iElement->Attribute("height"))
        return Refuse(ioState, "a TEXTURE without its width and height");
    if (!ReadInteger(ioState, iElement, "width", width, 1, kMaxTextureSide) ||
        !ReadInteger(ioState, iElement, "height", height, 1, kMaxTextureSide))
        return false;
    // GetText gives text only when that is the element's first child, and null otherwise. Text
    // made of nothing but blanks would decode to zero bytes, which ReadPngSize then refuses as too
    // short.
    const char* text = iElement->GetText();
    std::vector<uint8_t> file;
    if (!text || !DecodeBase64(text, std::strlen(text), file))
        return Refuse(ioState, "a TEXTURE whose text is not base64");
    int32_t fileWidth = 0;
    int32_t fileHeight = 0;
    if (!ReadPngSize(file, fileWidth, fileHeight))
        return Refuse(ioState, "a TEXTURE that is no PNG file of at most 1024 x 1024");
    if (fileWidth != width || fileHeight != height)
        return Refuse(ioState, FormatString("a TEXTURE declared %d x %d whose PNG file is %d x %d", width,
                                            height, fileWidth, fileHeight));
    // The two lists grow together, so index i means the same picture in both; BindTextures depends
    // on that. Until it runs, the record has a null pointer and length 0.
    ioType.mImages.push_back(std::move(file));
    ioType.mTextures.push_back(TMagicTexture{0, nullptr, width, height});
    return true;
}

// The type's frames must fit one atlas, so that the engine can always build it.
bool FitsAtlas(const TParticleTypeDef& iType)
{
    // A type without textures gives an empty list, which fits the first atlas size, so it is
    // accepted. Only the yes or no is used here; the computed places and the atlas size are
    // dropped.
    std::vector<TAtlasSlot> slots;
    for (const TMagicTexture& texture : iType.mTextures)
        slots.push_back(TAtlasSlot{texture.mWidth, texture.mHeight, 0, 0});
    int32_t width = 0;
    int32_t height = 0;
    return PackParticleAtlas(slots.data(), slots.size(), width, height);
}

// ---- Elements

bool ReadParticleType(TReadState& ioState, const TiXmlElement* iElement, TParticleTypeDef& oType)
{
    // Bounds the speeds, angles and spins and each half of the gravity and shape_size pairs to
    // plus or minus one million.
    constexpr float kBig = 1.0e6f;
    const char* name = iElement->Attribute("name");
    oType.mName = name ? name : "";
    // The comparison is exact, so "Circle" with a capital is refused. An absent shape keeps the
    // type's default.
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
            return RefuseAttribute(ioState, iElement, "shape", "is not point, rectangle or circle");
    }
    // The chain stops at the first attribute that is refused, so the order of the lines decides
    // which problem is reported when there are several. An attribute that no reader asks for is
    // ignored, so a misspelt name silently leaves the default in force.
    if (!ReadFlag(ioState, iElement, "intensive", oType.mIntensive) ||
        !ReadNumber(ioState, iElement, "rate", oType.mRate, 0.0f, 100000.0f) ||
        !ReadInteger(ioState, iElement, "max_particles", oType.mMaxParticles, 1, kMaxParticlesPerType) ||
        !ReadNumber(ioState, iElement, "life_min", oType.mLifeMin, 0.0f, kMaxParticleLife) ||
        !ReadNumber(ioState, iElement, "life_max", oType.mLifeMax, 0.0f, kMaxParticleLife) ||
        !ReadNumber(ioState, iElement, "speed_min", oType.mSpeedMin, -kBig, kBig) ||
        !ReadNumber(ioState, iElement, "speed_max", oType.mSpeedMax, -kBig, kBig) ||
        !ReadNumber(ioState, iElement, "angle", oType.mAngle, -kBig, kBig) ||
        !ReadNumber(ioState, iElement, "spread", oType.mSpread, 0.0f, 360.0f) ||
        !ReadNumber(ioState, iElement, "size_start", oType.mSizeStart, 0.0f, 1000.0f) ||
        !ReadNumber(ioState, iElement, "size_end", oType.mSizeEnd, 0.0f, 1000.0f) ||
        !ReadNumber(ioState, iElement, "rotation_min", oType.mRotationMin, -kBig, kBig) ||
        !ReadNumber(ioState, iElement, "rotation_max", oType.mRotationMax, -kBig, kBig) ||
        !ReadNumber(ioState, iElement, "spin_min", oType.mSpinMin, -kBig, kBig) ||
        !ReadNumber(ioState, iElement, "spin_max", oType.mSpinMax, -kBig, kBig) ||
        !ReadPair(ioState, iElement, "gravity", oType.mGravityX, oType.mGravityY, kBig) ||
        !ReadColor(ioState, iElement, "color_start", oType.mColorStart) ||
        !ReadColor(ioState, iElement, "color_end", oType.mColorEnd) ||
        !ReadPair(ioState, iElement, "shape_size", oType.mShapeWidth, oType.mShapeHeight, kBig) ||
        !ReadNumber(ioState, iElement, "frame_rate", oType.mFrameRate, 0.0f, 1000.0f))
        return false;
    // Compares the values in force, defaults included: a life_min above the default life_max is
    // refused even when the file gives no life_max.
    if (oType.mLifeMin > oType.mLifeMax)
        return Refuse(ioState, Describe(iElement) + ": life_min is above life_max");
    // The limit in ReadPair is symmetric around zero, so negative sizes get through it and need a
    // test of their own.
    if (oType.mShapeWidth < 0.0f || oType.mShapeHeight < 0.0f)
        return RefuseAttribute(ioState, iElement, "shape_size", "is negative");
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        if (child->ValueStr() != "TEXTURE")
            return Refuse(ioState, "a " + child->ValueStr() + " element inside " + Describe(iElement));
        // Tested before the next texture is read, so one beyond the limit is refused without being
        // decoded.
        if (int32_t(oType.mTextures.size()) >= kMaxTexturesPerType)
            return Refuse(ioState, Describe(iElement) + " has more than 64 textures");
        if (!ReadTexture(ioState, child, oType))
            return false;
    }
    // Each texture may be small enough by itself and the set still too large, so this waits until
    // all of them are read.
    if (!FitsAtlas(oType))
        return Refuse(ioState, "the textures of " + Describe(iElement) + " do not fit one 1024 x 1024 atlas");
    return true;
}

bool ReadLayer(const TiXmlElement* iElement, int32_t iDepth, TReadState& ioState, TLayerDef& oLayer)
{
    // ReadEmitter starts at depth 1 and each nested LAYER adds 1, so this also bounds the
    // recursion. Depth follows a single branch, while the count below covers all layers of the
    // emitter: many flat layers can break the second limit without coming near the first.
    if (iDepth > kMaxLayerDepth)
        return Refuse(ioState, "layers nested deeper than 4");
    if (++ioState.mLayers > kMaxLayersPerEmitter)
        return Refuse(ioState, "more than 64 layers in one emitter");
    ReadName(iElement, oLayer.mName, oLayer.mNamed);
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        if (child->ValueStr() == "PARTICLE_TYPE")
        {
            if (++ioState.mTypes > kMaxTypesPerEmitter)
                return Refuse(ioState, "more than 64 particle types in one emitter");
            // The new type is built in place and filled through a reference to it. Nothing else is
            // appended to this list before the call returns, so the reference stays valid.
            oLayer.mTypes.emplace_back();
            if (!ReadParticleType(ioState, child, oLayer.mTypes.back()))
                return false;
        }
        else if (child->ValueStr() == "LAYER")
        {
            // The nested call appends to the new layer's own lists, not to this one, so the
            // reference passed down does not move while it is in use.
            oLayer.mLayers.emplace_back();
            if (!ReadLayer(child, iDepth + 1, ioState, oLayer.mLayers.back()))
                return false;
        }
        else
        {
            // An unknown element refuses the file instead of being skipped, so a misspelt tag is
            // noticed. Comments and loose text do not get this far, as TinyXML's element iteration
            // passes over them.
            return Refuse(ioState, "a " + child->ValueStr() + " element inside " + Describe(iElement));
        }
    }
    return true;
}

bool ReadEmitter(TReadState& ioState, const TiXmlElement* iElement, TEmitterDef& oEmitter)
{
    TEmitterSettings& settings = oEmitter.mSettings;
    ReadName(iElement, oEmitter.mName, oEmitter.mNamed);
    // Read in the order alpha, red, green, blue and converted below, where red and blue change
    // places and alpha is dropped: 0x80FF8040 becomes 0x004080FF. An absent tint keeps this white
    // and is stored as 0x00FFFFFF, whatever mTint held before.
    uint32_t tint = 0xFFFFFFFF;
    if (!ReadTime(ioState, iElement, "duration", settings.mDuration) ||
        !ReadInteger(ioState, iElement, "loop", settings.mLoop, 0, 1) ||
        !ReadTime(ioState, iElement, "interval1", settings.mInterval1) ||
        !ReadTime(ioState, iElement, "interval2", settings.mInterval2) ||
        !ReadFlag(ioState, iElement, "random", settings.mRandom) ||
        !ReadNumber(ioState, iElement, "scale", settings.mScale, 0.0f, 1000.0f) ||
        !ReadFlag(ioState, iElement, "position_mode", settings.mPositionMode) ||
        !ReadFlag(ioState, iElement, "direction_mode", settings.mDirectionMode) ||
        !ReadInteger(ioState, iElement, "color_mode", settings.mColorMode, 0, 1) ||
        !ReadColor(ioState, iElement, "tint", tint) ||
        !ReadNumber(ioState, iElement, "tint_strength", settings.mTintStrength, 0.0f, 1.0f))
        return false;
    // 0xAARRGGBB to the tint's red-low layout.
    settings.mTint = (tint >> 16 & 0xFF) | (tint & 0xFF00) | (tint & 0xFF) << 16;
    // The limits hold per emitter, so the counts restart before its first layer. ReadLayer raises
    // them at every depth and does not reset them.
    ioState.mLayers = 0;
    ioState.mTypes = 0;
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        // Particle types belong in layers: the engine draws an emitter's layers, not the emitter itself.
        if (child->ValueStr() != "LAYER")
            return Refuse(ioState, "a " + child->ValueStr() + " element inside " + Describe(iElement) +
                                       " (only LAYER elements belong there)");
        oEmitter.mLayers.emplace_back();
        if (!ReadLayer(child, 1, ioState, oEmitter.mLayers.back()))
            return false;
    }
    return true;
}

// The attribute may be absent, so null is tested before the characters are looked at. A "/"
// separates the parts of a path, and "." and ".." have meanings of their own there, so a folder
// with such a name could not be addressed plainly.
bool ValidFolderName(const char* iName)
{
    return iName && *iName && std::strchr(iName, '/') == nullptr && std::strcmp(iName, ".") != 0 &&
           std::strcmp(iName, "..") != 0;
}

// Folders are found by name: two of one name in the same folder cannot both be reached.
bool HasFolder(const TEffectDef& iEffect, int32_t iFolder, const char* iName)
{
    // Only folders lying directly in iFolder are compared, so the same name may occur again deeper
    // down or elsewhere. mIndex counts in mFolders for a folder but in mEmitters for an emitter,
    // so mIsEmitter must be tested before the index is used. Emitters are not checked for repeated
    // names.
    for (const TEffectFolderEntry& entry : iEffect.mFolders[size_t(iFolder)].mEntries)
    {
        if (!entry.mIsEmitter && iEffect.mFolders[size_t(entry.mIndex)].mName == iName)
            return true;
    }
    return false;
}

// The folder is passed as an index, not as a reference, because the push_back into mFolders here
// and in the nested calls can move the whole list. The root element is read at depth 1 and so
// takes up one of the permitted levels.
bool ReadFolder(TReadState& ioState, const TiXmlElement* iElement, int32_t iFolder, int32_t iDepth,
                TEffectDef& ioEffect)
{
    if (iDepth > kMaxFolderDepth)
        return Refuse(ioState, "folders nested deeper than 16");
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        if (child->ValueStr() == "EMITTER")
        {
            if (int32_t(ioEffect.mEmitters.size()) >= kMaxEffectEmitters)
                return Refuse(ioState, "more than 256 emitters");
            ioEffect.mEmitters.emplace_back();
            // Emitters do not nest, so mEmitters does not grow during this call and the reference
            // to its last element stays valid.
            if (!ReadEmitter(ioState, child, ioEffect.mEmitters.back()))
                return false;
            // The entry is added only once its emitter is read, and the emitter is still the last
            // in the list. Folders and emitters share mEntries, which therefore keeps the order of
            // the document.
            ioEffect.mFolders[size_t(iFolder)].mEntries.push_back(
                TEffectFolderEntry{true, int32_t(ioEffect.mEmitters.size()) - 1});
        }
        else if (child->ValueStr() == "FOLDER")
        {
            const char* name = child->Attribute("name");
            if (!ValidFolderName(name))
                return Refuse(ioState, "a FOLDER without a usable name (not empty, no \"/\", not . or ..)");
            if (HasFolder(ioEffect, iFolder, name))
                return Refuse(ioState, "two folders named \"" + std::string(name) + "\" in one folder");
            // The root folder is already in the list, so it counts towards this limit.
            if (int32_t(ioEffect.mFolders.size()) >= kMaxEffectFolders)
                return Refuse(ioState, "more than 256 folders");
            // The size before the push is the new folder's index. The folder is listed before its
            // children are read, so a parent always has a lower index than the folders inside it.
            const int32_t folder = int32_t(ioEffect.mFolders.size());
            ioEffect.mFolders.push_back(TFolderDef{name, iFolder, {}});
            ioEffect.mFolders[size_t(iFolder)].mEntries.push_back(TEffectFolderEntry{false, folder});
            if (!ReadFolder(ioState, child, folder, iDepth + 1, ioEffect))
                return false;
        }
        else
        {
            return Refuse(ioState, "a " + child->ValueStr() + " element inside " + Describe(iElement));
        }
    }
    return true;
}

// The texture records point into the images; set once nothing moves any more.
void BindTextures(TLayerDef& ioLayer)
{
    for (TParticleTypeDef& type : ioLayer.mTypes)
    {
        // The pointers lead into the image vectors' own storage, so resizing or replacing an image
        // afterwards would leave its record dangling.
        for (size_t i = 0; i < type.mTextures.size(); ++i)
        {
            type.mTextures[i].mData = type.mImages[i].data();
            type.mTextures[i].mLength = int32_t(type.mImages[i].size());
        }
    }
    for (TLayerDef& layer : ioLayer.mLayers)
        BindTextures(layer);
}
// Returns null where Refuse returns false, so that ReadEffect can note a reason and leave in one
// statement.
std::shared_ptr<const TEffectDef> RefuseFile(TReadState& ioState, const std::string& iReason)
{
    Refuse(ioState, iReason);
    return nullptr;
}

std::shared_ptr<const TEffectDef> ReadEffect(const void* iData, uint32_t iLength, TReadState& ioState)
{
    // The size tests come before anything looks at the bytes: memchr and the parser below may then
    // rely on a real pointer and a length between 1 and the limit.
    if (!iData || iLength == 0)
        return RefuseFile(ioState, "the file is empty");
    if (iLength > kMaxEffectFileBytes)
        return RefuseFile(ioState, "the file is larger than 64 MiB");
    // TinyXML works on text that ends at the first zero byte, so whatever followed a NUL could go
    // unread without an error.
    if (std::memchr(iData, '\0', iLength) != nullptr)
        return RefuseFile(ioState, "the file holds a NUL byte");
    TiXmlDocument document;
    std::string parseError;
    if (!ParseXmlBytes(document, iData, iLength, &parseError))
        return RefuseFile(ioState, "the XML does not parse: " + parseError);
    const TiXmlElement* root = document.RootElement();
    if (!root || root->ValueStr() != "EFFECT")
        return RefuseFile(ioState, "the root element is not EFFECT");
    // A missing version counts as 1, which is also the one number accepted.
    int32_t version = 1;
    if (!ReadInteger(ioState, root, "version", version, 1, 1))
        return nullptr;
    std::shared_ptr<TEffectDef> effect(new (std::nothrow) TEffectDef());
    if (!effect)
        return nullptr;
    // Index 0 is the root folder, without a name and with parent -1. It has to exist before
    // ReadFolder runs, which puts the children of EFFECT into it.
    effect->mFolders.push_back(TFolderDef{std::string(), -1, {}});
    if (!ReadFolder(ioState, root, 0, 1, *effect))
        return nullptr;
    // Runs after ReadFolder because the lists no longer grow from here on. The effect is then
    // returned as a pointer to const, which keeps callers from disturbing the links made here.
    for (TEmitterDef& emitter : effect->mEmitters)
    {
        for (TLayerDef& layer : emitter.mLayers)
            BindTextures(layer);
    }
    return effect;
}
} // namespace

std::shared_ptr<const TEffectDef> ReadEffectFile(const void* iData, uint32_t iLength, std::string* oReason)
{
    TReadState state;
    std::shared_ptr<const TEffectDef> effect = ReadEffect(iData, iLength, state);
    // A null result without a reason comes only from the failed allocation in ReadEffect, since
    // the other refusals note one. Success empties the caller's text, so an old message does not
    // linger. A caller that does not want the reason may pass null.
    if (oReason)
        *oReason = effect ? std::string() : state.mReason.empty() ? "out of memory" : state.mReason;
    return effect;
}
