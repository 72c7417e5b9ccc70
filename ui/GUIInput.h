#pragma once

#include "core/RGBA.h"
#include "core/SimpleProperty.h"
#include "ui/GUILabel.h"

#include <string>
#include <vector>

// The caret of an input: a rectangle in the control's local space (y up: x, y is its lower-left corner)
// that blinks on the real clock, so also while the game is paused.
struct TCaret
{
    float mX = 0.0f;
    float mY = 0.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    int mMode = 0; // 0 a bar one unit wide and mHeight high, 1 an underline mWidth wide and 2 high
    CRGBA mColor = CRGBA(0, 0, 0, 255);
    float mPeriod = 0.25f; // seconds on, then as many off
    double mLastToggle = 0.0;
    bool mVisible = true;

    // Toggles the visible flag when more than a period passed since the last toggle.
    void Update(double iNow);
    // A filled rectangle in the colour while visible, under the transform the caller set.
    void Draw() const;
};

// A label the player types into; the only control that takes the keyboard focus (the GUI manager gives it
// on a release over the input and routes the keys and characters to it). It edits its shown text at a
// caret and stores the result in `text` (so `text_id` empties); a script's change of `text` or `text_id`
// puts the caret at the start. A surrogate pair is one character: it goes in whole or not at all, and the
// caret keys pass over both halves. While focused the caret blinks in the text's colour. Type code 16
// (INPUT), class bit 0x10000.
//
// Properties after the label's: `multiline` (false: Enter inserts nothing) and `maxlength` (50, stored as
// at least 0; counts characters).
class CGUIInput : public CGUILabel
{
public:
    explicit CGUIInput(const std::string& iName);
    ~CGUIInput() override;

    // "INPUT".
    const std::string& GetTypeName() const override;
    // The text control's Init, then the caret placed.
    void Init() override;
    // The sprite's update; while focused the caret takes the text's colour and blinks.
    void Update() override;
    // The text control's draw, then the caret while focused.
    void DrawSelf() override;
    // The text control's operation; unless an edit is writing the text, the caret goes to the start.
    void UpdateTextSource(bool iFromId) override;

    // Backspace (8), Enter (13, multi-line only, while shorter than `maxlength`), Left (37), Right (39) and
    // Delete (46) edit or move; every key is taken (true).
    bool OnKeyDown(int iVirtualKey) override;
    // Taken, without effect.
    bool OnKeyUp(int iVirtualKey) override;
    // Inserts the character at the caret: refused below 32, without a font, and at `maxlength`. A high
    // surrogate waits for its low half (false until the pair goes in); an unpaired half is dropped.
    bool OnChar(wchar_t iCharacter) override;

    // The caret at the caret index, in the box the text is drawn in: on the character's rectangle; after
    // the last character (or before an unplaced one) right of the last glyph with the font's line height, at
    // the next line's start after line feeds; at the box's lower-left corner with the line height when no
    // glyph comes before; height 0 without a font.
    void PlaceCaret();

    bool IsMultiline() const { return mMultiline.GetValue(); }
    void SetMultiline(bool iOn) { mMultiline.Set(iOn); }
    int GetMaxLength() const { return mMaxLength.GetValue(); }
    void SetMaxLength(int iLength) { mMaxLength.Set(iLength); }
    int GetCaretIndex() const { return mCaretIndex; }
    const TCaret& GetCaret() const { return mCaret; }

private:
    void OnMaxLengthSet(CSimpleProperty<int>* iProperty, const int& iValue);
    // `text` := iText through its setter, the caret index := iCaret, the caret placed.
    void StoreEdit(const std::wstring& iText, int iCaret);
    // Inserts the units at the caret when one more character fits.
    bool Insert(const std::wstring& iUnits);

    CSimpleProperty<bool> mMultiline;
    CSimpleProperty<int> mMaxLength;
    std::vector<CProperty*> mOwnProperties;
    int mCaretIndex = 0; // in UTF-16 units, never inside a pair
    bool mEditing = false;
    wchar_t mPendingHigh = 0; // a high surrogate waiting for its low half, or 0
    TCaret mCaret;
};
