#include "scene/anim/Animation.h"
#include "scene/anim/AnimationRegistry.h"
#include "scene/anim/BezierPathAnimation.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

// Animations by their ID in the animation registry. Angles are degrees in scripts and radians in
// animations.
namespace
{
const char* const kLibrary = "animation";
const char* const kNotFound = "animation not found";
const char* const kBezierNotFound = "Bezier path animation not found";
// Pi as the scripts' angle conversions take it: the float nearest to it, widened.
const double kPi = 3.1415927410125732;

// The animation named by argument 1, or null.
CAnimation* GetAnimation(lua_State* L)
{
    return GetObjectArg<CAnimation>(L, SAnimationRegistry(), 1, 0);
}

// The animation after the count check; raises "animation not found" for iFunction when there is none.
CAnimation* RequireAnimation(lua_State* L, int iCount, const char* iFunction)
{
    CheckArgCount(L, iCount);
    CAnimation* animation = GetAnimation(L);
    if (!animation)
        RaiseFailure(L, kLibrary, iFunction, kNotFound);
    return animation;
}

// The same for Bezier path animations only (another kind counts as not found).
CBezierPathAnimation* RequireBezierAnimation(lua_State* L, int iCount, const char* iFunction)
{
    CheckArgCount(L, iCount);
    auto* animation = dynamic_cast<CBezierPathAnimation*>(
        GetObjectArg<CAnimation>(L, SAnimationRegistry(), 1, 1u << (AnimationTypeBezierPath + 1)));
    if (!animation)
        RaiseFailure(L, kLibrary, iFunction, kBezierNotFound);
    return animation;
}

int isValid(lua_State* L)
{
    CheckArgCount(L, 1);
    lua_pushboolean(L, GetAnimation(L) ? 1 : 0);
    return 1;
}

// From the start: attached, its target at progress 0 at once, then playing (a playing animation goes on
// from its start moment).
int play(lua_State* L)
{
    CAnimation* animation = RequireAnimation(L, 1, "CAnimationLib::play");
    animation->AttachToOwner();
    animation->SetProgress(0.0f);
    animation->Unapply();
    animation->Apply();
    animation->SetProgress(0.0f);
    animation->Play();
    return 0;
}

// On from the current progress.
int resume(lua_State* L)
{
    CAnimation* animation = RequireAnimation(L, 1, "CAnimationLib::resume");
    animation->AttachToOwner();
    animation->Unapply();
    animation->Apply();
    animation->Play();
    return 0;
}

int stop(lua_State* L)
{
    RequireAnimation(L, 1, "CAnimationLib::stop")->Stop();
    return 0;
}

// A playing animation goes on from the new moment.
int setProgress(lua_State* L)
{
    CAnimation* animation = RequireAnimation(L, 2, "CAnimationLib::setProgress");
    animation->Seek(GetClampedFloatArg(L, 2, 0.0f, animation->GetDuration(), 0.0f));
    return 0;
}

int getProgress(lua_State* L)
{
    lua_pushnumber(L, RequireAnimation(L, 1, "CAnimationLib::getProgress")->GetProgress());
    return 1;
}

int getDuration(lua_State* L)
{
    lua_pushnumber(L, RequireAnimation(L, 1, "CAnimationLib::getDuration")->GetDuration());
    return 1;
}

int setLoop(lua_State* L)
{
    RequireAnimation(L, 2, "CAnimationLib::setLoop")->SetLoop(GetBoolArg(L, 2, false));
    return 0;
}

int getLoop(lua_State* L)
{
    lua_pushboolean(L, RequireAnimation(L, 1, "CAnimationLib::getLoop")->GetLoop() ? 1 : 0);
    return 1;
}

int getName(lua_State* L)
{
    const std::string& name = RequireAnimation(L, 1, "CAnimationLib::getName")->GetName();
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int getFollowDirection(lua_State* L)
{
    CBezierPathAnimation* animation = RequireBezierAnimation(L, 1, "CAnimationLib::getFollowDirection");
    lua_pushboolean(L, animation->GetFollowDirection() ? 1 : 0);
    return 1;
}

int setFollowDirection(lua_State* L)
{
    CBezierPathAnimation* animation = RequireBezierAnimation(L, 2, "CAnimationLib::setFollowDirection");
    animation->SetFollowDirection(GetBoolArg(L, 2, false));
    return 0;
}

int getAngleOffset(lua_State* L)
{
    CBezierPathAnimation* animation = RequireBezierAnimation(L, 1, "CAnimationLib::getAngleOffset");
    lua_pushnumber(L, static_cast<float>(double(animation->GetAngleOffset()) * 180.0 / kPi));
    return 1;
}

int setAngleOffset(lua_State* L)
{
    CBezierPathAnimation* animation = RequireBezierAnimation(L, 2, "CAnimationLib::setAngleOffset");
    animation->SetAngleOffset(static_cast<float>(double(GetFloatArg(L, 2, 0.0f)) * kPi / 180.0));
    return 0;
}
} // namespace

// The "animation" table.
const CScriptEntry CAnimationLib::kEntries[] = {
    ScriptEntry<isValid>("isValid"),
    ScriptEntry<play>("play"),
    ScriptEntry<resume>("resume"),
    ScriptEntry<stop>("stop"),
    ScriptEntry<setProgress>("setProgress"),
    ScriptEntry<getProgress>("getProgress"),
    ScriptEntry<getDuration>("getDuration"),
    ScriptEntry<setLoop>("setLoop"),
    ScriptEntry<getLoop>("getLoop"),
    ScriptEntry<getName>("getName"),
    ScriptEntry<getFollowDirection>("getFollowDirection"),
    ScriptEntry<setFollowDirection>("setFollowDirection"),
    ScriptEntry<getAngleOffset>("getAngleOffset"),
    ScriptEntry<setAngleOffset>("setAngleOffset"),
    kEndOfTable,
};
