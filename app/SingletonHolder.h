#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <vector>

class CSingleton;
struct TScriptTable;

// How the holder makes one service: its class name (for reports), a factory, and the installer that sets
// the service's accessor (null clears it). A service that can start another way has a fallback: called when
// its Init failed (the service is already deleted), it changes what the next try uses and answers true, or
// answers false when nothing is left to try.
struct TServiceSpec
{
    const char* mName = "";
    std::function<CSingleton*()> mCreate;
    void (*mInstall)(CSingleton* iService) = nullptr;
    std::function<bool()> mFallback;
};

// The entry of the service class T whose accessor is set by tInstall (SetTimeMan, ...), made from the
// constructor arguments iArguments (copied into the entry).
template <class T, void (*tInstall)(T*), class... TArgs>
TServiceSpec MakeServiceSpec(const char* iName, const TArgs&... iArguments)
{
    TServiceSpec entry;
    entry.mName = iName;
    entry.mCreate = [iArguments...]() -> CSingleton* { return new (std::nothrow) T(iArguments...); };
    entry.mInstall = [](CSingleton* iService) { tInstall(static_cast<T*>(iService)); };
    return entry;
}

// The engine's 21 services in creation order, which is their dependency order: each may use the services
// above it from its constructor and its Init on. The script manager registers iScriptTables.
std::vector<TServiceSpec> GetEngineServices(const std::vector<TScriptTable>& iScriptTables);

// Owns the engine services from start-up to shutdown; nothing else creates or deletes one. Main thread only.
class CSingletonHolder
{
public:
    // Creates the services in list order. Each is constructed, installed in its accessor (so that its Init
    // and everything Init calls reach it), then initialised. One whose Init fails (it has shown its own
    // panic) has its accessor cleared and is deleted; while its fallback answers true it is made again. At
    // the first that cannot be made, or fails with no fallback left, the services made before it are
    // destroyed as by the destructor and no later one is made: IsComplete is then false.
    explicit CSingletonHolder(const std::vector<TServiceSpec>& iServices);
    // Destroys the services from the last made to the first: each is deleted while its own accessor and those
    // of the services before it still point to live services, then its accessor is cleared.
    ~CSingletonHolder();
    CSingletonHolder(const CSingletonHolder&) = delete;
    CSingletonHolder& operator=(const CSingletonHolder&) = delete;

    // Whether every service was made and initialised.
    bool IsComplete() const { return mComplete; }
    // The number of live services.
    size_t GetCount() const { return mServices.size(); }

private:
    // The service made, installed and initialised; null, with nothing installed, when that failed.
    static CSingleton* Make(const TServiceSpec& iEntry);
    void DestroyAll();

    struct TEntry
    {
        CSingleton* mService;
        void (*mInstall)(CSingleton* iService);
    };
    std::vector<TEntry> mServices; // in creation order
    bool mComplete = false;
};
