#pragma once

#include "core/Singleton.h"

// The player profiles with their settings and saved games. For now there are none and no profile is
// current, so the settings of config.xml are in force.
class CProfileMan : public CSingleton
{
public:
    CProfileMan() = default;
    CProfileMan(const CProfileMan&) = delete;
    CProfileMan& operator=(const CProfileMan&) = delete;
};

// The shared profile manager, or null before the holder sets it.
inline CProfileMan* SProfileMan()
{
    return CSingletonSlot<CProfileMan>::Get();
}
inline void SetProfileMan(CProfileMan* iProfileMan)
{
    CSingletonSlot<CProfileMan>::Set(iProfileMan);
}
