#pragma once

#include <cstdint>

class CGameObject;

// Watches objects being destroyed (AddDestroyListener).
class IGameObjectListener
{
public:
    virtual ~IGameObjectListener() = default;

    // The object is being destroyed; it is still whole during the call, and told once.
    virtual void OnObjectDestroyed(CGameObject* iObject) = 0;
};

// The input events an object passes on to its event listener.
enum EGameObjectEvent : int32_t
{
    GameObjectEventClick = 0,
    GameObjectEventMouseDown = 1,
    GameObjectEventMouseUp = 2,
    GameObjectEventMouseMove = 3,
    GameObjectEventMouseEnter = 4,
    GameObjectEventMouseLeave = 5
};

// Told of an object's input events; composite GUI controls listen to their parts this way.
class IGameObjectEventListener
{
public:
    virtual ~IGameObjectEventListener() = default;

    virtual void OnObjectEvent(CGameObject* iObject, int32_t iEvent) = 0;
};
