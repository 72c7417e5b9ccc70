/*
 * Keeps a text with its settings and decides when it is laid out again. A setter that finds a new
 * text, font, alignment or wrap flag calls RequestLayout, which lays out at once or, while an
 * update is open, leaves a mark for EndUpdate. The layout itself is the font's work.
 */
#include "render/Text.h"

#include "render/Font.h"

void CText::SetText(const std::wstring& iText)
{
    if (iText == mText)
        return;
    mText = iText;
    mMeasuredValid = false;
    RequestLayout();
}

void CText::SetFont(const CResourceHandle& iFont)
{
    if (iFont.Get() == mFont.Get())
        return;
    mFont = iFont;
    mMeasuredValid = false;
    RequestLayout();
}

void CText::SetAlignment(int32_t iAlignment)
{
    if (iAlignment == mAlignment)
        return;
    mAlignment = iAlignment;
    RequestLayout();
}

void CText::SetWordWrap(bool iWordWrap)
{
    if (iWordWrap == mWordWrap)
        return;
    mWordWrap = iWordWrap;
    RequestLayout();
}

void CText::SetBoxSize(int32_t iWidth, int32_t iHeight)
{
    // Only stores the size; the caller asks for the layout, as CTextDX::SetRect does.
    mBoxWidth = iWidth;
    mBoxHeight = iHeight;
}

void CText::EndUpdate()
{
    // Updates do not nest: one EndUpdate closes however many BeginUpdate calls came before it.
    if (!mDeferring)
        return;
    mDeferring = false;
    if (mLayoutPending)
    {
        mLayoutPending = false;
        Relayout();
    }
}

void CText::RequestLayout()
{
    if (mDeferring)
        mLayoutPending = true;
    else
        Relayout();
}

void CText::Relayout()
{
    ++mLayoutCount;
    mPlacements.clear();
    if (CFont* font = GetFont())
        font->LayoutText(*this);
    else
        ResetBatches();
}

const TTextSize& CText::GetMeasuredSize()
{
    if (!mMeasuredValid)
    {
        CFont* font = GetFont();
        mMeasured = font ? font->GetTextSize(mText) : TTextSize();
        mMeasuredValid = true;
    }
    return mMeasured;
}

CFont* CText::GetFont() const
{
    CResource* resource = mFont.Get();
    return resource && resource->GetType() == RESOURCE_TYPE_FONT ? static_cast<CFont*>(resource) : nullptr;
}
