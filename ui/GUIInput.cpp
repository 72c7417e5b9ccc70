/*
 * Turns key and character events into edits of the label's text and keeps a blinking caret in step
 * with them. An edit works out the new text and caret index, StoreEdit writes both, and PlaceCaret
 * turns the index into a position from the laid-out glyph rectangles. The index counts wchar_t
 * units, so the surrogate helpers make each move and deletion cover a whole pair. UpdateTextSource
 * puts the caret back at the start unless mEditing marks the change as an edit made here.
 */
#include "ui/GUIInput.h"

#include "core/TimeMan.h"
#include "render/Font.h"
#include "render/FontImp.h"
#include "render/Renderer.h"
#include "scene/GameObjectTypes.h"

#include <algorithm>

namespace
{
constexpr int kBackspaceKey = 8;
constexpr int kEnterKey = 13;
constexpr int kLeftKey = 37;
constexpr int kRightKey = 39;
constexpr int kDeleteKey = 46;
constexpr wchar_t kLineFeed = 10;
constexpr float kCaretWidth = 8.0f;

bool IsHighSurrogate(wchar_t iUnit)
{
    return iUnit >= 0xD800 && iUnit <= 0xDBFF;
}

bool IsLowSurrogate(wchar_t iUnit)
{
    return iUnit >= 0xDC00 && iUnit <= 0xDFFF;
}

// Whether a surrogate pair starts at iIndex.
bool IsPairAt(const std::wstring& iText, size_t iIndex)
{
    return iIndex + 1 < iText.size() && IsHighSurrogate(iText[iIndex]) && IsLowSurrogate(iText[iIndex + 1]);
}

// The units of the character that ends at iIndex (2 for a pair, else 1).
size_t UnitsBefore(const std::wstring& iText, size_t iIndex)
{
    // For one plain unit followed by a pair, index 3 gives 2 and index 1 gives 1. The test for 2
    // comes first because iIndex - 2 would wrap around in an unsigned type.
    return iIndex >= 2 && IsPairAt(iText, iIndex - 2) ? 2 : 1;
}

// The units of the character that starts at iIndex.
size_t UnitsAt(const std::wstring& iText, size_t iIndex)
{
    return IsPairAt(iText, iIndex) ? 2 : 1;
}

// Characters, a surrogate pair counting once.
size_t CountCharacters(const std::wstring& iText)
{
    size_t count = 0;
    // An unpaired surrogate moves the walk on by one and counts as a character.
    for (size_t i = 0; i < iText.size(); i += UnitsAt(iText, i))
        ++count;
    return count;
}

double RealTime()
{
    const CTimeMan* time = STimeMan();
    return time ? time->GetRealTime() : 0.0;
}

bool HasSize(const CRectF& iRect)
{
    // These rectangles hold the width in `right` and the height in `bottom`, not far edges.
    return iRect.right > 0.0f || iRect.bottom > 0.0f;
}
} // namespace

// ---- TCaret

void TCaret::Update(double iNow)
{
    if (iNow - mLastToggle > double(mPeriod))
    {
        // Restarts from the present time instead of adding one period, so a long pause causes a
        // single toggle and not a burst of them.
        mLastToggle = iNow;
        mVisible = !mVisible;
    }
}

void TCaret::Draw() const
{
    CRenderer* renderer = SRenderer();
    if (!mVisible || !renderer)
        return;
    // Mode 0 is an upright bar one unit wide and mHeight tall; any other mode is a flat line
    // mWidth wide and two units high.
    const float width = mMode == 0 ? 1.0f : mWidth;
    const float height = mMode == 0 ? mHeight : 2.0f;
    renderer->FillRect(CRectF(mX, mY, mX + width, mY + height), mColor);
}

// ---- CGUIInput

CGUIInput::CGUIInput(const std::string& iName)
    : CGUILabel(iName), mMultiline("multiline", false, false), mMaxLength("maxlength", 50, 50)
{
    mOwnProperties = {&mMultiline, &mMaxLength};
    GetProperties().AddProperties(mOwnProperties);
    mMaxLength.SetHooks<nullptr, &CGUIInput::OnMaxLengthSet>(this);
    mCaret.mLastToggle = RealTime();
    SetTypeCode(GameObjectTypeInput);
}

CGUIInput::~CGUIInput()
{
    NotifyDestroyOnce();
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CGUIInput::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeInput);
}

void CGUIInput::Init()
{
    CGUILabel::Init();
    PlaceCaret();
}

void CGUIInput::Update()
{
    CGUILabel::Update();
    if (!IsFocused())
        return;
    // Copied at each update, so the caret follows the text's colour when that changes.
    mCaret.mColor = GetTextObject().GetColor();
    mCaret.Update(RealTime());
}

void CGUIInput::DrawSelf()
{
    CGUILabel::DrawSelf();
    if (IsFocused())
        mCaret.Draw();
}

void CGUIInput::UpdateTextSource(bool iFromId)
{
    CGUILabel::UpdateTextSource(iFromId);
    if (mEditing)
        return;
    mCaretIndex = 0;
    PlaceCaret();
}

void CGUIInput::OnMaxLengthSet(CSimpleProperty<int>* iProperty, const int& iValue)
{
    // A negative limit becomes 0, at which Insert refuses everything.
    iProperty->Store(std::max(iValue, 0));
}

// ---- Editing

bool CGUIInput::OnKeyDown(int iVirtualKey)
{
    const std::wstring text = GetTextObject().GetText();
    // Brings the stored index into the present text: 9 in a text of 4 units becomes 4. The
    // negative case is removed before the cast, which would make it a huge number.
    const size_t caret = std::min(size_t(std::max(mCaretIndex, 0)), text.size());
    switch (iVirtualKey)
    {
    case kBackspaceKey:
        if (caret > 0)
        {
            // In a text of one plain unit and a pair, backspace at 3 erases units 1 and 2 and
            // leaves the caret at 1.
            const size_t units = UnitsBefore(text, caret);
            StoreEdit(std::wstring(text).erase(caret - units, units), int(caret - units));
        }
        break;
    case kEnterKey:
        // Goes straight to Insert because OnChar refuses codes below 32. The line feed counts
        // towards `maxlength` like any other character.
        if (IsMultiline())
            Insert(std::wstring(1, kLineFeed));
        break;
    case kLeftKey:
        mCaretIndex = caret > 0 ? int(caret - UnitsBefore(text, caret)) : 0;
        PlaceCaret();
        break;
    case kRightKey:
        mCaretIndex = caret < text.size() ? int(caret + UnitsAt(text, caret)) : int(text.size());
        PlaceCaret();
        break;
    case kDeleteKey:
        if (caret < text.size())
            StoreEdit(std::wstring(text).erase(caret, UnitsAt(text, caret)), int(caret));
        break;
    default:
        break;
    }
    return true;
}

bool CGUIInput::OnKeyUp(int iVirtualKey)
{
    return true;
}

bool CGUIInput::OnChar(wchar_t iCharacter)
{
    // The stored high half is taken and cleared before anything else, so it can pair only with the
    // very next character; any other one in between discards it.
    const wchar_t pending = mPendingHigh;
    mPendingHigh = 0;
    if (iCharacter < 32 || !GetTextObject().GetFont())
        return false;
    if (IsHighSurrogate(iCharacter))
    {
        mPendingHigh = iCharacter;
        return false;
    }
    // Both halves go in together, so the text does not hold half a pair between two events and the
    // pair counts once against the limit.
    if (IsLowSurrogate(iCharacter))
        return pending != 0 && Insert(std::wstring{pending, iCharacter});
    return Insert(std::wstring(1, iCharacter));
}

bool CGUIInput::Insert(const std::wstring& iUnits)
{
    const std::wstring& text = GetTextObject().GetText();
    // The limit is in characters, not units: at 50, a text of 49 plain characters still accepts a
    // pair and grows to 51 units.
    if (CountCharacters(text) >= size_t(std::max(GetMaxLength(), 0)))
        return false;
    const size_t caret = std::min(size_t(std::max(mCaretIndex, 0)), text.size());
    std::wstring edited = text;
    edited.insert(caret, iUnits);
    const int next = int(std::min(caret + iUnits.size(), edited.size()));
    StoreEdit(edited, next);
    return true;
}

void CGUIInput::StoreEdit(const std::wstring& iText, int iCaret)
{
    // Raised around SetText so that UpdateTextSource leaves the caret alone. The index is stored
    // afterwards because it refers to the new text, and PlaceCaret needs both in place.
    mEditing = true;
    SetText(iText);
    mEditing = false;
    mCaretIndex = iCaret;
    PlaceCaret();
}

// ---- The caret's place

void CGUIInput::PlaceCaret()
{
    CTextDX& textObject = GetTextObject();
    const CRectF box = GetTextBox(); // x, y (lower-left), width, height
    // The box has to be set before any GetCharRect call, since the glyph rectangles are measured
    // from it.
    textObject.SetRect(box);
    const CFont* font = textObject.GetFont();
    const CFontImp* imp = font ? font->GetImp() : nullptr;
    mCaret.mWidth = kCaretWidth;
    if (!imp)
    {
        mCaret.mX = box.left;
        mCaret.mY = box.top;
        mCaret.mHeight = 0.0f;
        return;
    }
    // Glyph rectangles are in layout pixels (y down from the box's top) moved by the box's x and y; the
    // caret lives in local space (y up): bottom = box y + box height - layout top - height.
    const std::wstring& text = textObject.GetText();
    // An index equal to the text's length is valid: it is the place after the last character,
    // where no glyph stands, and is handled by the search further down.
    const int index = std::min(std::max(mCaretIndex, 0), int(text.size()));
    const CRectF at = textObject.GetCharRect(index);
    if (index < int(text.size()) && HasSize(at))
    {
        mCaret.mX = at.left;
        mCaret.mHeight = at.bottom;
        // With a box y of 100 and height of 50, a glyph of height 16 whose top is at 110 lies 10
        // below the box's top, so the caret's bottom is 100 + 50 - 10 - 16 = 124.
        mCaret.mY = box.top + box.bottom - (at.top - box.top) - at.bottom;
        return;
    }
    const float lineHeight = float(imp->GetLineHeight());
    const float lineStep = lineHeight + float(imp->GetLineSpacing());
    mCaret.mHeight = lineHeight;
    // The last glyph before the caret, and the line feeds between them.
    int feeds = 0;
    // Walks back to the nearest glyph that has a size. In "ab" plus a line feed with the caret at
    // 3, the feed is counted first and then "b" is found; with a bottom of 124 and a line step of
    // 18, the caret goes to the box's left edge at 106.
    for (int i = index - 1; i >= 0; --i)
    {
        if (text[size_t(i)] == kLineFeed)
        {
            ++feeds;
            continue;
        }
        const CRectF glyph = textObject.GetCharRect(i);
        if (!HasSize(glyph))
            continue;
        const float bottom = box.top + box.bottom - (glyph.top - box.top) - glyph.bottom;
        // With no feed in between, the caret stands at the glyph's right edge, its left plus its
        // width.
        mCaret.mX = feeds == 0 ? glyph.left + glyph.right : box.left;
        mCaret.mY = bottom - float(feeds) * lineStep;
        return;
    }
    // No sized glyph comes before the caret, as in an empty text, so it takes the box's lower-left
    // corner at full line height.
    mCaret.mX = box.left;
    mCaret.mY = box.top;
}
