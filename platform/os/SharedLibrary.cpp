/*
 * Wraps dlopen and dlsym; RTLD_NOW makes unresolved functions fail at opening, not later.
 */
#include "platform/os/SharedLibrary.h"

#include <dlfcn.h>

CSharedLibrary::CSharedLibrary(const char* iName) : mHandle(dlopen(iName, RTLD_NOW | RTLD_LOCAL))
{
}

void* CSharedLibrary::Find(const char* iSymbol) const
{
    return mHandle ? dlsym(mHandle, iSymbol) : nullptr;
}
