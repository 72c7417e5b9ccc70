#pragma once

#include "core/SimpleProperty.h"
#include "core/Vector2.h"
#include "scene/GameObjectListener.h"
#include "ui/GUIControl.h"

#include <string>
#include <vector>

class CGUIButton;

// A horizontal bar in its own space (a vertical one is a bar turned by its angle) holding a value between
// `min` and `max`: a step button at each end, and between them a slider whose length shows the page size
// `large_change` and which can be dragged. Every set of `value` runs `on_value_changed` (RunHandler: only
// with handlers enabled, "{0}" the ID), also when the value stays. Type code 18 (SCROLLBAR), class bit
// 0x40000.
//
// Properties after the control's: `min` (0), `max` (100, default 0), `value` (0), `large_change` (10,
// default 0), `small_change` (1, default 0), `btn_size` (10, default 0), `on_value_changed`. Their setters
// keep min <= max, value inside the range and the page at most the range (at least 1); only the value's
// setter runs the handler. `btn_size` is at most (width - 5) / 2. Loading stores values without setters, then
// applies the same limits (max raised to min, the page, the value, the buttons) without running the handler.
//
// Built-in children: the buttons `btnleft`, `btnright` and `btnslider`, whose events the bar hears: a click
// on a step button steps the value, the slider drags it; then every button event except enter and leave is
// handled as the same left-button event on the bar itself, so the bar's own handlers and its listener (a
// list box, a scrollable window) hear it. Binary form: the object's, then the three buttons' in that order.
class CGUIScrollBar : public CGUIControl, public IGameObjectEventListener
{
public:
    explicit CGUIScrollBar(const std::string& iName);
    // Tells the destroy listeners, deletes the three buttons, then takes its properties out.
    ~CGUIScrollBar() override;

    // "SCROLLBAR".
    const std::string& GetTypeName() const override;

    // The sprite's step, then the three buttons take the world matrix.
    void UpdateWorldTransform() override;
    // Nothing while invisible; else the first hit of the slider, the right and the left button, else the
    // object's own search.
    CGameObject* FindObjectAt(const CVector2& iPoint) override;
    // Nothing while invisible; else the object's own, then the left, right and slider buttons append theirs
    // (the slider on top).
    void CollectObjectsAt(const CVector2& iPoint, std::vector<CGameObject*>& oObjects) override;
    // The track, then the slider, the left and the right button.
    void DrawSelf() override;
    // A new rectangle (size or pivot) places the buttons again.
    void OnGeometryChanged(CProperty* iProperty) override;
    // The buttons from INTERNAL (without it the load fails), then the object's own loading.
    bool LoadFromXml(const TiXmlElement* iElement) override;
    // The object's Init, the buttons placed, and each button's `enabled` := the bar's.
    void Init() override;
    bool Save(CStream& iStream) override;
    bool Load(CStream& iStream) override;

    // The buttons' events (see the class comment).
    void OnObjectEvent(CGameObject* iObject, int32_t iEvent) override;

    // The buttons at the two ends of the bar's rectangle (left, bottom) and (right, bottom); then
    // SizeButtons.
    void PlaceButtons();
    // Each step button b = `btn_size` wide and the bar's height high, inside its end; then PlaceSlider.
    void SizeButtons();
    // Track S = width - 2b; slider length S x page / range (S for a range of 0.0001 or less), at most S;
    // its left end at the track's start plus (value - min) x S / range.
    void PlaceSlider();

    float GetMin() const { return mMin.GetValue(); }
    void SetMin(float iValue) { mMin.Set(iValue); }
    float GetMax() const { return mMax.GetValue(); }
    void SetMax(float iValue) { mMax.Set(iValue); }
    float GetValue() const { return mValue.GetValue(); }
    void SetValue(float iValue) { mValue.Set(iValue); }
    float GetLargeChange() const { return mLargeChange.GetValue(); }
    void SetLargeChange(float iValue) { mLargeChange.Set(iValue); }
    float GetSmallChange() const { return mSmallChange.GetValue(); }
    void SetSmallChange(float iValue) { mSmallChange.Set(iValue); }
    float GetBtnSize() const { return mBtnSize.GetValue(); }
    void SetBtnSize(float iValue) { mBtnSize.Set(iValue); }
    const std::string& GetOnValueChanged() const { return mOnValueChanged.GetValue(); }

    CGUIButton* GetLeftButton() const { return mLeft; }
    CGUIButton* GetRightButton() const { return mRight; }
    CGUIButton* GetSlider() const { return mSlider; }
    bool IsDragging() const { return mDragging; }

private:
    void OnMinSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnMaxSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnValueSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnLargeChangeSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnBtnSizeSet(CSimpleProperty<float>* iProperty, const float& iValue);
    // After min or max moved: the page at most the range, the value inside it, the slider placed.
    void KeepInRange();
    // The slider's drag: start, follow, end.
    void OnSliderEvent(int32_t iEvent);

    CSimpleProperty<float> mMin;
    CSimpleProperty<float> mMax;
    CSimpleProperty<float> mValue;
    CSimpleProperty<float> mLargeChange;
    CSimpleProperty<float> mSmallChange;
    CSimpleProperty<float> mBtnSize;
    CSimpleProperty<std::string> mOnValueChanged;
    std::vector<CProperty*> mOwnProperties;
    CGUIButton* mLeft = nullptr;   // owned
    CGUIButton* mRight = nullptr;  // owned
    CGUIButton* mSlider = nullptr; // owned
    bool mDragging = false;
    CVector2 mDragStart;  // local space
    CRectF mPlacedBounds; // the local bounds the buttons were placed in
    float mDragStartValue = 0.0f;
};
