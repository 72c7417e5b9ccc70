// The XML form, the binary form, cloning and the link walk of CGameObject.
#include "scene/GameObject.h"

#include "core/Stream.h"
#include "scene/GameObjectFactory.h"
#include "scene/anim/Animation.h"
#include "scene/anim/AnimationRegistry.h"

#include <tinyxml.h>

namespace
{
// Saved trees are far shallower; a damaged stream must not recurse until the stack runs out.
constexpr int kMaxLoadDepth = 256;
int sLoadDepth = 0; // main thread only

void RegisterAnimation(CAnimation* iAnimation)
{
    if (CRegistry* registry = SAnimationRegistry())
        registry->Register(iAnimation);
}
} // namespace

bool CGameObject::LoadFromXml(const TiXmlElement* iElement)
{
    if (!iElement || iElement->ValueStr() != GetTypeName())
        return false;
    mProperties.LoadFromXml(iElement);
    // Loading stores the values without their hooks: the world is placed now, before the children, which
    // are placed from it as they load.
    UpdateLocalTransform();

    mAnimations.Clear();
    if (const TiXmlElement* animations = iElement->FirstChildElement("ANIMATIONS"))
    {
        mAnimations.LoadFromXml(animations);
        for (CAnimation* animation : mAnimations.GetAnimations())
            RegisterAnimation(animation);
    }

    // Every child element is offered to the factory; ANIMATIONS, INTERNAL and unknown names make nothing.
    for (const TiXmlElement* element = iElement->FirstChildElement(); element;
         element = element->NextSiblingElement())
    {
        CGameObject* child = CreateGameObjectByName(element->ValueStr(), std::string());
        if (!child)
            continue;
        // Given its parent's world before it loads, the child's subtree is placed once, as it loads.
        child->SetParentTransform(mWorld);
        if (!child->LoadFromXml(element) || !mChildren.Add(child))
            delete child;
    }

    Init();

    // Copied first: playing may run handler texts.
    const TAnimationList animations = mAnimations.GetAnimations();
    for (CAnimation* animation : animations)
    {
        if (animation->GetStartPlaying())
        {
            animation->AttachToOwner();
            animation->Play();
        }
    }
    return true;
}

void CGameObject::PostLoad()
{
    Init();
    if (sLoadDepth == 0)
        Link();
}

void CGameObject::Link()
{
    for (CGameObject* child : mChildren)
        child->Link();
}

CGameObject* CGameObject::Clone()
{
    CGameObject* copy = CreateGameObject(static_cast<uint32_t>(mTypeCode), std::string());
    if (!copy)
        return nullptr;
    copy->SetRegistryID(GetRegistryID());
    copy->mProperties.CopyValues(mProperties);

    for (CAnimation* animation : mAnimations.GetAnimations())
    {
        CAnimation* animationCopy = animation->Clone(copy);
        if (!animationCopy)
            continue;
        copy->mAnimations.Add(animationCopy);
        RegisterAnimation(animationCopy);
        if (animation->GetStartPlaying())
        {
            animationCopy->Stop();
            animationCopy->AttachToOwner();
            animationCopy->Play();
        }
    }

    for (CGameObject* child : mChildren)
    {
        CGameObject* childCopy = child->Clone();
        if (childCopy && !copy->mChildren.Add(childCopy))
            delete childCopy;
    }

    copy->Init();
    return copy;
}

bool CGameObject::Save(CStream& iStream)
{
    if (!iStream.WriteValue(mTypeCode) || !CRegistryObject::Save(iStream))
        return false;
    if (!mProperties.Serialize(iStream) || !mAnimations.Serialize(iStream) || !mAttached.Serialize(iStream))
        return false;
    if (!iStream.WriteValue(static_cast<int32_t>(mChildren.GetCount())))
        return false;
    for (CGameObject* child : mChildren)
    {
        if (!iStream.WriteValue(child->mTypeCode) || !child->Serialize(iStream))
            return false;
    }
    return true;
}

bool CGameObject::Load(CStream& iStream)
{
    if (sLoadDepth >= kMaxLoadDepth)
        return false;
    ++sLoadDepth;
    const bool loaded = LoadBody(iStream);
    --sLoadDepth;
    return loaded;
}

bool CGameObject::LoadBody(CStream& iStream)
{
    int32_t typeCode = 0;
    if (!iStream.ReadValue(typeCode) || typeCode != mTypeCode)
        return false;
    if (!CRegistryObject::Load(iStream))
        return false;
    if (!mProperties.Deserialize(iStream) || !mAnimations.Deserialize(iStream))
        return false;
    UpdateLocalTransform();
    // Registered under their saved IDs before the attached list, which names them by ID.
    if (CRegistry* registry = SAnimationRegistry())
    {
        for (CAnimation* animation : mAnimations.GetAnimations())
        {
            if (animation->GetRegistryID() != -1 && !registry->RegisterWithID(animation))
                return false;
        }
    }
    if (!mAttached.Deserialize(iStream))
        return false;

    DeleteChildren();
    int32_t count = 0;
    if (!iStream.ReadValue(count))
        return false;
    // Every child takes at least its two type codes: a larger count cannot be right.
    if (static_cast<uint32_t>(count) > iStream.GetRemaining() / 8)
        return false;
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i)
    {
        int32_t childCode = 0;
        if (!iStream.ReadValue(childCode))
            return false;
        CGameObject* child = CreateGameObject(static_cast<uint32_t>(childCode), std::string());
        if (!child)
            return false;
        child->SetParentTransform(mWorld);
        if (!child->Deserialize(iStream) || !mChildren.Add(child))
        {
            delete child;
            return false;
        }
    }
    return true;
}
