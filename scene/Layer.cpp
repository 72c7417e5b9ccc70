/*
 * Makes an object node that carries the layer type and has no hit shape.
 */
#include "scene/Layer.h"

CLayer::CLayer(const std::string& iName) : CGameObject(iName)
{
    SetTypeCode(GameObjectTypeLayer);
}

CLayer::~CLayer()
{
    // Called here, while virtual calls still reach CLayer's overrides.
    NotifyDestroyOnce();
}

const std::string& CLayer::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeLayer);
}

bool CLayer::HitTestShape(const CVector2& iPoint)
{
    return false;
}
