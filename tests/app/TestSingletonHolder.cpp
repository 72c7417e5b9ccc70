#include "app/SingletonHolder.h"
#include "core/Singleton.h"
#include "scripting/ScriptTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// What the fake services saw, in order.
std::vector<std::string> gEvents;
// The index of the fake whose Init fails; -1 for none.
int gFailingInit = -1;

constexpr int kFakeCount = 4;

// Which accessors are live, as a text such as "11-0": '1' live, '0' null, '-' the service itself when its
// accessor points to it.
template <int N> class CFake;
std::string AccessorStates(const CSingleton* iSelf);

template <int N> class CFake : public CSingleton
{
public:
    CFake() { gEvents.push_back("new" + std::to_string(N) + " " + AccessorStates(this)); }
    ~CFake() override { gEvents.push_back("delete" + std::to_string(N) + " " + AccessorStates(this)); }
    bool Init() override
    {
        gEvents.push_back("init" + std::to_string(N) + " " + AccessorStates(this));
        return N != gFailingInit && CSingleton::Init();
    }
};

template <int N> CFake<N>* Accessor()
{
    return CSingletonSlot<CFake<N>>::Get();
}
template <int N> void Install(CFake<N>* iService)
{
    CSingletonSlot<CFake<N>>::Set(iService);
}

template <int N> char State(const CSingleton* iSelf)
{
    if (!Accessor<N>())
        return '0';
    return Accessor<N>() == iSelf ? '-' : '1';
}

std::string AccessorStates(const CSingleton* iSelf)
{
    return {State<0>(iSelf), State<1>(iSelf), State<2>(iSelf), State<3>(iSelf)};
}

std::vector<TServiceSpec> FakeServices()
{
    return {MakeServiceSpec<CFake<0>, Install<0>>("CFake0"), MakeServiceSpec<CFake<1>, Install<1>>("CFake1"),
            MakeServiceSpec<CFake<2>, Install<2>>("CFake2"), MakeServiceSpec<CFake<3>, Install<3>>("CFake3")};
}

class SingletonHolderTest : public ::testing::Test
{
protected:
    SingletonHolderTest()
    {
        gEvents.clear();
        gFailingInit = -1;
    }
};

TEST_F(SingletonHolderTest, CreatesInOrderAndDestroysInReverseWithAccessorsOfEarlierServicesLive)
{
    {
        CSingletonHolder holder(FakeServices());
        EXPECT_TRUE(holder.IsComplete());
        EXPECT_EQ(holder.GetCount(), 4u);
        EXPECT_EQ(AccessorStates(nullptr), "1111");
        gEvents.push_back("running");
    }
    // A service's constructor sees only the services before it; its accessor is set before its Init;
    // its destructor still finds itself and the earlier ones, the later ones already gone.
    const std::vector<std::string> expected = {
        "new0 0000",    "init0 -000",   "new1 1000",    "init1 1-00", "new2 1100",
        "init2 11-0",   "new3 1110",    "init3 111-",   "running",    "delete3 111-",
        "delete2 11-0", "delete1 1-00", "delete0 -000",
    };
    EXPECT_EQ(gEvents, expected);
    EXPECT_EQ(AccessorStates(nullptr), "0000");
}

TEST_F(SingletonHolderTest, FailingInitStopsTheStartUpAndTearsDownWhatExists)
{
    gFailingInit = 2;
    {
        CSingletonHolder holder(FakeServices());
        EXPECT_FALSE(holder.IsComplete());
        EXPECT_EQ(holder.GetCount(), 0u);
        EXPECT_EQ(AccessorStates(nullptr), "0000");
        gEvents.push_back("after");
    }
    // The failing service loses its accessor before it is deleted; the later service is never made.
    const std::vector<std::string> expected = {
        "new0 0000",  "init0 -000",   "new1 1000",    "init1 1-00",   "new2 1100",
        "init2 11-0", "delete2 1100", "delete1 1-00", "delete0 -000", "after",
    };
    EXPECT_EQ(gEvents, expected);
}

TEST_F(SingletonHolderTest, FailureOfTheFirstServiceLeavesNothing)
{
    gFailingInit = 0;
    CSingletonHolder holder(FakeServices());
    EXPECT_FALSE(holder.IsComplete());
    EXPECT_EQ(gEvents, (std::vector<std::string>{"new0 0000", "init0 -000", "delete0 0000"}));
}

// A service with a fallback is made again while the fallback answers true, each time from scratch and with
// its accessor cleared in between; when it answers false the start-up fails as without one.
TEST_F(SingletonHolderTest, AFallbackMakesAFailedServiceAgain)
{
    const std::vector<std::string> firstTry = {"new0 0000",    "init0 -000",    "new1 1000", "init1 1-00",
                                               "delete1 1000", "fallback 1000", "new1 1000", "init1 1-00"};
    for (bool secondTryWorks : {true, false})
    {
        SCOPED_TRACE(secondTryWorks);
        gEvents.clear();
        gFailingInit = 1;
        int calls = 0;
        std::vector<TServiceSpec> services = FakeServices();
        services[1].mFallback = [&calls, secondTryWorks]
        {
            gEvents.push_back("fallback " + AccessorStates(nullptr));
            if (secondTryWorks)
                gFailingInit = -1;
            return ++calls < 2;
        };
        {
            CSingletonHolder holder(services);
            EXPECT_EQ(holder.IsComplete(), secondTryWorks);
        }
        std::vector<std::string> expected = firstTry;
        if (secondTryWorks)
            expected.insert(expected.end(), {"new2 1100", "init2 11-0", "new3 1110", "init3 111-",
                                             "delete3 111-", "delete2 11-0", "delete1 1-00", "delete0 -000"});
        else
            expected.insert(expected.end(), {"delete1 1000", "fallback 1000", "delete0 -000"});
        EXPECT_EQ(gEvents, expected);
        EXPECT_EQ(AccessorStates(nullptr), "0000");
    }
}

TEST(EngineServices, AreTheTwentyOneServicesInDependencyOrder)
{
    std::vector<std::string> names;
    for (const TServiceSpec& desc : GetEngineServices({}))
        names.push_back(desc.mName);
    const std::vector<std::string> expected = {
        "CConfigMan",
        "CTimeMan",
        "CStore",
        "CProfileMan",
        "CRenderer",
        "CInput",
        "CFreeTypeMan",
        "CTextureLoader",
        "CTextureMan",
        "CFontMan",
        "CMagicParticleSystemMan",
        "CSoundDataMan",
        "CBackgroundResourceLoader",
        "CAnimationMan",
        "CSoundMan",
        "CTextMan",
        "CLuaMan",
        "CGUIMan",
        "CLevelMan",
        "CGameMan",
        "CSaveMan",
    };
    EXPECT_EQ(names, expected);
}
} // namespace
