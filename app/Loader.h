#pragma once

class CLoader;

// Told of each item (a pack) a loader has read back from a saved game; the save manager advances the loader
// screen's progress bar with it.
class ILoaderListener
{
public:
    virtual ~ILoaderListener() = default;

    virtual void OnItemLoaded(CLoader* iLoader) = 0;
};

// A manager that reads packs back from saved games and reports each one (the GUI and level managers).
class CLoader
{
public:
    virtual ~CLoader() = default;

    // Not owned; null for none.
    void SetLoaderListener(ILoaderListener* iListener) { mLoaderListener = iListener; }
    ILoaderListener* GetLoaderListener() const { return mLoaderListener; }

    // Tells the listener, when there is one, that one more item has loaded.
    void NotifyItemLoaded()
    {
        if (mLoaderListener)
            mLoaderListener->OnItemLoaded(this);
    }

private:
    ILoaderListener* mLoaderListener = nullptr;
};
