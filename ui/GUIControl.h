#pragma once

#include "core/SimpleProperty.h"
#include "scene/Sprite.h"

#include <string>
#include <vector>

// The base of every GUI control: a sprite with one property of its own, `enabled` (true), after the
// sprite's. Type code 10 (CONTROL), class bit 0x400. `enabled` changes only looks (the button family's
// materials, the text controls' colour): a disabled control still gets every input event and runs its
// handler texts.
//
// Every control class follows the same pattern: its constructor builds its own properties and adds them to
// the object's set after its base's; its destructor tells the destroy listeners first, then takes its
// properties out of the set.
class CGUIControl : public CSprite
{
public:
    explicit CGUIControl(const std::string& iName);
    ~CGUIControl() override;

    // "CONTROL".
    const std::string& GetTypeName() const override;

    bool IsEnabled() const { return mEnabled.GetValue(); }
    // The notifying set (a class that binds a setter to `enabled` sees it).
    void SetEnabled(bool iEnabled) { mEnabled.Set(iEnabled); }

protected:
    // For the controls that react to `enabled` (they bind a setter hook to it).
    CSimpleProperty<bool>& GetEnabledProperty() { return mEnabled; }

private:
    CSimpleProperty<bool> mEnabled;
    std::vector<CProperty*> mOwnProperties;
};
