#pragma once

#include "core/Registry.h"
#include "scene/GameObject.h"
#include "scene/anim/Animation.h"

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

// Registers the test kind with the animation factories for the lifetime of the test program.
void RegisterTestAnimationKind();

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
