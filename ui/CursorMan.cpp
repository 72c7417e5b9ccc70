#include "ui/CursorMan.h"

#include "core/Stream.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"

#include <memory>

namespace
{
// The smallest record of a cursor object: its type code twice, registry ID, and the counts that follow.
constexpr uint32_t kMinCursorRecord = 20;
} // namespace

CCursorMan::~CCursorMan()
{
    SetActiveObject(nullptr);
}

bool CCursorMan::Init()
{
    return true;
}

void CCursorMan::SetActiveObject(CGameObject* iObject)
{
    if (iObject == mActiveObject)
        return;
    CGameObject* old = mActiveObject;
    if (old)
        old->RemoveDestroyListener(this);
    mActiveObject = iObject;
    if (iObject)
        iObject->AddDestroyListener(this);
    if (old)
        old->OnMouseLeave();
    if (iObject)
        iObject->OnMouseEnter();
}

void CCursorMan::OnObjectDestroyed(CGameObject* iObject)
{
    if (iObject == mActiveObject)
        SetActiveObject(nullptr);
}

bool CCursorMan::Save(CStream& iStream)
{
    const int32_t cursorCount = 0;
    const uint8_t slots[3] = {1, 0, 1}; // primary visible, primary locked, secondary visible
    return iStream.WriteValue(cursorCount) && iStream.Write(slots, sizeof(slots)) &&
           iStream.WriteString(std::string()) && iStream.WriteString(std::string());
}

bool CCursorMan::Load(CStream& iStream)
{
    int32_t count = 0;
    if (!iStream.ReadValue(count) || count < 0 || uint64_t(count) * kMinCursorRecord > iStream.GetRemaining())
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t typeCode = 0;
        if (!iStream.ReadValue(typeCode))
            return false;
        std::unique_ptr<CGameObject> cursor(CreateGameObject(static_cast<uint32_t>(typeCode), std::string()));
        if (!cursor || !cursor->Deserialize(iStream))
            return false;
    }
    uint8_t slots[3] = {};
    std::string defaultCursor;
    std::string scriptCursor;
    return iStream.Read(slots, sizeof(slots)) && iStream.ReadString(defaultCursor) &&
           iStream.ReadString(scriptCursor);
}
