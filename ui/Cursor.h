#pragma once

#include "core/Vector2.h"

class CGameObject;

// A mouse cursor: whether it is to be seen (`shown`) and whether the mouse is inside the game's window
// (`inside`); both start true. A kind of cursor acts on a change of either through ApplyShown and
// ApplyInside. Main thread only.
class CCursor
{
public:
    CCursor() = default;
    virtual ~CCursor() = default;
    CCursor(const CCursor&) = delete;
    CCursor& operator=(const CCursor&) = delete;

    // Moves the cursor to the mouse.
    virtual void FollowMouse() {}
    // The per-frame update and the drawing of the cursor.
    virtual void Update() {}
    virtual void Render() {}

    // Store the flag; on a change, ApplyShown or ApplyInside.
    void SetShown(bool iShown);
    void SetInside(bool iInside);
    bool IsShown() const { return mShown; }
    bool IsInside() const { return mInside; }

protected:
    virtual void ApplyShown() {}
    virtual void ApplyInside() {}

private:
    bool mShown = true;
    bool mInside = true;
};

// A cursor drawn as a scene object, not owned, that is moved to the mouse and drawn over everything else.
// The object's `position` and `visible` values from before it became the cursor's object are saved and put
// back (through the properties' setters, so their hooks run) when it stops being it. Whoever hands an
// object in makes sure it outlives its time as the cursor's object.
class CGameCursor : public CCursor
{
public:
    CGameCursor() = default;
    // Hands the object back (SetObject with null).
    ~CGameCursor() override;

    // The held object gets its saved position and visibility back; then iObject (or null) is held, its
    // position and visibility saved, and its `visible` set to `shown`. Also when iObject is the object held.
    void SetObject(CGameObject* iObject);
    CGameObject* GetObject() const { return mObject; }

    // The object's `position` := the world point under the mouse (the input state's mouse position, taken
    // into the renderer's viewport, through the renderer's camera). Nothing without an object, an input
    // state or a renderer with a camera.
    void FollowMouse() override;
    // The object's update with its subtree, while there is an object, it is shown and the mouse is inside.
    void Update() override;
    // The object's drawing, under the same conditions.
    void Render() override;

protected:
    // The object's `visible` := `shown`.
    void ApplyShown() override;

private:
    bool IsDrawn() const { return mObject && IsShown() && IsInside(); }

    CGameObject* mObject = nullptr; // not owned
    CVector2 mSavedPosition;
    bool mSavedVisible = true;
};
