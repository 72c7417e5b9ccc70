#pragma once

class CAnimation;
class CCompositeAnimation;

// A walk over the animations of a set (CAnimationSet::Accept). Leaf animations call VisitSimple; a
// composite calls VisitComposite and then walks its own set, so nested animations are reached too. Both do
// nothing by default.
class CAnimationVisitor
{
public:
    virtual ~CAnimationVisitor() = default;

    virtual void VisitSimple(CAnimation* iAnimation) {}
    virtual void VisitComposite(CCompositeAnimation* iAnimation) {}
};
