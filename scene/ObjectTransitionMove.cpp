/*
 * Slides two objects along straight lines. The setters fill one path per object, ApplyProgress
 * turns the base class's progress and duration into a position on each, and the stream methods
 * carry both paths through a saved transition.
 */
#include "scene/ObjectTransitionMove.h"

#include "core/Stream.h"
#include "scene/GameObject.h"

CObjectTransitionMove::CObjectTransitionMove(CGameObject* iBegin, CGameObject* iEnd)
    : CObjectTransition(ObjectTransitionKindMove, iBegin, iEnd)
{
}

void CObjectTransitionMove::SetFirstPath(const CVector2& iStart, const CVector2& iEnd)
{
    mBeginPath = TPath{iStart, iEnd};
}

void CObjectTransitionMove::SetSecondPath(const CVector2& iStart, const CVector2& iEnd)
{
    mEndPath = TPath{iStart, iEnd};
}

void CObjectTransitionMove::ApplyProgress()
{
    const float duration = GetDuration();
    // Written as a negated >= so that a NaN duration also counts as still and never reaches the
    // division.
    const bool still = !(duration >= 1e-4f);
    auto place = [&](CGameObject* iObject, const TPath& iPath)
    {
        if (!iObject)
            return;
        if (still)
            iObject->SetPosition(iPath.mStart);
        else
        {
            // From (0, 0) to (100, 50) with progress 0.5 of duration 2: (50, 25) divided by 2
            // places the object at (25, 12.5). Nothing is clamped here.
            const CVector2 moved = (iPath.mEnd - iPath.mStart) * GetProgress();
            iObject->SetPosition(iPath.mStart + CVector2(moved.x / duration, moved.y / duration));
        }
    };
    place(GetBeginObject(), mBeginPath);
    place(GetEndObject(), mEndPath);
}

bool CObjectTransitionMove::SavePath(CStream& iStream, const TPath& iPath)
{
    // The first failed write ends the chain. LoadPath must read in this same order.
    return iStream.WriteValue(iPath.mStart.x) && iStream.WriteValue(iPath.mStart.y) &&
           iStream.WriteValue(iPath.mEnd.x) && iStream.WriteValue(iPath.mEnd.y);
}

bool CObjectTransitionMove::LoadPath(CStream& iStream, TPath& oPath)
{
    return iStream.ReadValue(oPath.mStart.x) && iStream.ReadValue(oPath.mStart.y) &&
           iStream.ReadValue(oPath.mEnd.x) && iStream.ReadValue(oPath.mEnd.y);
}

bool CObjectTransitionMove::SaveKindData(CStream& iStream)
{
    return SavePath(iStream, mBeginPath) && SavePath(iStream, mEndPath);
}

bool CObjectTransitionMove::LoadKindData(CStream& iStream)
{
    return LoadPath(iStream, mBeginPath) && LoadPath(iStream, mEndPath);
}
