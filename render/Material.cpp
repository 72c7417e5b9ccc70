#include "render/Material.h"

#include "render/Texture.h"

const std::string CMaterial::kTypeKey = "MATERIAL";
const std::string CSmoothMaterial::kTypeKey = "SMOOTH_MATERIAL";

CMaterial::CMaterial()
    : mColor("color", CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255)), mTexture("texture", "", ""),
      mTexRect("texrect", CRectF(0, 0, 1, 1), CRectF(0, 0, 1, 1))
{
    mProperties = {&mColor, &mTexture, &mTexRect};
}
CMaterial::~CMaterial() = default;
CMaterial* CMaterial::Create(int32_t iKind) { return nullptr; }
CMaterial* CMaterial::CreateByType(const std::string& iKey) { return nullptr; }
CMaterial* CMaterial::Clone() const { return nullptr; }
void CMaterial::Assign(const CMaterial& iOther) {}
const std::string& CMaterial::GetTypeKey() const { return kTypeKey; }
void CMaterial::SetTexture(const CResourceHandle& iHandle) {}
void CMaterial::Render(IMaterialSprite* iSprite) {}
void CMaterial::LoadFromXml(const TiXmlElement* iElement) {}
bool CMaterial::Save(CStream& iStream) { return false; }
bool CMaterial::Load(CStream& iStream) { return false; }
void CMaterial::OnPropertyChanged(CProperty* iProperty) {}
void CMaterial::FillPropertySet(CPropertySet* iSet) {}
CProperty* CMaterial::FindProperty(const std::string& iName) const { return nullptr; }
bool CMaterial::OwnsProperty(const CProperty* iProperty) const { return false; }
CTexture* CMaterial::GetTexture() const { return nullptr; }
CResourceHandle CMaterial::ResolveTexture(const std::string& iName) { return CResourceHandle(); }
void CMaterial::ChangeTextureHandle(const CResourceHandle& iHandle) { mTextureHandle = iHandle; }
void CMaterial::PrepareQuad(IMaterialSprite* iSprite) {}

CSmoothMaterial::CSmoothMaterial()
    : mTextureAlt("texture_alt", "", ""), mSmoothFactor("smooth_factor", 0.0f, 0.0f),
      mAlphaBlend("alpha_blend", true, true), mRenderTarget(256, 256, true, false)
{
    mKind = MaterialKindSmooth;
}
CSmoothMaterial::~CSmoothMaterial() = default;
void CSmoothMaterial::Assign(const CMaterial& iOther) {}
const std::string& CSmoothMaterial::GetTypeKey() const { return kTypeKey; }
void CSmoothMaterial::SetTexture(const CResourceHandle& iHandle) {}
void CSmoothMaterial::Render(IMaterialSprite* iSprite) {}
void CSmoothMaterial::LoadFromXml(const TiXmlElement* iElement) {}
bool CSmoothMaterial::Load(CStream& iStream) { return false; }
bool CSmoothMaterial::SaveCopy(CStream& iStream) { return false; }
void CSmoothMaterial::SetAltTexture(const CResourceHandle& iHandle) {}
void CSmoothMaterial::OnResourceLoaded(CResource* iResource) {}
CTexture* CSmoothMaterial::GetAltTexture() const { return nullptr; }
uint8_t CSmoothMaterial::TextureFactorOf(float iSmoothFactor) { return 255; }
void CSmoothMaterial::ChangeTextureHandle(const CResourceHandle& iHandle) { CMaterial::ChangeTextureHandle(iHandle); }
void CSmoothMaterial::Listen(CResource* iResource) {}

int32_t ClampMaterialIndex(int32_t iIndex)
{
    return (iIndex >= 0 && iIndex <= 3) ? iIndex : 0;
}
