#pragma once

#include "core/SimpleProperty.h"
#include "ui/GUIButton.h"

#include <string>
#include <vector>

// A button with a `checked` property (false), shown with the pressed look: setting `checked` sets the
// pressed flag to the new value. It does not toggle itself: scripts set `checked`. The button's own input
// handling still applies (a left press sets the flag, a release or the mouse leaving clears it) until
// `checked` is set again. Type code 14 (CHECKBOX), class bit 0x4000.
class CGUICheckBox : public CGUIButton
{
public:
    explicit CGUICheckBox(const std::string& iName);
    ~CGUICheckBox() override;

    // "CHECKBOX".
    const std::string& GetTypeName() const override;
    // The button's Init, then pressed := `checked`; a checked box chooses its material at once, so a box
    // loaded as checked (from XML or a saved game) shows the pressed look from its first frame.
    void Init() override;

    bool IsChecked() const { return mChecked.GetValue(); }
    void SetChecked(bool iChecked) { mChecked.Set(iChecked); }

private:
    void OnCheckedSet(CSimpleProperty<bool>* iProperty, const bool& iValue);

    CSimpleProperty<bool> mChecked;
    std::vector<CProperty*> mOwnProperties;
};
