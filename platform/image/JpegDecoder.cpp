#include "platform/image/JpegDecoder.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace
{
// Bounds libjpeg's own working memory (progressive images keep all coefficients) and the number of scans
// a progressive image may have, so hostile files cannot make it work for ever.
const long kMaxWorkingBytes = long(512) << 20;
const int kMaxScans = 1000;

static_assert(sizeof(unsigned long) >= sizeof(size_t), "jpeg_mem_src takes the whole input size");

struct TJpegError
{
    jpeg_error_mgr mManager; // first, so libjpeg's pointer to it is a pointer to the whole
    jmp_buf mJump;
};

// Everything the decoding run changes lives here, in the caller's frame, so that nothing the run modifies
// is a local of the function that calls setjmp. Plain data only: longjmp skips destructors.
struct TJpegJob
{
    jpeg_decompress_struct mInfo;
    TJpegError mError;
    jpeg_progress_mgr mProgress;
    const uint8_t* mData;
    size_t mSize;
    int mWidth;
    int mHeight;
    uint8_t* mPixels; // new[]; owned by the job until handed over
    EImageStatus mStatus;
};

void OnJpegError(j_common_ptr iInfo)
{
    longjmp(reinterpret_cast<TJpegError*>(iInfo->err)->mJump, 1);
}

// Warnings are ignored, except that data ending early fails the image instead of being padded with grey.
void OnJpegMessage(j_common_ptr iInfo, int iLevel)
{
    if (iLevel < 0 && iInfo->err->msg_code == JWRN_JPEG_EOF)
        OnJpegError(iInfo);
}

void OnJpegOutput(j_common_ptr iInfo)
{
}

void OnJpegProgress(j_common_ptr iInfo)
{
    if (iInfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(iInfo)->input_scan_number > kMaxScans)
        OnJpegError(iInfo);
}

// Turns CMYK samples into opaque BGRA in place. Adobe writes the samples inverted (255 is no ink).
void CmykToBgra(uint8_t* ioRow, JDIMENSION iWidth, bool iInverted)
{
    for (JDIMENSION x = 0; x < iWidth; ++x)
    {
        uint8_t* p = ioRow + size_t(x) * 4;
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!iInverted)
        {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        p[0] = static_cast<uint8_t>((y * k + 127) / 255);
        p[1] = static_cast<uint8_t>((m * k + 127) / 255);
        p[2] = static_cast<uint8_t>((c * k + 127) / 255);
        p[3] = 255;
    }
}

// The only function that calls setjmp. It has no locals that change after setjmp.
void RunJpegDecode(TJpegJob* ioJob)
{
    j_decompress_ptr info = &ioJob->mInfo;
    info->err = jpeg_std_error(&ioJob->mError.mManager);
    ioJob->mError.mManager.error_exit = OnJpegError;
    ioJob->mError.mManager.emit_message = OnJpegMessage;
    ioJob->mError.mManager.output_message = OnJpegOutput;
    if (setjmp(ioJob->mError.mJump))
    {
        jpeg_destroy_decompress(info);
        delete[] ioJob->mPixels;
        ioJob->mPixels = nullptr;
        ioJob->mStatus = ImageStatusCorrupt;
        return;
    }

    jpeg_create_decompress(info);
    info->mem->max_memory_to_use = kMaxWorkingBytes;
    ioJob->mProgress.progress_monitor = OnJpegProgress;
    info->progress = &ioJob->mProgress;
    jpeg_mem_src(info, ioJob->mData, static_cast<unsigned long>(ioJob->mSize));
    jpeg_read_header(info, TRUE);

    switch (info->jpeg_color_space)
    {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        info->out_color_space = JCS_EXT_BGRA;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info->out_color_space = JCS_CMYK;
        break;
    default:
        jpeg_destroy_decompress(info);
        ioJob->mStatus = ImageStatusCorrupt;
        return;
    }

    // The header alone decides whether the image is accepted; nothing sized by it is allocated before.
    jpeg_calc_output_dimensions(info);
    if (!IsImageSizeAccepted(info->output_width, info->output_height))
    {
        jpeg_destroy_decompress(info);
        ioJob->mStatus = ImageStatusTooLarge;
        return;
    }
    if (info->output_components != 4)
    {
        jpeg_destroy_decompress(info);
        ioJob->mStatus = ImageStatusCorrupt;
        return;
    }

    const size_t rowBytes = size_t(info->output_width) * 4;
    ioJob->mPixels = new (std::nothrow) uint8_t[rowBytes * info->output_height];
    if (ioJob->mPixels == nullptr)
    {
        jpeg_destroy_decompress(info);
        ioJob->mStatus = ImageStatusOutOfMemory;
        return;
    }

    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height)
    {
        JSAMPROW row = ioJob->mPixels + rowBytes * info->output_scanline;
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            OnJpegError(reinterpret_cast<j_common_ptr>(info)); // cannot suspend on memory input
        if (info->out_color_space == JCS_CMYK)
            CmykToBgra(row, info->output_width, info->saw_Adobe_marker != 0);
    }

    ioJob->mWidth = static_cast<int>(info->output_width);
    ioJob->mHeight = static_cast<int>(info->output_height);
    // The rest of the file (up to the end marker) holds no pixels; it is not read.
    jpeg_destroy_decompress(info);
    ioJob->mStatus = ImageStatusOk;
}
} // namespace

EImageStatus DecodeJpeg(const uint8_t* iData, size_t iSize, TDecodedImage& oImage)
{
    TJpegJob job = {};
    job.mData = iData;
    job.mSize = iSize;
    job.mStatus = ImageStatusCorrupt;
    RunJpegDecode(&job);
    if (job.mStatus != ImageStatusOk)
        return job.mStatus;
    oImage.mWidth = job.mWidth;
    oImage.mHeight = job.mHeight;
    oImage.mPixels.reset(job.mPixels);
    return ImageStatusOk;
}
