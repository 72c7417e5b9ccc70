#pragma once

#include "app/Loader.h"
#include "core/Singleton.h"

#include <cstdint>
#include <string>

class CLoaderScreen;
class CStream;
class ISerializable;

// The save manager: writes the whole game into "<name>.sav" in the current profile's folder and reads it
// back. Scripts only request a save or a load; the request is carried out at the frame's save-or-load step
// (after the updates, deletions and animation release, before the loaded resources are handed over and the
// frame is drawn). While a game loads, the progress shows on the loader screen named in the file. Main
// thread only.
//
// The saved-game file, little-endian: the loader screen's name (int32 byte count and the bytes), int32
// number of open GUI packs, int32 number of registered location packs (these two only size the progress
// bar), then the records of the time manager, the input state, the script manager, the GUI manager, the
// level manager, the game manager, the animation manager and the sound manager, then the mark of the game
// with the checksum (SavedGameCheck.h; saves from before the mark end with the sound record and still load).
// The file is written whole in memory first and then replaces the old one in one piece (through a
// temporary file), so a crash or a full disk never damages the previous save. A load reads the whole save
// through before it replaces anything.
//
// A save name is one file name without its ".sav": not empty, not "." or "..", without "/", "\" or NUL.
class CSaveMan : public CSingleton, public ILoaderListener
{
public:
    CSaveMan();
    ~CSaveMan() override;
    CSaveMan(const CSaveMan&) = delete;
    CSaveMan& operator=(const CSaveMan&) = delete;

    // The request replaces a pending one: carried out at the frame's save-or-load step. A name that is not
    // a save name shows the panic "Invalid save name '<name>'" and changes nothing (false).
    bool RequestSave(const std::string& iName);
    bool RequestLoad(const std::string& iName);
    // Without a current profile: the panic "Profile does not exist" and false. False for a name that is not
    // a save name. Otherwise whether the save exists / whether it was deleted.
    bool IsSaveExists(const std::string& iName);
    bool DeleteSave(const std::string& iName);
    // As IsSaveExists; also false when the file does not open or its first field does not read. Otherwise
    // oName := the loader screen's name at the head of the file (nothing else is read); true.
    bool GetSaveLoaderScreen(const std::string& iName, std::string& oName);

    // The frame's save-or-load step: carries out the pending request. A request made while it runs (by the
    // handlers that saving and loading run) is dropped. Failures are panics: "Profile does not exists" (also
    // when the handlers a save runs deleted the player it was for: no file is written), "Error loading state
    // from file "<name>.sav": <why>" (the save does not open: "no such file", ...), "Error loading state from
    // "<name>.sav": <reason>" (the save was refused, or, after it was read through, its load failed
    // part-way), "Error saving state: not enough memory" (the save lacked memory anywhere in writing it: its
    // stream could not grow or a container could not be made; no file written), "Error saving state" (any
    // other failure of a record; no file written), "Error saving state to file".
    void ProcessRequest();
    // The objects' `on_savestate` (GUI, then level) and the level's `on_saving_state`, the file's fields and
    // the mark of the game (SavedGameCheck.h), then the application's `on_save_state` (what it changes is not
    // in the stream). False, with nothing written, when a record fails; oReason is then "not enough memory"
    // when memory lacked anywhere in writing them (a memory stream that could not grow, a std::bad_alloc, the
    // script state's own lack of memory), else empty.
    bool SaveState(CStream& iStream, std::string& oReason);
    bool SaveState(CStream& iStream);
    // Loads the saved game from the stream's position to its end. A marked save of another game is refused
    // before any record is read (CheckSavedGameMark). It is read through first, into managers of the check's
    // own (CheckSavedGameRecords): only a save that reads whole, whose mark's checksum matches and that
    // belongs to this game (CheckSavedGameBelongs) replaces the running game; anything else gives false with
    // oReason and changes nothing. Then its script state replaces the running one: what the check made of it,
    // none of the save's code run again (a refusal gives false with oReason and changes nothing). Then the
    // fields: the loader screen is chosen by name; the background loader's pending work and the failed
    // resources are dropped; the progress runs over the GUI and location pack counts plus 8 (one step per
    // record and one per pack read). Before the GUI record the camera's temporary animations are aborted and
    // the animation registry is cleared. After the records the objects' `on_loadstate` (GUI, then level) and
    // the level's `on_load_state` run, unused resources are released at the next post-update and the
    // application's `on_load_state` runs.
    bool LoadState(CStream& iStream, std::string& oReason);
    bool LoadState(CStream& iStream);

    // One more pack read: a progress step.
    void OnItemLoaded(CLoader* iLoader) override;
    // The loader screen's DrawProgress with the counters; nothing without a loader screen.
    void DrawProgress();

    bool IsPending() const { return mPending; }
    bool IsLoadRequested() const { return mIsLoad; }
    const std::string& GetRequestName() const { return mRequestName; }
    // The loader screen of the last load, or null.
    CLoaderScreen* GetLoaderScreen() const { return mLoaderScreen; }
    int32_t GetProgressDone() const { return mProgressDone; }
    int32_t GetProgressTotal() const { return mProgressTotal; }

private:
    bool Request(const std::string& iName, bool iIsLoad);
    // The header and the records of the file, without the mark.
    bool SaveRecords(CStream& iStream);
    // LoadState's loading, once the save was read through and accepted and its script state is in place
    // (LoadSavedScriptState): from the save's start, the script state record, ending at iScriptStateEnd,
    // passed over.
    bool ApplyState(CStream& iStream, uint32_t iScriptStateEnd);
    // The records after the two counts, each followed by a progress step.
    bool LoadRecords(CStream& iStream, uint32_t iScriptStateEnd);
    bool LoadRecord(ISerializable* iRecord, CStream& iStream);
    // A manager's record with this manager as its loader listener meanwhile (a step per pack it reads).
    bool LoadPacks(CLoader& iLoader, ISerializable& iRecord, CStream& iStream);
    void StepProgress();

    bool mPending = false;
    bool mIsLoad = false;
    std::string mRequestName;
    CLoaderScreen* mLoaderScreen = nullptr; // not owned
    int32_t mProgressDone = 0;
    int32_t mProgressTotal = 1;
};

// The shared save manager, or null before the holder sets it.
inline CSaveMan* SSaveMan()
{
    return CSingletonSlot<CSaveMan>::Get();
}
inline void SetSaveMan(CSaveMan* iSaveMan)
{
    CSingletonSlot<CSaveMan>::Set(iSaveMan);
}
