// Materials and the material property: settings, texture resolution, the quad rebuilding, binary and XML
// forms, the smooth material's texture listener, and pixels of plain, textured and cross-faded draws.

#include "core/MemoryStream.h"
#include "core/PropertySet.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Material.h"
#include "render/MaterialProperty.h"
#include "render/MaterialTarget.h"
#include "render/TextureLoader.h"
#include "render/TextureMan.h"
#include "tests/render/ResourceTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/PixelTestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// A sprite as materials see it.
class CFakeSprite : public IMaterialSprite
{
public:
    // Builds the quad from the material's current rectangle and colour, centred on offset less
    // pivot. The counter lets tests see whether a draw rebuilt the quad or used it again.
    void RenderQuad(CMaterial* iMaterial) override
    {
        mQuad.SetCentered(mOffset - mPivot, mSize, iMaterial->GetTexRect(), iMaterial->GetColor());
        // Left set, the flag would make the next draw rebuild again even though nothing had
        // changed.
        mQuadChanged = false;
        ++mRebuilds;
    }
    const TQuad& GetQuad() const override { return mQuad; }
    bool IsQuadChanged() const override { return mQuadChanged; }
    CVector2 GetAppliedOffset() const override { return mOffset; }
    CVector2 GetPivot() const override { return mPivot; }
    CVector2 GetSize() const override { return mSize; }

    TQuad mQuad;
    bool mQuadChanged = false;
    CVector2 mOffset{0, 0};
    CVector2 mPivot{0, 0};
    CVector2 mSize{100, 100};
    int mRebuilds = 0;
};

// Copies the stream from its start to its size, wherever the read position stands.
Bytes BytesOf(CMemoryStream& iStream)
{
    return Bytes(iStream.GetData(), iStream.GetData() + iStream.GetSize());
}

// Lowest byte first on any machine: 1 gives 01 00 00 00. The cast to unsigned makes the shifts
// well defined for negative values, so -1 gives four bytes of FF.
Bytes Le32(int32_t iValue)
{
    Bytes bytes(4);
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = uint8_t(uint32_t(iValue) >> (8 * i));
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> iParts)
{
    Bytes all;
    for (const Bytes& part : iParts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The bytes as they lie in memory. It is used for floats, so those expectations are in the
// machine's own byte order, unlike Le32.
Bytes Raw(const void* iData, size_t iSize)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(iData);
    return Bytes(bytes, bytes + iSize);
}

// The texture manager over a folder with textures "a" (4 x 2) and "b" (8 x 8), on a recording renderer.
class MaterialWithTextures : public ::testing::Test
{
protected:
    // The order matters: config and display are set before the renderer's Init, and the renderer,
    // the loader and the source folder are there before the texture manager reads its list.
    void SetUp() override
    {
        mAssets.Write("textures.xml", "<?xml version=\"1.0\"?><TEXTURES><T ID=\"a\" path=\"a.png\"/>"
                                      "<T ID=\"b\" path=\"b.png\"/></TEXTURES>");
        // The two pictures differ in size, so a test can tell from a width of 4 or 8 which texture
        // is held.
        mAssets.Write("a.png", PngFile(4, 2, std::vector<uint32_t>(8, 0xFFFF0000)));
        mAssets.Write("b.png", PngFile(8, 8, std::vector<uint32_t>(64, 0xFF0000FF)));
        mConfig.GetDefaultSettings().SetFullscreen(false);
        SetConfigMan(&mConfig);
        mRenderer.UseGfxSystem(std::make_unique<CRecordingSystem>());
        mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
        ASSERT_TRUE(mRenderer.Init());
        SetRenderer(&mRenderer);
        SetTextureLoader(&mLoader);
        mTextures.SetSource(mAssets.GetSource());
        mTextures.Init();
        SetTextureMan(&mTextures);
    }
    // Clears the globals in the opposite order to SetUp, while the members they point to are still
    // alive.
    void TearDown() override
    {
        SetTextureMan(nullptr);
        SetTextureLoader(nullptr);
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    // Destruction runs from the last member to the first, so the textures go while the renderer
    // that made them still exists.
    CAssetFolder mAssets;
    CConfigMan mConfig;
    CFakeDisplay mDisplay;
    CRenderer mRenderer{EGfxBackend::Recording};
    CTextureLoader mLoader;
    CTextureMan mTextures;
};

TEST(Material, KindsTypeKeysAndDefaults)
{
    CMaterial plain;
    EXPECT_EQ(plain.GetKind(), MaterialKindPlain);
    EXPECT_EQ(plain.GetTypeKey(), "MATERIAL");
    EXPECT_EQ(plain.GetColor(), CRGBA(255, 255, 255, 255));
    EXPECT_EQ(plain.GetTextureName(), "");
    EXPECT_EQ(plain.GetTexRect(), CRectF(0, 0, 1, 1));
    EXPECT_FALSE(plain.GetTextureHandle());
    // A new material counts as changed, so its first draw builds the quad.
    EXPECT_TRUE(plain.IsChanged());
    Texts names;
    for (CProperty* property : plain.GetProperties())
        names.push_back(property->GetName());
    // The order is part of the binary form, which names a property by its index in this list:
    // texrect is 2.
    EXPECT_EQ(names, (Texts{"color", "texture", "texrect"}));

    CSmoothMaterial smooth;
    EXPECT_EQ(smooth.GetKind(), MaterialKindSmooth);
    EXPECT_EQ(smooth.GetTypeKey(), "SMOOTH_MATERIAL");
    names.clear();
    for (CProperty* property : smooth.GetProperties())
        names.push_back(property->GetName());
    // The smooth material adds its properties after the three shared ones, so indexes 0 to 2 mean
    // the same in both kinds, and smooth_factor and alpha_blend are 4 and 5.
    EXPECT_EQ(names, (Texts{"color", "texture", "texrect", "texture_alt", "smooth_factor", "alpha_blend"}));
    // The size before any texture is set; SetTexture later fits the target to the texture.
    EXPECT_EQ(smooth.GetRenderTarget().GetWidth(), 256);
    EXPECT_TRUE(smooth.GetAlphaBlendProperty().GetValue());
    EXPECT_EQ(smooth.FindProperty("smooth_factor"), &smooth.GetSmoothFactorProperty());
    // Names are compared with their case.
    EXPECT_EQ(smooth.FindProperty("Color"), nullptr);

    const struct
    {
        // Type keys must match exactly: another case, an empty key or a trailing space finds no
        // kind, and the result is null.
        const char* mKey;
        int32_t mKind; // -1: none
    } keys[] = {{"MATERIAL", 0}, {"SMOOTH_MATERIAL", 1}, {"material", -1}, {"", -1}, {"MATERIAL ", -1}};
    for (const auto& k : keys)
    {
        std::unique_ptr<CMaterial> made(CMaterial::CreateByType(k.mKey));
        EXPECT_EQ(made ? made->GetKind() : -1, k.mKind) << k.mKey;
    }
    for (int32_t kind : {-1, 0, 1, 2})
    {
        std::unique_ptr<CMaterial> made(CMaterial::Create(kind));
        EXPECT_EQ(made ? made->GetKind() : -1, kind == 0 || kind == 1 ? kind : -1) << kind;
    }
    // An index out of range becomes 0, not the nearest valid one: 4 gives 0 and not 3.
    for (const auto& c : {std::pair<int, int>{-1, 0}, {0, 0}, {3, 3}, {4, 0}, {2, 2}})
        EXPECT_EQ(ClampMaterialIndex(c.first), c.second) << c.first;
}

// The byte runs against the factor: 0 gives 255 and 1 gives 0. Values outside that range are held
// at the ends, and NaN counts as factor 0. The huge values matter because turning a float into an
// integer that cannot hold it is undefined, so the limits must apply before the conversion.
TEST(Material, TextureFactorOfTheSmoothFactor)
{
    const struct
    {
        float mFactor;
        int mByte;
    } cases[] = {{0.0f, 255},   {0.5f, 128},
                 {1.0f, 0},     {1.5f, 0},
                 {-0.2f, 255},  {0.003f, 255},
                 {0.004f, 254}, {1e30f, 0},
                 {-1e30f, 255}, {std::numeric_limits<float>::quiet_NaN(), 255}};
    for (const auto& c : cases)
        EXPECT_EQ(CSmoothMaterial::TextureFactorOf(c.mFactor), c.mByte) << c.mFactor;
}

TEST_F(MaterialWithTextures, TextureIdsResolveThroughTheManager)
{
    CMaterial material;
    CFakeSprite sprite;
    // The first draw clears the changed flag that a new material starts with, so the check below
    // shows the effect of the property alone.
    material.Render(&sprite);
    EXPECT_FALSE(material.IsChanged());

    material.GetTextureProperty().Set("a");
    EXPECT_TRUE(material.IsChanged());
    ASSERT_TRUE(material.GetTextureHandle());
    EXPECT_EQ(material.GetTexture()->GetWidth(), 4);
    // An id the manager does not know drops the texture held so far instead of keeping it.
    material.GetTextureProperty().Set("unknown");
    EXPECT_FALSE(material.GetTextureHandle());
    // Set again so that the empty id below has a texture to let go.
    material.GetTextureProperty().Set("a");
    material.Render(&sprite);
    material.GetTextureProperty().Set("");
    EXPECT_FALSE(material.GetTextureHandle());

    // SetTexture runs no hook: the quad is not marked for rebuilding.
    material.Render(&sprite);
    // SetTexture also writes the texture's id into the property, so that name and handle agree,
    // but without the change mark that Set leaves.
    material.SetTexture(mTextures.GetDeviceResource("b"));
    EXPECT_EQ(material.GetTextureName(), "b");
    EXPECT_FALSE(material.IsChanged());
    material.SetTexture(CResourceHandle());
    EXPECT_EQ(material.GetTextureName(), "");
    EXPECT_FALSE(material.IsChanged());
}

// A draw rebuilds the quad in three cases: the material has changed, the sprite says its quad has,
// or the sprite is not the one this material drew last. The steps try them one at a time.
TEST_F(MaterialWithTextures, QuadsAreRebuiltWhenSomethingChanged)
{
    CMaterial material;
    CFakeSprite first;
    CFakeSprite second;
    material.Render(&first);
    material.Render(&first);
    EXPECT_EQ(first.mRebuilds, 1);
    first.mQuadChanged = true;
    material.Render(&first);
    EXPECT_EQ(first.mRebuilds, 2);
    material.GetColorProperty().Set(CRGBA(1, 2, 3, 4));
    material.Render(&first);
    EXPECT_EQ(first.mRebuilds, 3);
    EXPECT_EQ(first.mQuad.mVertices[0].color, CRGBA(1, 2, 3, 4).ToDXColor());

    // Shared by two sprites, every draw rebuilds.
    for (int i = 0; i < 3; ++i)
    {
        // first was drawn last before the loop, so round one rebuilds only second. In rounds two
        // and three both sprites find the other one drawn before them: first goes from 3 to 5, and
        // second from 0 to 3.
        material.Render(&first);
        material.Render(&second);
    }
    EXPECT_EQ(first.mRebuilds, 5); // its first draw of the three followed its own
    EXPECT_EQ(second.mRebuilds, 3);
    EXPECT_EQ(material.GetLastSprite(), &second);
}

// A smooth material fits its render target to its texture when that texture loads, so it must be
// registered with exactly the texture it holds. The test changes the texture in four ways, by
// handle, property, binary form and XML, and follows the registration.
TEST_F(MaterialWithTextures, SmoothMaterialListensToTheTextureItHolds)
{
    CResourceHandle a = mTextures.GetDeviceResource("a");
    CResourceHandle b = mTextures.GetDeviceResource("b");
    IResourceListener* gone = nullptr; // compared only, never used
    {
        CSmoothMaterial material;
        gone = &material;
        // Setting the handle directly registers the listener and also fits the target at once,
        // here to 4 by 2.
        material.SetTexture(a);
        EXPECT_TRUE(a->HasListener(&material));
        EXPECT_EQ(material.GetRenderTarget().GetWidth(), 4);
        EXPECT_EQ(material.GetRenderTarget().GetHeight(), 2);

        // Through the property, the XML form or the binary form the listener moves with the texture; the
        // target keeps its size until the held texture loads again.
        material.GetTextureProperty().Set("b");
        EXPECT_FALSE(a->HasListener(&material));
        EXPECT_TRUE(b->HasListener(&material));
        EXPECT_EQ(material.GetRenderTarget().GetWidth(), 4);
        // The material no longer listens to "a", so a load of it leaves the target alone; the load
        // of "b" then makes it 8 wide.
        a->NotifyLoaded();
        EXPECT_EQ(material.GetRenderTarget().GetWidth(), 4);
        b->NotifyLoaded();
        EXPECT_EQ(material.GetRenderTarget().GetWidth(), 8);

        // The binary form: a smooth form naming "a" read into a smooth material holding "b".
        CSmoothMaterial source;
        source.GetTextureProperty().Set("a");
        CMemoryStream stream;
        ASSERT_TRUE(source.Save(stream));
        // Saving leaves the position at the end, so the stream is wound back before it is read.
        stream.Seek(0, CStream::SeekSet);
        CSmoothMaterial loaded;
        // Given "b" first, so that loading has an old registration to remove and not only a new
        // one to add.
        loaded.GetTextureProperty().Set("b");
        ASSERT_TRUE(loaded.Load(stream));
        EXPECT_EQ(loaded.GetListenedResource(), a.Get());
        EXPECT_FALSE(b->HasListener(&loaded));

        material.GetTextureProperty().Set("b");
        TiXmlElement element("SPRITE");
        element.SetAttribute("texture", "a");
        CPropertySet names; // gives the properties their full names
        material.FillPropertySet(&names);
        material.LoadFromXml(&element);
        names.Clear();
        EXPECT_EQ(material.GetTextureName(), "a");
        EXPECT_TRUE(a->HasListener(&material));
        EXPECT_FALSE(b->HasListener(&material));
    }
    // Nothing is left registered on either texture: their next loads reach no dead material.
    EXPECT_FALSE(a->HasListener(gone));
    EXPECT_FALSE(b->HasListener(gone));
    // The three materials all held "a" when they died, and none of them still counts. One of the
    // two remaining uses is the local handle.
    EXPECT_EQ(a.GetUseCount(), 2);
    // A registration left behind would make these calls run into freed memory.
    a->NotifyLoaded();
    b->NotifyLoaded();
}

TEST_F(MaterialWithTextures, AssignAndClone)
{
    CSmoothMaterial source;
    source.GetColorProperty().Set(CRGBA(10, 20, 30, 40));
    source.GetTextureProperty().Set("a");
    source.GetTexRectProperty().Set(CRectF(0, 0, 0.5f, 0.5f));
    source.GetAltTextureProperty().Set("b");
    source.GetSmoothFactorProperty().Set(0.25f);
    source.GetAlphaBlendProperty().Set(false);

    // Clone hands out a new object that the caller must delete. It keeps the kind although it is
    // returned as a plain CMaterial pointer.
    std::unique_ptr<CMaterial> clone(source.Clone());
    ASSERT_EQ(clone->GetKind(), MaterialKindSmooth);
    CSmoothMaterial* smooth = static_cast<CSmoothMaterial*>(clone.get());
    EXPECT_EQ(smooth->GetColor(), CRGBA(10, 20, 30, 40));
    EXPECT_EQ(smooth->GetTexture(), source.GetTexture());
    EXPECT_EQ(smooth->GetTexRect(), CRectF(0, 0, 0.5f, 0.5f));
    // The name of the alternate texture is copied but not resolved, so the clone has the id "b"
    // and, as checked below, no handle for it.
    EXPECT_EQ(smooth->GetAltTextureProperty().GetValue(), "b");
    EXPECT_EQ(smooth->GetSmoothFactorProperty().GetValue(), 0.25f);
    // The source has false here, so true can only be the clone's own default.
    EXPECT_TRUE(smooth->GetAlphaBlendProperty().GetValue()) << "alpha_blend is not taken";
    EXPECT_FALSE(smooth->GetAltTextureHandle()) << "nor the alternate handle";

    CMaterial plain;
    // Between different kinds only the shared settings pass. A plain target takes the texture of a
    // smooth source, and a smooth target keeps its default factor of 0 when the source is plain.
    plain.Assign(source);
    EXPECT_EQ(plain.GetTextureName(), "a");
    CSmoothMaterial fromPlain;
    fromPlain.Assign(plain);
    EXPECT_EQ(fromPlain.GetSmoothFactorProperty().GetValue(), 0.0f);
}

// The form is the kind, the number of changed properties, and for each of them its index and
// value. A default plain material is thus eight zero bytes.
TEST(MaterialForm, BytesOfTheBinaryForm)
{
    const struct
    {
        const char* mName;
        // Makes a fresh material for the case; the loop takes ownership.
        std::function<CMaterial*()> mMake;
        Bytes mBytes;
    } cases[] = {
        {"default plain", [] { return new CMaterial(); }, Join({Le32(0), Le32(0)})},
        {"only texrect changed",
         []
         {
             CMaterial* material = new CMaterial();
             material->GetTexRectProperty().Set(CRectF(0.25f, 0.5f, 0.75f, 1.0f));
             return material;
         },
         []
         {
             const float rect[4] = {0.25f, 0.5f, 0.75f, 1.0f};
             // Kind 0, one record, index 2 and four floats: 4 + 4 + 4 + 16 = 28 bytes.
             return Join({Le32(0), Le32(1), Le32(2), Raw(rect, 16)});
         }()},
        {"smooth with colour and factor",
         []
         {
             CSmoothMaterial* material = new CSmoothMaterial();
             material->GetColorProperty().Set(CRGBA(1, 2, 3, 4));
             material->GetSmoothFactorProperty().Set(0.5f);
             // alpha_blend is true by default, so it has to be false to appear in the form, as a
             // single byte.
             material->GetAlphaBlendProperty().Set(false);
             return material;
         },
         []
         {
             const float half = 0.5f;
             // Kind 1 and three records with indexes 0, 4 and 5. The colour is four bytes in the
             // order red, green, blue, alpha, where the XML form starts with alpha.
             return Join(
                 {Le32(1), Le32(3), Le32(0), Bytes{1, 2, 3, 4}, Le32(4), Raw(&half, 4), Le32(5), Bytes{0}});
         }()},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<CMaterial> material(c.mMake());
        CMemoryStream stream;
        ASSERT_TRUE(material->Save(stream)) << c.mName;
        EXPECT_EQ(BytesOf(stream), c.mBytes) << c.mName;

        // Read back into a new material of the kind: the same form again.
        std::unique_ptr<CMaterial> loaded(CMaterial::Create(material->GetKind()));
        stream.Seek(0, CStream::SeekSet);
        ASSERT_TRUE(loaded->Load(stream)) << c.mName;
        // Saving what was loaded must give the same bytes, which also shows that properties left
        // out of the form stayed at their defaults.
        CMemoryStream again;
        ASSERT_TRUE(loaded->Save(again));
        EXPECT_EQ(BytesOf(again), c.mBytes) << c.mName;
    }
}

// Load returns false for each of these forms. A plain material has three properties, so index 3
// and a count of 4 are both too high. Indexes must rise from record to record, and the stored kind
// must be that of the material that reads it.
TEST(MaterialForm, DamagedFormsAreRefused)
{
    const float rect[4] = {0, 0, 2, 2};
    const struct
    {
        const char* mName;
        int32_t mKind; // of the material loading it
        Bytes mBytes;
    } cases[] = {
        {"another kind", 0, Join({Le32(1), Le32(0)})},
        {"index past the list", 0, Join({Le32(0), Le32(1), Le32(3), Bytes{1, 2, 3, 4}})},
        {"negative index", 0, Join({Le32(0), Le32(1), Le32(-1), Bytes{1, 2, 3, 4}})},
        {"indexes going back", 0,
         Join({Le32(0), Le32(2), Le32(2), Raw(rect, 16), Le32(0), Bytes{1, 2, 3, 4}})},
        {"more records than properties", 0, Join({Le32(0), Le32(4)})},
        {"negative count", 0, Join({Le32(0), Le32(-1)})},
        {"short value", 0, Join({Le32(0), Le32(1), Le32(2), Bytes{0, 0}})},
        {"short kind", 1, Bytes{1, 0}},
    };
    for (const auto& c : cases)
    {
        CMessageRecorder recorder; // failing property reads show their panic
        std::unique_ptr<CMaterial> material(CMaterial::Create(c.mKind));
        CMemoryStream stream(c.mBytes.data(), uint32_t(c.mBytes.size()));
        EXPECT_FALSE(material->Load(stream)) << c.mName;
    }
}

// ---- Material property
// --------------------------------------------------------------------------------------

// An owner of a material property that records its hooks.
class COwner : public IPropertyEventHandler
{
public:
    // The red value in the log tells materials of one type apart: a test gives the old one a red
    // of 7 and finds it again here. A dash stands for no material.
    void OnReplaced(CMaterial* iOld, CMaterial* iNew)
    {
        // The old material is still whole while the hook runs.
        mLog.push_back(std::string("replaced ") + (iOld ? iOld->GetTypeKey() : "null") + " " +
                       (iOld ? std::to_string(iOld->GetColor().red) : "-") + " -> " +
                       (iNew ? iNew->GetTypeKey() : "null"));
    }
    void OnChanged(CProperty* iProperty) { mLog.push_back("changed " + iProperty->GetName()); }
    // With this hook in place Set hands the material over instead of storing it, so the hook has
    // to install it itself.
    void Setter(CMaterialProperty* iProperty, CMaterial* iMaterial)
    {
        mLog.push_back("setter");
        iProperty->SetMaterial(iMaterial, false);
    }
    Texts mLog;
};

TEST(MaterialProperty, SubPropertiesFollowTheHeldMaterial)
{
    COwner owner;
    CPropertySet set;
    CMaterialProperty property("default");
    EXPECT_EQ(property.GetTypeId(), PropertyTypeMaterial);
    EXPECT_EQ(property.GetFlags(), 0x1u | 0x800u | 0x400u);
    EXPECT_EQ(property.GetMaterial(), nullptr);
    // The property joins the set while it holds no material; the sub-properties enter the set when
    // SetMaterial installs one.
    set.AddProperty(&property);
    property.SetMaterial(new CMaterial(), false);
    property.SetHooks<&COwner::OnChanged, &COwner::OnReplaced, nullptr>(&owner);
    EXPECT_TRUE(owner.mLog.empty()) << "the first install reaches no hook";

    // A path joins the names with a slash, while the full name, which XML attributes use, joins
    // them with an underscore.
    CProperty* color = set.FindByPath("default/color");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color, &property.GetMaterial()->GetColorProperty());
    EXPECT_EQ(color->GetFullName(), "default_color");
    EXPECT_EQ(property.GetSubProperties().GetCount(), 3u);

    property.GetMaterial()->GetColorProperty().Set(CRGBA(7, 0, 0, 255));
    // Set takes ownership of the new material. The replaced hook runs first, with the old material
    // still alive, and the changed hook after it.
    property.Set(new CSmoothMaterial());
    EXPECT_EQ(owner.mLog, (Texts{"replaced MATERIAL 7 -> SMOOTH_MATERIAL", "changed default"}));
    EXPECT_EQ(property.GetSubProperties().GetCount(), 6u);
    EXPECT_EQ(set.FindByPath("default/smooth_factor"),
              &static_cast<CSmoothMaterial*>(property.GetMaterial())->GetSmoothFactorProperty());
    EXPECT_EQ(set.FindByPath("default/texture_alt")->GetFullName(), "default_texture_alt");

    // Setting the held material again keeps it.
    owner.mLog.clear();
    // Installing the material already held must not delete it, or the property would keep a
    // pointer to freed memory.
    CMaterial* held = property.GetMaterial();
    property.SetMaterial(held, false);
    EXPECT_EQ(property.GetMaterial(), held);
    EXPECT_EQ(property.GetSubProperties().GetCount(), 6u);

    // A setter hook decides what is stored.
    property.SetHooks<&COwner::OnChanged, &COwner::OnReplaced, &COwner::Setter>(&owner);
    owner.mLog.clear();
    property.Set(new CMaterial());
    EXPECT_EQ(owner.mLog, (Texts{"setter", "replaced SMOOTH_MATERIAL 255 -> MATERIAL", "changed default"}));
    EXPECT_EQ(property.GetMaterial()->GetKind(), MaterialKindPlain);
    // The property is declared after the set and dies first, so the set lets go of it before that.
    set.Clear();
}

TEST(MaterialProperty, XmlForms)
{
    const struct
    {
        const char* mName;
        const char* mXml;
        int32_t mKind;
        float mFactor; // of a smooth material
        // The XML text puts alpha first: "4;1;2;3" is read as CRGBA(1, 2, 3, 4).
        CRGBA mColor;
    } cases[] = {
        {"smooth by type key",
         "<SPRITE default_type=\"SMOOTH_MATERIAL\" default_smooth_factor=\"0.75\" "
         "default_color=\"4;1;2;3\"/>",
         1, 0.75f, CRGBA(1, 2, 3, 4)},
        {"no type key: plain, smooth settings ignored", "<SPRITE default_smooth_factor=\"0.75\"/>", 0, 0,
         CRGBA(255, 255, 255, 255)},
        {"unknown key: plain", "<SPRITE default_type=\"material\" default_color=\"9;9;9;9\"/>", 0, 0,
         CRGBA(9, 9, 9, 9)},
    };
    for (const auto& c : cases)
    {
        TiXmlDocument document;
        document.Parse(c.mXml);
        CPropertySet set;
        // The property starts with a smooth material, so the cases that expect a plain one show
        // that loading replaces it when the type key is missing or unknown.
        CMaterialProperty property("default", new CSmoothMaterial());
        set.AddProperty(&property);
        CMessageRecorder recorder;
        set.LoadFromXml(document.RootElement());
        // A missing or unknown type key and settings the kind does not have are passed over
        // without a message.
        EXPECT_EQ(recorder.GetCount(), 0u);
        ASSERT_NE(property.GetMaterial(), nullptr) << c.mName;
        EXPECT_EQ(property.GetMaterial()->GetKind(), c.mKind) << c.mName;
        EXPECT_EQ(property.GetMaterial()->GetColor(), c.mColor) << c.mName;
        // The cast holds only for a smooth material, so the factor is compared just in those
        // cases.
        if (c.mKind == 1)
            EXPECT_EQ(
                static_cast<CSmoothMaterial*>(property.GetMaterial())->GetSmoothFactorProperty().GetValue(),
                c.mFactor);

        // Only the type attribute is written here. Reading the element back would give the right
        // kind, with default settings.
        TiXmlElement saved("SPRITE");
        set.SaveToXml(&saved);
        const TiXmlAttribute* attribute = saved.FirstAttribute();
        ASSERT_NE(attribute, nullptr);
        EXPECT_STREQ(attribute->Name(), "default_type");
        EXPECT_EQ(std::string(attribute->Value()), property.GetMaterial()->GetTypeKey());
        EXPECT_EQ(attribute->Next(), nullptr) << "the material's own settings are not written";
        set.Clear();
    }
}

TEST(MaterialProperty, BinaryForms)
{
    // A default plain material: the flag, the kind, then the material's own kind and count.
    CMaterialProperty property("default", new CMaterial());
    CMemoryStream stream;
    ASSERT_TRUE(property.Save(stream));
    // One byte for the flag and three numbers of four bytes: 13 in all. The kind appears twice,
    // and the two must agree when it is read.
    EXPECT_EQ(BytesOf(stream), Join({Bytes{1}, Le32(0), Le32(0), Le32(0)}));
    EXPECT_EQ(stream.GetSize(), 13u);
    EXPECT_FALSE(property.IsModified()) << "inside a property set it is not written at all";

    CPropertySet set;
    set.AddProperty(&property);
    CMemoryStream setForm;
    ASSERT_TRUE(set.Save(setForm));
    // In a set the unmodified property takes a single 0 byte in place of its 13.
    EXPECT_EQ(BytesOf(setForm), Join({Le32(1), Bytes{0}}));
    set.Clear();

    COwner owner;
    // Without a changed hook the log holds replacements only.
    property.SetHooks<nullptr, &COwner::OnReplaced, nullptr>(&owner);
    const struct
    {
        const char* mName;
        Bytes mBytes;
        bool mLoaded;
        int32_t mKind;
        // One property goes through all the cases, so the old material named in a log is the one
        // the case before left behind. Reordering the cases changes these texts: "unknown kind"
        // finds the smooth material of "smooth". Each load first lets the old material go and then
        // installs a new one, hence two entries.
        Texts mLog;
    } cases[] = {
        {"no material: a plain white one",
         Bytes{0},
         true,
         0,
         {"replaced MATERIAL 255 -> null", "replaced null - -> MATERIAL"}},
        {"smooth",
         Join({Bytes{1}, Le32(1), Le32(1), Le32(0)}),
         true,
         1,
         {"replaced MATERIAL 255 -> null", "replaced null - -> SMOOTH_MATERIAL"}},
        {"unknown kind",
         Join({Bytes{1}, Le32(5), Le32(5), Le32(0)}),
         false,
         0,
         {"replaced SMOOTH_MATERIAL 255 -> null", "replaced null - -> MATERIAL"}},
        {"kinds that differ",
         Join({Bytes{1}, Le32(0), Le32(1), Le32(0)}),
         false,
         0,
         {"replaced MATERIAL 255 -> null", "replaced null - -> MATERIAL"}},
        {"nothing", Bytes{}, false, 0, {"replaced MATERIAL 255 -> null", "replaced null - -> MATERIAL"}},
    };
    for (const auto& c : cases)
    {
        owner.mLog.clear();
        CMessageRecorder recorder;
        CMemoryStream input(c.mBytes.data(), uint32_t(c.mBytes.size()));
        // A failed load returns false but still ends with a default white plain material, so users
        // of the property need not check for null.
        EXPECT_EQ(property.Load(input), c.mLoaded) << c.mName;
        // After a failed read the property still holds a usable plain material.
        ASSERT_NE(property.GetMaterial(), nullptr) << c.mName;
        EXPECT_EQ(property.GetMaterial()->GetKind(), c.mKind) << c.mName;
        EXPECT_EQ(property.GetMaterial()->GetColor(), CRGBA(255, 255, 255, 255)) << c.mName;
        EXPECT_EQ(owner.mLog, c.mLog) << c.mName;
    }
}

TEST(MaterialProperty, ResetAndCopyKeepTheKinds)
{
    CMaterialProperty property("default", new CSmoothMaterial());
    auto* smooth = static_cast<CSmoothMaterial*>(property.GetMaterial());
    smooth->GetSmoothFactorProperty().Set(0.5f);
    smooth->GetColorProperty().Set(CRGBA(1, 1, 1, 1));
    EXPECT_TRUE(property.IsModified());

    CMaterialProperty copy("copy", new CMaterial());
    // The copy is a clone with the source's kind: the plain material is replaced by a smooth one,
    // and the two properties never share an object.
    copy.CopyValue(&property);
    ASSERT_EQ(copy.GetMaterial()->GetKind(), MaterialKindSmooth);
    EXPECT_EQ(copy.GetMaterial()->GetColor(), CRGBA(1, 1, 1, 1));
    EXPECT_NE(copy.GetMaterial(), property.GetMaterial());

    property.ResetToDefault();
    // Reset works on the material in place: the object and its kind stay, and only its settings go
    // back, so pointers to it remain valid.
    EXPECT_EQ(property.GetMaterial(), smooth);
    EXPECT_EQ(smooth->GetSmoothFactorProperty().GetValue(), 0.0f);
    EXPECT_FALSE(property.IsModified());

    CMaterialProperty empty("empty");
    // Copying from a property without a material gives a default plain one rather than null.
    copy.CopyValue(&empty);
    ASSERT_NE(copy.GetMaterial(), nullptr);
    EXPECT_EQ(copy.GetMaterial()->GetKind(), MaterialKindPlain);
}

// ---- Pixels
// -------------------------------------------------------------------------------------------------

class MaterialPixels : public GlPixelTest
{
protected:
    // A handle to a texture of one colour.
    static CResourceHandle Solid(int iSide, uint32_t iArgb, const char* iName)
    {
        // The handle takes over the texture that release gives up, so nothing else deletes it.
        return CResourceHandle(
            MakePixelTexture(iSide, iSide, std::vector<uint32_t>(size_t(iSide * iSide), iArgb), iName)
                .release());
    }
    // A 64 x 64 sprite centred on world (300, 300).
    static CFakeSprite Sprite()
    {
        CFakeSprite sprite;
        sprite.mSize = CVector2(64, 64);
        // Offset less pivot is the centre: -10 + 310 = 300 across and 0 + 300 = 300 down. Neither
        // part is zero across, so leaving one out would move the picture.
        sprite.mPivot = CVector2(-310, -300);
        sprite.mOffset = CVector2(-10, 0);
        return sprite;
    }
};

TEST_F(MaterialPixels, PlainAndTexturedMaterials)
{
    Start();
    CFakeSprite sprite = Sprite();
    CMaterial plain;
    plain.Render(&sprite);
    Finish();
    // A white rectangle of the sprite's size where the sprite is: world 268..332.
    EXPECT_EQ(AtWorld(268, 268), kPixelWhite);
    // With half the size on each side of 300 the sprite covers 268 up to but not including 332, so
    // 331 is its last white pixel and 332 is black.
    EXPECT_EQ(AtWorld(331, 331), kPixelWhite);
    EXPECT_EQ(AtWorld(267, 300), kPixelBlack);
    EXPECT_EQ(AtWorld(332, 300), kPixelBlack);

    NextFrame();
    CMaterial textured;
    textured.SetTexture(Solid(4, 0xFF00FF00, "green"));
    textured.GetColorProperty().Set(CRGBA(255, 255, 255, 255));
    textured.Render(&sprite);
    CFakeSprite tinted = Sprite();
    // Moves the centre to -10 + 510 = 500, clear of the green sprite, so that each can be checked
    // by itself.
    tinted.mPivot = CVector2(-510, -300);
    CMaterial red;
    red.GetColorProperty().Set(CRGBA(255, 0, 0, 255));
    red.Render(&tinted);
    Finish();
    EXPECT_TRUE(NearPixel(AtWorld(300, 300), kPixelGreen, 2)) << std::hex << AtWorld(300, 300);
    EXPECT_EQ(AtWorld(500, 300), kPixelRed);
}

TEST_F(MaterialPixels, SmoothMaterialCrossFades)
{
    Start();
    const struct
    {
        float mFactor;
        // At 0.5 the main texture weighs 128 and the alternate one 127 of 255, which gives a red
        // of 0x80 and a blue of 0x7F. Factors outside 0 to 1 show one texture alone.
        uint32_t mExpected;
    } cases[] = {
        {0.0f, kPixelRed}, {0.5f, 0xFF80007F}, {1.0f, kPixelBlue}, {1.5f, kPixelBlue}, {-0.2f, kPixelRed},
    };
    CSmoothMaterial material;
    material.SetTexture(Solid(4, kPixelRed, "red"));
    material.SetAltTexture(Solid(4, kPixelBlue, "blue"));
    // The target takes the size of the main texture, not that of the sprite.
    EXPECT_EQ(material.GetRenderTarget().GetWidth(), 4);
    CFakeSprite sprite = Sprite();
    for (const auto& c : cases)
    {
        material.GetSmoothFactorProperty().Set(c.mFactor);
        material.Render(&sprite);
        Finish();
        EXPECT_TRUE(NearPixel(AtWorld(300, 300), c.mExpected, 2))
            << c.mFactor << " " << std::hex << AtWorld(300, 300);
        // Left of the sprite the screen stays black, so the cross-fade went into the material's
        // own target and only the sprite's quad reached the screen.
        EXPECT_EQ(AtWorld(200, 300), kPixelBlack);
        EXPECT_EQ(mRenderer.GetRenderTarget(), nullptr);
        // Every round ends by opening a frame for the next one, so the last is still open after
        // the loop and is finished there.
        NextFrame();
    }
    Finish();
}

TEST_F(MaterialPixels, SmoothMaterialAlphaBlendIntoItsTarget)
{
    Start();
    const struct
    {
        bool mBlend;
        // The factor is 0, so the fade itself gives 0x80FF0000. Blending over an empty target
        // multiplies by the alpha of 0x80, about a half, once more: red falls from 0xFF to 0x80,
        // and alpha from 0x80 to 0x40.
        uint32_t mTarget; // the target's pixel after the cross-fade
    } cases[] = {
        {false, 0x80FF0000}, // colours and alphas as they are
        {true, 0x40800000},  // blended over the cleared, transparent target
    };
    for (const auto& c : cases)
    {
        CSmoothMaterial material;
        material.SetTexture(Solid(4, 0x80FF0000, "half red"));
        material.SetAltTexture(Solid(4, 0x80FF0000, "half red too"));
        material.GetAlphaBlendProperty().Set(c.mBlend);
        CFakeSprite sprite = Sprite();
        material.Render(&sprite);
        std::vector<uint32_t> target;
        // Reads the material's target rather than the screen, where the sprite's own draw would
        // already have blended the result once more.
        ASSERT_EQ(material.GetRenderTarget().GetSurface()->ReadPixels(target), GFX_OK);
        ASSERT_FALSE(target.empty());
        // The target is 4 by 4, so entry 5 is the second pixel of the second row, away from the
        // edges.
        EXPECT_TRUE(NearPixel(target[5], c.mTarget, 2)) << c.mBlend << " " << std::hex << target[5];
    }
    Finish();
}
} // namespace
