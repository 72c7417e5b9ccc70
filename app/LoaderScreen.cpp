#include "app/LoaderScreen.h"

#include "app/Application.h"
#include "app/GUIPack.h"
#include "core/PathValidator.h"
#include "core/StringUtils.h"
#include "core/XmlHelpers.h"
#include "platform/window/EventPump.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "ui/GUIProgressBar.h"

#include <new>

CLoaderScreen::CLoaderScreen() = default;

CLoaderScreen::~CLoaderScreen()
{
    Clear();
}

void CLoaderScreen::Clear()
{
    mName.clear();
    mProgressBar = nullptr;
    mPack.reset();
}

bool CLoaderScreen::Load(const TiXmlElement* iElement)
{
    Clear();
    mName = GetXmlAttribute(iElement, "name", std::string());
    const std::string folderName = GetXmlAttribute(iElement, "guipack", std::string());
    const std::string barPath = GetXmlAttribute(iElement, "progressbar", std::string());

    const std::wstring folder = std::wstring(kGUIFolderName) + L"/" + Utf8ToWide(folderName);
    if (!IsSafeRelativePath(folder, false))
        return false;
    mPack.reset(new (std::nothrow) CGUIPack());
    if (!mPack || !mPack->Load(folder))
    {
        mPack.reset();
        return false;
    }
    // The part before the first "/" names the pack and is not looked at.
    const size_t slash = barPath.find('/');
    CGameObject* root = mPack->GetRoot();
    if (slash != std::string::npos && root)
    {
        CGameObject* found = root->FindByPath(barPath.substr(slash + 1));
        if (found && (found->GetClassFlags() & GameObjectClassProgressBar) != 0)
            mProgressBar = dynamic_cast<CGUIProgressBar*>(found);
    }
    return true;
}

void CLoaderScreen::DrawProgress(int32_t iDone, int32_t iTotal)
{
    // What the player presses while the screen shows is not acted on once the load is over.
    CEventPump::RefuseInputFromNow();
    if (mProgressBar)
    {
        mProgressBar->SetMin(0.0f);
        mProgressBar->SetMax(iTotal < 2 ? 1.0f : static_cast<float>(iTotal));
        mProgressBar->SetProgress(static_cast<float>(iDone));
    }
    CRenderer* renderer = SRenderer();
    if (!renderer || !renderer->CheckDevice())
        return;
    renderer->Clear();
    renderer->BeginScene();
    if (CGameObject* root = mPack ? mPack->GetRoot() : nullptr)
        root->Render();
    renderer->EndScene();
    renderer->Present();
    // The load goes on at once, maybe for long without drawing: the progress must show now.
    renderer->ShowPresented();
}
