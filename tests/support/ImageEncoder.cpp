/*
 * Encodes raw samples to PNG with libpng and to JPEG with libjpeg, writing to memory. In both
 * cases a public function checks the input and owns the state, while an inner function makes the
 * library calls and holds the setjmp. Library errors print a message and jump back there, which
 * destroys the encoder and sets a failure flag. The public function then returns an empty vector.
 * The flag and output live in the caller's frame, so they survive the jump.
 */
#include "tests/support/ImageEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <png.h>

namespace
{
struct TPngOutput
{
    std::vector<uint8_t>* mBytes;
    bool mFailed;
};

void WritePngBytes(png_structp iPng, png_bytep iData, png_size_t iLength)
{
    TPngOutput* output = static_cast<TPngOutput*>(png_get_io_ptr(iPng));
    // libpng hands the file over in pieces, in order, so appending them builds it.
    output->mBytes->insert(output->mBytes->end(), iData, iData + iLength);
}

// Nothing is buffered here, but a function must be given: with null, libpng would use its own
// flush, which expects a FILE.
void FlushPng(png_structp iPng)
{
}

void OnPngError(png_structp iPng, png_const_charp iMessage)
{
    std::fprintf(stderr, "test PNG encoder: %s\n", iMessage);
    // libpng's error handler must not return; this lands in the setjmp of RunPngEncode.
    png_longjmp(iPng, 1);
}

// Calls setjmp; its locals do not change after it.
void RunPngEncode(const TPngSpec* iSpec, TPngOutput* ioOutput)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        ioOutput->mFailed = true;
        return;
    }
    png_set_write_fn(png, ioOutput, WritePngBytes, FlushPng);
    png_set_IHDR(png, info, iSpec->mWidth, iSpec->mHeight, iSpec->mBitDepth, iSpec->mColourType,
                 iSpec->mInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Three bytes make one entry, so a 6-byte palette is passed as 2 colours. The palette and
    // transparency must be set before png_write_info, which writes their chunks.
    if (!iSpec->mPalette.empty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(iSpec->mPalette.data()),
                     static_cast<int>(iSpec->mPalette.size() / 3));
    if (!iSpec->mPaletteAlpha.empty())
        png_set_tRNS(png, info, iSpec->mPaletteAlpha.data(), static_cast<int>(iSpec->mPaletteAlpha.size()),
                     nullptr);
    if (!iSpec->mColourKey.empty())
    {
        png_color_16 key = {};
        key.gray = iSpec->mColourKey[0];
        if (iSpec->mColourKey.size() == 3)
        {
            key.red = iSpec->mColourKey[0];
            key.green = iSpec->mColourKey[1];
            key.blue = iSpec->mColourKey[2];
        }
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Derived from the data, not the width: 16 bytes over 2 rows give 8 per row, whatever the
    // depth or colour type.
    const size_t rowBytes = iSpec->mRows.size() / iSpec->mHeight;
    // Adam7 takes 7 passes, other images 1. Full rows are offered in each pass, and libpng picks
    // the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < iSpec->mHeight; ++y)
            png_write_row(png, iSpec->mRows.data() + rowBytes * y);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

struct TJpegFailure
{
    // Must stay the first member: OnJpegError casts libjpeg's pointer to the manager back to the
    // whole struct.
    jpeg_error_mgr mManager;
    jmp_buf mJump;
};

void OnJpegError(j_common_ptr iInfo)
{
    char text[JMSG_LENGTH_MAX];
    iInfo->err->format_message(iInfo, text);
    std::fprintf(stderr, "test JPEG encoder: %s\n", text);
    longjmp(reinterpret_cast<TJpegFailure*>(iInfo->err)->mJump, 1);
}

struct TJpegJob
{
    jpeg_compress_struct mInfo;
    TJpegFailure mFailure;
    unsigned char* mBuffer;
    unsigned long mSize;
    bool mFailed;
};

// Calls setjmp; its locals do not change after it.
void RunJpegEncode(TJpegJob* ioJob, int iWidth, int iHeight, int iComponents, const uint8_t* iSamples,
                   int iQuality)
{
    j_compress_ptr info = &ioJob->mInfo;
    info->err = jpeg_std_error(&ioJob->mFailure.mManager);
    ioJob->mFailure.mManager.error_exit = OnJpegError;
    // Set before jpeg_create_compress, because that call can already report an error through the
    // jump.
    if (setjmp(ioJob->mFailure.mJump))
    {
        jpeg_destroy_compress(info);
        ioJob->mFailed = true;
        return;
    }
    jpeg_create_compress(info);
    // The buffer starts null, so libjpeg allocates it with malloc and grows it as needed; its
    // final address and size are stored at the end of compression.
    jpeg_mem_dest(info, &ioJob->mBuffer, &ioJob->mSize);
    info->image_width = iWidth;
    info->image_height = iHeight;
    info->input_components = iComponents;
    info->in_color_space = iComponents == 1 ? JCS_GRAYSCALE : iComponents == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(info);
    jpeg_set_quality(info, iQuality, TRUE);
    // Comes after jpeg_set_defaults, which would otherwise leave the chroma of colour images at
    // half resolution.
    for (int i = 0; i < info->num_components; ++i)
    {
        info->comp_info[i].h_samp_factor = 1;
        info->comp_info[i].v_samp_factor = 1;
    }
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height)
    {
        // jpeg_write_scanlines advances next_scanline, which picks the row: at width 4 with 3
        // components, row 2 starts at sample 24.
        JSAMPROW row = const_cast<JSAMPROW>(iSamples + size_t(info->next_scanline) * iWidth * iComponents);
        jpeg_write_scanlines(info, &row, 1);
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
}
} // namespace

std::vector<uint8_t> EncodePng(const TPngSpec& iSpec)
{
    std::vector<uint8_t> bytes;
    // Also keeps the division by the height in RunPngEncode from meeting zero.
    if (iSpec.mHeight <= 0 || iSpec.mRows.empty())
        return bytes;
    TPngOutput output = {&bytes, false};
    RunPngEncode(&iSpec, &output);
    // Drops the part of the file written before the error.
    if (output.mFailed)
        bytes.clear();
    return bytes;
}

std::vector<uint8_t> EncodeJpeg(int iWidth, int iHeight, int iComponents,
                                const std::vector<uint8_t>& iSamples, int iQuality)
{
    std::vector<uint8_t> bytes;
    // Ensures that the row pointers formed during encoding stay inside the samples.
    if (iSamples.size() != size_t(iWidth) * iHeight * iComponents)
        return bytes;
    TJpegJob job = {};
    RunJpegEncode(&job, iWidth, iHeight, iComponents, iSamples.data(), iQuality);
    if (!job.mFailed)
        bytes.assign(job.mBuffer, job.mBuffer + job.mSize);
    std::free(job.mBuffer);
    return bytes;
}
