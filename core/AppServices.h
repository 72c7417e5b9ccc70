#pragma once

#include "core/Singleton.h"

#include <atomic>

// False until the application has created all its services, true from then until its shutdown begins.
// While it is false the render window hands no event to the engine.
inline std::atomic<bool> gEngineReady{false};

// The application's close request (the window's close box): CApplication::Close.
class ICloseHandler
{
public:
    virtual ~ICloseHandler() = default;

    // The player asked to close the window; what follows is the application's decision.
    virtual void Close() = 0;
};

// The application's close handler, or null: a close request is then dropped.
inline ICloseHandler* SCloseHandler()
{
    return CSingletonSlot<ICloseHandler>::Get();
}
inline void SetCloseHandler(ICloseHandler* iHandler)
{
    CSingletonSlot<ICloseHandler>::Set(iHandler);
}
