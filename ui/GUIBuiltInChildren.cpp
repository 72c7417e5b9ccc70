/*
 * Loads the children that a composite control owns from the INTERNAL element of its XML, and turns
 * the mouse position into a point in an object's own space. The two functions share no state. Past
 * the type check, a failed load is told both by the return value and by one log line; the mouse
 * function only returns false, and then leaves its output as it was.
 */
#include "ui/GUIBuiltInChildren.h"

#include "core/InputHandler.h"
#include "core/Log.h"
#include "render/ICamera.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "scene/SceneMath.h"

#include <tinyxml.h>

namespace
{
void LogDropped(const TiXmlElement* iElement, const std::string& iReason)
{
    const char* name = iElement->Attribute("name");
    Log(iElement->ValueStr() + " \"" + (name ? name : "") + "\" dropped: " + iReason);
}
} // namespace

bool LoadBuiltInChildren(const TiXmlElement* iElement, const std::string& iTypeName,
                         std::initializer_list<TBuiltInChild> iChildren)
{
    if (!iElement || iElement->ValueStr() != iTypeName)
        return false;
    const TiXmlElement* internal = iElement->FirstChildElement("INTERNAL");
    if (!internal)
    {
        LogDropped(iElement, "no INTERNAL element");
        return false;
    }
    for (const TiXmlElement* element = internal->FirstChildElement(); element;
         element = element->NextSiblingElement())
    {
        const char* name = element->Attribute("name");
        // A nameless element can match no child, and building a std::string from the null pointer
        // below would be undefined.
        if (!name)
            continue;
        for (const TBuiltInChild& child : iChildren)
        {
            // LoadFromXml comes last in the test, so it runs only for a child that exists and has
            // this name. A null object in the list is passed over, not counted as a failure.
            if (child.mObject && child.mName == std::string(name) && !child.mObject->LoadFromXml(element))
            {
                LogDropped(iElement, std::string("its built-in child \"") + name + "\" did not load");
                return false;
            }
        }
    }
    return true;
}

bool GetMouseInLocalSpace(const CGameObject& iObject, CVector2& oPoint)
{
    IInputSink* input = SInputHandler();
    CRenderer* renderer = SRenderer();
    IRendererCamera* camera = renderer ? renderer->GetCamera() : nullptr;
    if (!input || !camera)
        return false;
    const TScreenRect& viewport = renderer->GetViewport();
    // With the viewport's origin at (100, 50), a mouse at (130, 70) gives the pixel (30, 20).
    const CVector2 pixel(float(input->GetMouseX() - viewport.mX), float(input->GetMouseY() - viewport.mY));
    CMatrix3 inverse;
    if (!InvertMatrix(iObject.GetWorldMatrix(), inverse))
        return false;
    oPoint = camera->ScreenToWorld(pixel) * inverse;
    return true;
}
