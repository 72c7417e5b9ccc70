#pragma once

#include <cstdint>

class CParticleSystem;

// How a particle system advances its emitter each frame. The particle system owns its strategies.
class CParticleSystemUpdateStrategy
{
public:
    explicit CParticleSystemUpdateStrategy(CParticleSystem* iSystem) : mSystem(iSystem) {}
    virtual ~CParticleSystemUpdateStrategy() = default;
    CParticleSystemUpdateStrategy(const CParticleSystemUpdateStrategy&) = delete;
    CParticleSystemUpdateStrategy& operator=(const CParticleSystemUpdateStrategy&) = delete;

    virtual void Start() {}
    virtual void Stop() {}
    virtual void SetInterrupt(bool iInterrupt) {}
    // One frame; false once the emitter has finished.
    virtual bool Update() = 0;

protected:
    CParticleSystem* mSystem; // not owned
};

// Plays the emitter from its start, advanced by the frame's real time.
class CDefaultParticleSystemUpdateStrategy : public CParticleSystemUpdateStrategy
{
public:
    using CParticleSystemUpdateStrategy::CParticleSystemUpdateStrategy;

    // Places the emitter and restarts it.
    void Start() override;
    void Stop() override;
    void SetInterrupt(bool iInterrupt) override;
    // The emitter advanced by the real frame delta; `progress` follows its position.
    bool Update() override;
};

// Starts each emission window after a random delay of game time (`random_delay_min` to `random_delay_max`
// seconds), again after each window while `loop` is above 0. Keeps playing while it waits.
class CDelayParticleSystemUpdateStrategy : public CParticleSystemUpdateStrategy
{
public:
    enum EState : int32_t
    {
        StateWaiting = 0,
        StateEmitting = 1,
        StateFinished = 2
    };

    using CParticleSystemUpdateStrategy::CParticleSystemUpdateStrategy;

    // Waits for the first start (the emitter is not restarted here).
    void Start() override;
    void Stop() override;
    // True finishes the strategy; the emitter takes the flag.
    void SetInterrupt(bool iInterrupt) override;
    bool Update() override;

    int32_t GetState() const { return mState; }
    // Game-clock time of the next start, seconds.
    double GetNextStart() const { return mNextStart; }

private:
    // now + min + (max - min) x a draw of the game's 15-bit generator / 32767.
    double DrawNextStart(double iNow) const;

    int32_t mState = StateWaiting;
    double mNextStart = 0.0;
    bool mAlive = false;    // the emitter is being updated
    bool mRepeat = false;   // start again after this window
    double mDuration = 0.0; // the emitter's window, seconds
};
