#pragma once

#include "scene/GameObject.h"

// A grouping node between a location and its drawn objects. It is never hit itself unless its box is asked
// for (`box_boundary`); its children are hit as usual. Type code 1.
class CLayer : public CGameObject
{
public:
    explicit CLayer(const std::string& iName);
    ~CLayer() override;

    const std::string& GetTypeName() const override;
    // Always false.
    bool HitTestShape(const CVector2& iPoint) override;
};
