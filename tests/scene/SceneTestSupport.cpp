/*
 * Supplies the doubles and scoped installations that scene tests run on. Constructors put a script
 * recorder, registry, clock or animation manager into a shared slot, and destructors set that slot
 * to null instead of restoring an earlier value, so two of a kind must not overlap. Scene text
 * goes through ParseXml into a factory-made location, which is loaded and then linked. The test
 * animation, polygon and target replace engine behaviour with counters and simple geometry that a
 * test can predict.
 */
#include "tests/scene/SceneTestSupport.h"

#include "core/ScriptRunner.h"
#include "core/XmlHelpers.h"
#include "scene/GameObjectFactory.h"
#include "scene/ObjectCollision.h"
#include "scene/SceneMath.h"
#include "scene/anim/AnimationRegistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <sstream>

namespace
{
// RecordText is a free function with no recorder object to write to, so the list is static and
// shared by the recorders.
std::vector<std::string>& RecordedTexts()
{
    static std::vector<std::string> sTexts;
    return sTexts;
}

// Stores the text without running it and answers true whatever it holds.
bool RecordText(const std::string& iCode)
{
    RecordedTexts().push_back(iCode);
    return true;
}

CAnimation* MakeTestAnimation(CGameObject* iOwner)
{
    return new CTestAnimation(iOwner);
}

// Gives "color" for "color:a". Without a colon, find returns npos and substr then yields the whole
// name.
std::string TargetOf(const CAnimation* iAnimation)
{
    const std::string& name = iAnimation->GetName();
    return name.substr(0, name.find(':'));
}
} // namespace

CRecordingScriptRunner::CRecordingScriptRunner()
{
    // Emptied before the runner is installed, so texts from an earlier test cannot appear in this
    // one.
    RecordedTexts().clear();
    SetScriptRunner(&RecordText);
}

CRecordingScriptRunner::~CRecordingScriptRunner()
{
    SetScriptRunner(nullptr);
    RecordedTexts().clear();
}

const std::vector<std::string>& CRecordingScriptRunner::GetTexts() const
{
    return RecordedTexts();
}

void CRecordingScriptRunner::Clear()
{
    RecordedTexts().clear();
}

CScopedAnimationRegistry::CScopedAnimationRegistry()
{
    SetAnimationRegistry(&mRegistry);
}

CScopedAnimationRegistry::~CScopedAnimationRegistry()
{
    // Runs before the member mRegistry is destroyed, so the slot does not outlast the registry it
    // points to.
    SetAnimationRegistry(nullptr);
}

std::unique_ptr<TiXmlDocument> ParseXml(const std::string& iText)
{
    std::unique_ptr<TiXmlDocument> document(new TiXmlDocument());
    EXPECT_TRUE(ParseXmlBytes(*document, iText.data(), iText.size())) << iText;
    return document;
}

std::string ReadSceneFixture(const char* iName)
{
    // Binary mode keeps line endings as they are in the file. A file that cannot be opened gives
    // empty text, so the one check below covers both missing and empty files.
    std::ifstream file(std::string(VELLOMIRE_SCENE_FIXTURES) + "/" + iName, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << iName;
    return text.str();
}

std::unique_ptr<CGameObject> LoadLocationTree(const std::string& iText)
{
    std::unique_ptr<TiXmlDocument> document = ParseXml(iText);
    std::unique_ptr<CGameObject> root(CreateGameObject(GameObjectTypeLocation, std::string()));
    EXPECT_TRUE(root->LoadFromXml(document->RootElement()));
    // Comes after the load, when the whole tree exists.
    root->Link();
    return root;
}

// Both conditions must hold: for one owner, "color:a" and "color:b" share a target, while
// "position:a" has another.
bool CTestAnimation::IsSameTarget(const CAnimation* iOther) const
{
    return CSimpleAnimation::IsSameTarget(iOther) && TargetOf(iOther) == TargetOf(this);
}

void CTestAnimation::OnProgressChanged(CProperty* iProgress)
{
    ++mEvaluations;
}

CScopedTestAnimationKind::CScopedTestAnimationKind()
{
    RegisterAnimationKind(CTestAnimation::kTypeId, CTestAnimation::kTag, &MakeTestAnimation);
}

CScopedTestAnimationKind::~CScopedTestAnimationKind()
{
    // Registering the engine's kinds again is what displaces the test kind; nothing is
    // unregistered.
    RegisterBuiltinAnimationKinds();
}

CObjectCollision* CTestPolygon::CreateCollisionShape()
{
    return new CObjectCollisionPolygon(this, &mVertices);
}

// Takes the point into vertex space by undoing the world matrix and adding the pivot, the reverse
// of the vertex - pivot step in UpdateLocalBounds. With an identity matrix and pivot (5, 5), world
// (0, 0) tests vertex point (5, 5). A matrix that cannot be inverted never hits.
bool CTestPolygon::HitTestShape(const CVector2& iPoint)
{
    CMatrix3 inverse;
    if (!InvertMatrix(GetWorldMatrix(), inverse))
        return false;
    const CVector2 p = iPoint * inverse + GetPivot();
    // Even-odd crossing test.
    bool inside = false;
    const size_t count = mVertices.size();
    // Only edges that straddle p.y reach the division, so b.y - a.y is never zero there. In a
    // square from (0, 0) to (10, 10), the point (5, 5) has just the edge at x = 10 to its right:
    // one flip, inside. With no vertices count - 1 wraps round, but the loop does not run.
    for (size_t i = 0, j = count - 1; i < count; j = i++)
    {
        const CVector2& a = mVertices[i];
        const CVector2& b = mVertices[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

void CTestPolygon::UpdateLocalBounds()
{
    mLocalBounds = CRectF(1, 1, -1, -1);
    for (const CVector2& vertex : mVertices)
        mLocalBounds.Include(vertex - GetPivot());
    UpdateWorldBounds();
}

// The timer reads mTicks through this, so the clock must stay at one address. mTicks is declared
// before mTime and is therefore already zero when the timer is built.
CTestGameClock::CTestGameClock(int64_t iTicksPerSecond) : mTime([this] { return mTicks; }, iTicksPerSecond)
{
    mTime.SetGamePaused(false);
    mTime.Update(); // the first update measures nothing
    SetTimeMan(&mTime);
}

CTestGameClock::~CTestGameClock()
{
    SetTimeMan(nullptr);
}

void CTestGameClock::Step(int64_t iTicks)
{
    mTicks += iTicks;
    mTime.Update();
}

CScopedAnimationMan::CScopedAnimationMan() : mMan(new CAnimationMan())
{
    SetAnimationMan(mMan);
}

CScopedAnimationMan::~CScopedAnimationMan()
{
    Destroy();
}

// Can be called early by a test: the destructor's second call then deletes a null pointer, which
// does nothing. Get and GetRegistry must not be used afterwards.
void CScopedAnimationMan::Destroy()
{
    delete mMan;
    mMan = nullptr;
    SetAnimationMan(nullptr);
}

CTestTarget::CTestTarget(const std::string& iName)
    : CGameObject(iName), mAlpha("alpha", 1.0f, 1.0f), mLook("look"),
      mColor(new CSimpleProperty<CRGBA>("color", CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255))),
      mTexRect(new CSimpleProperty<CRectF>("texrect", CRectF(0, 0, 1, 1), CRectF(0, 0, 1, 1)))
{
    mLook.GetSubProperties().AddProperty(mColor);
    mLook.GetSubProperties().AddProperty(mTexRect);
    GetProperties().AddProperty(&mAlpha);
    GetProperties().AddProperty(&mLook);
    // The three hooks feed one counter, so mSets tells how many sets happened but not on which
    // property.
    mAlpha.SetChangedHook<&CTestTarget::OnSet>(this);
    mColor->SetChangedHook<&CTestTarget::OnSet>(this);
    mTexRect->SetChangedHook<&CTestTarget::OnSet>(this);
}

CTestTarget::~CTestTarget()
{
    NotifyDestroyOnce();
    // The animations go before the properties they drive.
    GetAnimations().Clear();
    // mLook and mAlpha are members and die before the base class does, so they leave its property
    // list first.
    GetProperties().RemoveProperty(&mLook);
    GetProperties().RemoveProperty(&mAlpha);
}
