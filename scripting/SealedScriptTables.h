#pragma once

#include "scripting/ScriptTable.h"

#include <string>
#include <utility>
#include <vector>

// Script tables named and filled as others are, but whose every function raises instead of reaching the
// game: a state made with them runs code of unknown effect (a saved game's, while the save is checked)
// without touching the running game. The first function called is noted, even when the code catches the
// error. Main thread only; one at a time notes calls.
class CSealedScriptTables
{
public:
    using TTableList = std::vector<std::pair<std::string, const CScriptEntry*>>;
    // Each table's name with the names of its entries.
    using TTableNames = std::vector<std::pair<std::string, std::vector<std::string>>>;

    // The tables of iTables (their names and the names of their entries), sealed. Notes calls while it lives.
    explicit CSealedScriptTables(const TTableNames& iTables);
    ~CSealedScriptTables();
    CSealedScriptTables(const CSealedScriptTables&) = delete;
    CSealedScriptTables& operator=(const CSealedScriptTables&) = delete;

    // The names of the tables of a list, as the constructor takes them.
    static TTableNames NamesOf(const TTableList& iTables);
    // For the script manager's constructor; valid while this lives.
    const std::vector<TScriptTable>& GetTables() const { return mTables; }
    // The path of the first function called ("level.load"), empty while none was.
    const std::string& GetFirstCall() const { return mFirstCall; }

private:
    static int Refuse(lua_State* L);

    std::vector<std::string> mNames;
    std::vector<std::vector<std::string>> mEntryNames;
    std::vector<std::vector<CScriptEntry>> mEntries;
    std::vector<TScriptTable> mTables;
    std::string mFirstCall;
};
