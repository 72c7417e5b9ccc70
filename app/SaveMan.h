#pragma once

#include "core/Singleton.h"

// The save manager: writes and reads saved games when scripts ask for it, at the frame's save-or-load step.
// For now nothing can be requested, so the step has nothing to do. Main thread only.
class CSaveMan : public CSingleton
{
public:
    CSaveMan() = default;
    CSaveMan(const CSaveMan&) = delete;
    CSaveMan& operator=(const CSaveMan&) = delete;

    // Carries out the pending save or load request, if any.
    void ProcessRequest();
};

// The shared save manager, or null before the holder sets it.
inline CSaveMan* SSaveMan()
{
    return CSingletonSlot<CSaveMan>::Get();
}
inline void SetSaveMan(CSaveMan* iSaveMan)
{
    CSingletonSlot<CSaveMan>::Set(iSaveMan);
}
