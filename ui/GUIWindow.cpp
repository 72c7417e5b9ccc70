/*
 * Clips a control and its children to the control's rectangle by wrapping the ordinary render in a
 * stencil push and pop. Without a renderer there is no clip level to push, so the ordinary render
 * runs alone.
 */
#include "ui/GUIWindow.h"

#include "core/Quad.h"
#include "render/Renderer.h"
#include "scene/GameObjectTypes.h"

CGUIWindow::CGUIWindow(const std::string& iName) : CGUIControl(iName)
{
    SetTypeCode(GameObjectTypeWindow);
}

CGUIWindow::~CGUIWindow()
{
    NotifyDestroyOnce();
}

const std::string& CGUIWindow::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeWindow);
}

void CGUIWindow::Render()
{
    CRenderer* renderer = SRenderer();
    if (!renderer)
    {
        CGUIControl::Render();
        return;
    }
    // Set before the push because the quad is in local coordinates.
    renderer->SetModelViewMatrix(GetWorldMatrix());
    renderer->PushStencil(CQuad(GetLocalBounds()));
    CGUIControl::Render();
    // The children changed the matrix; the pop draws the same corners again.
    renderer->SetModelViewMatrix(GetWorldMatrix());
    renderer->PopStencil();
}
