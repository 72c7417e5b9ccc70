#pragma once

struct lua_State;
class CGameObject;

// The shared code behind the sprite entries of "sprite", "gui" and the layout-window item tables: the
// texture, texture rectangle, colour and alpha of one of a sprite's state materials, three ready-made
// animations of its normal material, and its `change_material_when_animation` flag. A table checks its
// argument count, resolves its target and calls one of these with the library word it was registered under
// (used in failures: "<library>.<function> failed: <reason>"), the target (null, or an object that is no
// sprite: each function then fails with "Sprite not found", getTexture and getAlpha with "sprite not
// found") and the offset: the stack index of the target's own argument, after which the function reads its
// values (offset+1, ...). Each returns the number of values it pushed.
//
// The optional visual state (0 normal, 1 disabled, 2 hover, 3 pressed; any other value 0) is the last
// argument when the state holds the count each function names; its material is the one
// CSprite::GetMaterialProperty gives (buttons answer their state materials, other sprites `default`). Colour
// components are integers clamped to 0..255; setters change the material's properties through Set. Main
// thread only; every function works on the state L it is given.
namespace CSpriteLibImpl
{
// ([state] at offset+1): the state material's texture ID, or nothing without a texture.
int getTexture(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// (texture ID [, state at offset+2]): the texture of that ID from the texture manager; an unknown ID leaves
// the material without texture.
int setTexture(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// ([state]): left, top, right, bottom of `texrect`.
int getTextureRect(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// (left, top, right, bottom [, state at offset+5]).
int setTextureRect(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// ([state]): red, green, blue of `color`.
int getColor(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// (red, green, blue [, state at offset+4]); the alpha stays.
int setColor(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// ([state]): the alpha of `color`.
int getAlpha(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// (alpha [, state at offset+2]); red, green and blue stay.
int setAlpha(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// Animations of the normal material, whatever the state, released by the animation manager once they end
// (durations in seconds of the game clock; a later one of the same kind replaces a running one):
// (red, green, blue, alpha from; red, green, blue, alpha to; duration): "default/color".
int animateColor(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// (texture ID, texture ID, duration): a smooth two-frame sequence on "default"; unknown IDs give no frame.
int animateTexture(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// (left, top, right, bottom from; the same to; duration): "default/texrect".
int animateTexRect(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getChangeMaterialWhenAnimation(lua_State* L, const char* iLibrary, CGameObject* iObject);
// (flag at offset+1; only a boolean counts, the default is true).
int setChangeMaterialWhenAnimation(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
} // namespace CSpriteLibImpl
