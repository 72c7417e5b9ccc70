#pragma once

#include <string>

class TiXmlElement;

// A loader screen of the application file: a GUI pack of its own, with an optional progress bar, shown while
// a level or a saved game loads. For now only its name is kept; the pack and the bar come with the packs.
class CLoaderScreen
{
public:
    CLoaderScreen() = default;
    ~CLoaderScreen();
    CLoaderScreen(const CLoaderScreen&) = delete;
    CLoaderScreen& operator=(const CLoaderScreen&) = delete;

    // Empty name, no pack, no bar.
    void Clear();
    // Reads the screen from a child of LOADER_SCREENS (attributes name, guipack, progressbar). True when it
    // loaded.
    bool Load(const TiXmlElement* iElement);

    const std::string& GetName() const { return mName; }

private:
    std::string mName;
};
