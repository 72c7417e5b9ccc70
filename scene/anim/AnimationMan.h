#pragma once

#include "core/Singleton.h"

// The animation manager: the registry of every animation and the shared templates of
// "Animations/Animations.xml". For now it keeps no templates and releases nothing.
class CAnimationMan : public CSingleton
{
public:
    CAnimationMan() = default;
    CAnimationMan(const CAnimationMan&) = delete;
    CAnimationMan& operator=(const CAnimationMan&) = delete;

    // Deletes the temporary animations that have stopped; once per frame after the post-update.
    void UpdateAutorelease();
};

// The shared instance, or null before the holder sets it.
inline CAnimationMan* SAnimationMan()
{
    return CSingletonSlot<CAnimationMan>::Get();
}
inline void SetAnimationMan(CAnimationMan* iAnimationMan)
{
    CSingletonSlot<CAnimationMan>::Set(iAnimationMan);
}
