/*
 * Writes a Lua value and what it reaches to a buffer as tagged bytes, depth first. Value picks the
 * form by type and calls Table, Function and Metatable, which call it back for what they contain.
 * Except for nil, booleans and numbers, a value first passes Known, which writes a reference if it
 * was met before and otherwise gives it the next index. The reference table and the values being
 * walked share the Lua stack, so each step must leave the stack as it found it.
 */
#include "tests/support/PlainWalk.h"

#include <lua.h>

#include <cstdint>

namespace
{
class CPlainWalk
{
public:
    CPlainWalk(lua_State* L, std::string& ioBuffer) : mL(L), mBuffer(ioBuffer) {}

    // The reference table lives on the stack while the walk runs.
    void Run(int iIndex)
    {
        // A relative index is made absolute before the reference table is pushed: with 3 values on
        // the stack, -1 becomes 3. Pseudo-indices stay as they are.
        const int value = iIndex < 0 && iIndex > LUA_REGISTRYINDEX ? lua_gettop(mL) + iIndex + 1 : iIndex;
        lua_newtable(mL); // ... refs
        mRefs = lua_gettop(mL);
        Value(value);
        lua_pop(mL, 1); // ...
    }

private:
    void Byte(uint8_t iByte) { mBuffer.push_back(static_cast<char>(iByte)); }
    void Bytes(const void* iData, size_t iSize) { mBuffer.append(static_cast<const char*>(iData), iSize); }
    void U32(uint32_t iValue) { Bytes(&iValue, sizeof(iValue)); }

    // A reference when the value at iIndex was met before, else false and the value indexed.
    bool Known(int iIndex)
    {
        lua_pushvalue(mL, iIndex); // ... value
        lua_rawget(mL, mRefs);     // ... index?
        if (lua_isnumber(mL, -1))
        {
            Byte(5);
            U32(static_cast<uint32_t>(lua_tonumber(mL, -1)));
            lua_pop(mL, 1); // ...
            return true;
        }
        lua_pop(mL, 1);                                 // ...
        // The value gets its index before its contents are walked, so a table that contains itself
        // ends in a reference instead of endless recursion.
        lua_pushvalue(mL, iIndex);                      // ... value
        lua_pushnumber(mL, static_cast<double>(mNext)); // ... value index
        lua_rawset(mL, mRefs);                          // ...
        ++mNext;
        return false;
    }

    static int Dump(lua_State*, const void* iData, size_t iSize, void* iWalk)
    {
        static_cast<CPlainWalk*>(iWalk)->Bytes(iData, iSize);
        return 0;
    }

    void Value(int iIndex)
    {
        // Each level of nesting keeps keys, values or metatables on the stack, so deep data would
        // outgrow its default size.
        lua_checkstack(mL, 8);
        const int type = lua_type(mL, iIndex);
        switch (type)
        {
        case LUA_TNIL:
            Byte(0);
            return;
        case LUA_TBOOLEAN:
            Byte(lua_toboolean(mL, iIndex) ? 2 : 1);
            return;
        case LUA_TNUMBER:
        {
            const double number = lua_tonumber(mL, iIndex);
            Byte(3);
            Bytes(&number, sizeof(number));
            return;
        }
        default:
            break;
        }
        if (Known(iIndex))
            return;
        switch (type)
        {
        case LUA_TSTRING:
        {
            size_t length = 0;
            const char* text = lua_tolstring(mL, iIndex, &length);
            Byte(4);
            U32(static_cast<uint32_t>(length));
            Bytes(text, length);
            return;
        }
        case LUA_TTABLE:
            Table(iIndex);
            return;
        case LUA_TFUNCTION:
            Function(iIndex);
            return;
        case LUA_TUSERDATA:
            Byte(12);
            U32(static_cast<uint32_t>(lua_objlen(mL, iIndex)));
            Bytes(lua_touserdata(mL, iIndex), lua_objlen(mL, iIndex));
            Metatable(iIndex);
            return;
        default:
            Byte(9);
            return;
        }
    }

    void Metatable(int iIndex)
    {
        // Without a metatable Lua pushes nothing, so nil stands in and the pop below stays right.
        if (!lua_getmetatable(mL, iIndex)) // ... metatable?
            lua_pushnil(mL);               // ... nil
        Value(lua_gettop(mL));
        lua_pop(mL, 1); // ...
    }

    void Table(int iIndex)
    {
        Byte(7);
        Metatable(iIndex);
        lua_pushnil(mL); // ... nil
        while (lua_next(mL, iIndex) != 0)
        {
            // ... key value
            const int top = lua_gettop(mL);
            // Positions are absolute because the walk pushes more; the key stays on the stack for
            // lua_next.
            Value(top - 1);
            Value(top);
            lua_pop(mL, 1); // ... key
        }
        // Zero is also nil's tag, and nil is never a key, so it can end the pairs.
        Byte(0);
    }

    void Function(int iIndex)
    {
        if (lua_iscfunction(mL, iIndex))
        {
            Byte(6);
            return;
        }
        Byte(8);
        // The code's length is known only after the dump, so four bytes are held here and
        // overwritten: with lengthAt 10 and a buffer grown to 114, the length is 100.
        const size_t lengthAt = mBuffer.size();
        U32(0);
        lua_pushvalue(mL, iIndex); // ... function
        lua_dump(mL, &CPlainWalk::Dump, this);
        lua_pop(mL, 1); // ...
        const uint32_t length = static_cast<uint32_t>(mBuffer.size() - lengthAt - 4);
        mBuffer.replace(lengthAt, sizeof(length), reinterpret_cast<const char*>(&length), sizeof(length));
        for (int number = 1; lua_getupvalue(mL, iIndex, number) != nullptr; ++number) // ... upvalue
        {
            Value(lua_gettop(mL));
            lua_pop(mL, 1); // ...
        }
        lua_getfenv(mL, iIndex); // ... environment
        Value(lua_gettop(mL));
        lua_pop(mL, 1); // ...
    }

    lua_State* mL;
    std::string& mBuffer;
    int mRefs = 0;
    uint32_t mNext = 0;
};
} // namespace

void PlainWalk(lua_State* L, int iIndex, std::string& ioBuffer)
{
    CPlainWalk(L, ioBuffer).Run(iIndex);
}
