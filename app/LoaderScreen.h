#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CGUIPack;
class CGUIProgressBar;
class TiXmlElement;

// A loader screen of the application file: a GUI pack of its own, with an optional progress bar, shown while
// a level or a saved game loads. The pack is loaded by the screen itself and is never registered with the
// GUI manager nor started (its scripts, `on_init` and `on_load` never run); only its root is drawn, by
// DrawProgress. Main thread only.
class CLoaderScreen
{
public:
    // Empty name, no pack, no bar.
    CLoaderScreen();
    // Clear.
    ~CLoaderScreen();
    CLoaderScreen(const CLoaderScreen&) = delete;
    CLoaderScreen& operator=(const CLoaderScreen&) = delete;

    // Empty name, no bar, the pack deleted.
    void Clear();
    // Reads the screen from a child of LOADER_SCREENS: `name`, the pack of the folder "GUI/<guipack>", and
    // the bar: the part of `progressbar` after its first "/" is a path of child names below the pack's root,
    // and the object found there is the bar when it is a progress bar (class flag 0x100000). No "/", or
    // nothing suitable there, leaves the screen without a bar. False, with no pack, when the pack does not
    // load (or its folder name could leave "GUI"); a missing bar is no failure.
    bool Load(const TiXmlElement* iElement);

    // The progress of a load: the bar, when there is one, gets `min` 0, `max` iTotal (1 when iTotal is below
    // 2) and `progress` iDone through its setters; then, when the renderer's device is usable, one frame
    // with the pack's root alone (clear, begin, the root, end, present). No window message is handled, and
    // the presses and typed text that come while the load runs are dropped (CEventPump::RefuseInputFromNow).
    void DrawProgress(int32_t iDone, int32_t iTotal);

    const std::string& GetName() const { return mName; }
    CGUIPack* GetPack() const { return mPack.get(); }
    CGUIProgressBar* GetProgressBar() const { return mProgressBar; }

private:
    std::string mName;
    std::unique_ptr<CGUIPack> mPack;
    CGUIProgressBar* mProgressBar = nullptr; // inside the pack's tree
};
