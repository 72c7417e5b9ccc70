/*
 * Loads the game's texts once at construction and publishes them through the shared slot and the
 * scene's locale texts. Each file is optional: a missing one leaves its table empty and the next
 * is still tried. The locale table must be read before the title, which may be looked up in it.
 */
#include "ui/TextMan.h"

#include "core/ConfigMan.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/Source.h"
#include "core/Store.h"
#include "render/RenderWindow.h"
#include "render/Renderer.h"

#include <memory>

namespace
{
const wchar_t* const kLocaleTableFile = L"Locale/localeTable.xml";
const wchar_t* const kTextStylesFile = L"Text/TextStyles.xml";
const wchar_t* const kCreditsFile = L"Locale/credits.xml";

// The file of the asset store, or null when it is missing (or there is no store).
std::unique_ptr<CMemoryStream> OpenAsset(const wchar_t* iPath)
{
    CStore* store = SStore();
    CSource* source = store ? store->GetAssetsSource() : nullptr;
    return std::unique_ptr<CMemoryStream>(source ? source->Open(iPath) : nullptr);
}
} // namespace

CTextMan::CTextMan()
{
    // The stream lives only for this statement, so each file is released before the next is
    // opened.
    if (std::unique_ptr<CMemoryStream> stream = OpenAsset(kLocaleTableFile))
        mLocaleTable.Load(stream.get());
    if (std::unique_ptr<CMemoryStream> stream = OpenAsset(kTextStylesFile))
        if (!mStyles.Load(stream.get()))
            Log("Text styles not loaded: \"Text/TextStyles.xml\" does not parse");
    if (std::unique_ptr<CMemoryStream> stream = OpenAsset(kCreditsFile))
        mCredits.Load(stream.get());

    // Without a configuration the title stays empty, and the window below is still given it.
    if (CConfigMan* config = SConfigMan())
        mTitle =
            config->GetTitleId().empty() ? config->GetTitle() : mLocaleTable.GetText(config->GetTitleId());
    CRenderer* renderer = SRenderer();
    if (CWindowWin* window = renderer ? renderer->GetWindow() : nullptr)
        window->SetTitle(mTitle);
}

CTextMan::~CTextMan() = default;

std::wstring CTextMan::GetText(const std::string& iTextId)
{
    return mLocaleTable.GetText(iTextId);
}

void SetTextMan(CTextMan* iTextMan)
{
    // Clearing drops the scene's pointer before the slot is emptied; installing fills the slot
    // first and the scene's pointer last.
    if (!iTextMan)
        SetLocaleTexts(nullptr);
    CSingletonSlot<CTextMan>::Set(iTextMan);
    if (iTextMan)
        SetLocaleTexts(iTextMan);
}
