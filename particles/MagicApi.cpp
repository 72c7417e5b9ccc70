// The library's entry points over its handle tables: files, emitters and their layers, the locked type.
#include "particles/MagicApi.h"

#include "particles/EffectFile.h"
#include "particles/ParticleEmitter.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
// ---- Handles: slot index + 1 in the low 16 bits, the slot's generation above, so that a handle of
// something gone is refused even after its slot is used again.

constexpr uint32_t kMaxSlots = 0xFFFF;

// The table doesn't own what it points to: the objects live in unique_ptrs elsewhere, so an
// object's handle has to be removed before the object is destroyed, or Find would give out a
// dangling pointer.
template <class T> class CHandleTable
{
public:
    // The new object's handle, or 0 when the table is full.
    int32_t Add(T* iObject)
    {
        uint32_t slot = 0;
        if (!mFree.empty())
        {
            // A reused slot keeps the generation that Remove moved on, so the new handle differs
            // from the one the slot gave before.
            slot = mFree.back();
            mFree.pop_back();
        }
        else
        {
            // The last slot index is 0xFFFE, so slot + 1 never exceeds 0xFFFF and stays clear of
            // the generation bits.
            if (mSlots.size() >= kMaxSlots)
                return 0;
            slot = uint32_t(mSlots.size());
            mSlots.push_back(TSlot());
        }
        TSlot& entry = mSlots[slot];
        entry.mObject = iObject;
        // For example, slot 0 in generation 1 gives 0x00010001 (65537). Once that is removed and
        // the slot used again, the handle is 0x00020001 (131073), and 65537 no longer matches.
        return int32_t(uint32_t(entry.mGeneration) << 16 | (slot + 1));
    }
    // The object of a live handle, else null.
    T* Find(int32_t iHandle) const
    {
        const uint32_t value = uint32_t(iHandle);
        // When the low half is 0 this wraps round to 0xFFFFFFFF, which is why the next test looks
        // at the low half itself as well as the range. Handle 0 is refused there.
        const uint32_t slot = (value & 0xFFFF) - 1;
        if ((value & 0xFFFF) == 0 || slot >= mSlots.size())
            return nullptr;
        const TSlot& entry = mSlots[slot];
        // Both tests matter: a free slot holds null, and a reused one holds an object that belongs
        // to a newer generation. Negative handles carry a top half of 0x8000 or more, which no
        // slot's generation reaches.
        return entry.mObject && entry.mGeneration == (value >> 16) ? entry.mObject : nullptr;
    }
    // Frees the handle's slot; its handle is refused from now on.
    void Remove(int32_t iHandle)
    {
        // Removing a stale handle or the same one twice does nothing; otherwise the slot would
        // land in mFree twice and be given to two objects.
        if (!Find(iHandle))
            return;
        const uint32_t slot = (uint32_t(iHandle) & 0xFFFF) - 1;
        TSlot& entry = mSlots[slot];
        entry.mObject = nullptr;
        // Generations 1..0x7FFF keep handles positive and never 0.
        entry.mGeneration = entry.mGeneration >= 0x7FFF ? 1 : entry.mGeneration + 1;
        mFree.push_back(slot);
    }

private:
    // A null object marks the slot as free. The generation outlives the object, so slots are
    // recycled through mFree and never erased from mSlots.
    struct TSlot
    {
        T* mObject = nullptr;
        uint16_t mGeneration = 1;
    };
    std::vector<TSlot> mSlots;
    std::vector<uint32_t> mFree;
};

// An open effect file.
struct TOpenFile
{
    // Shared with the emitters loaded from the file, so closing the file doesn't take their
    // definitions away.
    std::shared_ptr<const TEffectDef> mEffect;
    // An index into the effect's mFolders, where 0 is the root. Only paths that resolve are stored
    // here, so it can be used as an index unchecked.
    int32_t mFolder = 0;      // the current folder
    // Written by Report and read by Magic_LoadEmitter, which uses the pair to tell apart emitters
    // of the same name. Both are -1 when no listing has stopped on an entry.
    int32_t mLastFolder = -1; // where the last listed entry is
    int32_t mLastEntry = -1;
};

// The library's whole state.
struct TLibrary
{
    // The two tables only look handles up; mOpenFiles and mEmitters below own the objects. mNodes
    // holds top-level emitters and their layers alike, and the layers are owned by their parent
    // node.
    CHandleTable<TOpenFile> mFiles;
    CHandleTable<CParticleNode> mNodes;
    std::vector<std::unique_ptr<TOpenFile>> mOpenFiles;
    std::vector<std::unique_ptr<CParticleEmitter>> mEmitters;
    // Points into a node's own list of types, so it must be cleared before that node is destroyed;
    // ForgetLocked does this. One type at most is locked in the whole library.
    CParticleTypeState* mLocked = nullptr;
    // The index of the next particle Magic_GetNextParticle hands out; taking or releasing the lock
    // sets it back to 0.
    size_t mNextParticle = 0;
    // The one result buffer of Magic_GetParticleRectangle, overwritten by each successful call.
    TMagicCorners mCorners{};
};

// Built on the first call and shared by all threads. Nothing here locks it, so callers have to
// keep their calls from overlapping.
TLibrary& Library()
{
    static TLibrary sLibrary;
    return sLibrary;
}

TOpenFile* FindFile(int32_t iFile)
{
    return Library().mFiles.Find(iFile);
}

// Accepts emitters and layers. Functions that only walk the tree or read types use this one, while
// those that change or play an emitter go through FindEmitter.
CParticleNode* FindNode(int32_t iEmitter)
{
    return Library().mNodes.Find(iEmitter);
}

// A top-level emitter's handle; null for a layer's and for a refused one.
CParticleEmitter* FindEmitter(int32_t iEmitter)
{
    CParticleNode* node = FindNode(iEmitter);
    return node && node->IsEmitter() ? node->GetEmitter() : nullptr;
}

// Gives the layers below the node handles, parents first; false when the table is full.
bool AddLayerHandles(CParticleNode& ioNode)
{
    for (std::unique_ptr<CParticleNode>& child : ioNode.GetChildren())
    {
        // On failure the handles already given stay in place; Adopt takes them back with
        // RemoveHandles.
        child->mHandle = Library().mNodes.Add(child.get());
        if (child->mHandle == 0 || !AddLayerHandles(*child))
            return false;
    }
    return true;
}

// Works through the whole subtree and zeroes each mHandle, so it can also undo a half-finished
// AddLayerHandles, and a second call finds nothing to remove.
void RemoveHandles(CParticleNode& ioNode)
{
    for (std::unique_ptr<CParticleNode>& child : ioNode.GetChildren())
        RemoveHandles(*child);
    if (ioNode.mHandle != 0)
        Library().mNodes.Remove(ioNode.mHandle);
    ioNode.mHandle = 0;
}

// Takes the new emitter into the library; its handle, or 0 (the emitter destroyed) when none is left.
int32_t Adopt(std::unique_ptr<CParticleEmitter> iEmitter)
{
    // Null comes from a failed allocation in the caller, so callers need to check only the
    // returned handle.
    if (!iEmitter)
        return 0;
    TLibrary& library = Library();
    iEmitter->mHandle = library.mNodes.Add(iEmitter.get());
    if (iEmitter->mHandle == 0 || !AddLayerHandles(*iEmitter))
    {
        // The emitter is destroyed when this function returns, so the handles registered so far
        // have to leave the table first.
        RemoveHandles(*iEmitter);
        return 0;
    }
    // Read before the move below, which leaves iEmitter null. The move changes only the owner and
    // not the object's address, so the pointers in mNodes stay good.
    const int32_t handle = iEmitter->mHandle;
    library.mEmitters.push_back(std::move(iEmitter));
    return handle;
}

// The emitter's types and its layers' types, cleared from the lock when it goes.
void ForgetLocked(CParticleNode& iNode)
{
    // Compares addresses, so only a lock on a type of this very subtree is dropped and a lock on
    // another emitter, even a duplicate, stays. It must run while the nodes still exist.
    TLibrary& library = Library();
    for (CParticleTypeState& type : iNode.GetTypes())
    {
        if (library.mLocked == &type)
            library.mLocked = nullptr;
    }
    for (std::unique_ptr<CParticleNode>& child : iNode.GetChildren())
        ForgetLocked(*child);
}

// The listed entry at or after iPosition of the folder that the mode lets through; -1 when none.
int32_t NextEntry(const TEffectDef& iEffect, int32_t iFolder, int32_t iPosition, int32_t iMode)
{
    // The folder index is used unchecked, so callers pass either the file's current folder or one
    // they have tested.
    const std::vector<TEffectFolderEntry>& entries = iEffect.mFolders[size_t(iFolder)].mEntries;
    for (int32_t i = iPosition < 0 ? 0 : iPosition; i < int32_t(entries.size()); ++i)
    {
        // The mode is a set of bits: with both set every entry passes, with neither the answer is
        // -1. The position returned counts all entries, including those skipped.
        const bool wanted = entries[size_t(i)].mIsEmitter ? (iMode & kMagicFindEmitters) != 0
                                                          : (iMode & kMagicFindFolders) != 0;
        if (wanted)
            return i;
    }
    return -1;
}

// The name points into the effect itself, so it lasts only while the open file or an emitter still
// holds that effect.
const char* EntryName(const TEffectDef& iEffect, const TEffectFolderEntry& iEntry)
{
    return iEntry.mIsEmitter ? iEffect.mEmitters[size_t(iEntry.mIndex)].mName.c_str()
                             : iEffect.mFolders[size_t(iEntry.mIndex)].mName.c_str();
}

// Fills the record for the entry found (or its end) and answers its name.
const char* Report(TOpenFile& ioFile, TMagicFind* ioFind, int32_t iFolder, int32_t iEntry)
{
    // Keeps the listing tied to its folder, so Magic_FindNext carries on there even if the current
    // folder changes in between.
    ioFind->mFolder = iFolder;
    if (iEntry < 0)
    {
        // The -1 makes every later Magic_FindNext on this record answer null until a new
        // Magic_FindFirst, and the last listed entry is forgotten with it.
        ioFind->mNext = -1;
        ioFind->mEmitter = 0;
        ioFile.mLastFolder = -1;
        ioFile.mLastEntry = -1;
        return nullptr;
    }
    const TEffectFolderEntry& entry = ioFile.mEffect->mFolders[size_t(iFolder)].mEntries[size_t(iEntry)];
    // May be one past the last entry; NextEntry then finds nothing and the following call reports
    // the end.
    ioFind->mNext = iEntry + 1;
    ioFind->mEmitter = entry.mIsEmitter ? 1 : 0;
    ioFile.mLastFolder = iFolder;
    ioFile.mLastEntry = iEntry;
    return EntryName(*ioFile.mEffect, entry);
}

// The folder named by a path relative to iFolder ("/" first: from the root); -1 when there is none.
int32_t ResolveFolder(const TEffectDef& iEffect, int32_t iFolder, const char* iPath)
{
    int32_t folder = iFolder;
    const char* cursor = iPath;
    // An empty path means the root. Without this test the loop would not run and the starting
    // folder would come back instead.
    if (*cursor == '\0')
        return 0;
    if (*cursor == '/')
    {
        folder = 0;
        ++cursor;
    }
    while (*cursor != '\0')
    {
        // Takes one name per round. From the root, "fire/../smoke" goes into fire, back up to the
        // root, then into smoke.
        const char* end = std::strchr(cursor, '/');
        const size_t length = end ? size_t(end - cursor) : std::strlen(cursor);
        const std::string name(cursor, length);
        // Steps over the name and at most one slash. A doubled or trailing slash only yields an
        // empty name or ends the loop, so "a//b/" resolves like "a/b".
        cursor += length;
        if (*cursor == '/')
            ++cursor;
        if (name.empty() || name == ".")
            continue;
        if (name == "..")
        {
            // The root's parent is -1, so ".." at the root stays there instead of failing.
            const int32_t parent = iEffect.mFolders[size_t(folder)].mParent;
            folder = parent < 0 ? 0 : parent;
            continue;
        }
        int32_t found = -1;
        // Names must match exactly, emitters are passed over, and the first of several folders
        // with the same name wins.
        for (const TEffectFolderEntry& entry : iEffect.mFolders[size_t(folder)].mEntries)
        {
            if (!entry.mIsEmitter && iEffect.mFolders[size_t(entry.mIndex)].mName == name)
            {
                found = entry.mIndex;
                break;
            }
        }
        // One missing name fails the whole path; there is no partial result.
        if (found < 0)
            return -1;
        folder = found;
    }
    return folder;
}

bool Finite(double iValue)
{
    return std::isfinite(iValue);
}
} // namespace

// ---- Files and emitters ----------------------------------------------------------------------------------

namespace
{
// Per thread: the engine's loader thread opens files too, each call under the particle lock, but the
// question that follows is a call of its own.
thread_local std::string tOpenFileError;
} // namespace

int32_t Magic_OpenFileInMemory(const void* iData, uint32_t iLength, int32_t* oFile)
{
    // Cleared before anything can fail, so a failure that never reaches the reader doesn't show
    // the reason of an earlier file.
    tOpenFileError.clear();
    if (!oFile)
        return kMagicError;
    *oFile = 0;
    std::unique_ptr<TOpenFile> file(new (std::nothrow) TOpenFile());
    if (!file)
        return kMagicError;
    file->mEffect = ReadEffectFile(iData, iLength, &tOpenFileError);
    if (!file->mEffect)
        return kMagicError;
    TLibrary& library = Library();
    // Registered while the unique_ptr still owns the file: if the table is full, returning frees
    // the file and no handle points to it.
    const int32_t handle = library.mFiles.Add(file.get());
    if (handle == 0)
        return kMagicError;
    library.mOpenFiles.push_back(std::move(file));
    *oFile = handle;
    return kMagicSuccess;
}

const char* Magic_GetOpenFileError()
{
    // The text belongs to the calling thread and changes with its next Magic_OpenFileInMemory, so
    // copy it if it is needed longer.
    return tOpenFileError.c_str();
}

void Magic_CloseFile(int32_t iFile)
{
    TOpenFile* file = FindFile(iFile);
    if (!file)
        return;
    TLibrary& library = Library();
    // The handle goes first, while the object still exists. After that the pointer serves only to
    // find the owner in the list. Names from Magic_FindFirst and Magic_FindNext may die here if no
    // emitter shares the effect.
    library.mFiles.Remove(iFile);
    for (auto it = library.mOpenFiles.begin(); it != library.mOpenFiles.end(); ++it)
    {
        if (it->get() == file)
        {
            library.mOpenFiles.erase(it);
            break;
        }
    }
}

int32_t Magic_SetCurrentFolder(int32_t iFile, const char* iPath)
{
    TOpenFile* file = FindFile(iFile);
    if (!file || !iPath)
        return kMagicError;
    // Relative paths start from the current folder, which is left unchanged when the path doesn't
    // resolve.
    const int32_t folder = ResolveFolder(*file->mEffect, file->mFolder, iPath);
    if (folder < 0)
        return kMagicError;
    file->mFolder = folder;
    return kMagicSuccess;
}

const char* Magic_FindFirst(int32_t iFile, TMagicFind* oFind, int32_t iMode)
{
    TOpenFile* file = FindFile(iFile);
    if (!file || !oFind)
        return nullptr;
    oFind->mMode = iMode;
    // Starts at entry 0 of the current folder. Report stores the folder, the next position and the
    // kind of entry in the caller's record, which carries the listing from then on.
    return Report(*file, oFind, file->mFolder, NextEntry(*file->mEffect, file->mFolder, 0, iMode));
}

const char* Magic_FindNext(int32_t iFile, TMagicFind* ioFind)
{
    TOpenFile* file = FindFile(iFile);
    // The record is the caller's memory, so its folder is checked against this file before being
    // used as an index. A negative mNext marks a finished listing.
    if (!file || !ioFind || ioFind->mFolder < 0 || ioFind->mNext < 0 ||
        ioFind->mFolder >= int32_t(file->mEffect->mFolders.size()))
        return nullptr;
    return Report(*file, ioFind, ioFind->mFolder,
                  NextEntry(*file->mEffect, ioFind->mFolder, ioFind->mNext, ioFind->mMode));
}

int32_t Magic_LoadEmitter(int32_t iFile, const char* iName, int32_t* oEmitter)
{
    if (!oEmitter)
        return kMagicError;
    *oEmitter = 0;
    TOpenFile* file = FindFile(iFile);
    if (!file || !iName)
        return kMagicError;
    const TEffectDef& effect = *file->mEffect;
    const std::vector<TEffectFolderEntry>& entries = effect.mFolders[size_t(file->mFolder)].mEntries;
    // Compares the text of the name, and only for emitters, so a folder of the same name is never
    // loaded.
    auto matches = [&](int32_t iEntry)
    {
        const TEffectFolderEntry& entry = entries[size_t(iEntry)];
        return entry.mIsEmitter && effect.mEmitters[size_t(entry.mIndex)].mName == iName;
    };
    int32_t found = -1;
    // Names may repeat within a folder. If entries 0 and 2 are both "fire" and the listing stopped
    // at 2, entry 2 is loaded; a plain search would give 0. The folder test drops this preference
    // once the current folder has changed.
    if (file->mLastFolder == file->mFolder && file->mLastEntry >= 0 &&
        file->mLastEntry < int32_t(entries.size()) && matches(file->mLastEntry))
        found = file->mLastEntry;
    // Runs only when the last listed entry didn't match, and then takes the first entry with the
    // name.
    for (int32_t i = 0; found < 0 && i < int32_t(entries.size()); ++i)
    {
        if (matches(i))
            found = i;
    }
    if (found < 0)
        return kMagicError;
    const TEmitterDef& def = effect.mEmitters[size_t(entries[size_t(found)].mIndex)];
    // The emitter is handed the shared effect along with the definition, since def is a reference
    // into that effect and must outlive the file's handle.
    std::unique_ptr<CParticleEmitter> emitter(new (std::nothrow) CParticleEmitter(file->mEffect, def));
    const int32_t handle = Adopt(std::move(emitter));
    if (handle == 0)
        return kMagicError;
    *oEmitter = handle;
    return kMagicSuccess;
}

void Magic_UnloadEmitter(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    if (!emitter)
        return;
    TLibrary& library = Library();
    // The order counts: the lock and the handles are cleared by walking the emitter's tree, so
    // both must be done before the erase below destroys it. A layer's handle is refused above, as
    // a layer can't be unloaded on its own.
    ForgetLocked(*emitter);
    RemoveHandles(*emitter);
    for (auto it = library.mEmitters.begin(); it != library.mEmitters.end(); ++it)
    {
        if (it->get() == emitter)
        {
            library.mEmitters.erase(it);
            break;
        }
    }
}

int32_t Magic_DuplicateEmitter(int32_t iEmitter, int32_t* oDuplicate)
{
    if (!oDuplicate)
        return kMagicError;
    *oDuplicate = 0;
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    if (!emitter)
        return kMagicError;
    // Adopt gives the copy and its layers handles of their own, so it has to be unloaded
    // separately from the original.
    const int32_t handle = Adopt(emitter->Duplicate());
    if (handle == 0)
        return kMagicError;
    *oDuplicate = handle;
    return kMagicSuccess;
}

int32_t Magic_GetEmitterCount(int32_t iEmitter)
{
    CParticleNode* node = FindNode(iEmitter);
    // Counts direct children only; to reach deeper layers, call again with the handles from
    // Magic_GetEmitter. A refused handle gives 0, just like a node without layers.
    return node ? int32_t(node->GetChildren().size()) : 0;
}

int32_t Magic_GetEmitter(int32_t iEmitter, int32_t iIndex)
{
    CParticleNode* node = FindNode(iEmitter);
    if (!node || iIndex < 0 || iIndex >= int32_t(node->GetChildren().size()))
        return 0;
    // The handle was assigned when the emitter was adopted, so repeated calls give the same one.
    // It is refused once the top-level emitter is unloaded.
    return node->GetChildren()[size_t(iIndex)]->mHandle;
}

// ---- One emitter ------------------------------------------------------------------------------------------

const char* Magic_GetEmitterName(int32_t iEmitter)
{
    CParticleNode* node = FindNode(iEmitter);
    return node ? node->GetName() : nullptr;
}

void Magic_SetEmitterPosition(int32_t iEmitter, float iX, float iY)
{
    // This is the pattern for the settings below: a refused handle or a layer's handle makes a
    // setter do nothing and a getter answer 0 or false.
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetPlacement(iX, iY);
}

void Magic_SetEmitterDirection(int32_t iEmitter, float iDegrees)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetDirection(iDegrees);
}

float Magic_GetScale(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter ? emitter->GetScale() : 0.0f;
}

void Magic_SetScale(int32_t iEmitter, float iScale)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetScale(iScale);
}

bool Magic_GetEmitterPositionMode(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter && emitter->GetPositionMode();
}

void Magic_SetEmitterPositionMode(int32_t iEmitter, bool iMode)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetPositionMode(iMode);
}

bool Magic_GetEmitterDirectionMode(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter && emitter->GetDirectionMode();
}

void Magic_SetEmitterDirectionMode(int32_t iEmitter, bool iMode)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetDirectionMode(iMode);
}

bool Magic_IsInterrupt(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter && emitter->IsInterrupted();
}

void Magic_SetInterrupt(int32_t iEmitter, bool iInterrupt)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetInterrupted(iInterrupt);
}

double Magic_GetPosition(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter ? emitter->GetPosition() : 0.0;
}

void Magic_SetPosition(int32_t iEmitter, double iPosition)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetPosition(iPosition);
}

double Magic_GetDuration(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter ? emitter->GetDuration() : 0.0;
}

double Magic_GetInterval1(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter ? emitter->GetInterval1() : 0.0;
}

void Magic_SetInterval1(int32_t iEmitter, double iInterval)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    // NaN and infinities are dropped here, and the interval keeps its former value.
    if (emitter && Finite(iInterval))
        emitter->SetInterval1(iInterval);
}

double Magic_GetInterval2(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter ? emitter->GetInterval2() : 0.0;
}

void Magic_SetInterval2(int32_t iEmitter, double iInterval)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    if (emitter && Finite(iInterval))
        emitter->SetInterval2(iInterval);
}

bool Magic_IsRandomMode(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter && emitter->IsRandomMode();
}

void Magic_SetRandomMode(int32_t iEmitter, bool iRandom)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetRandomMode(iRandom);
}

int32_t Magic_GetLoopMode(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter ? emitter->GetLoopMode() : 0;
}

void Magic_SetLoopMode(int32_t iEmitter, int32_t iMode)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetLoopMode(iMode);
}

int32_t Magic_GetColorMode(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter ? emitter->GetColorMode() : 0;
}

void Magic_SetColorMode(int32_t iEmitter, int32_t iMode)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetColorMode(iMode);
}

uint32_t Magic_GetTint(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter ? emitter->GetTint() : 0;
}

void Magic_SetTint(int32_t iEmitter, uint32_t iTint)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetTint(iTint);
}

float Magic_GetTintStrength(int32_t iEmitter)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    return emitter ? emitter->GetTintStrength() : 0.0f;
}

void Magic_SetTintStrength(int32_t iEmitter, float iStrength)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->SetTintStrength(iStrength);
}

bool Magic_Update(int32_t iEmitter, double iStep)
{
    CParticleEmitter* emitter = FindEmitter(iEmitter);
    // A refused handle also answers false, without stepping anything.
    return emitter && emitter->Update(iStep);
}

void Magic_Restart(int32_t iEmitter)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->Restart();
}

void Magic_Stop(int32_t iEmitter)
{
    if (CParticleEmitter* emitter = FindEmitter(iEmitter))
        emitter->Stop();
}

int32_t Magic_GetParticlesTypeCount(int32_t iEmitter)
{
    CParticleNode* node = FindNode(iEmitter);
    return node ? int32_t(node->GetTypes().size()) : 0;
}

int32_t Magic_LockParticlesType(int32_t iEmitter, int32_t iIndex)
{
    TLibrary& library = Library();
    // The previous lock is released before the arguments are checked, so a failed call leaves
    // nothing locked and the old type can't be read by mistake.
    library.mLocked = nullptr;
    library.mNextParticle = 0;
    CParticleNode* node = FindNode(iEmitter);
    if (!node || iIndex < 0 || iIndex >= int32_t(node->GetTypes().size()))
        return kMagicError;
    // Layers' handles work too, so each node's types can be locked in turn. The pointer stays good
    // until the emitter is unloaded, and ForgetLocked clears it then.
    library.mLocked = &node->GetTypes()[size_t(iIndex)];
    return kMagicSuccess;
}

void Magic_UnlockParticlesType()
{
    Library().mLocked = nullptr;
    Library().mNextParticle = 0;
}

// ---- The locked particle type -----------------------------------------------------------------------------

int32_t Magic_GetTextureCount()
{
    const CParticleTypeState* type = Library().mLocked;
    return type ? int32_t(type->GetDef().mTextures.size()) : 0;
}

const TMagicTexture* Magic_GetTexture(int32_t iIndex)
{
    const CParticleTypeState* type = Library().mLocked;
    if (!type || iIndex < 0 || iIndex >= int32_t(type->GetDef().mTextures.size()))
        return nullptr;
    // Points into the effect's own texture list. Magic_GetParticleRectangle accepts only such
    // pointers, so a copy of the record won't do there.
    return &type->GetDef().mTextures[size_t(iIndex)];
}

int32_t Magic_GetTextureID()
{
    const CParticleTypeState* type = Library().mLocked;
    // -1 stands for no locked type.
    return type ? type->GetTextureId() : -1;
}

void Magic_SetTextureID(int32_t iId)
{
    if (CParticleTypeState* type = Library().mLocked)
        type->SetTextureId(iId);
}

bool Magic_IsIntensive()
{
    const CParticleTypeState* type = Library().mLocked;
    return type && type->GetDef().mIntensive;
}

TMagicParticle* Magic_GetNextParticle()
{
    TLibrary& library = Library();
    if (!library.mLocked)
        return nullptr;
    std::vector<TMagicParticle>& particles = library.mLocked->GetParticles();
    // After the last particle this keeps answering null; locking the type again starts over from
    // the first.
    if (library.mNextParticle >= particles.size())
        return nullptr;
    // The particle is handed out in place, not copied, so the pointer holds only as long as the
    // type's particle list isn't changed.
    return &particles[library.mNextParticle++];
}

const TMagicCorners* Magic_GetParticleRectangle(const TMagicParticle* iParticle,
                                                const TMagicTexture* iTexture)
{
    TLibrary& library = Library();
    CParticleTypeState* type = library.mLocked;
    if (!type || !iParticle || !iTexture)
        return nullptr;
    // Only records of the locked type: the pointers are checked against its own storage.
    const std::vector<TMagicParticle>& particles = type->GetParticles();
    const std::vector<TMagicTexture>& textures = type->GetDef().mTextures;
    // The empty tests come first because data() of an empty vector may be null. The ranges are
    // half open: one past the last record is refused.
    if (particles.empty() || iParticle < particles.data() ||
        iParticle >= particles.data() + particles.size() || textures.empty() || iTexture < textures.data() ||
        iTexture >= textures.data() + textures.size())
        return nullptr;
    // Particle size and emitter scale multiply. A 64 x 32 texture with size 0.5 and scale 2 gives
    // a factor of 1, so the half sides are 32 and 16.
    const float scale = iParticle->mSize * type->GetEmitter()->GetScale();
    const float halfWidth = 0.5f * float(iTexture->mWidth) * scale;
    const float halfHeight = 0.5f * float(iTexture->mHeight) * scale;
    const float radians = iParticle->mAngle * (3.14159265358979f / 180.0f);
    const float cosine = std::cos(radians);
    const float sine = std::sin(radians);
    // Top-left, top-right, bottom-right, bottom-left (y down), turned counter-clockwise on the screen.
    const float cornerX[4] = {-halfWidth, halfWidth, halfWidth, -halfWidth};
    const float cornerY[4] = {-halfHeight, -halfHeight, halfHeight, halfHeight};
    TMagicCorners& corners = library.mCorners;
    for (int i = 0; i < 4; ++i)
    {
        // The signs of the sine terms suit y pointing down. With half sides 32 and 16 and an angle
        // of 90 degrees, the top-left corner (-32, -16) moves to (-16, 32) from the centre, which
        // is the lower left: a counter-clockwise turn.
        corners.mX[i] = iParticle->mX + cornerX[i] * cosine + cornerY[i] * sine;
        corners.mY[i] = iParticle->mY - cornerX[i] * sine + cornerY[i] * cosine;
    }
    // The corners sit in the library's single buffer, so read them before asking for the next
    // particle's rectangle.
    return &corners;
}
