/*
 * Simulates one playable emitter: a tree of nodes built from an effect's definitions, whose
 * particle types hold the living particles. Construction builds the tree first and then gathers
 * pointers to its types into mAllTypes, the flat list that moving, emitting, clearing and
 * refreshing walk. Update cuts elapsed time into small steps; each one ages and moves particles
 * before it emits, and a final pass derives the size, colour and frame that drawing reads.
 * SetPosition empties the emitter and runs the same steps again. The types share one random state,
 * so the order of types and draws decides what a replay shows.
 */
#include "particles/ParticleEmitter.h"

#include "core/Random.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
// The seed of every run while the random mode is off: replays are identical.
constexpr uint32_t kFixedSeed = 0x2545F491u;

// One channel of two 0xAARRGGBB words mixed, rounded to the nearest.
uint32_t MixChannel(uint32_t iFrom, uint32_t iTo, int iShift, float iT)
{
    // The channel goes back to the bits it came from, so mixed channels can be joined with |. From
    // 0 to 255 at 0.5 gives 127.5 + 0.5, cut to 128.
    const float a = float(iFrom >> iShift & 0xFF);
    const float b = float(iTo >> iShift & 0xFF);
    const float value = a + (b - a) * iT + 0.5f;
    return uint32_t(value < 0.0f ? 0.0f : value > 255.0f ? 255.0f : value) << iShift;
}

// Turns (x, y) counter-clockwise on the screen (y runs down) by the angle whose cosine and sine are given.
void Turn(float& ioX, float& ioY, float iCos, float iSin)
{
    // With y running down the sine signs are the reverse of the textbook rotation: (1, 0) turned
    // by 90 degrees becomes (0, -1), which is up on the screen.
    const float x = ioX * iCos + ioY * iSin;
    const float y = -ioX * iSin + ioY * iCos;
    ioX = x;
    ioY = y;
}
} // namespace

// ---- CParticleTypeState -----------------------------------------------------------------------------------

CParticleTypeState::CParticleTypeState(const TParticleTypeDef& iDef, CParticleEmitter* iEmitter)
    : mDef(&iDef), mEmitter(iEmitter)
{
    // As many as the rate and the longest life keep alive, a few more for rounding, up to the cap.
    const double alive = std::ceil(double(iDef.mRate) * double(iDef.mLifeMax) / 1000.0) + 16.0;
    // A rate of 50 per second and a longest life of 2000 ms reserve 100 + 16 = 116 places, unless
    // the type's cap is lower.
    mParticles.reserve(size_t(std::min(alive, double(iDef.mMaxParticles))));
}

// ---- CParticleNode ----------------------------------------------------------------------------------------

CParticleNode::CParticleNode(const std::string* iName, CParticleEmitter* iEmitter)
    : mName(iName), mEmitter(iEmitter)
{
}

bool CParticleNode::IsEmitter() const
{
    // The emitter is the root of its own tree and passes itself as mEmitter, while layers hold a
    // pointer to that root, so only the root compares equal.
    return static_cast<const CParticleNode*>(mEmitter) == this;
}

void CParticleNode::AddLayer(const TLayerDef& iLayer)
{
    // The node keeps a pointer to the name inside the definition, not a copy, and null stands for
    // an unnamed layer.
    std::unique_ptr<CParticleNode> node(new CParticleNode(iLayer.mNamed ? &iLayer.mName : nullptr, mEmitter));
    node->mTypes.reserve(iLayer.mTypes.size());
    for (const TParticleTypeDef& type : iLayer.mTypes)
        node->mTypes.emplace_back(type, mEmitter);
    for (const TLayerDef& layer : iLayer.mLayers)
        node->AddLayer(layer);
    mChildren.push_back(std::move(node));
}

// Depth first, a node's own types before those of its children. The pointers lead into the mTypes
// vectors, so no type may be added or removed once they have been collected.
void CParticleNode::CollectTypes(std::vector<CParticleTypeState*>& oTypes)
{
    for (CParticleTypeState& type : mTypes)
        oTypes.push_back(&type);
    for (std::unique_ptr<CParticleNode>& child : mChildren)
        child->CollectTypes(oTypes);
}

// ---- CParticleEmitter -------------------------------------------------------------------------------------

CParticleEmitter::CParticleEmitter(std::shared_ptr<const TEffectDef> iEffect, const TEmitterDef& iDef)
    : CParticleNode(iDef.mNamed ? &iDef.mName : nullptr, this), mEffect(std::move(iEffect)), mDef(&iDef),
      mScale(iDef.mSettings.mScale), mPositionMode(iDef.mSettings.mPositionMode),
      mDirectionMode(iDef.mSettings.mDirectionMode), mDuration(iDef.mSettings.mDuration),
      mInterval1(iDef.mSettings.mInterval1), mInterval2(iDef.mSettings.mInterval2),
      mRandomMode(iDef.mSettings.mRandom), mLoop(iDef.mSettings.mLoop), mColorMode(iDef.mSettings.mColorMode),
      mTint(iDef.mSettings.mTint), mTintStrength(iDef.mSettings.mTintStrength)
{
    for (const TLayerDef& layer : iDef.mLayers)
        AddLayer(layer);
    // Must follow the last AddLayer: the list is filled once, and a type added later would be
    // neither simulated nor cleared.
    CollectTypes(mAllTypes);
    // The longest life of all types tells SetPosition how far before its target the simulation has
    // to begin.
    for (const CParticleTypeState* type : mAllTypes)
        mLongestLife = std::max(mLongestLife, double(type->GetDef().mLifeMax));
    mRunSeed = ChooseSeed();
    mRandom = mRunSeed;
}

std::unique_ptr<CParticleEmitter> CParticleEmitter::Duplicate() const
{
    // The copy shares the effect through mEffect, which keeps alive the definitions and names that
    // both emitters only point to.
    std::unique_ptr<CParticleEmitter> copy(new (std::nothrow) CParticleEmitter(mEffect, *mDef));
    if (!copy)
        return nullptr;
    copy->mX = mX;
    copy->mY = mY;
    copy->mDirection = mDirection;
    copy->mScale = mScale;
    copy->mPositionMode = mPositionMode;
    copy->mDirectionMode = mDirectionMode;
    copy->mInterval1 = mInterval1;
    copy->mInterval2 = mInterval2;
    copy->mRandomMode = mRandomMode;
    copy->mLoop = mLoop;
    copy->mColorMode = mColorMode;
    copy->mTint = mTint;
    copy->mTintStrength = mTintStrength;
    // The constructor chose its seed by the definition's random mode; the mode copied above may
    // differ, so the seed is chosen again.
    copy->mRunSeed = copy->ChooseSeed();
    copy->mRandom = copy->mRunSeed;
    // Both lists follow the same definitions in the same order.
    for (size_t i = 0; i < mAllTypes.size() && i < copy->mAllTypes.size(); ++i)
        copy->mAllTypes[i]->mTextureId = mAllTypes[i]->mTextureId;
    return copy;
}

void CParticleEmitter::SetPlacement(float iX, float iY)
{
    if (!std::isfinite(iX) || !std::isfinite(iY))
        return;
    // Particles hold absolute positions, so following the emitter means adding the same shift to
    // each one. With the position mode off they stay where they are.
    const float dx = iX - mX;
    const float dy = iY - mY;
    mX = iX;
    mY = iY;
    if (!mPositionMode || (dx == 0.0f && dy == 0.0f))
        return;
    for (CParticleTypeState* type : mAllTypes)
    {
        for (TMagicParticle& particle : type->mParticles)
        {
            particle.mX += dx;
            particle.mY += dy;
        }
    }
}

void CParticleEmitter::SetDirection(float iDegrees)
{
    if (!std::isfinite(iDegrees))
        return;
    // Only the change is applied, as living particles already carry the old heading. From 350 to
    // 10 degrees the change is -340, which turns positions and velocities just as +20 would.
    const float delta = iDegrees - mDirection;
    mDirection = iDegrees;
    if (!mDirectionMode || delta == 0.0f)
        return;
    const float cosine = std::cos(delta * kDegreesToRadians);
    const float sine = std::sin(delta * kDegreesToRadians);
    for (CParticleTypeState* type : mAllTypes)
    {
        for (TMagicParticle& particle : type->mParticles)
        {
            // The offset from the emitter is turned, then put back around it. The velocity turns
            // as well, or particles would go on flying along the old heading; gravity keeps its
            // direction.
            float x = particle.mX - mX;
            float y = particle.mY - mY;
            Turn(x, y, cosine, sine);
            particle.mX = mX + x;
            particle.mY = mY + y;
            Turn(particle.mVelocityX, particle.mVelocityY, cosine, sine);
            particle.mAngle += delta;
        }
    }
}

// Living particles keep the speed they were born with, but gravity follows the new scale from the
// next step on.
void CParticleEmitter::SetScale(float iScale)
{
    if (std::isfinite(iScale))
        mScale = iScale < 0.0f ? 0.0f : iScale;
}

void CParticleEmitter::SetInterval1(double iInterval)
{
    if (std::isfinite(iInterval))
        mInterval1 = iInterval < 0.0 ? 0.0 : iInterval;
}

void CParticleEmitter::SetInterval2(double iInterval)
{
    if (std::isfinite(iInterval))
        mInterval2 = iInterval < 0.0 ? 0.0 : iInterval;
}

// Only stores the strength: particles take on the new tint at the next Refresh, through Update or
// SetPosition.
void CParticleEmitter::SetTintStrength(float iStrength)
{
    if (std::isfinite(iStrength))
        mTintStrength = iStrength < 0.0f ? 0.0f : iStrength > 1.0f ? 1.0f : iStrength;
}

bool CParticleEmitter::Update(double iStep)
{
    if (mFinished)
        return false;
    // NaN and negative steps advance nothing; long ones are cut so that one call stays cheap.
    double step = iStep > 0.0 ? iStep : 0.0;
    // With a duration of 400 ms a step of 5000 becomes 400. The lower bound of kStep lets
    // particles age even when the duration is 0.
    step = std::min(step, std::max(std::min(mDuration, kLongestUpdate), kStep));
    while (step > 0.0)
    {
        // A step of 40 ms runs as 16, 16 and 8.
        const double part = std::min(step, kStep);
        Step(part);
        step -= part;
    }
    Refresh();
    if (HasParticles() || IsPlaying())
        return true;
    mFinished = true;
    return false;
}

void CParticleEmitter::Restart()
{
    Clear();
    mPosition = 0.0;
    mInterrupted = false;
    mFinished = false;
    // Chosen anew here and then kept for the whole run, because SetPosition rewinds the generator
    // to this seed.
    mRunSeed = ChooseSeed();
    mRandom = mRunSeed;
}

void CParticleEmitter::Stop()
{
    Clear();
    mFinished = true;
}

void CParticleEmitter::SetPosition(double iPosition)
{
    // An infinite position ends at the duration when the emitter plays once, and at 0 when it
    // loops.
    double target = std::isnan(iPosition) || iPosition < 0.0 ? 0.0 : iPosition;
    if (IsLooping() && mDuration > 0.0)
        target = std::isfinite(target) ? std::fmod(target, mDuration) : 0.0;
    else
        target = std::min(target, mDuration);
    Clear();
    // Going to the same position twice with unchanged settings gives the same particles. The draws
    // begin at the first simulated step, not at 0, so they need not match what Update would have
    // reached.
    mRandom = mRunSeed;
    // Lifts the finished state too, so Update runs again from here. The interrupt stays as it was,
    // and while it is on the replay emits nothing.
    mFinished = false;
    // Particles born before the longest life ahead of the target are gone by then: start there, on the grid
    // of steps, so the work stays small however far the target lies. A looping emitter is taken as having
    // looped before: the last loop's particles still alive at the target are there too (a fire set just
    // after its loop's start burns as it did just before).
    double start = std::floor((target - mLongestLife - kStep) / kStep) * kStep;
    if (!IsLooping() || mDuration <= 0.0)
        start = std::max(0.0, start);
    // A negative start is folded into the loop it falls in. With a duration of 1000, a longest
    // life of 500 and a target of 100, start is -416 and playback begins at 584; 32 full steps and
    // one of 4 ms then reach 100.
    mPosition = start < 0.0 ? start - std::floor(start / mDuration) * mDuration : start;
    // Rounding can put the folded value on the duration itself, where InWindow would refuse to
    // emit.
    if (mPosition >= mDuration && IsLooping())
        mPosition = 0.0;
    for (double at = start; at < target; at += kStep)
        Step(std::min(kStep, target - at));
    // Removes the rounding error gathered over the steps.
    mPosition = target;
    Refresh();
}

void CParticleEmitter::Step(double iStep)
{
    if (iStep <= 0.0)
        return;
    const float seconds = float(iStep / 1000.0);
    for (CParticleTypeState* type : mAllTypes)
    {
        const TParticleTypeDef& def = *type->mDef;
        const float gravityX = def.mGravityX * mScale * seconds;
        const float gravityY = def.mGravityY * mScale * seconds;
        std::vector<TMagicParticle>& particles = type->mParticles;
        // Survivors are moved down over the dead in place, which keeps their order and needs no
        // second buffer.
        size_t kept = 0;
        for (size_t i = 0; i < particles.size(); ++i)
        {
            TMagicParticle particle = particles[i];
            // Age comes first, so a particle that reaches its life is dropped without moving. A
            // life of 40 ms ends in the third 16 ms step, at age 48.
            particle.mAge += float(iStep);
            if (particle.mAge >= particle.mLife)
                continue;
            particle.mVelocityX += gravityX;
            particle.mVelocityY += gravityY;
            particle.mX += particle.mVelocityX * seconds;
            particle.mY += particle.mVelocityY * seconds;
            particle.mAngle += particle.mSpin * seconds;
            particles[kept++] = particle;
        }
        particles.resize(kept);
    }
    // Emission follows the movement, so new particles stand at their birth place with age 0 until
    // the next step. The window is tested against the position at the step's start.
    if (!mInterrupted && InWindow())
    {
        for (CParticleTypeState* type : mAllTypes)
            Emit(*type, iStep);
    }
    mPosition += iStep;
    // Looping over 1000 ms, 992 + 16 wraps to 8, so the excess is not lost. Otherwise the position
    // rests at the duration while the remaining particles live on.
    if (mPosition >= mDuration)
        mPosition = IsLooping() && mDuration > 0.0 ? std::fmod(mPosition, mDuration) : mDuration;
}

void CParticleEmitter::Emit(CParticleTypeState& ioType, double iStep)
{
    const TParticleTypeDef& def = *ioType.mDef;
    std::vector<TMagicParticle>& particles = ioType.mParticles;
    // The debt carries fractions between steps. At 50 per second a 16 ms step owes 0.8, so the
    // first step emits nothing and the second emits one and keeps 0.6.
    ioType.mEmitDebt += double(def.mRate) * iStep / 1000.0;
    const double room = double(def.mMaxParticles) - double(particles.size());
    const double count = std::max(0.0, std::min(std::floor(ioType.mEmitDebt), room));
    ioType.mEmitDebt -= count;
    // At the cap emission waits: no burst of owed particles when room comes back.
    if (count >= room)
        ioType.mEmitDebt = std::min(ioType.mEmitDebt, 1.0);
    for (double i = 0.0; i < count; i += 1.0)
        particles.push_back(NewParticle(def));
}

TMagicParticle CParticleEmitter::NewParticle(const TParticleTypeDef& iDef)
{
    // Every draw is made whatever the settings, so a run's sequence does not depend on them.
    const float shapeA = NextRandom();
    const float shapeB = NextRandom();
    const float spread = NextRandom();
    const float speed = RandomBetween(iDef.mSpeedMin, iDef.mSpeedMax) * mScale;
    const float life = RandomBetween(iDef.mLifeMin, iDef.mLifeMax);
    const float rotation = RandomBetween(iDef.mRotationMin, iDef.mRotationMax);
    const float spin = RandomBetween(iDef.mSpinMin, iDef.mSpinMax);

    float x = 0.0f;
    float y = 0.0f;
    if (iDef.mShape == EEmitShape::Rectangle)
    {
        x = (shapeA - 0.5f) * iDef.mShapeWidth;
        y = (shapeB - 0.5f) * iDef.mShapeHeight;
    }
    else if (iDef.mShape == EEmitShape::Circle)
    {
        // The square root spreads particles evenly over the disc: a draw of 0.25 gives half the
        // radius, and the inner half holds a quarter of the area. The shape's width serves as the
        // radius here.
        const float radius = iDef.mShapeWidth * std::sqrt(shapeA);
        const float angle = shapeB * 360.0f * kDegreesToRadians;
        x = radius * std::cos(angle);
        y = radius * std::sin(angle);
    }
    const float heading = mDirection * kDegreesToRadians;
    x *= mScale;
    y *= mScale;
    Turn(x, y, std::cos(heading), std::sin(heading));

    // The spread is centred on the type's angle: 60 degrees give -30 to just under +30 about it.
    const float direction = (mDirection + iDef.mAngle + (spread - 0.5f) * iDef.mSpread) * kDegreesToRadians;
    TMagicParticle particle;
    particle.mFrame = 0;
    particle.mColor = iDef.mColorStart;
    particle.mX = mX + x;
    particle.mY = mY + y;
    particle.mSize = iDef.mSizeStart;
    particle.mAngle = rotation;
    particle.mVelocityX = speed * std::cos(direction);
    particle.mVelocityY = -speed * std::sin(direction);
    particle.mSpin = spin;
    particle.mAge = 0.0f;
    particle.mLife = life;
    return particle;
}

void CParticleEmitter::Refresh()
{
    // The tint holds red in its lowest byte and particle colours hold blue there, so the two are
    // swapped: 0x0000FF becomes 0xFFFF0000.
    const uint32_t tintArgb = 0xFF000000u | (mTint & 0xFF) << 16 | (mTint & 0xFF00) | (mTint >> 16 & 0xFF);
    for (CParticleTypeState* type : mAllTypes)
    {
        const TParticleTypeDef& def = *type->mDef;
        const size_t frames = def.mTextures.size();
        for (TMagicParticle& particle : type->mParticles)
        {
            float t = particle.mLife > 0.0f ? particle.mAge / particle.mLife : 1.0f;
            t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
            particle.mSize = def.mSizeStart + (def.mSizeEnd - def.mSizeStart) * t;
            uint32_t color = MixChannel(def.mColorStart, def.mColorEnd, 24, t) |
                             MixChannel(def.mColorStart, def.mColorEnd, 16, t) |
                             MixChannel(def.mColorStart, def.mColorEnd, 8, t) |
                             MixChannel(def.mColorStart, def.mColorEnd, 0, t);
            // Applied to the freshly mixed colour, never to the stored one, so the tint does not
            // build up from call to call. Alpha is left alone.
            if (mColorMode == 1)
                color = (color & 0xFF000000u) | MixChannel(color, tintArgb, 16, mTintStrength) |
                        MixChannel(color, tintArgb, 8, mTintStrength) |
                        MixChannel(color, tintArgb, 0, mTintStrength);
            particle.mColor = color;
            // Frames repeat for as long as the particle lives: at 10 frames per second with 4
            // textures, an age of 450 ms gives 4 % 4 = 0.
            particle.mFrame = def.mFrameRate > 0.0f && frames > 0
                                  ? int32_t(size_t(particle.mAge * def.mFrameRate / 1000.0f) % frames)
                                  : 0;
        }
    }
}

void CParticleEmitter::Clear()
{
    for (CParticleTypeState* type : mAllTypes)
    {
        type->mParticles.clear();
        // A fraction left from the last run would shift the births of the next one.
        type->mEmitDebt = 0.0;
    }
}

bool CParticleEmitter::HasParticles() const
{
    for (const CParticleTypeState* type : mAllTypes)
    {
        if (!type->mParticles.empty())
            return true;
    }
    return false;
}

bool CParticleEmitter::IsPlaying() const
{
    if (mInterrupted)
        return false;
    // The second interval plays no part: an emitter that plays once counts as playing until its
    // duration, even after its emission has ended.
    return IsLooping() ? mDuration > 0.0 : mPosition < mDuration;
}

bool CParticleEmitter::InWindow() const
{
    if (!IsLooping() && mPosition >= mDuration)
        return false;
    // The end is exclusive: intervals of 200 and 600 emit at positions from 200 to just below 600.
    // A first interval at or past the end emits nothing.
    const double end = mInterval2 > 0.0 ? std::min(mInterval2, mDuration) : mDuration;
    return mPosition >= mInterval1 && mPosition < end;
}

float CParticleEmitter::NextRandom()
{
    // xorshift32: a full period over the non-zero states.
    uint32_t x = mRandom;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    mRandom = x;
    // The upper 24 bits fit a float exactly, so the result runs from 0 to just below 1 and cannot
    // round up to 1.
    return float(x >> 8) * (1.0f / 16777216.0f);
}

uint32_t CParticleEmitter::ChooseSeed() const
{
    if (!mRandomMode)
        return kFixedSeed;
    // Drawn from the game's generator: two 15-bit values.
    const uint32_t seed = uint32_t(Random()) << 15 ^ uint32_t(Random()) ^ kFixedSeed;
    // The two draws can cancel the constant to 0, a state xorshift never leaves: every later draw
    // would be 0.
    return seed != 0 ? seed : kFixedSeed;
}
