#include "app/GUIMan.h"
#include "core/Vector2.h"
#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "scene/PolyObject.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ForwardingEntries.h"
#include "scriptlib/ObjectLib.h"
#include "scriptlib/ObjectLibImpl.h"
#include "scriptlib/ScriptTables.h"
#include "scriptlib/ShapeColorLib.h"

#include <lua.h>

// The "gui" table: single objects of the open GUI packs, found by ID in the GUI manager's registry only.
namespace
{
const char* const kLibrary = "gui";
const char* const kPolylineNotFound = "Polyline not found";

// The object of the GUI registry under the ID at iIndex, of any class; null when there is none.
CGameObject* GetObject(lua_State* L, int iIndex)
{
    return GetObjectArg<CGameObject>(L, CObjectLib::GetGUIRegistry(), iIndex, 0);
}

// The target of the forwarding entries: the object of argument 1; the values follow from argument 2.
struct TGUITarget
{
    static constexpr const char* kLibrary = "gui";
    static constexpr int kOffset = 1;
    static CGameObject* Object(lua_State* L) { return GetObject(L, 1); }
    static CGameObject* Sprite(lua_State* L)
    {
        return GetObjectArg<CGameObject>(L, CObjectLib::GetGUIRegistry(), 1, GameObjectClassSprite);
    }
    static CGameObject* Particle(lua_State* L)
    {
        return GetObjectArg<CGameObject>(L, CObjectLib::GetGUIRegistry(), 1, GameObjectClassParticleSystem);
    }
    // Any object of the GUI registry, or none.
    static CGameObject* Space(lua_State* L) { return GetObject(L, 2); }
    static void CheckItem(lua_State*, CGameObject*, const char*) {}
};
using F = TForwardingEntries<TGUITarget>;

// The two-object entries: both objects from the GUI registry.
int containsObject(lua_State* L)
{
    CheckArgCount(L, 2);
    return CObjectLibImpl::containsObject(L, kLibrary, GetObject(L, 1), GetObject(L, 2));
}

int intersectsObject(lua_State* L)
{
    CheckArgCount(L, 2);
    return CObjectLibImpl::intersectsObject(L, kLibrary, GetObject(L, 1), GetObject(L, 2));
}

// (object, path, duration [, follow, angle offset, reverse]): the path counts only when it is a spline
// object of a GUI pack.
int moveOnPath(lua_State* L)
{
    CheckArgCount(L, {3, 6});
    CGameObject* path = GetObject(L, 2);
    if (path && path->GetTypeCode() != GameObjectTypeBezierSplineObject)
        path = nullptr;
    return CObjectLibImpl::moveOnPath(L, kLibrary, GetObject(L, 1), path, 1);
}

// The tree entries resolve their IDs in the GUI registry and check their counts themselves.
#define GUI_TREE(iName)                                                                                      \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        return CObjectLibImpl::iName(L, kLibrary, CObjectLib::GetGUIRegistry());                             \
    }

GUI_TREE(getIDByPath)
GUI_TREE(isIDValid)
GUI_TREE(bringToFront)
GUI_TREE(sendToBack)
GUI_TREE(setDepth)
GUI_TREE(getParentID)
GUI_TREE(getChildID)
GUI_TREE(getChilds)
GUI_TREE(getPath)

// A moved object stays registered under its new path, in a scrollable window's content too: the GUI
// manager's walks reach that content (not a layout window's).
bool KeepMoved(CGameObject* iParent, CGameObject* iObject)
{
    CGUIMan* guiMan = SGUIMan();
    return guiMan && guiMan->KeepRegisteredAfterMove(iParent, iObject);
}

int link(lua_State* L)
{
    return CObjectLibImpl::link(L, kLibrary, CObjectLib::GetGUIRegistry(), &KeepMoved);
}

// Any number of arguments; only the ID is read. The object and its subtree leave the GUI registry at once
// and are destroyed in the post-update. A pack's root is refused: a pack goes only as a whole.
int delete_(lua_State* L)
{
    CGUIMan* guiMan = SGUIMan();
    if (!guiMan || !guiMan->DeleteObject(GetObject(L, 1)))
        return RaiseFailure(L, kLibrary, "CGUILib::delete_", "Object not found");
    return 0;
}

// The root of the object's tree adopts it, keeping its place and heading on screen; nothing for a root or
// a child of the root (the adoption refuses).
int unlink(lua_State* L)
{
    CheckArgCount(L, 1);
    CGameObject* object = GetObject(L, 1);
    if (!object)
        return RaiseFailure(L, kLibrary, "CGUILib::unlink", "object not found");
    CObjectLibImpl::Adopt(CObjectLib::GetGUIRegistry(), object->GetRoot(), object, &KeepMoved);
    return 0;
}

int clearClickQueue(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CGUIMan* guiMan = SGUIMan())
        guiMan->ClearClickQueue();
    return 0;
}

int deleteFromClickQueue(lua_State* L)
{
    CheckArgCount(L, 1);
    CGameObject* object = GetObject(L, 1);
    if (!object)
        return RaiseFailure(L, kLibrary, "CGUILib::deleteFromClickQueue", "object not found");
    SGUIMan()->RemoveFromClickQueue(object);
    return 0;
}

// Whether the object is the GUI's hover object (the topmost hit), not merely under the mouse.
int isUnderCursor(lua_State* L)
{
    CheckArgCount(L, 1);
    CGameObject* object = GetObject(L, 1);
    if (!object)
        return RaiseFailure(L, kLibrary, "CGUILib::isUnderCursor", "object not found");
    lua_pushboolean(L, SGUIMan()->GetHoveredObject() == object ? 1 : 0);
    return 1;
}

// ---- Polylines: their stored vertices, in the polyline's own coordinates (nothing added or removed).

CPolyline* GetPolyline(lua_State* L)
{
    return GetObjectArg<CPolyline>(L, CObjectLib::GetGUIRegistry(), 1, GameObjectClassPolyline);
}

CSimpleProperty<CRGBA>* ColorOf(lua_State* L)
{
    CPolyline* polyline = GetPolyline(L);
    return polyline ? &polyline->GetColorProperty() : nullptr;
}

// The polyline after the count check; raises "Polyline not found" for iFunction when there is none.
CPolyline* RequirePolyline(lua_State* L, int iCount, const char* iFunction)
{
    CheckArgCount(L, iCount);
    CPolyline* polyline = GetPolyline(L);
    if (!polyline)
        RaiseFailure(L, kLibrary, iFunction, kPolylineNotFound);
    return polyline;
}

CVector2 ReadPoint(lua_State* L, int iIndex)
{
    return CVector2(GetFloatArg(L, iIndex, 0.0f), GetFloatArg(L, iIndex + 1, 0.0f));
}

// A vertex index: a missing or non-number index is vertex 0.
uint32_t IndexArg(lua_State* L, int iIndex)
{
    return GetUIntArg(L, iIndex, 0);
}

#define POLYLINE_COLOR(iName, iShared, iCount)                                                               \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, iCount);                                                                            \
        return CShapeColorLib::iShared(L, kLibrary, "CGUILib::" #iName, kPolylineNotFound, ColorOf(L));      \
    }

POLYLINE_COLOR(getPolylineColor, getColor, 1)
POLYLINE_COLOR(setPolylineColor, setColor, 4)
POLYLINE_COLOR(getPolylineAlpha, getAlpha, 1)
POLYLINE_COLOR(setPolylineAlpha, setAlpha, 2)

int clearVertices(lua_State* L)
{
    RequirePolyline(L, 1, "CGUILib::clearVertices")->ClearVertices();
    return 0;
}

int addVertex(lua_State* L)
{
    RequirePolyline(L, 3, "CGUILib::addVertex")->AddVertex(ReadPoint(L, 2));
    return 0;
}

// (id, index, x, y): before the vertex at the index; at or past the end it appends.
int insertVertex(lua_State* L)
{
    RequirePolyline(L, 4, "CGUILib::insertVertex")->InsertVertex(IndexArg(L, 2), ReadPoint(L, 3));
    return 0;
}

int deleteVertex(lua_State* L)
{
    lua_pushboolean(L, RequirePolyline(L, 2, "CGUILib::deleteVertex")->DeleteVertex(IndexArg(L, 2)) ? 1 : 0);
    return 1;
}

// (id, index) -> x, y; (0, 0) out of range.
int getVertex(lua_State* L)
{
    const CVector2 vertex = RequirePolyline(L, 2, "CGUILib::getVertex")->GetVertex(IndexArg(L, 2));
    lua_pushnumber(L, vertex.x);
    lua_pushnumber(L, vertex.y);
    return 2;
}

// Out of range: nothing.
int setVertex(lua_State* L)
{
    RequirePolyline(L, 4, "CGUILib::setVertex")->SetVertex(IndexArg(L, 2), ReadPoint(L, 3));
    return 0;
}

int getVertexCount(lua_State* L)
{
    lua_pushnumber(L, RequirePolyline(L, 1, "CGUILib::getVertexCount")->GetVertexCount());
    return 1;
}

// ---- Keyboard focus

int resetFocus(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CGUIMan* guiMan = SGUIMan())
        guiMan->SetFocus(nullptr);
    return 0;
}

// Only an input takes the focus.
int setFocus(lua_State* L)
{
    CheckArgCount(L, 1);
    CGameObject* input = GetObjectArg<CGameObject>(L, CObjectLib::GetGUIRegistry(), 1, GameObjectClassInput);
    if (!input)
        return RaiseFailure(L, kLibrary, "CGUILib::setFocus", "Input not found");
    SGUIMan()->SetFocus(input);
    return 0;
}
} // namespace

const CScriptEntry CGUILib::kEntries[] = {
    ScriptEntry<F::getType>("getType"),
    ScriptEntry<F::getName>("getName"),
    ScriptEntry<F::getPosition>("getPosition"),
    ScriptEntry<F::getWorldPosition>("getWorldPosition"),
    ScriptEntry<F::getAngle>("getAngle"),
    ScriptEntry<F::getScale>("getScale"),
    ScriptEntry<F::getSize>("getSize"),
    ScriptEntry<F::getVisible>("getVisible"),
    ScriptEntry<F::getNearThanParent>("getNearThanParent"),
    ScriptEntry<F::getClickAlways>("getClickAlways"),
    ScriptEntry<F::getOnClick>("getOnClick"),
    ScriptEntry<F::getOnRightClick>("getOnRightClick"),
    ScriptEntry<F::getOnMouseDown>("getOnMouseDown"),
    ScriptEntry<F::getOnMouseUp>("getOnMouseUp"),
    ScriptEntry<F::getOnMouseEnter>("getOnMouseEnter"),
    ScriptEntry<F::getOnMouseLeave>("getOnMouseLeave"),
    ScriptEntry<F::getOnUpdate>("getOnUpdate"),
    ScriptEntry<F::isLuaHandlersEnabled>("isLuaHandlersEnabled"),
    ScriptEntry<F::getHintText>("getHintText"),
    ScriptEntry<F::getHintTextID>("getHintTextID"),
    ScriptEntry<F::getCursor>("getCursor"),
    ScriptEntry<F::isAnimationPlaying>("isAnimationPlaying"),
    ScriptEntry<F::abortAllAnimations>("abortAllAnimations"),
    ScriptEntry<F::checkClass>("checkClass"),
    ScriptEntry<F::setAngle>("setAngle"),
    ScriptEntry<F::setVisible>("setVisible"),
    ScriptEntry<F::setNearThanParent>("setNearThanParent"),
    ScriptEntry<F::setClickAlways>("setClickAlways"),
    ScriptEntry<F::setOnClick>("setOnClick"),
    ScriptEntry<F::setOnRightClick>("setOnRightClick"),
    ScriptEntry<F::setOnMouseDown>("setOnMouseDown"),
    ScriptEntry<F::setOnMouseUp>("setOnMouseUp"),
    ScriptEntry<F::setOnMouseEnter>("setOnMouseEnter"),
    ScriptEntry<F::setOnMouseLeave>("setOnMouseLeave"),
    ScriptEntry<F::setOnUpdate>("setOnUpdate"),
    ScriptEntry<F::setLuaHandlersEnabled>("setLuaHandlersEnabled"),
    ScriptEntry<F::setHintText>("setHintText"),
    ScriptEntry<F::setHintTextID>("setHintTextID"),
    ScriptEntry<F::setCursor>("setCursor"),
    ScriptEntry<F::getAnimationByName>("getAnimationByName"),
    ScriptEntry<F::playGlobalAnimation>("playGlobalAnimation"),
    ScriptEntry<F::setPosition>("setPosition"),
    ScriptEntry<F::setWorldPosition>("setWorldPosition"),
    ScriptEntry<F::setScale>("setScale"),
    ScriptEntry<F::setSize>("setSize"),
    ScriptEntry<F::containsPoint>("containsPoint"),
    ScriptEntry<F::containsPointInBox>("containsPointInBox"),
    ScriptEntry<F::worldToLocal>("worldToLocal"),
    ScriptEntry<F::localToWorld>("localToWorld"),
    ScriptEntry<F::screenToLocal>("screenToLocal"),
    ScriptEntry<F::localToScreen>("localToScreen"),
    ScriptEntry<F::rotate>("rotate"),
    ScriptEntry<F::move>("move"),
    ScriptEntry<F::scale>("scale"),
    ScriptEntry<F::size>("size"),
    ScriptEntry<containsObject>("containsObject"),
    ScriptEntry<intersectsObject>("intersectsObject"),
    ScriptEntry<moveOnPath>("moveOnPath"),
    ScriptEntry<getIDByPath>("getIDByPath"),
    ScriptEntry<isIDValid>("isIDValid"),
    ScriptEntry<link>("link"),
    ScriptEntry<bringToFront>("bringToFront"),
    ScriptEntry<sendToBack>("sendToBack"),
    ScriptEntry<setDepth>("setDepth"),
    ScriptEntry<getParentID>("getParentID"),
    ScriptEntry<getChildID>("getChildID"),
    ScriptEntry<getChilds>("getChilds"),
    ScriptEntry<getPath>("getPath"),
    ScriptEntry<F::getTexture>("getTexture"),
    ScriptEntry<F::getTextureRect>("getTextureRect"),
    ScriptEntry<F::getColor>("getColor"),
    ScriptEntry<F::getAlpha>("getAlpha"),
    ScriptEntry<F::setTexture>("setTexture"),
    ScriptEntry<F::setAlpha>("setAlpha"),
    ScriptEntry<F::setColor>("setColor"),
    ScriptEntry<F::setTextureRect>("setTextureRect"),
    ScriptEntry<F::getChangeMaterialWhenAnimation>("getChangeMaterialWhenAnimation"),
    ScriptEntry<F::setChangeMaterialWhenAnimation>("setChangeMaterialWhenAnimation"),
    ScriptEntry<F::animateTexture>("animateTexture"),
    ScriptEntry<F::animateColor>("animateColor"),
    ScriptEntry<F::animateTexRect>("animateTexRect"),
    ScriptEntry<F::start>("start"),
    ScriptEntry<F::stop>("stop"),
    ScriptEntry<F::isPlaying>("isPlaying"),
    ScriptEntry<F::getInterrupt>("getInterrupt"),
    ScriptEntry<F::getUseRandomDelay>("getUseRandomDelay"),
    ScriptEntry<F::getRandomDelayMin>("getRandomDelayMin"),
    ScriptEntry<F::getRandomDelayMax>("getRandomDelayMax"),
    ScriptEntry<F::getSpacePath>("getSpacePath"),
    ScriptEntry<F::getParticleSystem>("getParticleSystem"),
    ScriptEntry<F::getEmitter>("getEmitter"),
    ScriptEntry<F::getEmitterScale>("getEmitterScale"),
    ScriptEntry<F::getMoveParticlesTogether>("getMoveParticlesTogether"),
    ScriptEntry<F::getRotateParticlesTogether>("getRotateParticlesTogether"),
    ScriptEntry<F::getProgress>("getProgress"),
    ScriptEntry<F::getInterval1>("getInterval1"),
    ScriptEntry<F::getInterval2>("getInterval2"),
    ScriptEntry<F::getRandom>("getRandom"),
    ScriptEntry<F::getLoopMode>("getLoopMode"),
    ScriptEntry<F::getColorMode>("getColorMode"),
    ScriptEntry<F::getTint>("getTint"),
    ScriptEntry<F::getTintStrength>("getTintStrength"),
    ScriptEntry<F::setInterrupt>("setInterrupt"),
    ScriptEntry<F::setUseRandomDelay>("setUseRandomDelay"),
    ScriptEntry<F::setRandomDelayMin>("setRandomDelayMin"),
    ScriptEntry<F::setRandomDelayMax>("setRandomDelayMax"),
    ScriptEntry<F::setSpacePath>("setSpacePath"),
    ScriptEntry<F::setParticleSystem>("setParticleSystem"),
    ScriptEntry<F::setEmitter>("setEmitter"),
    ScriptEntry<F::setEmitterScale>("setEmitterScale"),
    ScriptEntry<F::setMoveParticlesTogether>("setMoveParticlesTogether"),
    ScriptEntry<F::setRotateParticlesTogether>("setRotateParticlesTogether"),
    ScriptEntry<F::setProgress>("setProgress"),
    ScriptEntry<F::setInterval1>("setInterval1"),
    ScriptEntry<F::setInterval2>("setInterval2"),
    ScriptEntry<F::setRandom>("setRandom"),
    ScriptEntry<F::setLoopMode>("setLoopMode"),
    ScriptEntry<F::setColorMode>("setColorMode"),
    ScriptEntry<F::setTintStrength>("setTintStrength"),
    ScriptEntry<F::setTint>("setTint"),
    ScriptEntry<F::setSpace>("setSpace"),
    ScriptEntry<delete_>("delete"),
    ScriptEntry<unlink>("unlink"),
    ScriptEntry<clearClickQueue>("clearClickQueue"),
    ScriptEntry<deleteFromClickQueue>("deleteFromClickQueue"),
    ScriptEntry<isUnderCursor>("isUnderCursor"),
    ScriptEntry<getPolylineColor>("getPolylineColor"),
    ScriptEntry<setPolylineColor>("setPolylineColor"),
    ScriptEntry<getPolylineAlpha>("getPolylineAlpha"),
    ScriptEntry<setPolylineAlpha>("setPolylineAlpha"),
    ScriptEntry<clearVertices>("clearVertices"),
    ScriptEntry<addVertex>("addVertex"),
    ScriptEntry<insertVertex>("insertVertex"),
    ScriptEntry<deleteVertex>("deleteVertex"),
    ScriptEntry<getVertex>("getVertex"),
    ScriptEntry<setVertex>("setVertex"),
    ScriptEntry<getVertexCount>("getVertexCount"),
    ScriptEntry<resetFocus>("resetFocus"),
    ScriptEntry<setFocus>("setFocus"),
    kEndOfTable,
};
