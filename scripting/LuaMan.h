#pragma once

#include "core/Singleton.h"

#include <string>

struct lua_State;

// The script manager: owns the one Lua 5.1 state of the program and runs code texts in it. Every Lua error
// that reaches it is shown as a panic and the code that raised it is abandoned. Main thread only.
class CLuaMan : public CSingleton
{
public:
    // No state yet; Init creates it.
    CLuaMan() = default;
    // Closes the state.
    ~CLuaMan() override;
    CLuaMan(const CLuaMan&) = delete;
    CLuaMan& operator=(const CLuaMan&) = delete;

    // Closes any previous state and opens a fresh one with all standard libraries. False only when no state
    // could be created.
    bool Init() override;
    // Closes the state when there is one and forgets it.
    void Close();

    // Compiles the text as one fresh chunk and calls it with no arguments; its results are dropped. An empty
    // text is success and runs nothing. A compile or run error is reported (ReportError) and gives false, as
    // does any text while there is no state.
    bool RunString(const std::string& iCode);
    // Protected call of the function under its iArgCount arguments on top of the stack, with no message
    // handler. An error is reported (ReportError) and gives false; the error value is popped.
    bool PCall(int iArgCount, int iResultCount);
    // Shows the error value on top of the stack as a panic ("Unknown error" when it is neither a string nor a
    // number) and pops it.
    void ReportError();

    // The state, or null before Init and after Close.
    lua_State* GetState() const { return mState; }

private:
    lua_State* mState = nullptr;
};

// The shared script manager, or null before the holder sets it.
inline CLuaMan* SLuaMan()
{
    return CSingletonSlot<CLuaMan>::Get();
}
// Installs the shared script manager (null clears it). While one is installed, handler texts run by core
// (RunScriptHook) reach its RunString.
void SetLuaMan(CLuaMan* iLuaMan);
