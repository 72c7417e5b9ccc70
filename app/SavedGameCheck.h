#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMemoryFile;
class CMemoryStream;
class CStream;
struct TPersistBlobScan;

// A saved game is read through whole before anything of the running game is replaced, so that a damaged,
// cut or foreign save changes nothing. Saves end with a mark: the game that wrote them (its personal folder
// name) and a CRC-32 of every byte before, so that damage is found even where the records would still read.
// Saves written before the mark existed end with the sound manager's record and are read without it. Main
// thread only.
//
// The mark, after the sound manager's record, little-endian: the game's name (UTF-8 bytes), their uint32
// count, the uint32 CRC-32 of every byte of the file before it, then the 8 bytes "VMSAVE" 0 1.

// Where the records of a saved game end, and the game that wrote it.
struct TSaveLayout
{
    uint32_t mRecordsSize = 0; // the bytes from the head to the end of the sound manager's record
    bool mMarked = false;      // false for a save without the mark
    std::string mGame;         // the game that wrote it; empty without the mark
};

// What a saved game holds that the running game must have, and what its check made of its script state.
struct TSavedGameContents
{
    std::string mLevel; // the level's name; empty for none
    std::vector<std::string> mLocationPacks;
    std::vector<std::string> mGUIPacks;
    // When the save's code ran at the check: the globals as it made them, which the game loads in place of
    // the saved blob (ScriptStateCheck.h), where the check wrote them; null otherwise.
    std::shared_ptr<const CMemoryFile> mMadeScriptBlob;
    // Otherwise the scan of the saved blob the game made to give its check the time of its steps, which the
    // game's own load of the blob takes (and leaves empty).
    std::shared_ptr<TPersistBlobScan> mScriptScan;
};

// The name new saves are marked with: the running game's personal folder name (the folder of its profiles
// and saves), "" without a configuration.
std::string GetSaveGameName();

// Appends the mark with the game's name to the saved game in ioSave (the whole stream, from its start).
// False when a write fails.
bool AppendSaveMark(CMemoryStream& ioSave, const std::string& iGame);

// The layout of the saved game in iData (iSize bytes): with the mark at its end, the mark's game, and its
// CRC-32 is checked; without one, every byte belongs to the records. False, with the reason, for a mark of
// another format or a CRC-32 that does not match.
bool ReadSaveLayout(const uint8_t* iData, uint32_t iSize, TSaveLayout& oLayout, std::string& oReason);

// Reads the records (from the head to the sound manager's record; the stream's end must be theirs) as the
// save manager's load reads them, but into managers of its own, which it drops again: the running game's
// managers, registries and script state are not touched. The services scene objects reach while they load
// (the animation registry, the sound manager, the level registry, the GUI manager's services) are the check's
// own meanwhile and the running ones afterwards. Once every record has read, the script state's blob is
// checked in a process of its own (CheckScriptStateBlob), the only place the save's code runs; what it made
// is kept in oContents. The
// messages its reading shows on this thread are kept back. False, with the reason (the record that failed,
// and what tells more than that a record failed), when a record does not read whole, two of its objects
// would be registered under one ID or name, the save's code did more than make values ("its script state
// calls level.load while it makes box"), its check ran past its time ("its script state takes more than 5
// seconds of processor time to check, at box"), or bytes follow the last record.
bool CheckSavedGameRecords(CStream& iRecords, TSavedGameContents& oContents, std::string& oReason);

// The first step of a real load, once the save was checked (iContents is what the check found): reads the
// records from the head up to the script state record and loads that into the running script manager,
// whose state it replaces before anything else of the game changes; oEnd := where the record ends. None of
// the save's code runs: the blob is the one the check made when its code ran, else the saved one, and a blob
// that would run code is refused. The load is bounded in processor time as the check is ("its script state
// takes more than 5 seconds of processor time to load, at box"). The messages the load shows on this thread
// are kept back: false, with the reason and nothing changed, when it does not load.
bool LoadSavedScriptState(CStream& iRecords, const TSavedGameContents& iContents, uint32_t& oEnd,
                          std::string& oReason);

// Whether a marked save is of this game (an unmarked one may be); false, with the reason, for another game's.
// Checked before any record is read, so that the code of another game's save never runs.
bool CheckSavedGameMark(const TSaveLayout& iLayout, std::string& oReason);

// Whether the running game can take the saved game: a marked save must be of this game; every location and
// GUI pack it holds must be one this game has (a pack folder of that name, or a pack file whose root has
// that name); so must its level (likewise), unless the mark or its location packs vouch for it (scripts may
// rename a level); a save without the mark must hold a level or a pack. False, with the reason, otherwise.
bool CheckSavedGameBelongs(const TSaveLayout& iLayout, const TSavedGameContents& iContents,
                           std::string& oReason);
