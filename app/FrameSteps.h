#pragma once

class CGameObject;

// What the application's frame and start-up reach below it, one call per step of the frame in frame order,
// plus the window's facilities. CEngineFrameSteps carries them out on the engine's services; tests record
// them. Main thread only, except PostQuit.
class IFrameSteps
{
public:
    virtual ~IFrameSteps() = default;

    // The time manager's update.
    virtual void UpdateTime() = 0;
    // The game manager's hover and cursor step.
    virtual void UpdateCursor() = 0;
    // Whether the render window has the foreground.
    virtual bool IsForeground() = 0;
    // Delivers every waiting window event to the window procedure; false as soon as the quit message was
    // taken from the queue.
    virtual bool PumpMessages() = 0;
    // The game manager's update (level, GUI, light mask).
    virtual void UpdateGame() = 0;
    // The renderer's camera update.
    virtual void UpdateCamera() = 0;
    // The script manager's queued and due scheduled commands.
    virtual void ProcessCommands() = 0;
    // The sound manager's update.
    virtual void UpdateSound() = 0;
    // The game manager's post-update (deferred deletions, release of unused resources).
    virtual void PostUpdate() = 0;
    // The animation manager's release of finished temporary animations, and what the script state freed a
    // while ago handed back to the system.
    virtual void UpdateAutorelease() = 0;
    // The save manager's pending save or load.
    virtual void ProcessSaveRequest() = 0;
    // The background loader's finished resources swapped into their placeholders.
    virtual void DeliverLoadedResources() = 0;
    // When the device is usable: clear, begin the scene, the game's drawing, end the scene, present.
    virtual void Draw() = 0;
    // The start-up logos' frame: the same bracket around the drawing of iLogo alone (null: nothing drawn).
    virtual void DrawLogo(CGameObject* iLogo) = 0;
    // Waits (not alertable).
    virtual void Sleep(int iMilliseconds) = 0;
    // Queues the quit message (exit code 0); the loop ends at the next message pump.
    virtual void PostQuit() = 0;
};
