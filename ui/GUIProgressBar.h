#pragma once

#include "core/Rect.h"
#include "core/SimpleProperty.h"
#include "render/MaterialProperty.h"
#include "render/SpriteQuad.h"
#include "ui/GUIControl.h"

#include <string>
#include <vector>

// A control that draws, over its background, a filled part of a second material in proportion to
// `progress` between `min` and `max`: from the left edge, or from the bottom edge when `vertical`, the
// texture cropped to the filled part or (`stretch`) stretched over it. Loader screens and scripts drive it.
// Type code 19 (PROGRESSBAR), class bit 0x100000 (the list box's code has this bit, and the other way
// round).
//
// Properties after the control's: `min` (0), `max` (100, default 0), `progress` (75, default 0),
// `progressmat` (a plain white material), `vertical` and `stretch` (false). The setters keep min <= max and
// progress inside the range; every notifying set of the five values recomputes the filled part. A new size
// or texture rectangle shows only after the next of these (or Init).
class CGUIProgressBar : public CGUIControl
{
public:
    explicit CGUIProgressBar(const std::string& iName);
    ~CGUIProgressBar() override;

    // "PROGRESSBAR".
    const std::string& GetTypeName() const override;
    // The object's Init, then UpdateBar.
    void Init() override;
    // The object's loading; then the setters' limits on the file's values (max raised to min, progress
    // inside the range) and UpdateBar.
    bool LoadFromXml(const TiXmlElement* iElement) override;
    // The background with the current material, then the filled part with `progressmat`'s texture, texture
    // rectangle and colour (a plain rectangle of the colour without texture), whatever its kind.
    void DrawSelf() override;

    // t = (progress - min) / (max - min) within 0..1 (0 for a range of 0.0001 or less); the filled part runs
    // from -W/2 to -W/2 + tW (vertical: -H/2 to -H/2 + tH) across the full other side; its texture
    // rectangle is `progressmat`'s, cut at the same fraction unless `stretch` is on.
    void UpdateBar();

    float GetMin() const { return mMin.GetValue(); }
    void SetMin(float iValue) { mMin.Set(iValue); }
    float GetMax() const { return mMax.GetValue(); }
    void SetMax(float iValue) { mMax.Set(iValue); }
    float GetProgress() const { return mProgress.GetValue(); }
    void SetProgress(float iValue) { mProgress.Set(iValue); }
    bool IsVertical() const { return mVertical.GetValue(); }
    void SetVertical(bool iOn) { mVertical.Set(iOn); }
    bool IsStretch() const { return mStretch.GetValue(); }
    void SetStretch(bool iOn) { mStretch.Set(iOn); }
    CMaterialProperty& GetProgressMaterialProperty() { return mProgressMaterial; }

    // The filled part (x1, y1, x2, y2 in local space, before the pivot) and its texture rectangle (u1, v1,
    // u2, v2), as the last UpdateBar left them.
    const CRectF& GetFilledRect() const { return mFilled; }
    const CRectF& GetFilledTexRect() const { return mFilledTexRect; }

private:
    void OnMinSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnMaxSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnProgressSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnValueChanged(CProperty* iProperty);

    CSimpleProperty<float> mMin;
    CSimpleProperty<float> mMax;
    CSimpleProperty<float> mProgress;
    CMaterialProperty mProgressMaterial;
    CSimpleProperty<bool> mVertical;
    CSimpleProperty<bool> mStretch;
    std::vector<CProperty*> mOwnProperties;
    CRectF mFilled;
    CRectF mFilledTexRect;
    TQuad mQuad;
};
