#pragma once

#include "ui/GUIControl.h"

// A control that only shows its material. Type code 11 (IMAGE), class bit 0x800.
class CGUIImage : public CGUIControl
{
public:
    explicit CGUIImage(const std::string& iName);
    ~CGUIImage() override;

    // "IMAGE".
    const std::string& GetTypeName() const override;
};
