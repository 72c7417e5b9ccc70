// Writes the sample game's system cursor: a white arrow with a black outline on a clear 32 x 32 image of 32
// bits with alpha, its tip (the hot spot) at (4, 2).
//   vellomire-makecursor samples/Assets/SystemCursors/arrow.cur
#include "tools/cursorwriter/CursorFileWriter.h"

#include <cstdio>
#include <fstream>

namespace
{
// 'B' black, 'W' white, anything else clear; the tip is the first row's 'B'.
// clang-format off
const char* const kArrow[] = {
    "B",
    "BB",
    "BWB",
    "BWWB",
    "BWWWB",
    "BWWWWB",
    "BWWWWWB",
    "BWWWWWWB",
    "BWWWWWWWB",
    "BWWWWWWWWB",
    "BWWWWWBBBBB",
    "BWWBWWB",
    "BWB BWWB",
    "BB  BWWB",
    "B    BWWB",
    "     BWWB",
    "      BWWB",
    "      BWWB",
    "       BB",
};
// clang-format on
constexpr int kSide = 32;
constexpr int kTipX = 4;
constexpr int kTipY = 2;

TCursorImage Arrow()
{
    TCursorImage image;
    image.mWidth = kSide;
    image.mHeight = kSide;
    image.mBits = 32;
    image.mHotX = kTipX;
    image.mHotY = kTipY;
    image.mPixels.assign(kSide * kSide, 0);
    image.mMask.assign(kSide * kSide, 1);
    for (size_t row = 0; row < sizeof(kArrow) / sizeof(kArrow[0]); ++row)
        for (int column = 0; kArrow[row][column] != '\0'; ++column)
        {
            const char pixel = kArrow[row][column];
            if (pixel != 'B' && pixel != 'W')
                continue;
            const size_t at = (kTipY + row) * kSide + kTipX + column;
            image.mPixels[at] = pixel == 'B' ? 0xFF000000u : 0xFFFFFFFFu;
            image.mMask[at] = 0;
        }
    return image;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <file.cur>\n", argv[0]);
        return 2;
    }
    TCursorFile file;
    file.mImages.push_back(Arrow());
    const std::string bytes = WriteCursorFile(file);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
    {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
