#pragma once

#include "core/RGBA.h"
#include "core/SimpleProperty.h"
#include "render/MaterialProperty.h"
#include "ui/GUITextControl.h"

#include <string>
#include <vector>

// A text control whose look follows the mouse: it keeps a pressed flag while the left button is held on it
// and draws one of four materials and one of three text colours by state. Clicks do their work through the
// object's handler texts. Type code 13 (BUTTON), class bit 0x2000; its text is centred (`aligment` 32, the
// default staying 16).
//
// Properties after the text control's: `disabled`, `hover`, `pressed` (materials, plain white at first) and
// `text_color_pressed` (0,0,0,255). The pressed flag is no property and is not saved.
class CGUIButton : public CGUITextControl
{
public:
    explicit CGUIButton(const std::string& iName);
    // Tells the destroy listeners, drops the animations (they may drive the materials), then the properties.
    ~CGUIButton() override;

    // "BUTTON".
    const std::string& GetTypeName() const override;
    // State 1 `disabled`, 2 `hover`, 3 `pressed`, any other `default`.
    CMaterialProperty* GetMaterialProperty(int iState) override;
    // The text control's draw (with the material chosen at the last draw), then the material of the next
    // draw: `default` while the material may not change (CanChangeMaterial), else `disabled` when disabled,
    // `pressed` while pressed (ShowsPressed), `hover` while hovered, `default` otherwise. A change of state
    // thus shows from the next frame on.
    void DrawSelf() override;
    // The same order for the text: `text_color` while the material may not change, else
    // `text_color_disabled`, `text_color_pressed`, `text_color` (there is no hover colour).
    void UpdateTextColor() override;

    // Left: pressed := true. Then the object's handling; its answer.
    bool OnMouseDown(int iButtons) override;
    // Left: pressed := false. Then the object's handling; its answer.
    bool OnMouseUp(int iButtons) override;
    // The object's handling (hovered, `on_mouse_leave`), then pressed := false.
    bool OnMouseLeave() override;

    bool IsPressed() const { return mPressed; }

    CMaterialProperty& GetDisabledMaterialProperty() { return mDisabled; }
    CMaterialProperty& GetHoverMaterialProperty() { return mHover; }
    CMaterialProperty& GetPressedMaterialProperty() { return mPressedMaterial; }
    const CRGBA& GetTextColorPressed() const { return mTextColorPressed.GetValue(); }
    void SetTextColorPressed(const CRGBA& iColor) { mTextColorPressed.Set(iColor); }

protected:
    void SetPressed(bool iPressed) { mPressed = iPressed; }
    // Whether the pressed look (material and text colour) shows while enabled: while pressed.
    virtual bool ShowsPressed() const { return mPressed; }
    // Chooses the material of the next draw by the rule of DrawSelf.
    void UpdateCurrentMaterial();

private:
    CMaterialProperty mDisabled;
    CMaterialProperty mHover;
    CMaterialProperty mPressedMaterial;
    CSimpleProperty<CRGBA> mTextColorPressed;
    std::vector<CProperty*> mOwnProperties;
    bool mPressed = false;
};
