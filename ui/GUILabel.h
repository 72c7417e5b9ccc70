#pragma once

#include "ui/GUITextControl.h"

// A text control with nothing of its own: list-box items and credits lines are labels. Type code 15
// (LABEL), class bit 0x8000 (flags 0x9411).
class CGUILabel : public CGUITextControl
{
public:
    explicit CGUILabel(const std::string& iName);
    ~CGUILabel() override;

    // "LABEL".
    const std::string& GetTypeName() const override;
};
