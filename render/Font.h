#pragma once

#include "render/FontImp.h"
#include "render/ListenerList.h"
#include "render/Resource.h"

#include <cstdint>
#include <memory>
#include <string>

class CFont;
class CRenderer;
class CText;

// Told about a font's changes. Text objects implement it.
class IFontListener
{
public:
    virtual ~IFontListener() = default;

    // The font's glyphs or glyph textures changed: lay the text out again. The listener must not subscribe
    // or unsubscribe from inside this call.
    virtual void OnFontChanged(CFont* iFont) = 0;
    // The font is being destroyed: drop every reference to it (unsubscribing here is allowed).
    virtual void OnFontDestroyed(CFont* iFont) = 0;
};

// A font resource (type 2, kind flag 0x8) read from the engine's font file. Its implementation object
// (never null) is of the kind the file names: 0 bitmap, 1 FreeType rasterised in advance, 2 FreeType
// rasterised on demand. Load may run on the background loader's thread for a font no one else sees yet;
// everything else runs on the main thread.
class CFont : public CResource
{
public:
    // Not valid, no listeners, an empty kind-0 implementation.
    explicit CFont(const std::string& iName);
    // Tells each listener OnFontDestroyed once, tells the resource listeners of the end, then deletes the
    // implementation.
    ~CFont() override;

    // Reset, then reads the file from its first byte: the kind, the implementation switched to it (an
    // unknown kind keeps the old one and fails), then the implementation's own load. False on any failure;
    // the font stays not valid with what was read until then.
    bool Load(CMemoryStream* iStream) override;
    // The implementation's CPU-side data (the font texture's pixels) once the renderer has uploaded it.
    void ReleaseData() override;
    // With another font: exchanges the implementations (each names its new owner), recomputes both valid
    // flags and tells the listeners of each font whose implementation changed. With itself: only the flag.
    void Swap(CResource* iOther) override;
    bool IsValid() const override;

    // Valid flag false; the implementation's Reset.
    void Reset();
    // Installs a new implementation of the kind unless the current one has it; an unknown kind keeps the old
    // one. Whether the implementation now has the kind.
    bool SetKind(int32_t iKind);
    // Called by the renderer as the font's resource listener: upload after a load, release before unload.
    void RegisterTextures(CRenderer* iRenderer);
    void UnregisterTextures(CRenderer* iRenderer);

    void LayoutText(CText& ioText);
    TTextSize GetTextSize(const std::wstring& iText) const;

    using CResource::AddListener;
    using CResource::HasListener;
    using CResource::RemoveListener;
    // Moves the listener to the end of the list (a null one is not added).
    void AddListener(IFontListener* iListener);
    void RemoveListener(IFontListener* iListener);
    bool HasListener(IFontListener* iListener) const { return mFontListeners.Contains(iListener); }
    size_t GetFontListenerCount() const { return mFontListeners.Size(); }
    // OnFontChanged on each listener in list order.
    void NotifyListeners();

    CFontImp* GetImp() const { return mImp.get(); }
    int32_t GetKind() const { return mImp->GetKind(); }

private:
    std::unique_ptr<CFontImp> mImp;
    CListenerList<IFontListener> mFontListeners;
};
