/*
 * Checks how scene objects are made from a numeric type code or a type name, and the names and
 * class bits that belong to those codes. A constructor registered through a free function is
 * picked up by later CreateGameObject calls, so the registration has to come before the creation
 * it serves. The creating functions return a raw pointer that the tests take into a unique_ptr, or
 * null for a code or name they cannot make.
 */
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/Layer.h"
#include "scene/Location.h"
#include "scene/ObjectCollision.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// A class registered from outside the scene library, as the other kinds' libraries do: here a progress
// bar stand-in with its code and (swapped) bit.
class CFakeProgressBar : public CGameObject
{
public:
    explicit CFakeProgressBar(const std::string& iName) : CGameObject(iName)
    {
        // The base constructor leaves code 0; setting 19 here is what adds the 0x100000 bit, so
        // the flags end as 0x100001.
        SetTypeCode(GameObjectTypeProgressBar);
    }
    // Sent from this destructor because, once ~CGameObject runs, virtual calls such as GetTypeName
    // resolve to the base class.
    ~CFakeProgressBar() override { NotifyDestroyOnce(); }
    const std::string& GetTypeName() const override
    {
        return GetGameObjectTypeName(GameObjectTypeProgressBar);
    }
};

CGameObject* MakeFakeProgressBar(const std::string& iName)
{
    return new CFakeProgressBar(iName);
}

struct TCodeCase
{
    uint32_t mCode;
    bool mMade;
    // The bit of the object's own kind joined with 0x1, the base object's bit; 0 where nothing is
    // made.
    uint32_t mFlags;
    const char* mTypeName;
};
} // namespace

TEST(GameObjectTypes, NamesAndClassBitsOfEveryCode)
{
    const char* names[] = {"OBJECT",       "LAYER",
                           "LOCATION",     "CAMERA",
                           "SPRITE",       "POLYGON",
                           "POLYLINE",     "BEZIER_SPLINE_OBJECT",
                           "SOUNDOBJECT",  "PARTICLE_SYSTEM",
                           "CONTROL",      "IMAGE",
                           "TEXTCONTROL",  "BUTTON",
                           "CHECKBOX",     "LABEL",
                           "INPUT",        "WINDOW",
                           "SCROLLBAR",    "PROGRESSBAR",
                           "LISTBOX",      "SCROLLABLEWINDOW",
                           "LAYOUTWINDOW", "DESKTOP"};
    for (uint32_t code = 0; code < 24; ++code)
    {
        EXPECT_EQ(names[code], GetGameObjectTypeName(code)) << code;
        // Codes 19 and 20 swap bits: 19 gives 1 << 20 and 20 gives 1 << 19, while for example code
        // 4 gives plain 1 << 4 = 0x10.
        const uint32_t expected = code == 19 ? 0x100000u : code == 20 ? 0x80000u : 1u << code;
        EXPECT_EQ(expected, GetGameObjectClassFlag(code)) << code;
    }
    // 24 is the first code past the table; it and the largest 32-bit value must answer with
    // nothing instead of reading or shifting out of range.
    EXPECT_EQ("", GetGameObjectTypeName(24));
    EXPECT_EQ(0u, GetGameObjectClassFlag(24));
    EXPECT_EQ(0u, GetGameObjectClassFlag(0xFFFFFFFFu));
}

TEST(GameObjectFactory, MakesEveryFilledCodeAndNothingElse)
{
    // Kinds other libraries fill are null here, except the one this test registers.
    ASSERT_TRUE(RegisterGameObjectConstructor(19, &MakeFakeProgressBar));
    // Flags follow from the class bits: code 4 gives 0x10 | 0x1 = 0x11, code 2 gives 0x4 | 0x1 =
    // 0x5. Codes 3, 12, 20 and 23 have names but no constructor here; the last two rows have
    // neither.
    const TCodeCase cases[] = {{0, true, 0x1, "OBJECT"},
                               {1, true, 0x3, "LAYER"},
                               {2, true, 0x5, "LOCATION"},
                               {3, false, 0, ""},
                               {4, true, 0x11, "SPRITE"},
                               {5, true, 0x21, "POLYGON"},
                               {6, true, 0x41, "POLYLINE"},
                               {7, true, 0x81, "BEZIER_SPLINE_OBJECT"},
                               {9, true, 0x201, "PARTICLE_SYSTEM"},
                               {12, false, 0, ""},
                               {19, true, 0x100001, "PROGRESSBAR"},
                               {20, false, 0, ""},
                               {23, false, 0, ""},
                               {24, false, 0, ""},
                               {0xFFFFFFFFu, false, 0, ""}};
    for (const TCodeCase& c : cases)
    {
        std::unique_ptr<CGameObject> object(CreateGameObject(c.mCode, "made"));
        ASSERT_EQ(c.mMade, object != nullptr) << c.mCode;
        if (!object)
            continue;
        EXPECT_EQ(static_cast<int32_t>(c.mCode), object->GetTypeCode());
        EXPECT_EQ(c.mFlags, object->GetClassFlags()) << c.mCode;
        EXPECT_EQ(c.mTypeName, object->GetTypeName());
        EXPECT_EQ(-1, object->GetRegistryID());
        EXPECT_EQ(nullptr, object->GetParent());
        EXPECT_NE(nullptr, object->GetCollisionShape()); // FinishCreation ran
        EXPECT_EQ(c.mCode == 2 ? "" : "made", object->GetName()) << "a location ignores the name";
    }
    // An empty slot alone does not make a code open: 3 and 12 made nothing above and still refuse,
    // unlike 19. Code 24 is out of range, and code 5 comes with a null function.
    EXPECT_FALSE(RegisterGameObjectConstructor(3, &MakeFakeProgressBar));
    EXPECT_FALSE(RegisterGameObjectConstructor(12, &MakeFakeProgressBar));
    EXPECT_FALSE(RegisterGameObjectConstructor(24, &MakeFakeProgressBar));
    EXPECT_FALSE(RegisterGameObjectConstructor(5, nullptr));
}

TEST(GameObjectFactory, TypeNamesAreExactAndCaseSensitive)
{
    struct TNameCase
    {
        const char* mName;
        int32_t mCode; // -1: null
    } cases[] = {{"OBJECT", 0},
                 {"LAYER", 1},
                 {"LOCATION", 2},
                 {"object", -1},
                 {"Layer", -1},
                 {"CAMERA", -1},
                 {"TEXTCONTROL", -1},
                 {"ANIMATIONS", -1},
                 {"INTERNAL", -1},
                 {"OBJECT ", -1},
                 {"", -1},
                 {"SPRITE", 4},
                 {"Sprite", -1},
                 {"POLYGON", 5},
                 {"POLYLINE", 6},
                 {"BEZIER_SPLINE_OBJECT", 7},
                 {"PARTICLE_SYSTEM", 9}};
    for (const TNameCase& c : cases)
    {
        // CAMERA and TEXTCONTROL are real type names without a constructor here, so they give null
        // just as unknown names do; "OBJECT " shows that blanks are not trimmed.
        std::unique_ptr<CGameObject> object(CreateGameObjectByName(c.mName, "n"));
        if (c.mCode < 0)
        {
            EXPECT_EQ(nullptr, object) << c.mName;
            continue;
        }
        ASSERT_NE(nullptr, object) << c.mName;
        EXPECT_EQ(c.mCode, object->GetTypeCode());
    }
    std::unique_ptr<CGameObject> location(CreateGameObjectByName("LOCATION", "named"));
    EXPECT_EQ("", location->GetName());
}

TEST(GameObjectFactory, AMadeObjectIsAHundredUnitsSquare)
{
    std::unique_ptr<CGameObject> object(CreateGameObject(0, "box"));
    // The box is centred on the origin, 100 / 2 = 50 to each side. With no parent and no move,
    // turn or scale, the world bounds are the same numbers.
    EXPECT_EQ(CVector2(100, 100), object->GetSize());
    EXPECT_EQ(CRectF(-50, -50, 50, 50), object->GetLocalBounds());
    EXPECT_EQ(CRectF(-50, -50, 50, 50), object->GetWorldBounds());
    EXPECT_NE(nullptr, dynamic_cast<CObjectCollisionBox*>(object->GetCollisionShape()));
}
