#include "core/Vector2.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "scene/anim/Animation.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ObjectLib.h"
#include "scriptlib/ObjectLibImpl.h"
#include "scriptlib/ScriptTables.h"
#include "scriptlib/TemporaryAnimation.h"

#include <lua.h>

namespace
{
const char* const kLibrary = "camera";
const char* const kNotFound = "object not found";
// The smallest zoom: scripts asking for less (or for none) get this.
constexpr float kMinZoom = 0.01f;

// The renderer's camera as the scene's camera object; null without a renderer or while the renderer runs on
// its own camera.
CCamera* Camera()
{
    CRenderer* renderer = SRenderer();
    return renderer ? dynamic_cast<CCamera*>(renderer->GetCamera()) : nullptr;
}

float ZoomArg(lua_State* L, int iIndex)
{
    const float zoom = GetFloatArg(L, iIndex, 0.0f);
    return zoom > kMinZoom ? zoom : kMinZoom;
}

int PushPoint(lua_State* L, const CVector2& iPoint)
{
    lua_pushnumber(L, iPoint.x);
    lua_pushnumber(L, iPoint.y);
    return 2;
}

// Entries that check their count and hand the camera to the shared object function of their name, with
// offset 0 for those that read values.
#define CAMERA_ENTRY(iName, iCount)                                                                          \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, iCount);                                                                            \
        return CObjectLibImpl::iName(L, kLibrary, Camera());                                                 \
    }
#define CAMERA_ENTRY_AT(iName, iCount)                                                                       \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, iCount);                                                                            \
        return CObjectLibImpl::iName(L, kLibrary, Camera(), 0);                                              \
    }

CAMERA_ENTRY(getPosition, 0)
CAMERA_ENTRY_AT(setPosition, 2)
CAMERA_ENTRY(getAngle, 0)
CAMERA_ENTRY_AT(setAngle, 1)
CAMERA_ENTRY_AT(move, 5)
CAMERA_ENTRY_AT(rotate, 3)
CAMERA_ENTRY(abortAllAnimations, 0)

// The zoom is the reciprocal of the camera's scale.
int getZoom(lua_State* L)
{
    CheckArgCount(L, 0);
    CCamera* camera = Camera();
    if (!camera)
        return RaiseFailure(L, kLibrary, "CCameraLib::getZoom", kNotFound);
    lua_pushnumber(L, 1.0f / camera->GetScale().y);
    return 1;
}

int setZoom(lua_State* L)
{
    CheckArgCount(L, 1);
    CCamera* camera = Camera();
    if (!camera)
        return RaiseFailure(L, kLibrary, "CCameraLib::setZoom", kNotFound);
    const float scale = 1.0f / ZoomArg(L, 1);
    camera->SetScale(CVector2(scale, scale));
    return 0;
}

int getViewSize(lua_State* L)
{
    CheckArgCount(L, 0);
    CCamera* camera = Camera();
    if (!camera)
        return RaiseFailure(L, kLibrary, "CCameraLib::getViewSize", kNotFound);
    return PushPoint(L, camera->GetViewSize());
}

// Each side at least 1.
int setViewSize(lua_State* L)
{
    CheckArgCount(L, 2);
    CCamera* camera = Camera();
    if (!camera)
        return RaiseFailure(L, kLibrary, "CCameraLib::setViewSize", kNotFound);
    const float width = GetFloatArg(L, 1, 0.0f);
    const float height = GetFloatArg(L, 2, 0.0f);
    camera->SetViewSize(CVector2(width > 1.0f ? width : 1.0f, height > 1.0f ? height : 1.0f));
    return 0;
}

// Pixels inside the render viewport to the world, and back.
int screenToWorld(lua_State* L)
{
    CheckArgCount(L, 2);
    CCamera* camera = Camera();
    if (!camera)
        return RaiseFailure(L, kLibrary, "CCameraLib::screenToWorld", kNotFound);
    return PushPoint(L, camera->ScreenToWorld(CVector2(GetFloatArg(L, 1, 0.0f), GetFloatArg(L, 2, 0.0f))));
}

int worldToScreen(lua_State* L)
{
    CheckArgCount(L, 2);
    CCamera* camera = Camera();
    if (!camera)
        return RaiseFailure(L, kLibrary, "CCameraLib::worldToScreen", kNotFound);
    return PushPoint(L, camera->WorldToScreen(CVector2(GetFloatArg(L, 1, 0.0f), GetFloatArg(L, 2, 0.0f))));
}

// (z1, z2, duration): a temporary animation of the scale from 1/z1 to 1/z2.
int zoom(lua_State* L)
{
    CheckArgCount(L, 3);
    CCamera* camera = Camera();
    if (!camera)
        return RaiseFailure(L, kLibrary, "CCameraLib::zoom", kNotFound);
    const float from = 1.0f / ZoomArg(L, 1);
    const float to = 1.0f / ZoomArg(L, 2);
    AnimatePropertyTemporarily(camera, AnimationTypeVector2, "scale", CVector2(from, from), CVector2(to, to),
                               GetFloatArg(L, 3, 0.0f));
    return 0;
}

// (path ID, GUI flag, duration [, follow, angle offset, reverse]): the path is a spline object of the GUI
// registry with the flag, else of the level registry.
int moveOnPath(lua_State* L)
{
    CheckArgCount(L, {3, 6});
    const bool gui = GetBoolArg(L, 2, false);
    CRegistry* registry = gui ? CObjectLib::GetGUIRegistry() : SLevelObjectRegistry();
    CGameObject* path = GetObjectArg<CGameObject>(L, registry, 1, 0);
    if (path && path->GetTypeCode() != GameObjectTypeBezierSplineObject)
        path = nullptr;
    return CObjectLibImpl::moveOnPath(L, kLibrary, Camera(), path, 1);
}
} // namespace

// The "camera" table: the renderer's camera object.
const CScriptEntry CCameraLib::kEntries[] = {
    ScriptEntry<getPosition>("getPosition"),
    ScriptEntry<setPosition>("setPosition"),
    ScriptEntry<getAngle>("getAngle"),
    ScriptEntry<setAngle>("setAngle"),
    ScriptEntry<getZoom>("getZoom"),
    ScriptEntry<setZoom>("setZoom"),
    ScriptEntry<getViewSize>("getViewSize"),
    ScriptEntry<setViewSize>("setViewSize"),
    ScriptEntry<screenToWorld>("screenToWorld"),
    ScriptEntry<worldToScreen>("worldToScreen"),
    ScriptEntry<move>("move"),
    ScriptEntry<rotate>("rotate"),
    ScriptEntry<zoom>("zoom"),
    ScriptEntry<moveOnPath>("moveOnPath"),
    ScriptEntry<abortAllAnimations>("abortAllAnimations"),
    kEndOfTable,
};
