/*
 * Wraps a replaceable implementation object that holds the glyph data and does the layout, while
 * the font itself keeps the identity, the valid flag and the listeners. Load fills the
 * implementation, and Swap exchanges it with another font's, so loaded data can move into a font
 * that others already reference. Most other calls are passed straight on, which relies on mImp
 * never being null.
 */
#include "render/Font.h"

#include "core/MemoryStream.h"
#include "render/Text.h"

#include <utility>

CFont::CFont(const std::string& iName) : CResource(iName), mImp(CFontImp::Create(FONT_KIND_BITMAP, this))
{
    mType = RESOURCE_TYPE_FONT;
    mKindFlags |= RESOURCE_KIND_FONT;
}

CFont::~CFont()
{
    // The live list is walked: a listener that unsubscribes, itself or another, is told at most once.
    mFontListeners.ForEach([this](IFontListener* iListener) { iListener->OnFontDestroyed(this); });
    UnloadOnce();
    // The implementation's own last news (an on-demand font drops its pages) has no one left to reach.
    mImp->SetOwner(nullptr);
    mImp.reset();
}

bool CFont::Load(CMemoryStream* iStream)
{
    // Runs before the null check, so even a load without a stream leaves the font not valid.
    Reset();
    if (!iStream)
        return false;
    iStream->Seek(0, CStream::SeekSet);
    int32_t kind = 0;
    if (!iStream->ReadValue(kind))
        return false;
    SetKind(kind);
    // Catches an unknown kind, for which SetKind has kept the old implementation.
    if (mImp->GetKind() != kind)
        return false;
    if (!mImp->Load(*iStream))
        return false;
    // A load can succeed and still leave the flag false, since the implementation decides what
    // counts as valid.
    mValid = IsValid();
    return true;
}

void CFont::ReleaseData()
{
    mImp->ReleaseData();
}

void CFont::Swap(CResource* iOther)
{
    // The type check makes the downcast legal; null or another type of resource leaves both fonts
    // unchanged.
    CFont* other = (iOther && iOther->GetType() == GetType()) ? static_cast<CFont*>(iOther) : nullptr;
    if (!other)
        return;
    if (other == this)
    {
        mValid = IsValid();
        return;
    }
    const bool changed = mImp != other->mImp;
    std::swap(mImp, other->mImp);
    // Owners and valid flags of both fonts are settled before any listener runs, because listeners
    // lay their text out again through the font.
    mImp->SetOwner(this);
    other->mImp->SetOwner(other);
    mValid = IsValid();
    other->mValid = other->IsValid();
    if (!changed)
        return;
    // Laid-out texts point at character cells inside the implementation, so the texts of both
    // fonts need a new layout.
    NotifyListeners();
    other->NotifyListeners();
}

bool CFont::IsValid() const
{
    return mImp->IsValid();
}

void CFont::Reset()
{
    mValid = false;
    mImp->Reset();
}

bool CFont::SetKind(int32_t iKind)
{
    if (mImp->GetKind() == iKind)
        return true;
    // Built before the old one is dropped, so an unknown kind leaves the font with a working
    // implementation.
    std::unique_ptr<CFontImp> imp(CFontImp::Create(iKind, this));
    if (!imp)
        return false;
    mImp = std::move(imp);
    return true;
}

void CFont::RegisterTextures(CRenderer* iRenderer)
{
    mImp->RegisterTextures(iRenderer);
}

void CFont::UnregisterTextures(CRenderer* iRenderer)
{
    mImp->UnregisterTextures(iRenderer);
}

void CFont::LayoutText(CText& ioText)
{
    mImp->LayoutText(ioText);
}

TTextSize CFont::GetTextSize(const std::wstring& iText) const
{
    return mImp->GetTextSize(iText);
}

void CFont::AddListener(IFontListener* iListener)
{
    // Removing first keeps a listener from being listed twice and told twice.
    mFontListeners.Remove(iListener);
    mFontListeners.Add(iListener);
}

void CFont::RemoveListener(IFontListener* iListener)
{
    mFontListeners.Remove(iListener);
}

void CFont::NotifyListeners()
{
    mFontListeners.ForEach([this](IFontListener* iListener) { iListener->OnFontChanged(this); });
}
