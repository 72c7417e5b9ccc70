/*
 * Answers two questions about a type code from fixed data: which class bit it has and which type
 * name it carries. Both functions take the code unsigned and compare it with GameObjectTypeCount,
 * so a negative code converted to unsigned counts as too large and gets 0 or the empty string. The
 * class bit is computed on each call, while the names come from a table that stays unchanged once
 * built.
 */
#include "scene/GameObjectTypes.h"

uint32_t GetGameObjectClassFlag(uint32_t iTypeCode)
{
    // Also keeps the shift below in range, as shifting a 32-bit value by 32 or more is undefined.
    if (iTypeCode >= GameObjectTypeCount)
        return 0;
    // Code 19 gives 0x100000, which is 1 << 20.
    if (iTypeCode == GameObjectTypeProgressBar)
        return GameObjectClassProgressBar;
    // The other half of the swap: code 20 gives 0x80000, which is 1 << 19.
    if (iTypeCode == GameObjectTypeListBox)
        return GameObjectClassListBox;
    // A window, code 17, gives 0x20000.
    return 1u << iTypeCode;
}

const std::string& GetGameObjectTypeName(uint32_t iTypeCode)
{
    // Built on first use and never destroyed, so objects destroyed at exit can still answer.
    static const std::string* const sNames = new std::string[GameObjectTypeCount + 1]{"OBJECT",
                                                                                      "LAYER",
                                                                                      "LOCATION",
                                                                                      "CAMERA",
                                                                                      "SPRITE",
                                                                                      "POLYGON",
                                                                                      "POLYLINE",
                                                                                      "BEZIER_SPLINE_OBJECT",
                                                                                      "SOUNDOBJECT",
                                                                                      "PARTICLE_SYSTEM",
                                                                                      "CONTROL",
                                                                                      "IMAGE",
                                                                                      "TEXTCONTROL",
                                                                                      "BUTTON",
                                                                                      "CHECKBOX",
                                                                                      "LABEL",
                                                                                      "INPUT",
                                                                                      "WINDOW",
                                                                                      "SCROLLBAR",
                                                                                      "PROGRESSBAR",
                                                                                      "LISTBOX",
                                                                                      "SCROLLABLEWINDOW",
                                                                                      "LAYOUTWINDOW",
                                                                                      "DESKTOP",
                                                                                      ""};
    // The code is the index, so the table must keep the order of EGameObjectType. Codes out of
    // range share the extra last entry: 23 stays 23, while 24 and 0xFFFFFFFF both become 24.
    const uint32_t index = iTypeCode < GameObjectTypeCount ? iTypeCode : uint32_t(GameObjectTypeCount);
    return sNames[index];
}
