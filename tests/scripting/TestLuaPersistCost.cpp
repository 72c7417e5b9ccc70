#include "core/MemoryStream.h"
#include "scripting/LuaMan.h"
#include "tests/support/CpuTime.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TouchedMemory.h"

#include <gtest/gtest.h>

#include <string>

// What saving and loading a script state costs grows with its size: each test compares the processor time of
// two sizes, or of two kinds of the same size, measured in the same test.
namespace
{
class LuaPersistCost : public ::testing::Test
{
protected:
    // A fresh state that ran iCode.
    void Build(const std::string& iCode)
    {
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(mLuaMan.RunString(iCode));
    }
    // The processor time of the fastest of a few saves of the state, each into a fresh stream, or with
    // iWarm into one that kept the memory of the last; oRecord is the last one.
    double SaveCost(std::string* oRecord = nullptr, bool iWarm = false)
    {
        CMemoryStream stream;
        const double cost = FastestRun(
            [&]
            {
                if (iWarm)
                    stream.Truncate(0);
                else
                    stream.Assign(nullptr, 0);
                EXPECT_TRUE(mLuaMan.Save(stream));
            });
        if (oRecord)
            oRecord->assign(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
        return cost;
    }
    // The processor time of the fastest of a few loads of the record, each into a fresh state.
    double LoadCost(const std::string& iRecord)
    {
        return FastestRun(
            [&]
            {
                CMemoryStream stream(iRecord.data(), static_cast<uint32_t>(iRecord.size()));
                EXPECT_TRUE(mLuaMan.Load(stream));
            });
    }

    CMessageRecorder mMessages;
    CLuaMan mLuaMan;
};

// Lua code that fills the global list with iCount strings of iLength bytes made by iMake(i).
std::string Strings(int iCount, const std::string& iMake)
{
    return "list = {} for i = 1, " + std::to_string(iCount) + " do list[i] = " + iMake + " end";
}
} // namespace

TEST_F(LuaPersistCost, SavingFourTimesTheStringsCostsAboutFourTimesAsMuch)
{
    // 10 and 40 MB of distinct strings of 999 bytes.
    const std::string make = "string.format('%08d|', i):rep(111)";
    Build(Strings(10000, make));
    const double small = SaveCost();
    Build(Strings(40000, make));
    std::string record;
    const double large = SaveCost(&record);
    // A blob copied whole each time it grows makes it 8 to 16 times as much, with as much fresh memory.
    EXPECT_LT(large, 8 * small) << small << " s for 10 MB, " << large << " s for 40 MB";
    const size_t touched = TouchedMemory(
        [this]
        {
            CMemoryStream stream;
            EXPECT_TRUE(mLuaMan.Save(stream));
        });
    EXPECT_LT(touched, 8 * record.size()) << touched << " bytes touched for a record of " << record.size();
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(LuaPersistCost, StringsThatLuaHashesAlikeAreFoundByTheirAddress)
{
    // 16000 strings of 200 bytes that differ only in their first seven, which Lua's hash skips (it reads
    // every seventh byte from the last down to the eleventh): all of one hash, which a lookup by value (in a
    // Lua table, say) walks each time. Against as many that differ in their last seven. The stream keeps its
    // memory between saves: only the writer's own work counts.
    Build(Strings(16000, "string.format('%07d', i) .. string.rep('x', 193)"));
    const double alike = SaveCost(nullptr, true);
    Build(Strings(16000, "string.rep('x', 193) .. string.format('%07d', i)"));
    const double apart = SaveCost(nullptr, true);
    EXPECT_LT(alike, 2 * apart) << alike << " s for strings Lua hashes alike, " << apart << " s apart";
    EXPECT_EQ(0u, mMessages.GetCount());
}
