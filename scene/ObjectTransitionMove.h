#pragma once

#include "core/Vector2.h"
#include "scene/ObjectTransition.h"

// The slide: both objects move along their own straight paths (start to end) as the progress runs, drawn
// over a backdrop of red 0, green 128, blue 255. Kind 2; its data in the saved form is the begin object's
// path and then the end object's (start x, start y, end x, end y as floats each).
class CObjectTransitionMove : public CObjectTransition
{
public:
    // Both paths from (0, 0) to (0, 0).
    CObjectTransitionMove(CGameObject* iBegin, CGameObject* iEnd);

    // The begin object's path, then the end object's.
    void SetFirstPath(const CVector2& iStart, const CVector2& iEnd);
    void SetSecondPath(const CVector2& iStart, const CVector2& iEnd);

    // Each object's `position` (through Set, the begin object first) := start + (end - start) x progress /
    // duration; with a duration below 1e-4, the starts.
    void ApplyProgress() override;

protected:
    bool SaveKindData(CStream& iStream) override;
    bool LoadKindData(CStream& iStream) override;

private:
    struct TPath
    {
        CVector2 mStart;
        CVector2 mEnd;
    };

    static bool SavePath(CStream& iStream, const TPath& iPath);
    static bool LoadPath(CStream& iStream, TPath& oPath);

    TPath mBeginPath;
    TPath mEndPath;
};
