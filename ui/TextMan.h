#pragma once

#include "core/Singleton.h"

// The text manager: the localised texts, the text styles and the credits. For now it holds none of them
// (every text ID is unknown); the locale, style and credit files are read once their Parts land.
class CTextMan : public CSingleton
{
public:
    CTextMan() = default;
    CTextMan(const CTextMan&) = delete;
    CTextMan& operator=(const CTextMan&) = delete;
};

// The shared text manager, or null before the holder sets it.
inline CTextMan* STextMan()
{
    return CSingletonSlot<CTextMan>::Get();
}
inline void SetTextMan(CTextMan* iTextMan)
{
    CSingletonSlot<CTextMan>::Set(iTextMan);
}
