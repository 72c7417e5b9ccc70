#pragma once

#include <cstddef>
#include <cstdint>

// One picture to place in a particle type's atlas: its size in, its place out.
struct TAtlasSlot
{
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mX = 0;
    int32_t mY = 0;
};

// The atlas rule shared by the effect loader (which refuses a type whose frames do not fit) and the engine
// (which builds the atlases): the pictures are taken tallest first (equal heights widest first) and placed
// left to right in rows, every row as tall as the tallest picture; the atlas is the first of 256 x 512,
// 512 x 512, 512 x 1024 and 1024 x 1024 that holds them all. True with the atlas size and every slot's place
// (no slots fit the first size); false, the slots untouched, when none holds them. Sizes must be positive.
bool PackParticleAtlas(TAtlasSlot* ioSlots, size_t iCount, int32_t& oWidth, int32_t& oHeight);
