#pragma once

#include "core/Singleton.h"
#include "scene/SceneServices.h"
#include "ui/CreditsMan.h"
#include "ui/LocaleTable.h"
#include "ui/TextStyles.h"

#include <string>

// The text manager: the game's texts, read once from the asset store when it is made and only read
// afterwards: the locale table ("Locale/localeTable.xml"), the text styles ("Text/TextStyles.xml"), the
// credits ("Locale/credits.xml") and the main window's title. A missing file is silent; an unreadable
// locale or credits file has shown its panic; a styles file that does not parse is named in one log line.
// Installed as the scene's locale texts (SLocaleTexts), so `hint_text_id` resolves. Main thread only.
class CTextMan : public CSingleton, public ILocaleTexts
{
public:
    // Reads the three files (in the order locale table, styles, credits), then the title: the locale text of
    // the configuration's `title_id` when that is set (empty for an unknown ID), else its `title`; handed to
    // the renderer's window when there is one.
    CTextMan();
    ~CTextMan() override;
    CTextMan(const CTextMan&) = delete;
    CTextMan& operator=(const CTextMan&) = delete;

    // The locale table's text of the ID (ILocaleTexts).
    std::wstring GetText(const std::string& iTextId) override;

    CLocaleTable& GetLocaleTable() { return mLocaleTable; }
    CTextStyles& GetStyles() { return mStyles; }
    CCreditsTable& GetCredits() { return mCredits; }
    const std::wstring& GetTitle() const { return mTitle; }

private:
    CLocaleTable mLocaleTable;
    CTextStyles mStyles;
    CCreditsTable mCredits;
    std::wstring mTitle;
};

// The shared text manager, or null before the holder sets it.
inline CTextMan* STextMan()
{
    return CSingletonSlot<CTextMan>::Get();
}
// Installs the shared text manager and its locale texts for the scene (null clears both).
void SetTextMan(CTextMan* iTextMan);
