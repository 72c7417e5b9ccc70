/*
 * Gives the object factory one creation function for each concrete control class, keyed by type
 * code. The functions are instances of one template and so share a signature, which lets the
 * factory make a control from a name without knowing its class.
 */
#include "ui/GUIControls.h"

#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "ui/GUIButton.h"
#include "ui/GUICheckBox.h"
#include "ui/GUIControl.h"
#include "ui/GUIDesktop.h"
#include "ui/GUIImage.h"
#include "ui/GUIInput.h"
#include "ui/GUILabel.h"
#include "ui/GUILayoutWindow.h"
#include "ui/GUIListBox.h"
#include "ui/GUIProgressBar.h"
#include "ui/GUIScrollBar.h"
#include "ui/GUIScrollableWindow.h"
#include "ui/GUIWindow.h"

#include <new>

namespace
{
template <class TControl> CGameObject* Make(const std::string& iName)
{
    // A failed allocation of the object gives null instead of throwing, but an exception from the
    // constructor itself still gets through. Nothing here keeps the pointer.
    return new (std::nothrow) TControl(iName);
}
} // namespace

void RegisterGUIControlClasses()
{
    // Each code must be the one the class passes to SetTypeCode in its constructor, or an object
    // would report another type than the one asked for.
    RegisterGameObjectConstructor(GameObjectTypeControl, Make<CGUIControl>);
    RegisterGameObjectConstructor(GameObjectTypeImage, Make<CGUIImage>);
    RegisterGameObjectConstructor(GameObjectTypeButton, Make<CGUIButton>);
    RegisterGameObjectConstructor(GameObjectTypeCheckBox, Make<CGUICheckBox>);
    RegisterGameObjectConstructor(GameObjectTypeLabel, Make<CGUILabel>);
    RegisterGameObjectConstructor(GameObjectTypeWindow, Make<CGUIWindow>);
    RegisterGameObjectConstructor(GameObjectTypeDesktop, Make<CGUIDesktop>);
    RegisterGameObjectConstructor(GameObjectTypeInput, Make<CGUIInput>);
    RegisterGameObjectConstructor(GameObjectTypeScrollBar, Make<CGUIScrollBar>);
    RegisterGameObjectConstructor(GameObjectTypeProgressBar, Make<CGUIProgressBar>);
    RegisterGameObjectConstructor(GameObjectTypeListBox, Make<CGUIListBox>);
    RegisterGameObjectConstructor(GameObjectTypeScrollableWindow, Make<CGUIScrollableWindow>);
    RegisterGameObjectConstructor(GameObjectTypeLayoutWindow, Make<CGUILayoutWindow>);
}
