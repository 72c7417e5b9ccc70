#include "platform/image/PngDecoder.h"

#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>

namespace
{
// Largest ancillary chunk libpng may buffer (text, profiles); the image data itself is streamed.
const png_alloc_size_t kMaxChunkBytes = png_alloc_size_t(8) << 20;

// Everything the decoding run changes lives here, in the caller's frame, so that nothing the run modifies
// is a local of the function that calls setjmp. Plain data only: longjmp skips destructors.
struct TPngJob
{
    const uint8_t* mData;
    size_t mSize;
    size_t mPosition;
    int mWidth;
    int mHeight;
    uint8_t* mPixels; // new[]; owned by the job until handed over
    EImageStatus mStatus;
};

void OnPngError(png_structp iPng, png_const_charp iMessage)
{
    png_longjmp(iPng, 1);
}

void OnPngWarning(png_structp iPng, png_const_charp iMessage)
{
}

void ReadPngBytes(png_structp iPng, png_bytep oBuffer, png_size_t iLength)
{
    TPngJob* job = static_cast<TPngJob*>(png_get_io_ptr(iPng));
    if (iLength > job->mSize - job->mPosition)
        png_error(iPng, "unexpected end of data");
    std::memcpy(oBuffer, job->mData + job->mPosition, iLength);
    job->mPosition += iLength;
}

// Sets up the conversions to 8-bit B, G, R, A and returns the number of interlace passes.
int RequestBgra(png_structp iPng, png_infop iInfo)
{
    const int colourType = png_get_color_type(iPng, iInfo);
    const int bitDepth = png_get_bit_depth(iPng, iInfo);
    const bool hasTransparency = png_get_valid(iPng, iInfo, PNG_INFO_tRNS) != 0;

    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(iPng);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(iPng);
    if (hasTransparency)
        png_set_tRNS_to_alpha(iPng);
    if (bitDepth == 16)
        png_set_scale_16(iPng);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(iPng);
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency)
        png_set_add_alpha(iPng, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(iPng);
    return png_set_interlace_handling(iPng);
}

// The only function that calls setjmp. Its locals are set before setjmp and never changed after it.
void RunPngDecode(TPngJob* ioJob)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, ioJob, OnPngError, OnPngWarning);
    if (png == nullptr)
    {
        ioJob->mStatus = ImageStatusOutOfMemory;
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        ioJob->mStatus = ImageStatusOutOfMemory;
        return;
    }
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        delete[] ioJob->mPixels;
        ioJob->mPixels = nullptr;
        ioJob->mStatus = ImageStatusCorrupt;
        return;
    }

    png_set_read_fn(png, ioJob, ReadPngBytes);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);

    // The header alone decides whether the image is accepted; nothing sized by it is allocated before.
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!IsImageSizeAccepted(width, height))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        ioJob->mStatus = ImageStatusTooLarge;
        return;
    }

    const int passes = RequestBgra(png, info);
    png_read_update_info(png, info);
    const size_t rowBytes = size_t(width) * 4;
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_rowbytes(png, info) != rowBytes)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        ioJob->mStatus = ImageStatusCorrupt;
        return;
    }

    ioJob->mPixels = new (std::nothrow) uint8_t[rowBytes * height];
    if (ioJob->mPixels == nullptr)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        ioJob->mStatus = ImageStatusOutOfMemory;
        return;
    }
    // Each interlace pass fills in more of every row, so the rows are read in place once per pass.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, ioJob->mPixels + rowBytes * y, nullptr);

    png_destroy_read_struct(&png, &info, nullptr);
    ioJob->mWidth = static_cast<int>(width);
    ioJob->mHeight = static_cast<int>(height);
    ioJob->mStatus = ImageStatusOk;
}
} // namespace

EImageStatus DecodePng(const uint8_t* iData, size_t iSize, TDecodedImage& oImage)
{
    TPngJob job = {iData, iSize, 0, 0, 0, nullptr, ImageStatusCorrupt};
    RunPngDecode(&job);
    if (job.mStatus != ImageStatusOk)
        return job.mStatus;
    oImage.mWidth = job.mWidth;
    oImage.mHeight = job.mHeight;
    oImage.mPixels.reset(job.mPixels);
    return ImageStatusOk;
}
