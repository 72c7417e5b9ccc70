/*
 * Opens and closes font faces against a single FreeType library handle. A face gets its own
 * in-memory copy of the stream, and the lock covers just the FreeType calls that open and close
 * faces, so copying the data does not hold up other threads.
 */
#include "render/FreeTypeMan.h"

#include "core/MemoryStream.h"
#include "render/FreeTypeFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <new>

CFreeTypeLibrary::CFreeTypeLibrary()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0)
        mLibrary = library;
}

CFreeTypeLibrary::~CFreeTypeLibrary()
{
    if (mLibrary)
        FT_Done_FreeType(mLibrary);
}

CFreeTypeFace* CFreeTypeLibrary::NewFace(CStream* iStream, int32_t iFaceIndex)
{
    if (!iStream || iStream->GetSize() == 0 || !mLibrary)
        return nullptr;
    // The stream may already have been read, so the copy starts from its beginning.
    iStream->Seek(0, CStream::SeekSet);
    std::unique_ptr<CMemoryStream> data(new (std::nothrow) CMemoryStream(*iStream, 1024));
    if (!data || !data->IsOpen() || data->GetSize() == 0)
        return nullptr;
    FT_Face face = nullptr;
    FT_Error error;
    {
        CCriticalSectionLock lock(mLock);
        error = FT_New_Memory_Face(mLibrary, data->GetData(), FT_Long(data->GetSize()), iFaceIndex, &face);
    }
    if (error != 0 || !face)
        return nullptr;
    // FreeType reads a memory face from the caller's buffer, so the copy has to live as long as
    // the face.
    return new CFreeTypeFace(*this, face, std::move(data));
}

void CFreeTypeLibrary::DoneFace(FT_FaceRec_* iFace)
{
    if (!iFace)
        return;
    CCriticalSectionLock lock(mLock);
    FT_Done_Face(iFace);
}
