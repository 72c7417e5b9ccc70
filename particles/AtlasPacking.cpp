/*
 * Places pictures in rows inside the first listed atlas size that holds them all.
 * PackParticleAtlas sorts pointers to the caller's slots and tries the sizes in turn with
 * PackInto, which writes into a scratch list. Only a complete layout is copied back through the
 * pointers, so the caller's slots keep their own order.
 */
#include "particles/AtlasPacking.h"

#include <algorithm>
#include <vector>

namespace
{
struct TAtlasSize
{
    int32_t mWidth;
    int32_t mHeight;
};

// The first fit wins, so the order of this list decides the result.
constexpr TAtlasSize kAtlasSizes[] = {{256, 512}, {512, 512}, {512, 1024}, {1024, 1024}};

// Places the slots in the given order into W x H; false when one does not fit.
bool PackInto(const std::vector<TAtlasSlot*>& iOrder, int32_t iWidth, int32_t iHeight,
              std::vector<TAtlasSlot>& oPlaced)
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t rowHeight = 0;
    oPlaced.clear();
    for (const TAtlasSlot* slot : iOrder)
    {
        const int32_t w = slot->mWidth;
        const int32_t h = slot->mHeight;
        if (w > iWidth || h > iHeight)
            return false;
        // Before the row break: only the very first picture sets the row height.
        if (x == 0)
            rowHeight = h;
        // Three 200 x 100 pictures in a width of 256: the second gives 200 + 200 > 256 and moves
        // to y 100, the third to y 200.
        if (x + w > iWidth)
        {
            y += rowHeight;
            x = 0;
        }
        if (y + h > iHeight)
            return false;
        oPlaced.push_back(TAtlasSlot{w, h, x, y});
        x += w;
    }
    return true;
}
} // namespace

bool PackParticleAtlas(TAtlasSlot* ioSlots, size_t iCount, int32_t& oWidth, int32_t& oHeight)
{
    std::vector<TAtlasSlot*> order;
    order.reserve(iCount);
    for (size_t i = 0; i < iCount; ++i)
        order.push_back(&ioSlots[i]);
    // Stable, so pictures of equal size keep the caller's order and the layout is repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [](const TAtlasSlot* iA, const TAtlasSlot* iB)
                     {
                         if (iA->mHeight != iB->mHeight)
                             return iA->mHeight > iB->mHeight;
                         return iA->mWidth > iB->mWidth;
                     });
    std::vector<TAtlasSlot> placed;
    for (const TAtlasSize& size : kAtlasSizes)
    {
        if (!PackInto(order, size.mWidth, size.mHeight, placed))
            continue;
        for (size_t i = 0; i < order.size(); ++i)
        {
            // The scratch list follows the sorted order, so its entry i belongs to order[i], not
            // to ioSlots[i].
            order[i]->mX = placed[i].mX;
            order[i]->mY = placed[i].mY;
        }
        oWidth = size.mWidth;
        oHeight = size.mHeight;
        return true;
    }
    return false;
}
