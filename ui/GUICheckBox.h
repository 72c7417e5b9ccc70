#pragma once

#include "core/SimpleProperty.h"
#include "ui/GUIButton.h"

#include <string>
#include <vector>

// A button with a `checked` property (false), shown with the pressed look (material and text colour) for as
// long as it is checked: the mouse over it, a press and its release leave that look, which goes only when
// `checked` is cleared. An unchecked box looks as a button does. It does not toggle itself: scripts set
// `checked` (a click's handler runs while the button is down, and its release clears the pressed flag; the
// look follows `checked`, not the flag). Type code 14 (CHECKBOX), class bit 0x4000.
class CGUICheckBox : public CGUIButton
{
public:
    explicit CGUICheckBox(const std::string& iName);
    ~CGUICheckBox() override;

    // "CHECKBOX".
    const std::string& GetTypeName() const override;
    // The button's Init; a checked box chooses its material at once, so a box loaded as checked (from XML or
    // a saved game) shows the pressed look from its first frame.
    void Init() override;

    bool IsChecked() const { return mChecked.GetValue(); }
    void SetChecked(bool iChecked) { mChecked.Set(iChecked); }

protected:
    // While pressed or checked.
    bool ShowsPressed() const override { return IsPressed() || IsChecked(); }

private:
    void OnCheckedSet(CSimpleProperty<bool>* iProperty, const bool& iValue);

    CSimpleProperty<bool> mChecked;
    std::vector<CProperty*> mOwnProperties;
};
