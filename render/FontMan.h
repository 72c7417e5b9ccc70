#pragma once

#include "core/Singleton.h"

// The font manager: fonts by ID from the index "fonts.xml". For now the index is empty.
class CFontMan : public CSingleton
{
public:
    CFontMan() = default;
    CFontMan(const CFontMan&) = delete;
    CFontMan& operator=(const CFontMan&) = delete;

    // Drops the cached resources that nothing else holds.
    void CollectGarbage();
};

// The shared instance, or null before the holder sets it.
inline CFontMan* SFontMan()
{
    return CSingletonSlot<CFontMan>::Get();
}
inline void SetFontMan(CFontMan* iFontMan)
{
    CSingletonSlot<CFontMan>::Set(iFontMan);
}
