/*
 * Keeps a tree of game objects under one owned root and moves it to and from saved games, or
 * builds it from a folder's XML file. For XML, Load parses the file, ParseRoot creates and links
 * the root and collects script names, and ReadScriptFiles is then handed that list. Derived
 * classes choose the element, the type code and the grounds for refusal. After loading, OnInit
 * runs the scripts and the root's handler text; the other events run handler texts alone. Changes
 * of root go through SetRoot, which deletes the old one.
 */
#include "app/Pack.h"

#include "app/Application.h"
#include "core/MemoryStream.h"
#include "core/Panic.h"
#include "core/SimpleProperty.h"
#include "core/Source.h"
#include "core/Store.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "core/XmlHelpers.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "scripting/LuaMan.h"

#include <tinyxml.h>

#include <memory>

namespace
{
// Runs a handler text unchanged; true when it is empty or ran without error.
bool RunText(const std::string& iText)
{
    if (iText.empty())
        return true;
    CLuaMan* luaMan = SLuaMan();
    // Without a Lua manager a text that is not empty counts as failed.
    return luaMan && luaMan->RunString(iText);
}
} // namespace

bool IsDeferredResourceLoadingAllowed()
{
    CApplication* application = SApplication();
    return !application || application->IsDeferredLoadingAllowed();
}

// ---- CPack

CPack::~CPack()
{
    // Comes before the delete, so the listener can still reach the root. It does nothing when a
    // derived destructor has already told the listener.
    NotifyDeleted();
    delete mRoot;
    mRoot = nullptr;
}

// The order is the base's data, one byte for "has a root", then the type code and the root's own
// data. Load reads the same sequence, so the two must change together.
bool CPack::Save(CStream& iStream)
{
    if (!CRegistryObject::Save(iStream))
        return false;
    const uint8_t hasRoot = mRoot ? 1 : 0;
    if (!iStream.Write(&hasRoot, 1))
        return false;
    if (!mRoot)
        return true;
    const int32_t typeCode = mRoot->GetTypeCode();
    return iStream.Write(&typeCode, sizeof(typeCode)) && mRoot->Serialize(iStream);
}

bool CPack::Load(CStream& iStream)
{
    if (!CRegistryObject::Load(iStream))
        return false;
    // Virtual, so a scripted pack drops its script list here as well. A failure before this point
    // keeps the old root; one after it leaves the pack without a root.
    Unload();
    uint8_t hasRoot = 0;
    if (!iStream.Read(&hasRoot, 1))
        return false;
    if (hasRoot == 0)
        return true;
    int32_t typeCode = 0;
    if (!iStream.Read(&typeCode, sizeof(typeCode)))
        return false;
    // Held by the unique_ptr until fully read, so a root that fails halfway is deleted and never
    // becomes the pack's.
    std::unique_ptr<CGameObject> root(CreateGameObject(static_cast<uint32_t>(typeCode), std::string()));
    if (!root || !root->Deserialize(iStream))
        return false;
    SetRoot(root.release());
    return true;
}

void CPack::AfterLoad()
{
    // Load from a stream does not link the tree; this separate step does. The XML path links in
    // ParseRoot instead.
    if (mRoot)
        mRoot->Link();
}

std::string CPack::GetName() const
{
    return mRoot ? mRoot->GetName() : std::string();
}

void CPack::Unload()
{
    SetRoot(nullptr);
}

void CPack::NotifyDeleted()
{
    if (!mListener || mNotified)
        return;
    // Set before the call, so a listener that leads back here is not told twice.
    mNotified = true;
    mListener->OnPackDeleted(this);
}

void CPack::SetRoot(CGameObject* iRoot)
{
    // The pack owns its root. Without this test, setting the same root again would delete it and
    // keep the dangling pointer.
    if (iRoot == mRoot)
        return;
    delete mRoot;
    mRoot = iRoot;
}

// ---- CScriptedPack

CScriptedPack::CScriptedPack(const wchar_t* iFileName, const char* iElementName)
    : mFileName(iFileName), mElementName(iElementName)
{
}

CScriptedPack::~CScriptedPack()
{
    NotifyDeleted();
    // Deletes the root while mLoader still exists; left to the base destructor, that would happen
    // after this class's members are gone.
    CScriptedPack::Unload();
}

bool CScriptedPack::Load(const std::wstring& iFolder)
{
    return Load(iFolder, IsDeferredResourceLoadingAllowed());
}

bool CScriptedPack::Load(const std::wstring& iFolder, bool iAllowDeferred)
{
    mLoadError.clear();
    CStore* store = SStore();
    CSource* source = store ? store->GetAssetsSource() : nullptr;
    if (!source || !source->DirExists(iFolder))
    {
        mLoadError = "no folder \"" + MessageName(WideToUtf8(iFolder)) + "\"";
        return false;
    }
    // The file name brings its own leading slash: folder "A/b" with "/location.xml" gives
    // "A/b/location.xml".
    const std::wstring path = iFolder + mFileName;
    // Parsed where the source put the bytes: a large location is not copied again.
    std::unique_ptr<CMemoryStream> file(source->Open(path));
    if (!file)
    {
        mLoadError = "no file \"" + MessageName(WideToUtf8(path)) + "\"";
        return false;
    }
    TiXmlDocument document;
    std::string parseError;
    const bool parsed = ParseXmlBytes(document, file->GetData(), file->GetSize(), &parseError);
    file.reset();
    if (!parsed)
    {
        mLoadError = "\"" + MessageName(WideToUtf8(path)) + "\" does not parse: " + parseError;
        return false;
    }
    // Only now is the old content given up: a missing folder or file, or a parse error, leaves the
    // earlier root and scripts in place.
    Unload();
    if (!ParseRoot(document.RootElement(), iAllowDeferred))
    {
        // A more exact reason from ParseRoot is kept. The general one serves when the root object
        // could not be created or did not load from its element.
        if (mLoadError.empty())
            mLoadError = "the root object of \"" + WideToUtf8(path) + "\" does not load";
        return false;
    }
    ReadScriptFiles(*source, iFolder + L"/Scripts/", mScripts);
    return true;
}

bool CScriptedPack::ParseRoot(const TiXmlElement* iRoot, bool iAllowDeferred)
{
    if (!iRoot)
    {
        mLoadError = "no root element";
        return false;
    }
    const TiXmlElement* tree = iRoot->FirstChildElement(mElementName);
    // Does not return yet: the scripts are still read, and the final answer depends on whether the
    // pack has a root. After Load's Unload there is none, so the load fails.
    if (!tree)
        mLoadError = std::string("no ") + mElementName + " element";
    const TiXmlElement* scripts = iRoot->FirstChildElement("SCRIPTS");
    if (tree)
    {
        SetRoot(nullptr);
        const TiXmlElement* element = SelectRootElement(tree);
        if (!element)
        {
            mLoadError = std::string("the first element inside ") + mElementName + " is not a " +
                         GetGameObjectTypeName(static_cast<uint32_t>(GetRootTypeCode()));
            return false;
        }
        // An empty text means the element is accepted, and also clears the error.
        mLoadError = RefuseRootElement(*element);
        if (!mLoadError.empty())
            return false;
        std::unique_ptr<CGameObject> root(
            CreateGameObject(static_cast<uint32_t>(GetRootTypeCode()), std::string()));
        bool deferred = false;
        // Deferred loading needs the attribute to be readable and true, and the caller's leave.
        // ReadXmlBool must stand first, as it fills the variable tested next.
        mUsedDeferredLoader =
            ReadXmlBool(element, "deferred_resource_loading", deferred) && deferred && iAllowDeferred;
        // With the deferred loader current, every resource the tree asks for is an empty placeholder whose
        // load waits for LoadResources; with the default one it loads at once.
        CResourceLoaderStack& loaders = GetResourceLoaderStack();
        // One loader is pushed in either case, so the Pop below matches; no return may be put
        // between the two. Pushing the default explicitly overrides whichever loader was current
        // before.
        loaders.Push(mUsedDeferredLoader ? static_cast<CResourceLoader*>(&mLoader) : loaders.GetDefault());
        if (root && root->LoadFromXml(element))
        {
            root->Link();
            SetRoot(root.release());
        }
        loaders.Pop();
    }
    if (scripts)
    {
        // The list is replaced only when there is a SCRIPTS element. Entries keep the document's
        // order, those without a name are skipped, and the texts start empty.
        mScripts.clear();
        for (const TiXmlElement* child = scripts->FirstChildElement(); child;
             child = child->NextSiblingElement())
        {
            const std::string name = GetXmlAttribute(child, "name", std::string());
            if (!name.empty())
                mScripts.push_back(TScriptFile{name, std::string()});
        }
    }
    return GetRoot() != nullptr;
}

void CScriptedPack::Unload()
{
    CPack::Unload();
    mScripts.clear();
}

bool CScriptedPack::OnInit()
{
    CLuaMan* luaMan = SLuaMan();
    // Scripts run before `on_init`, so the handler can use what they define; if they fail it is
    // not run. Without a Lua manager an empty list still counts as success.
    const bool scriptsRan = luaMan ? luaMan->RunScripts(mScripts) : mScripts.empty();
    if (!scriptsRan)
        return false;
    return RunRootText("on_init");
}

bool CScriptedPack::OnLoad()
{
    return RunRootText("on_load");
}

bool CScriptedPack::OnEnter()
{
    // The text is taken first: what it runs may change it.
    const std::string text = GetRootText("on_enter");
    RunText(text);
    // Tells whether there was a handler, not whether it ran well: a text that fails with an error
    // still gives true.
    return !text.empty();
}

bool CScriptedPack::OnEscape()
{
    const std::string text = GetRootText("on_escape");
    RunText(text);
    return !text.empty();
}

void CScriptedPack::LoadResources()
{
    // Runs the loads that waited in this pack's own loader, which ParseRoot makes current only for
    // a deferred pack.
    mLoader.Flush();
}

int32_t CScriptedPack::GetResourceState() const
{
    return mLoader.GetState();
}

bool CScriptedPack::RunRootText(const char* iProperty)
{
    return RunText(GetRootText(iProperty));
}

// No root, no such property and a property that is not a string all give an empty text, which
// RunText counts as success; handlers are therefore optional.
std::string CScriptedPack::GetRootText(const char* iProperty) const
{
    CGameObject* root = GetRoot();
    if (!root)
        return std::string();
    auto* text = dynamic_cast<CSimpleProperty<std::string>*>(root->GetProperties().FindByName(iProperty));
    return text ? text->GetValue() : std::string();
}
