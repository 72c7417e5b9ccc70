#pragma once

#include "core/SimpleProperty.h"
#include "core/Vector2.h"
#include "scene/GameObjectListener.h"
#include "ui/GUIWindow.h"

#include <string>
#include <vector>

class CGUIScrollBar;

// A window (it clips its drawing to its rectangle) showing a larger content area through a viewport, with a
// horizontal scroll bar along its bottom edge and a vertical one along its right edge. Children added to it
// (AddChild) go into the content. Type code 21 (SCROLLABLEWINDOW), class bit 0x200000.
//
// Properties after the control's: `content_size` (0;0), `scroll_position` (0;0: x to the right, y
// downwards; not clamped), `scroll_width` (10, default 0; between 10 and half the smaller side) and
// `scroll_btn_size` (10, default 0; at least 10). `size` is at least 20;20; `enabled` passes on to both
// bars. The limits hold for a file's values too.
//
// Built-in children: `content` (a WINDOW whose corner of smallest x and largest y is its origin and sits at
// the window's top-left corner at scroll 0;0), `hscroll` and `vscroll`; the bars' releases and moves
// scroll the content. Only content inside the window's box can be hovered or clicked. Binary form: the
// object's, then `hscroll`, `vscroll` and `content`.
class CGUIScrollableWindow : public CGUIWindow, public IGameObjectEventListener
{
public:
    explicit CGUIScrollableWindow(const std::string& iName);
    // Tells the destroy listeners, deletes the built-in children, then takes its properties out.
    ~CGUIScrollableWindow() override;

    // "SCROLLABLEWINDOW".
    const std::string& GetTypeName() const override;

    // The sprite's step, then `content`, `hscroll` and `vscroll` take the world matrix.
    void UpdateWorldTransform() override;
    // Nothing while invisible; else the first hit of `hscroll`, `vscroll`, then `content` (only inside
    // the window's box), else the object's own search.
    CGameObject* FindObjectAt(const CVector2& iPoint) override;
    // Nothing while invisible; else the object's own, `content`'s (inside the box only), `hscroll`'s and
    // `vscroll`'s.
    void CollectObjectsAt(const CVector2& iPoint, std::vector<CGameObject*>& oObjects) override;
    // Into `content`, keeping the child's world placement.
    bool AddChild(CGameObject* iChild) override;
    // The sprite's update, then `content`'s whole subtree (no walk over the tree reaches it).
    void Update() override;
    // The sprite, then `content`, `hscroll` and `vscroll`, all inside the window's clip.
    void DrawSelf() override;
    // The content's children deleted, the built-in children from INTERNAL (without it the load fails), then
    // the object's own loading.
    bool LoadFromXml(const TiXmlElement* iElement) override;
    // The object's Init; the content's size and the bars' ranges and values from the properties; Layout.
    void Init() override;
    bool Save(CStream& iStream) override;
    bool Load(CStream& iStream) override;

    // A release or move reported by either bar: `scroll_position` := the bars' values (stored), the content
    // placed.
    void OnObjectEvent(CGameObject* iObject, int32_t iEvent) override;

    // The visible area (the size less the thickness of each visible bar), the bars' pages, places and
    // lengths; then PlaceContent.
    void Layout();
    // `content` at (left - scroll x, top edge + scroll y).
    void PlaceContent();
    // How far the content reaches beyond the window: (content width - width, content height - height), each
    // at least 0.
    CVector2 GetScrollSize() const;

    const CVector2& GetContentSize() const { return mContentSize.GetValue(); }
    void SetContentSize(const CVector2& iSize) { mContentSize.Set(iSize); }
    const CVector2& GetScrollPosition() const { return mScrollPosition.GetValue(); }
    void SetScrollPosition(const CVector2& iPosition) { mScrollPosition.Set(iPosition); }
    float GetScrollWidth() const { return mScrollWidth.GetValue(); }
    void SetScrollWidth(float iWidth) { mScrollWidth.Set(iWidth); }
    float GetScrollBtnSize() const { return mScrollBtnSize.GetValue(); }
    void SetScrollBtnSize(float iSize) { mScrollBtnSize.Set(iSize); }
    const CVector2& GetVisibleArea() const { return mVisibleArea; }

    CGUIWindow* GetContent() const { return mContent; }
    // The object at iPath (names joined by "/") below iFrom, where the objects in a scrollable window's
    // content count as the window's own children ("view/line" is "line" in the content of "view"), which no
    // walk over the tree finds. Null when there is none.
    static CGameObject* FindByPathThroughContent(CGameObject* iFrom, const std::string& iPath);
    CGUIScrollBar* GetHScroll() const { return mHScroll; }
    CGUIScrollBar* GetVScroll() const { return mVScroll; }

private:
    void OnSizeSet(CSimpleProperty<CVector2>* iProperty, const CVector2& iValue);
    void OnEnabledSet(CSimpleProperty<bool>* iProperty, const bool& iValue);
    void OnContentSizeSet(CSimpleProperty<CVector2>* iProperty, const CVector2& iValue);
    void OnScrollPositionSet(CSimpleProperty<CVector2>* iProperty, const CVector2& iValue);
    void OnScrollWidthSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnScrollBtnSizeSet(CSimpleProperty<float>* iProperty, const float& iValue);
    // The content's pivot and size from `content_size`.
    void SizeContent();

    CSimpleProperty<CVector2> mContentSize;
    CSimpleProperty<CVector2> mScrollPosition;
    CSimpleProperty<float> mScrollWidth;
    CSimpleProperty<float> mScrollBtnSize;
    std::vector<CProperty*> mOwnProperties;
    CGUIWindow* mContent = nullptr;    // owned
    CGUIScrollBar* mHScroll = nullptr; // owned
    CGUIScrollBar* mVScroll = nullptr; // owned
    CVector2 mVisibleArea;
};
