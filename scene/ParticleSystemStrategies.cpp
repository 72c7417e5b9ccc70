/*
 * Drives a particle emitter frame by frame and reports its position to the owning system as
 * progress in seconds. One strategy plays the emitter straight through; the other cycles between
 * waiting and emitting until it finishes. The emitter advances by the real frame step in
 * milliseconds, while the delay schedule runs on game time in seconds. The delayed strategy needs
 * Start before Update, since Start reads the window length and draws the first start time.
 */
#include "scene/ParticleSystemStrategies.h"

#include "core/Random.h"
#include "core/TimeMan.h"
#include "render/MagicEmitter.h"
#include "scene/ParticleSystem.h"

namespace
{
// The frame's real (unscaled) step, milliseconds.
double FrameStepMs()
{
    const CTimeMan* time = STimeMan();
    return time ? time->GetDelta() * 1000.0 : 0.0;
}

// The game clock's running total, seconds.
double GameNow()
{
    const CTimeMan* time = STimeMan();
    return time ? time->GetGameTime() : 0.0;
}
} // namespace

// ---- CDefaultParticleSystemUpdateStrategy -----------------------------------------------------------------

void CDefaultParticleSystemUpdateStrategy::Start()
{
    CMagicEmitter* emitter = mSystem->GetEmitter();
    if (!emitter)
        return;
    mSystem->PlaceEmitter();
    emitter->Restart();
}

void CDefaultParticleSystemUpdateStrategy::Stop()
{
    if (CMagicEmitter* emitter = mSystem->GetEmitter())
        emitter->Stop();
}

void CDefaultParticleSystemUpdateStrategy::SetInterrupt(bool iInterrupt)
{
    if (CMagicEmitter* emitter = mSystem->GetEmitter())
        emitter->SetInterrupt(iInterrupt);
}

bool CDefaultParticleSystemUpdateStrategy::Update()
{
    CMagicEmitter* emitter = mSystem->GetEmitter();
    if (!emitter)
        return false;
    const bool alive = emitter->Update(FrameStepMs());
    mSystem->StoreProgress(float(emitter->GetPosition() * 0.001));
    return alive;
}

// ---- CDelayParticleSystemUpdateStrategy -------------------------------------------------------------------

double CDelayParticleSystemUpdateStrategy::DrawNextStart(double iNow) const
{
    const double low = mSystem->GetRandomDelayMin();
    const double high = mSystem->GetRandomDelayMax();
    // With iNow 10, a minimum of 2 and a maximum of 6, a draw of 0 gives 12 and a draw of
    // kRandomMax gives 16.
    return iNow + low + (high - low) * double(Random()) / double(kRandomMax);
}

void CDelayParticleSystemUpdateStrategy::Start()
{
    CMagicEmitter* emitter = mSystem->GetEmitter();
    if (!emitter)
        return;
    mState = StateWaiting;
    mRepeat = mSystem->GetLoop() > 0;
    mDuration = emitter->GetDuration() * 0.001;
    mAlive = false;
    mNextStart = DrawNextStart(GameNow());
}

void CDelayParticleSystemUpdateStrategy::Stop()
{
    mState = StateFinished;
    mNextStart = 0.0;
    mAlive = false;
    if (CMagicEmitter* emitter = mSystem->GetEmitter())
        emitter->Stop();
}

void CDelayParticleSystemUpdateStrategy::SetInterrupt(bool iInterrupt)
{
    if (iInterrupt)
    {
        // mAlive is left alone, unlike in Stop, so Update keeps advancing the emitter until its
        // particles are gone.
        mState = StateFinished;
        mNextStart = 0.0;
    }
    if (CMagicEmitter* emitter = mSystem->GetEmitter())
        emitter->SetInterrupt(iInterrupt);
}

bool CDelayParticleSystemUpdateStrategy::Update()
{
    CMagicEmitter* emitter = mSystem->GetEmitter();
    if (!emitter)
        return false;
    // The emitter steps before the state is examined, so a window opened below gets its first step
    // on the next frame.
    if (mAlive)
        mAlive = emitter->Update(FrameStepMs());
    bool answer = mAlive;
    const double now = GameNow();
    if (mState == StateWaiting)
    {
        if (mNextStart < now)
        {
            mState = StateEmitting;
            mSystem->PlaceEmitter();
            // Particles of the previous window may still be dying out; lifting the interrupt
            // resumes emission without a restart.
            if (mAlive && emitter->IsInterrupt())
                emitter->SetInterrupt(false);
            else
                emitter->Restart();
            emitter->SetEmitterPosition(CVector2(0.0f, 0.0f));
            mAlive = true;
        }
        answer = true;
    }
    else if (mState == StateEmitting)
    {
        // The window counts from the scheduled start: with mNextStart 12 and a duration of 3 it
        // closes on the first frame past 15.
        if (now > mNextStart + mDuration)
        {
            if (mRepeat)
            {
                mState = StateWaiting;
                // mRepeat was read before this window, so a change of the loop value takes effect
                // one window later.
                mRepeat = mSystem->GetLoop() > 0;
                mNextStart = DrawNextStart(now);
            }
            else
            {
                mState = StateFinished;
            }
            // The running particles die out.
            emitter->SetInterrupt(true);
        }
    }
    mSystem->StoreProgress(float(emitter->GetPosition() * 0.001));
    return answer;
}
