/*
 * Reads a credits sheet into pairs of style name and text, and turns them into a column of labels
 * under a control. Load takes the style name from a row's first cell and the text from its second.
 * CreateCreditsLabels schedules the control's present children for deletion, adds a label for each
 * entry it can, stacked downwards, then fits the control's height to the labels added.
 */
#include "ui/CreditsMan.h"

#include "core/Panic.h"
#include "core/StringUtils.h"
#include "core/XmlSheet.h"
#include "render/Material.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "ui/GUILabel.h"
#include "ui/TextMan.h"
#include "ui/TextStyles.h"

#include <memory>

namespace
{
constexpr float kLineHeight = 25.0f;
constexpr float kLineGap = 10.0f;
} // namespace

bool CCreditsTable::Load(CMemoryStream* iStream)
{
    if (!iStream)
        return false;
    CXmlSheet sheet;
    if (!sheet.Load(iStream))
    {
        Panic("CreditsMan", 29,
              FormatString("Error loading credits table, %s", sheet.GetErrorText().c_str()));
        return false;
    }
    for (uint32_t row = 0; row < sheet.GetRowCount(); ++row)
    {
        const int32_t cells = sheet.GetCellCount(row);
        if (cells < 1)
            continue;
        CCreditsEntry entry;
        entry.mStyleName = sheet.GetCell(0, row)->GetString(std::string());
        // A style with no second cell stays as an entry with empty text and still takes up a line;
        // a row without a style name is dropped, text or not.
        if (cells >= 2)
            entry.mText = sheet.GetCell(1, row)->GetWString(std::wstring());
        if (!entry.mStyleName.empty())
            mEntries.push_back(std::move(entry));
    }
    return true;
}

void CreateCreditsLabels(const CCreditsTable& iCredits, CGameObject* iControl)
{
    if (!iControl)
        return;
    // Copied first: the children collection changes as each child leaves.
    const TGameObjectList children = iControl->GetChildren().GetMembers();
    for (CGameObject* child : children)
        DeleteObjectDeferred(child);
    const float width = iControl->GetSize().x;
    CTextMan* texts = STextMan();
    float y = 0.0f;
    float total = 0.0f;
    int made = 0;
    const std::vector<CCreditsEntry>& entries = iCredits.GetEntries();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        std::unique_ptr<CGameObject> object(CreateGameObject(GameObjectTypeLabel, std::string()));
        CGUILabel* label = dynamic_cast<CGUILabel*>(object.get());
        if (!label)
            continue;
        label->SetName(FormatString("label_%i", int(i)));
        label->SetSize(CVector2(width, kLineHeight));
        label->SetPivot(CVector2(-width * 0.5f, kLineHeight * 0.5f));
        label->SetText(entries[i].mText);
        label->SetAlignment(TEXT_ALIGN_MIDDLE_CENTER);
        if (CMaterial* material = label->GetDefaultMaterialProperty().GetMaterial())
            material->GetColorProperty().Set(CRGBA(0, 0, 0, 0));
        label->ApplyStyle(texts ? texts->GetStyles().Find(entries[i].mStyleName) : nullptr);
        label->SetTexelToPixel(false);
        // When Add fails, the unique_ptr still owns the label and destroys it, and y stays put, so
        // no gap is left.
        if (!iControl->GetChildren().Add(object.get()))
            continue;
        object.release();
        label->SetPosition(CVector2(0.0f, y) + label->GetAppliedOffset());
        // Labels step down by 25 + 10 = 35: y runs 0, -35, -70.
        y -= kLineHeight + kLineGap;
        total += kLineHeight;
        ++made;
    }
    // Gaps lie only between labels: three give 3 * 25 + 2 * 10 = 95. With none made, the control's
    // height becomes 0.
    if (made > 0)
        total += float(made - 1) * kLineGap;
    iControl->SetSize(CVector2(iControl->GetSize().x, total));
    iControl->SetPivot(CVector2(-iControl->GetSize().x * 0.5f, total * 0.5f));
}
