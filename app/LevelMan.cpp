#include "app/LevelMan.h"

#include "app/Application.h"
#include "app/GUIMan.h"
#include "app/GUIPack.h"
#include "app/GameMan.h"
#include "app/HintDrawing.h"
#include "app/Input.h"
#include "app/LocationPack.h"
#include "core/Panic.h"
#include "core/PathValidator.h"
#include "core/RGBA.h"
#include "core/StringUtils.h"
#include "render/ICamera.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "scene/GameObjectVisitor.h"
#include "scene/Location.h"
#include "scene/ObjectTransition.h"
#include "scene/SceneServices.h"
#include "scripting/LuaMan.h"

#include <algorithm>

namespace
{
constexpr int kEnterKey = 13;
constexpr int kEscapeKey = 27;
} // namespace

CLevelMan::CLevelMan()
{
    mObjectRegistry.SetListener(this);
    SetLevelObjectRegistry(&mObjectRegistry);
}

CLevelMan::~CLevelMan()
{
    Unload();
    PostUpdate();
    mTransition.reset();
    mObjectRegistry.SetListener(nullptr);
    if (SLevelObjectRegistry() == &mObjectRegistry)
        SetLevelObjectRegistry(nullptr);
}

// ---- Level and location packs

void CLevelMan::Unload()
{
    mName.clear();
    mStartLocation.clear();
    mHover = nullptr;
    mPressed = nullptr;
    mHitList.clear();
    mClickQueue.clear();
    for (CLocationPack* pack : mLocationPacks)
        QueuePack(pack);
    // Packs of a level file that never got registered belong to the level all the same.
    for (CLocationPack* pack : mLevelLocationPacks)
        if (!mLocationRegistry.Contains(pack))
            QueuePack(pack);
    mScripts.clear();
    mLocationRegistry.Clear();
    mObjectRegistry.Clear();
    mLocationPacks.clear();
    mLevelLocationPacks.clear();
    for (CGUIPack* pack : mLevelGUIPacks)
        if (pack->GetListener() == this)
            pack->SetListener(nullptr);
    mLevelGUIPacks.clear();
    mTransition.reset();
}

void CLevelMan::UnloadWithGUIs()
{
    // A copy: a pack leaves the list only when it is destroyed, but Unload empties it.
    const std::vector<CGUIPack*> packs = mLevelGUIPacks;
    if (CGUIMan* guiMan = SGUIMan())
        for (CGUIPack* pack : packs)
            guiMan->ClosePack(pack);
    Unload();
}

void CLevelMan::AddLevelGUIPack(CGUIPack* iPack)
{
    if (!iPack || std::find(mLevelGUIPacks.begin(), mLevelGUIPacks.end(), iPack) != mLevelGUIPacks.end())
        return;
    mLevelGUIPacks.push_back(iPack);
    iPack->SetListener(this);
}

bool CLevelMan::LoadLevel(const std::wstring& iPath, const std::string& iStartLocation)
{
    return false;
}

bool CLevelMan::LoadLocationPack(const std::string& iName)
{
    if (iName.empty())
        return false;
    const std::wstring folder = std::wstring(kLocationsFolderName) + L"/" + Utf8ToWide(iName);
    if (!IsSafeRelativePath(folder, false))
        return false;
    CLocationPack* pack = new (std::nothrow) CLocationPack();
    if (!pack)
        return false;
    if (!pack->Load(folder))
    {
        delete pack;
        return false;
    }
    if (CLocationPack* old = FindLocationPack(iName))
        UnloadLocationPack(old);
    if (!RegisterLocationPack(pack))
    {
        delete pack;
        return false;
    }
    const bool initialised = pack->OnInit();
    const bool loaded = pack->OnLoad();
    return initialised && loaded;
}

bool CLevelMan::RegisterLocationPack(CLocationPack* iPack)
{
    if (!iPack || !iPack->GetRoot() || mLocationRegistry.Contains(iPack))
        return false;
    if (mLocationRegistry.Register(iPack) == -1)
        return false;
    mLocationPacks.push_back(iPack);
    for (CGameObject* object : CollectTree(iPack->GetRoot()))
        mObjectRegistry.Register(object);
    return true;
}

bool CLevelMan::UnloadLocationPack(CLocationPack* iPack)
{
    if (!iPack || !mLocationRegistry.Contains(iPack))
        return false;
    mLocationRegistry.Unregister(iPack);
    mLocationPacks.erase(std::remove(mLocationPacks.begin(), mLocationPacks.end(), iPack),
                         mLocationPacks.end());
    for (CGameObject* object : CollectTree(iPack->GetRoot()))
        UnregisterObject(object);
    QueuePack(iPack);
    return true;
}

CLocationPack* CLevelMan::FindLocationPack(const std::string& iName) const
{
    return dynamic_cast<CLocationPack*>(mLocationRegistry.FindByName(iName));
}

bool CLevelMan::SetCurrentLocation(CLocationPack* iPack)
{
    if (!iPack)
    {
        mCurrentLocation = nullptr;
        return true;
    }
    if (!mLocationRegistry.Contains(iPack))
    {
        Panic("LevelMan", 121, "LocationPack not found");
        return false;
    }
    mCurrentLocation = iPack;
    iPack->OnSetCurrent();
    return true;
}

// ---- Objects

bool CLevelMan::DeleteObject(CGameObject* iObject)
{
    if (!iObject || !mObjectRegistry.Contains(iObject) || !iObject->GetParent())
        return false;
    for (CGameObject* object : CollectTree(iObject))
        UnregisterObject(object);
    mObjectQueue.Add(iObject);
    return true;
}

void CLevelMan::UnregisterObject(CGameObject* iObject)
{
    // The registry's listener (OnUnregistered) clears what pointed at the object.
    if (iObject)
        mObjectRegistry.Unregister(iObject);
}

void CLevelMan::RemoveFromClickQueue(CGameObject* iObject)
{
    mClickQueue.erase(iObject);
}

// ---- Transitions

bool CLevelMan::SetTransition(CObjectTransition* iTransition, bool iReverse)
{
    if (iTransition && iTransition == mTransition.get())
        return true;
    std::unique_ptr<CObjectTransition> given(iTransition);
    if (mTransition)
    {
        mTransition->Stop();
        mTransition.reset();
    }
    if (!given || !given->HasBothObjects())
        return false;
    mTransition = std::move(given);
    if (iReverse)
        mTransition->PlayBackward();
    else
        mTransition->PlayForward();
    return true;
}

void CLevelMan::SetLoaderScreen(const std::string& iName)
{
    CApplication* application = SApplication();
    mLoaderScreen = application ? application->FindLoaderScreen(iName) : nullptr;
}

// ---- Per frame

bool CLevelMan::UpdateHover(bool iAllowed)
{
    mInputLocation = mCurrentLocation;
    // The tree is walked again only when it changed since the list was made.
    CGameObject* root = mCurrentLocation ? mCurrentLocation->GetRoot() : nullptr;
    if (!root || root != mCollectedRoot || CGameObject::GetTreeVersion() != mCollectedVersion)
    {
        mCurrentObjects.clear();
        CollectTree(root, mCurrentObjects);
        mCollectedRoot = root;
        mCollectedVersion = CGameObject::GetTreeVersion();
    }

    mHitList.clear();
    mClickQueue.clear();
    CRenderer* renderer = SRenderer();
    CInput* input = SInput();
    if (mCurrentLocation && iAllowed && renderer && input && renderer->GetCamera())
    {
        const TScreenRect& viewport = renderer->GetViewport();
        const CVector2 pixel(float(input->GetMouseX() - viewport.mX),
                             float(input->GetMouseY() - viewport.mY));
        HitTest(renderer->GetCamera()->ScreenToWorld(pixel));
    }
    mHover = mHitList.empty() ? nullptr : mHitList.back();
    return mHover != nullptr;
}

void CLevelMan::HitTest(const CVector2& iWorldPoint)
{
    mHitList.clear();
    mClickQueue.clear();
    CGameObject* root = mCurrentLocation ? mCurrentLocation->GetRoot() : nullptr;
    if (!root)
        return;
    root->CollectObjectsAt(iWorldPoint, mHitList);
    // Objects serving as cursors sit at the mouse: they are never hit.
    if (CGUIMan* guiMan = SGUIMan())
        guiMan->GetCursorMan().RemoveCursorObjects(mHitList);
    for (size_t i = 0; i + 1 < mHitList.size(); ++i)
        if (mHitList[i]->IsClickAlways())
            mClickQueue.insert(mHitList[i]);
}

void CLevelMan::Update()
{
    if (!mOnUpdate.empty())
        if (CLuaMan* luaMan = SLuaMan())
            luaMan->RunString(mOnUpdate);
    // The objects stay alive until the post-update, whatever the updates delete meanwhile.
    // The objects a few places ahead are fetched while this one updates, their animations once the object
    // has come.
    constexpr size_t kAhead = 4;
    const size_t count = mCurrentObjects.size();
    for (size_t i = 0; i < count; ++i)
    {
        if (i + 2 * kAhead < count)
            mCurrentObjects[i + 2 * kAhead]->PrefetchForUpdate();
        if (i + kAhead < count)
            mCurrentObjects[i + kAhead]->PrefetchAnimationsForUpdate();
        mCurrentObjects[i]->Update();
    }
    if (mTransition)
    {
        mTransition->Update();
        if (!mTransition->IsPlaying())
            mTransition.reset();
    }
}

void CLevelMan::PostUpdate()
{
    if (mCurrentLocation && mPackQueue.Contains(mCurrentLocation))
        mCurrentLocation = nullptr;
    if (mInputLocation && mPackQueue.Contains(mInputLocation))
        mInputLocation = nullptr;
    // Objects before packs: a queued object still hangs in its pack's tree and leaves it when destroyed, so
    // a pack closed in the same frame never destroys it a second time.
    const bool objects = mObjectQueue.DeleteAll();
    const bool packs = mPackQueue.DeleteAll();
    if (!objects && !packs)
        return;
    // Nothing that was collected before the deletions may be reached afterwards.
    mCurrentObjects.clear();
    mCollectedRoot = nullptr;
    mHitList.clear();
    mClickQueue.clear();
    if (mHover && !mObjectRegistry.Contains(mHover))
        mHover = nullptr;
    if (mPressed && !mObjectRegistry.Contains(mPressed))
        mPressed = nullptr;
    if (CGameMan* gameMan = SGameMan())
        gameMan->RequestUnload();
}

void CLevelMan::Render()
{
    if (mTransition)
    {
        mTransition->Render();
        return;
    }
    CGameObject* root = mCurrentLocation ? mCurrentLocation->GetRoot() : nullptr;
    CRenderer* renderer = SRenderer();
    if (!root || !renderer)
        return;
    renderer->SetModelViewMatrix(root->GetWorldMatrix());
    renderer->FillRectCentered(CVector2() - root->GetPivot(), root->GetSize(), CRGBA(255, 255, 255, 255));
    root->Render();
}

bool CLevelMan::RenderHint()
{
    if (!mHover || !mCurrentLocation)
        return false;
    const CLocation* location = mCurrentLocation->GetLocation();
    const CInput* input = SInput();
    if (location && input)
        DrawHint(location->GetHintFont(), mHover->GetHintTextObject(), location->GetHintTextColor(),
                 location->GetHintBackColor(),
                 CVector2(float(input->GetMouseX()), float(input->GetMouseY())));
    return true;
}

// ---- Input

bool CLevelMan::OnClick(int iButtons)
{
    if (mHitList.empty())
        return false;
    // Handler texts may change the click queue (and delete objects, which only unregisters them), so the
    // walk is over a copy; every object stays alive until the post-update.
    const std::vector<CGameObject*> hits = mHitList;
    bool handled = false;
    CGameObject* topmost = hits.back();
    if (mObjectRegistry.Contains(topmost))
        handled = topmost->OnClick(iButtons);
    for (size_t i = hits.size() - 1; i-- > 0;)
    {
        CGameObject* object = hits[i];
        if (mClickQueue.count(object) != 0 && mObjectRegistry.Contains(object))
            handled = object->OnClick(iButtons) || handled;
    }
    return handled;
}

bool CLevelMan::OnMouseDown(int iButtons)
{
    if (CGameObject* pressed = mPressed)
    {
        mPressed = nullptr;
        pressed->OnMouseUp(iButtons);
    }
    if (!mHover)
        return false;
    mPressed = mHover;
    return mPressed->OnMouseDown(iButtons);
}

bool CLevelMan::OnMouseUp(int iButtons)
{
    if (CGameObject* pressed = mPressed)
    {
        mPressed = nullptr;
        pressed->OnMouseUp(iButtons);
    }
    return false;
}

bool CLevelMan::OnMouseMove()
{
    CGameObject* target = mPressed ? mPressed : mHover;
    if (!target)
        return false;
    target->OnMouseMove();
    return true;
}

bool CLevelMan::OnKeyDown(int iVirtualKey)
{
    if (!mInputLocation)
        return false;
    if (iVirtualKey == kEnterKey)
        return mInputLocation->OnEnter();
    if (iVirtualKey == kEscapeKey)
        return mInputLocation->OnEscape();
    return false;
}

// ---- Listeners

void CLevelMan::OnPackDeleted(CPack* iPack)
{
    mLevelGUIPacks.erase(std::remove(mLevelGUIPacks.begin(), mLevelGUIPacks.end(), iPack),
                         mLevelGUIPacks.end());
}

void CLevelMan::OnUnregistered(CRegistry* iRegistry, CRegistryObject* iObject)
{
    if (iRegistry != &mObjectRegistry)
        return;
    CGameObject* object = dynamic_cast<CGameObject*>(iObject);
    if (!object)
        return;
    if (mHover == object)
        mHover = nullptr;
    if (mPressed == object)
        mPressed = nullptr;
    mClickQueue.erase(object);
    if (mTransition && (mTransition->GetBeginObject() == object || mTransition->GetEndObject() == object))
        mTransition.reset();
}

void CLevelMan::OnCleared(CRegistry* iRegistry, const TRegistryEntryList& iEntries)
{
    if (iRegistry != &mObjectRegistry)
        return;
    mHover = nullptr;
    mPressed = nullptr;
    mClickQueue.clear();
    mTransition.reset();
}

// ---- Helpers

std::vector<CGameObject*> CLevelMan::CollectTree(CGameObject* iRoot)
{
    std::vector<CGameObject*> objects;
    CollectTree(iRoot, objects);
    return objects;
}

void CLevelMan::CollectTree(CGameObject* iRoot, std::vector<CGameObject*>& oObjects)
{
    if (iRoot)
    {
        CGameObjectCollectVisitor visitor(&oObjects);
        iRoot->Accept(visitor);
    }
}

void CLevelMan::QueuePack(CLocationPack* iPack)
{
    mPackQueue.Add(iPack);
}
