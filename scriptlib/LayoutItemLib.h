#pragma once

#include "ui/GUILayoutWindow.h"

struct lua_State;

// The entries of their own that "layoutWindow.gui" and "layoutWindow.location" share, each working on the
// items of its side (iSide: the clones of GUI objects or of location objects). Argument 1 is the layout
// window, argument 2 the source ID of an item; a missing window fails without a panic. Each checks its own
// argument count and returns the number of values it pushed; the results of the window's operations are not
// reported (an item or child the window does not hold is simply not found there).
namespace CLayoutItemLib
{
// (window, source ID) -> the index of the side's item cloned from that source, or -1.
int getItemIndex(lua_State* L, const char* iLibrary, ELayoutSide iSide);
// (window, source ID) -> whether the window holds that item.
int isIDValid(lua_State* L, const char* iLibrary, ELayoutSide iSide);
// (window, object ID): a clone of the object of the side's registry (the GUI's or the level's) becomes an
// item; "item not found" when the object is not registered. The "layoutWindow" table's addItem and
// addItemLocation are this entry.
int addItem(lua_State* L, const char* iLibrary, ELayoutSide iSide);
// (window, object ID): the item of that still registered object goes.
int deleteItem(lua_State* L, const char* iLibrary, ELayoutSide iSide);
// (window, item source ID, child ID): a clone of the child, found in the level's or the GUI's registry
// ("Child not found" otherwise), hangs below the side's clone of the item.
int addChildFromLocation(lua_State* L, const char* iLibrary, ELayoutSide iSide);
int addChildFromGUI(lua_State* L, const char* iLibrary, ELayoutSide iSide);
// (window, item source ID, child ID): the clone of that location / GUI child leaves the item.
int deleteChildLocation(lua_State* L, const char* iLibrary, ELayoutSide iSide);
int deleteChildGUI(lua_State* L, const char* iLibrary, ELayoutSide iSide);
// (window, item source ID): everything hung below the item goes.
int clearChilds(lua_State* L, const char* iLibrary, ELayoutSide iSide);
} // namespace CLayoutItemLib

// The nine own entries of one item table as script-table functions: TTable gives kLibrary and kSide.
template <class TTable> struct TLayoutItemEntries
{
#define VM_LAYOUT_ITEM_ENTRY(iName)                                                                          \
    static int iName(lua_State* L)                                                                           \
    {                                                                                                        \
        return CLayoutItemLib::iName(L, TTable::kLibrary, TTable::kSide);                                    \
    }
    VM_LAYOUT_ITEM_ENTRY(getItemIndex)
    VM_LAYOUT_ITEM_ENTRY(isIDValid)
    VM_LAYOUT_ITEM_ENTRY(addItem)
    VM_LAYOUT_ITEM_ENTRY(deleteItem)
    VM_LAYOUT_ITEM_ENTRY(addChildFromLocation)
    VM_LAYOUT_ITEM_ENTRY(addChildFromGUI)
    VM_LAYOUT_ITEM_ENTRY(deleteChildLocation)
    VM_LAYOUT_ITEM_ENTRY(deleteChildGUI)
    VM_LAYOUT_ITEM_ENTRY(clearChilds)
#undef VM_LAYOUT_ITEM_ENTRY
};

// The 94 entries both item tables register, in their order: the own entries of E (TLayoutItemEntries), then
// the forwarding entries of F (TForwardingEntries with the offset 2). "layoutWindow.gui" adds its text
// entries after them.
#define VM_LAYOUT_ITEM_TABLE(E, F)                                                                           \
    ScriptEntry<E::getItemIndex>("getItemIndex"), ScriptEntry<E::isIDValid>("isIDValid"),                    \
        ScriptEntry<E::addItem>("addItem"), ScriptEntry<E::deleteItem>("deleteItem"),                        \
        ScriptEntry<E::addChildFromLocation>("addChildFromLocation"),                                        \
        ScriptEntry<E::addChildFromGUI>("addChildFromGUI"),                                                  \
        ScriptEntry<E::deleteChildLocation>("deleteChildLocation"),                                          \
        ScriptEntry<E::deleteChildGUI>("deleteChildGUI"), ScriptEntry<E::clearChilds>("clearChilds"),        \
        ScriptEntry<F::getName>("getName"), ScriptEntry<F::getPosition>("getPosition"),                      \
        ScriptEntry<F::getAngle>("getAngle"), ScriptEntry<F::getScale>("getScale"),                          \
        ScriptEntry<F::getSize>("getSize"), ScriptEntry<F::getVisible>("getVisible"),                        \
        ScriptEntry<F::getClickAlways>("getClickAlways"), ScriptEntry<F::getOnClick>("getOnClick"),          \
        ScriptEntry<F::getOnRightClick>("getOnRightClick"),                                                  \
        ScriptEntry<F::getOnMouseDown>("getOnMouseDown"), ScriptEntry<F::getOnMouseUp>("getOnMouseUp"),      \
        ScriptEntry<F::getOnMouseEnter>("getOnMouseEnter"),                                                  \
        ScriptEntry<F::getOnMouseLeave>("getOnMouseLeave"), ScriptEntry<F::getOnUpdate>("getOnUpdate"),      \
        ScriptEntry<F::isLuaHandlersEnabled>("isLuaHandlersEnabled"),                                        \
        ScriptEntry<F::getHintText>("getHintText"), ScriptEntry<F::getHintTextID>("getHintTextID"),          \
        ScriptEntry<F::isAnimationPlaying>("isAnimationPlaying"), ScriptEntry<F::setAngle>("setAngle"),      \
        ScriptEntry<F::setVisible>("setVisible"), ScriptEntry<F::setClickAlways>("setClickAlways"),          \
        ScriptEntry<F::setOnClick>("setOnClick"), ScriptEntry<F::setOnRightClick>("setOnRightClick"),        \
        ScriptEntry<F::setOnMouseDown>("setOnMouseDown"), ScriptEntry<F::setOnMouseUp>("setOnMouseUp"),      \
        ScriptEntry<F::setOnMouseEnter>("setOnMouseEnter"),                                                  \
        ScriptEntry<F::setOnMouseLeave>("setOnMouseLeave"), ScriptEntry<F::setOnUpdate>("setOnUpdate"),      \
        ScriptEntry<F::setLuaHandlersEnabled>("setLuaHandlersEnabled"),                                      \
        ScriptEntry<F::setHintText>("setHintText"), ScriptEntry<F::setHintTextID>("setHintTextID"),          \
        ScriptEntry<F::getAnimationByName>("getAnimationByName"),                                            \
        ScriptEntry<F::playGlobalAnimation>("playGlobalAnimation"),                                          \
        ScriptEntry<F::setPosition>("setPosition"), ScriptEntry<F::setScale>("setScale"),                    \
        ScriptEntry<F::setSize>("setSize"), ScriptEntry<F::rotate>("rotate"), ScriptEntry<F::move>("move"),  \
        ScriptEntry<F::scale>("scale"), ScriptEntry<F::size>("size"),                                        \
        ScriptEntry<F::getTexture>("getTexture"), ScriptEntry<F::getTextureRect>("getTextureRect"),          \
        ScriptEntry<F::getColor>("getColor"), ScriptEntry<F::getAlpha>("getAlpha"),                          \
        ScriptEntry<F::setTexture>("setTexture"), ScriptEntry<F::setAlpha>("setAlpha"),                      \
        ScriptEntry<F::setColor>("setColor"), ScriptEntry<F::setTextureRect>("setTextureRect"),              \
        ScriptEntry<F::animateTexture>("animateTexture"), ScriptEntry<F::animateColor>("animateColor"),      \
        ScriptEntry<F::animateTexRect>("animateTexRect"), ScriptEntry<F::start>("start"),                    \
        ScriptEntry<F::stop>("stop"), ScriptEntry<F::isPlaying>("isPlaying"),                                \
        ScriptEntry<F::getInterrupt>("getInterrupt"), ScriptEntry<F::getSpacePath>("getSpacePath"),          \
        ScriptEntry<F::getParticleSystem>("getParticleSystem"), ScriptEntry<F::getEmitter>("getEmitter"),    \
        ScriptEntry<F::getEmitterScale>("getEmitterScale"),                                                  \
        ScriptEntry<F::getMoveParticlesTogether>("getMoveParticlesTogether"),                                \
        ScriptEntry<F::getRotateParticlesTogether>("getRotateParticlesTogether"),                            \
        ScriptEntry<F::getProgress>("getProgress"), ScriptEntry<F::getInterval1>("getInterval1"),            \
        ScriptEntry<F::getInterval2>("getInterval2"), ScriptEntry<F::getRandom>("getRandom"),                \
        ScriptEntry<F::getLoopMode>("getLoopMode"), ScriptEntry<F::getColorMode>("getColorMode"),            \
        ScriptEntry<F::getTint>("getTint"), ScriptEntry<F::getTintStrength>("getTintStrength"),              \
        ScriptEntry<F::setInterrupt>("setInterrupt"), ScriptEntry<F::setSpacePath>("setSpacePath"),          \
        ScriptEntry<F::setParticleSystem>("setParticleSystem"), ScriptEntry<F::setEmitter>("setEmitter"),    \
        ScriptEntry<F::setEmitterScale>("setEmitterScale"),                                                  \
        ScriptEntry<F::setMoveParticlesTogether>("setMoveParticlesTogether"),                                \
        ScriptEntry<F::setRotateParticlesTogether>("setRotateParticlesTogether"),                            \
        ScriptEntry<F::setProgress>("setProgress"), ScriptEntry<F::setInterval1>("setInterval1"),            \
        ScriptEntry<F::setInterval2>("setInterval2"), ScriptEntry<F::setRandom>("setRandom"),                \
        ScriptEntry<F::setLoopMode>("setLoopMode"), ScriptEntry<F::setColorMode>("setColorMode"),            \
        ScriptEntry<F::setTintStrength>("setTintStrength"), ScriptEntry<F::setTint>("setTint"),              \
        ScriptEntry<F::setSpace>("setSpace")
