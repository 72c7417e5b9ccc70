#pragma once

#include "core/CompositeProperty.h"
#include "core/Registry.h"
#include "core/TimeMan.h"
#include "scene/GameObject.h"
#include "scene/anim/Animation.h"
#include "scene/anim/AnimationMan.h"

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;

// Records every text handed to the script runner while it lives, in place of the script manager.
class CRecordingScriptRunner
{
public:
    CRecordingScriptRunner();
    ~CRecordingScriptRunner();
    CRecordingScriptRunner(const CRecordingScriptRunner&) = delete;
    CRecordingScriptRunner& operator=(const CRecordingScriptRunner&) = delete;

    const std::vector<std::string>& GetTexts() const;
    void Clear();
};

// Installs a registry as the animation registry while it lives.
class CScopedAnimationRegistry
{
public:
    CScopedAnimationRegistry();
    ~CScopedAnimationRegistry();

    CRegistry mRegistry;
};

// Parses a document from text; fails the test on a parse error.
std::unique_ptr<TiXmlDocument> ParseXml(const std::string& iText);
// The text of a file of tests/fixtures/scene; fails the test when it is missing or empty.
std::string ReadSceneFixture(const char* iName);
// A location from the factory, loaded from the text's root element and linked, as a location pack makes it.
std::unique_ptr<CGameObject> LoadLocationTree(const std::string& iText);

// A kind for the animation containers: a leaf that records its applies and counts its updates.
class CTestAnimation : public CSimpleAnimation
{
public:
    static constexpr int32_t kTypeId = AnimationTypeFloat;
    static constexpr const char* kTag = "FLOAT_PROPERTY";

    explicit CTestAnimation(CGameObject* iOwner) : CSimpleAnimation(iOwner, std::string())
    {
        SetTypeId(kTypeId);
    }
    ~CTestAnimation() override { NotifyDestroyOnce(); }

    // Targets differ by the text stored in the animation's name prefix before ':' (same owner needed too).
    bool IsSameTarget(const CAnimation* iOther) const override;
    void OnProgressChanged(CProperty* iProgress) override;

    int mEvaluations = 0;
};

// Registers the test kind with the animation factories in place of FLOAT_PROPERTY while it lives; the
// engine's own kinds are put back when it goes.
class CScopedTestAnimationKind
{
public:
    CScopedTestAnimationKind();
    ~CScopedTestAnimationKind();
    CScopedTestAnimationKind(const CScopedTestAnimationKind&) = delete;
    CScopedTestAnimationKind& operator=(const CScopedTestAnimationKind&) = delete;
};

// A stand-in for a polygon object: a plain object with a vertex list (in vertex space) and a
// point-in-polygon shape test, with a polygon collision shape over its vertices.
class CTestPolygon : public CGameObject
{
public:
    explicit CTestPolygon(const std::string& iName) : CGameObject(iName) {}
    ~CTestPolygon() override { NotifyDestroyOnce(); }

    CObjectCollision* CreateCollisionShape() override;
    bool HitTestShape(const CVector2& iPoint) override;
    // As polygon objects do: the box of the vertices (v - pivot each), grown from (1, 1, -1, -1).
    void UpdateLocalBounds() override;

    std::vector<CVector2> mVertices;
};

// The game clock of a test: a frame timer over a tick counter, installed as the shared timer while it
// lives, with the game running. Each Step advances the counter and updates the timer.
class CTestGameClock
{
public:
    // 64 ticks per second by default, so that frame times add up exactly.
    explicit CTestGameClock(int64_t iTicksPerSecond = 64);
    ~CTestGameClock();
    CTestGameClock(const CTestGameClock&) = delete;
    CTestGameClock& operator=(const CTestGameClock&) = delete;

    void Step(int64_t iTicks = 1);
    double GetGameTime() const { return mTime.GetGameTime(); }
    CTimeMan& GetTimeMan() { return mTime; }

private:
    int64_t mTicks = 0;
    CTimeMan mTime;
};

// An animation manager installed as the shared one (with its registry) while it lives.
class CScopedAnimationMan
{
public:
    CScopedAnimationMan();
    ~CScopedAnimationMan();
    CScopedAnimationMan(const CScopedAnimationMan&) = delete;
    CScopedAnimationMan& operator=(const CScopedAnimationMan&) = delete;

    CAnimationMan& Get() { return *mMan; }
    CRegistry& GetRegistry() { return mMan->GetRegistry(); }
    // Deletes the manager as the singleton holder does (while installed), then clears the slot.
    void Destroy();

private:
    CAnimationMan* mMan = nullptr;
};

// An object with a property of each value type the keyframe animations drive: `alpha` (float) at the top
// and, inside the composite property `look`, `color` (CRGBA, default white) and `texrect` (CRectF); every
// Set of them is counted.
class CTestTarget : public CGameObject
{
public:
    explicit CTestTarget(const std::string& iName);
    ~CTestTarget() override;

    CSimpleProperty<float>& Alpha() { return mAlpha; }
    CSimpleProperty<CRGBA>& Color() { return *mColor; }
    CSimpleProperty<CRectF>& TexRect() { return *mTexRect; }

    int mSets = 0;

private:
    void OnSet(CProperty* iProperty) { ++mSets; }

    CSimpleProperty<float> mAlpha;
    CCompositeProperty mLook;
    CSimpleProperty<CRGBA>* mColor = nullptr;
    CSimpleProperty<CRectF>* mTexRect = nullptr;
};
