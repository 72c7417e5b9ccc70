/*
 * Supplies the default Init; an override must call it or set mInitialised itself.
 */
#include "core/Singleton.h"

bool CSingleton::Init()
{
    mInitialised = true;
    return true;
}
