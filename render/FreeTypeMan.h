#pragma once

#include "core/Singleton.h"

// The font rasteriser's library. For now no outline fonts are read.
class CFreeTypeMan : public CSingleton
{
public:
    CFreeTypeMan() = default;
    CFreeTypeMan(const CFreeTypeMan&) = delete;
    CFreeTypeMan& operator=(const CFreeTypeMan&) = delete;
};

// The shared instance, or null before the holder sets it.
inline CFreeTypeMan* SFreeTypeMan()
{
    return CSingletonSlot<CFreeTypeMan>::Get();
}
inline void SetFreeTypeMan(CFreeTypeMan* iFreeTypeMan)
{
    CSingletonSlot<CFreeTypeMan>::Set(iFreeTypeMan);
}
