#pragma once

#include "core/CriticalSection.h"
#include "core/Singleton.h"

#include <cstdint>

struct FT_LibraryRec_;
struct FT_FaceRec_;
class CFreeTypeFace;
class CStream;

// The font rasteriser's library handle. Faces are opened from it on the main thread and on the background
// loader's thread: opening and closing a face run under one lock, as FreeType asks of a shared library;
// each face is used by one thread at a time. Faces must be closed before the library goes.
class CFreeTypeLibrary
{
public:
    // Initialises the library; the handle stays null when that fails, and then no face opens.
    CFreeTypeLibrary();
    ~CFreeTypeLibrary();
    CFreeTypeLibrary(const CFreeTypeLibrary&) = delete;
    CFreeTypeLibrary& operator=(const CFreeTypeLibrary&) = delete;

    // A face over a copy of the stream's bytes (kept by the face), face iFaceIndex of them, pixel sizes 0;
    // null without a stream, for an empty one, without a library or when FreeType refuses the data.
    CFreeTypeFace* NewFace(CStream* iStream, int32_t iFaceIndex);
    // Closes a face made by NewFace (under the lock).
    void DoneFace(FT_FaceRec_* iFace);

    bool IsValid() const { return mLibrary != nullptr; }

private:
    FT_LibraryRec_* mLibrary = nullptr;
    CCriticalSection mLock;
};

// The engine's FreeType service: the one library every face is made from. Created seventh by the holder.
class CFreeTypeMan : public CSingleton
{
public:
    CFreeTypeMan() = default;
    CFreeTypeMan(const CFreeTypeMan&) = delete;
    CFreeTypeMan& operator=(const CFreeTypeMan&) = delete;

    CFreeTypeLibrary& GetLibrary() { return mLibrary; }

private:
    CFreeTypeLibrary mLibrary;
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
