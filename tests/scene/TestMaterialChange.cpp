// A material replaced under a scene object's animations: property animations aimed at the old material's
// properties follow the new material.

#include "render/Material.h"
#include "render/MaterialProperty.h"
#include "scene/GameObject.h"
#include "scene/anim/AnimationSet.h"
#include "scene/anim/AnimationTarget.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// An animation driving one property; a property animation (flag 0x10) unless told otherwise.
class CTargetAnimation : public CSimpleAnimation, public IAnimationPropertyTarget
{
public:
    CTargetAnimation(CGameObject* iOwner, CProperty* iTarget, bool iPropertyAnimation = true)
        : CSimpleAnimation(iOwner, std::string()), mTarget(iTarget)
    {
        if (iPropertyAnimation)
            SetTypeId(AnimationTypeProperty);
    }
    ~CTargetAnimation() override { NotifyDestroyOnce(); }

    CProperty* GetTargetProperty() const override { return mTarget; }
    void SetTargetProperty(CProperty* iProperty) override { mTarget = iProperty; }

    CProperty* mTarget;
};

TEST(MaterialChange, PropertyAnimationsFollowTheReplacedMaterial)
{
    CScopedAnimationRegistry registry;
    CMaterialProperty material("default"); // outlives the object, whose set refers to it
    CGameObject object("sprite");
    object.GetProperties().AddProperty(&material);
    material.SetMaterial(new CMaterial(), false);
    material.SetHooks<nullptr, &CGameObject::OnMaterialChanged, nullptr>(&object);
    CMaterial* plain = material.GetMaterial();

    auto* color = new CTargetAnimation(&object, object.GetProperties().FindByPath("default/color"));
    auto* texrect = new CTargetAnimation(&object, &plain->GetTexRectProperty());
    auto* position = new CTargetAnimation(&object, object.GetProperties().FindByName("position"));
    auto* notProperty = new CTargetAnimation(&object, &plain->GetColorProperty(), false);
    auto* unbound = new CTargetAnimation(&object, nullptr);
    for (CAnimation* animation : {static_cast<CAnimation*>(color), static_cast<CAnimation*>(texrect),
                                  static_cast<CAnimation*>(position), static_cast<CAnimation*>(notProperty),
                                  static_cast<CAnimation*>(unbound)})
        object.GetAnimations().Add(animation);
    CProperty* const positionProperty = position->mTarget;
    CProperty* const oldColor = &plain->GetColorProperty();

    material.Set(new CSmoothMaterial());
    auto* smooth = static_cast<CSmoothMaterial*>(material.GetMaterial());
    EXPECT_EQ(color->mTarget, &smooth->GetColorProperty());
    EXPECT_EQ(color->mTarget, object.GetProperties().FindByPath("default/color"));
    EXPECT_EQ(texrect->mTarget, &smooth->GetTexRectProperty());
    EXPECT_EQ(position->mTarget, positionProperty);
    EXPECT_EQ(notProperty->mTarget, oldColor) << "only property animations are rebound";
    EXPECT_EQ(unbound->mTarget, nullptr);

    // A property the new material does not have: unbound.
    auto* factor = new CTargetAnimation(&object, &smooth->GetSmoothFactorProperty());
    object.GetAnimations().Add(factor);
    notProperty->mTarget = nullptr;
    material.Set(new CMaterial());
    EXPECT_EQ(factor->mTarget, nullptr);
    EXPECT_EQ(color->mTarget, &material.GetMaterial()->GetColorProperty());

    // No material at all: everything aimed at the old one is unbound.
    material.SetMaterial(nullptr, true);
    EXPECT_EQ(color->mTarget, nullptr);
    EXPECT_EQ(texrect->mTarget, nullptr);
    EXPECT_EQ(position->mTarget, positionProperty);

    // Without an old material nothing is touched.
    color->mTarget = positionProperty;
    material.SetMaterial(new CMaterial(), false);
    EXPECT_EQ(color->mTarget, positionProperty);
    object.GetProperties().RemoveProperty(&material);
}
} // namespace
