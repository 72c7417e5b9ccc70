#pragma once

#include <vector>

class CGameObject;

// A walk over an object tree (CGameObject::Accept): depth first, each parent before its children, children
// in drawing order.
class CGameObjectVisitor
{
public:
    virtual ~CGameObjectVisitor() = default;

    virtual void Visit(CGameObject* iObject) = 0;
};

// Appends every visited object to a vector that the caller owns.
class CGameObjectCollectVisitor : public CGameObjectVisitor
{
public:
    explicit CGameObjectCollectVisitor(std::vector<CGameObject*>* oObjects) : mObjects(oObjects) {}

    void Visit(CGameObject* iObject) override { mObjects->push_back(iObject); }

private:
    std::vector<CGameObject*>* mObjects; // not owned
};
