#include "scripting/UpvalueGroups.h"

#include "scripting/LuaClosureLayout.h"
#include "scripting/PointerIndices.h"

#include <lauxlib.h>
#include <lua.h>

#include <climits>

namespace
{
// One upvalue: its function's number and its own number.
using TUpvalue = std::pair<int, int>;

int UpvalueCount(lua_State* L, int iIndex)
{
    const int count = LuaUpvalueCount(L, iIndex);
    if (count >= 0)
        return count;
    lua_Debug info;
    lua_pushvalue(L, iIndex); // ... function
    lua_getinfo(L, ">u", &info);
    return info.nups;
}

// The cell of each upvalue, numbered from 0 in the order first met, read from the closures
// (LuaClosureLayout.h); returns the number of cells.
uint32_t ReadCells(lua_State* L, int iFunctions, const std::vector<TUpvalue>& iUpvalues,
                   std::vector<uint32_t>& oCells)
{
    CPointerIndices numbers;
    numbers.Reserve(iUpvalues.size());
    oCells.assign(iUpvalues.size(), 0);
    int function = 0;
    for (size_t i = 0; i < iUpvalues.size(); ++i)
    {
        if (iUpvalues[i].first != function)
        {
            lua_pop(L, function != 0 ? 1 : 0); // ...
            function = iUpvalues[i].first;
            lua_rawgeti(L, iFunctions, function); // ... function
        }
        const void* cell = LuaUpvalueCell(L, -1, iUpvalues[i].second);
        if (!numbers.Find(cell, oCells[i]))
        {
            oCells[i] = static_cast<uint32_t>(numbers.GetCount());
            numbers.Add(cell, oCells[i]);
        }
    }
    lua_pop(L, function != 0 ? 1 : 0); // ...
    return static_cast<uint32_t>(numbers.GetCount());
}

// The cell of each upvalue, numbered from 0; returns the number of cells. Each cell gets a mark of its own (a
// light userdata pointing into the marks), set through the first upvalue found that does not show one yet.
uint32_t FindCells(lua_State* L, int iFunctions, const std::vector<TUpvalue>& iUpvalues,
                   std::vector<uint32_t>& oCells)
{
    const size_t count = iUpvalues.size();
    if (count > INT_MAX - 1)
        luaL_error(L, "Script state not saved: not enough memory");
    // Everything that can fail for lack of memory comes before the first mark.
    std::vector<uint8_t> marks(count + 1);
    std::vector<size_t> owners;
    owners.reserve(count);
    oCells.assign(count, 0);
    lua_createtable(L, static_cast<int>(count), 0); // ... values
    const int values = lua_gettop(L);
    for (size_t i = 0; i < count; ++i)
    {
        lua_rawgeti(L, iFunctions, iUpvalues[i].first);  // ... values function
        lua_getupvalue(L, -1, iUpvalues[i].second);      // ... values function value
        lua_rawseti(L, values, static_cast<int>(i + 1)); // ... values function
        lua_pop(L, 1);                                   // ... values
    }
    if (!lua_checkstack(L, 4))
        luaL_error(L, "Script state not saved: not enough memory");

    const uint8_t* first = marks.data();
    for (size_t i = 0; i < count; ++i)
    {
        lua_rawgeti(L, iFunctions, iUpvalues[i].first); // ... values function
        lua_getupvalue(L, -1, iUpvalues[i].second);     // ... values function value
        const uint8_t* mark =
            lua_islightuserdata(L, -1) ? static_cast<const uint8_t*>(lua_touserdata(L, -1)) : nullptr;
        lua_pop(L, 1); // ... values function
        if (mark && mark >= first && mark < first + owners.size())
        {
            oCells[i] = static_cast<uint32_t>(mark - first);
        }
        else
        {
            oCells[i] = static_cast<uint32_t>(owners.size());
            lua_pushlightuserdata(L, &marks[owners.size()]); // ... values function mark
            lua_setupvalue(L, -2, iUpvalues[i].second);      // ... values function
            owners.push_back(i);
        }
        lua_pop(L, 1); // ... values
    }
    for (size_t owner : owners)
    {
        lua_rawgeti(L, iFunctions, iUpvalues[owner].first);  // ... values function
        lua_rawgeti(L, values, static_cast<int>(owner + 1)); // ... values function value
        lua_setupvalue(L, -2, iUpvalues[owner].second);      // ... values function
        lua_pop(L, 1);                                       // ... values
    }
    lua_pop(L, 1); // ...
    return static_cast<uint32_t>(owners.size());
}

// The group of each function: functions joined by a cell with more than one upvalue fall into one.
std::vector<int> JoinFunctions(int iCount, const std::vector<TUpvalue>& iUpvalues,
                               const std::vector<uint32_t>& iCells, uint32_t iCellCount,
                               std::vector<TUpvalueGroup>& oGroups)
{
    std::vector<uint32_t> users(iCellCount, 0);
    for (uint32_t cell : iCells)
        ++users[cell];
    std::vector<int> root(iCount + 1);
    for (int function = 0; function <= iCount; ++function)
        root[function] = function;
    auto find = [&root](int iFunction)
    {
        while (root[iFunction] != iFunction)
            iFunction = root[iFunction] = root[root[iFunction]];
        return iFunction;
    };
    std::vector<int> cellFunction(iCellCount, 0);
    std::vector<bool> shares(iCount + 1, false);
    for (size_t i = 0; i < iUpvalues.size(); ++i)
    {
        const int function = iUpvalues[i].first;
        const uint32_t cell = iCells[i];
        if (users[cell] < 2)
            continue;
        shares[function] = true;
        if (cellFunction[cell] == 0)
            cellFunction[cell] = function;
        else
            root[find(function)] = find(cellFunction[cell]);
    }
    // Numbered by their roots first, then by each function.
    std::vector<int> groupOf(iCount + 1, 0);
    for (int function = 1; function <= iCount; ++function)
    {
        if (!shares[function])
            continue;
        int& group = groupOf[find(function)];
        if (group == 0)
        {
            oGroups.emplace_back();
            group = static_cast<int>(oGroups.size());
        }
        oGroups[group - 1].mMembers.push_back(function);
        groupOf[function] = group;
    }
    return groupOf;
}

// Gives each group cells of its own, from 0, and puts its members in the order the linker makes them.
void OrderGroups(int iCount, const std::vector<TUpvalue>& iUpvalues, const std::vector<uint32_t>& iCells,
                 uint32_t iCellCount, std::vector<TUpvalueGroup>& ioGroups)
{
    // Each function's upvalues lie together, in function order.
    std::vector<size_t> firstUpvalue(iCount + 2, iUpvalues.size());
    for (size_t i = iUpvalues.size(); i-- > 0;)
        firstUpvalue[iUpvalues[i].first] = i;
    for (int function = iCount; function >= 1; --function)
    {
        if (firstUpvalue[function] == iUpvalues.size())
            firstUpvalue[function] = firstUpvalue[function + 1];
    }
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> local(iCellCount, kNone);
    for (TUpvalueGroup& group : ioGroups)
    {
        CClosureLinker::TCells cells;
        uint32_t count = 0;
        for (int member : group.mMembers)
        {
            std::vector<uint32_t> memberCells;
            for (size_t i = firstUpvalue[member]; i < firstUpvalue[member + 1]; ++i)
            {
                uint32_t& cell = local[iCells[i]];
                if (cell == kNone)
                    cell = count++;
                memberCells.push_back(cell);
            }
            cells.push_back(std::move(memberCells));
        }
        TUpvalueGroup ordered;
        ordered.mCellCount = count;
        for (size_t i : CClosureLinker::Order(cells, count))
        {
            ordered.mMembers.push_back(group.mMembers[i]);
            ordered.mCells.push_back(std::move(cells[i]));
        }
        ordered.mCellOwners.assign(count, {0, 0});
        for (size_t i = ordered.mCells.size(); i-- > 0;)
        {
            for (size_t number = ordered.mCells[i].size(); number-- > 0;)
                ordered.mCellOwners[ordered.mCells[i][number]] = {i, static_cast<int>(number + 1)};
        }
        group = std::move(ordered);
    }
}
} // namespace

bool FindUpvalueGroups(lua_State* L, int iFunctions, int iCount, std::vector<TUpvalueGroup>& oGroups,
                       std::vector<int>& oGroupOf)
{
    oGroups.clear();
    oGroupOf.assign(iCount + 1, 0);
    std::vector<TUpvalue> upvalues;
    for (int function = 1; function <= iCount; ++function)
    {
        lua_rawgeti(L, iFunctions, function); // ... function
        const int count = UpvalueCount(L, -1);
        lua_pop(L, 1); // ...
        for (int number = 1; number <= count; ++number)
            upvalues.emplace_back(function, number);
    }
    std::vector<uint32_t> cells;
    const uint32_t cellCount = LuaClosureLayoutKnown() ? ReadCells(L, iFunctions, upvalues, cells)
                                                       : FindCells(L, iFunctions, upvalues, cells);
    if (cellCount == upvalues.size())
        return false;
    oGroupOf = JoinFunctions(iCount, upvalues, cells, cellCount, oGroups);
    OrderGroups(iCount, upvalues, cells, cellCount, oGroups);
    return true;
}
