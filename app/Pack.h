#pragma once

#include "core/Registry.h"
#include "render/DeferredResourceLoader.h"
#include "scripting/ScriptFiles.h"

#include <cstdint>
#include <string>

class CGameObject;
class CPack;
class TiXmlElement;

// Told once when a pack is destroyed.
class IPackListener
{
public:
    virtual ~IPackListener() = default;

    virtual void OnPackDeleted(CPack* iPack) = 0;
};

// A loadable unit of the game: one tree of scene objects under a single root, registered under the root's
// `name`. It owns its root. Its binary form (inside saved games): int32 registry ID, a byte 1 when a root
// follows (0 ends the record), the root's int32 type code and the root's own form. Main thread only.
class CPack : public CRegistryObject
{
public:
    CPack() = default;
    // Tells the listener (once), then deletes the root if one is left.
    ~CPack() override;
    CPack(const CPack&) = delete;
    CPack& operator=(const CPack&) = delete;

    // The binary form above; false at the first failing write.
    bool Save(CStream& iStream) override;
    // Reads the binary form: the registry ID, Unload, then the root made by the factory from its type code
    // with an empty name. False when a read fails, the factory makes nothing or the root's load fails (the
    // pack is then without a root).
    bool Load(CStream& iStream) override;
    // Links the root's tree, so objects resolve their references by name once the whole tree exists.
    void AfterLoad() override;
    // The root's `name`; "" without a root.
    virtual std::string GetName() const;
    std::string GetRegistryName() override { return GetName(); }

    // Deletes the root.
    virtual void Unload();
    // The start steps; the base runs nothing and answers true.
    virtual bool OnInit() { return true; }
    virtual bool OnLoad() { return true; }

    // The listener is not owned; null for none.
    void SetListener(IPackListener* iListener) { mListener = iListener; }
    IPackListener* GetListener() const { return mListener; }
    // Tells the listener OnPackDeleted once in the pack's life; nothing without a listener.
    void NotifyDeleted();

    CGameObject* GetRoot() const { return mRoot; }

protected:
    // Takes the root (the old one is deleted).
    void SetRoot(CGameObject* iRoot);

private:
    CGameObject* mRoot = nullptr; // owned
    IPackListener* mListener = nullptr;
    bool mNotified = false;
};

// The packs loaded from an asset folder: the pack's XML file with its root element and script list, and
// the scripts of the folder's "Scripts/". The handler texts of the root (`on_init`, `on_load`, `on_enter`,
// `on_escape`, and `on_setcurrent` of a location) run unchanged through the script manager: no "{0}", no
// test of `lua_handlers_enabled`.
class CScriptedPack : public CPack
{
public:
    // Tells the listener, then Unload.
    ~CScriptedPack() override;

    using CPack::Load;
    // Loads the pack from the asset folder iFolder ("GUI/<name>" or "Locations/<name>"). iAllowDeferred says
    // whether the application allows deferred resource loading (the one-argument form asks the
    // application; allowed without one). False when the folder, the file or its root element is missing,
    // the file does not parse, or no root loads; the owner then deletes the pack. A missing "Scripts/"
    // folder or an unreadable script is no failure: that script's text stays empty.
    bool Load(const std::wstring& iFolder);
    bool Load(const std::wstring& iFolder, bool iAllowDeferred);
    // Why the last folder load failed ("no folder ...", "... does not parse: <TinyXML's text and row>", ...);
    // empty after a load that succeeded.
    const std::string& GetLoadError() const { return mLoadError; }

    // Deletes the root and empties the script list.
    void Unload() override;
    // Runs the scripts in order (stopping at the first that fails, which skips `on_init`), then the root's
    // `on_init`: false when a script or `on_init` failed.
    bool OnInit() override;
    // Runs the root's `on_load`; its result.
    bool OnLoad() override;
    // Run `on_enter` / `on_escape`; true when the text is not empty (also when it failed).
    bool OnEnter();
    bool OnEscape();

    // Hands every resource load queued while the tree loaded to the background loader.
    void LoadResources();
    // The pack's resource-loading state: its deferred loader's (EResourceLoadingState); rlsLoaded when
    // everything loaded at once or has arrived.
    int32_t GetResourceState() const;
    // Whether the last load made the pack's deferred loader current (the root asked for deferred loading
    // and the application allowed it).
    bool UsedDeferredLoader() const { return mUsedDeferredLoader; }

    const TScriptList& GetScripts() const { return mScripts; }

protected:
    // iFileName: the pack file in the folder ("/gui.xml", "/location.xml"); iElementName: the child of the
    // document's root that holds the tree (`GUI`, `LOCATION`).
    CScriptedPack(const wchar_t* iFileName, const char* iElementName);

    // The element to build the root from, inside the tree element; null refuses the pack.
    virtual const TiXmlElement* SelectRootElement(const TiXmlElement* iTreeElement) const = 0;
    // The root's type code (23 desktop, 2 location).
    virtual int32_t GetRootTypeCode() const = 0;
    // Why the root element cannot load, told before it is tried; empty when nothing is known against it.
    virtual std::string RefuseRootElement(const TiXmlElement& iElement) const { return std::string(); }

    // Runs the root's handler text of that property name, unchanged; true when it is empty or ran.
    bool RunRootText(const char* iProperty);
    // The root's handler text of that property name; empty without a root or such a text property.
    std::string GetRootText(const char* iProperty) const;

private:
    // Parses the document's root element (the tree and the script list); whether the pack has a root.
    bool ParseRoot(const TiXmlElement* iRoot, bool iAllowDeferred);

    const wchar_t* mFileName;
    const char* mElementName;
    TScriptList mScripts;
    std::string mLoadError;
    CDeferredResourceLoader mLoader;
    bool mUsedDeferredLoader = false;
};

// Whether the running application allows deferred resource loading (the "drle" switch); true without one.
bool IsDeferredResourceLoadingAllowed();
