/*
 * Drives a set of child animations from one progress value. A change of progress reaches
 * OnProgressChanged, which hands it to each track; the track looks up the entry for that time,
 * leaves the old child, enters the new one and gives it its local progress. Tracks hold bare
 * pointers to entries, and entries hold bare pointers to children of the own set, so teardown must
 * go tracks, entries, children. The entry list, the track list and the two index maps describe the
 * same timeline, so a change to one has to be carried into the others.
 */
#include "scene/anim/CompositeAnimation.h"

#include "core/MathUtils.h"
#include "core/Panic.h"
#include "core/Stream.h"
#include "core/XmlHelpers.h"
#include "scene/anim/AnimationVisitor.h"

#include <algorithm>
#include <cmath>

#include <tinyxml.h>

namespace
{
// A class flag sits one bit above the type id: the composite, with id 2, has 1 << 3 = 8.
constexpr uint32_t kLeafFlag = 1u << (AnimationTypeSimple + 1);
constexpr uint32_t kCompositeFlag = 1u << (AnimationTypeComposite + 1);

bool IsLeaf(const CAnimation* iAnimation)
{
    return (iAnimation->GetClassFlags() & kLeafFlag) != 0;
}

void EraseAll(std::vector<CAnimationOffset*>& ioEntries, const CAnimationOffset* iEntry)
{
    ioEntries.erase(std::remove(ioEntries.begin(), ioEntries.end(), iEntry), ioEntries.end());
}
} // namespace

// CAnimationOffset

bool CAnimationOffset::Contains(float iTime) const
{
    // Both ends count, so a child of zero duration is hit only exactly at its offset, and two
    // entries that touch both contain the shared moment.
    return mOffset <= iTime && iTime <= mOffset + mChild->GetDuration();
}

// CAnimationTrack

void CAnimationTrack::SetTime(float iTime)
{
    // The time is stored before SwitchTo runs, because its middle rule reads mTime to tell on
    // which side the old entry was left.
    mTime = Clamp(iTime, 0.0f, mDuration);
    SwitchTo(FindEntry(mTime));
    if (!mCurrent)
        return;
    CAnimation* child = mCurrent->mChild;
    // With offset 1, time 6 and a looping child of duration 2, the local time is 5 and the child
    // gets fmod(5, 2) = 1. A local time of exactly 4 gives 0, the start of the next round.
    const float local = mTime - mCurrent->mOffset;
    const float duration = child->GetDuration();
    // A child without duration cannot wrap; its setter clamps the value to 0.
    child->SetProgress(child->GetLoop() && duration > 0.0f ? std::fmod(local, duration) : local);
}

// Picks the entry as SetTime does but leaves the child's own progress alone, which Load needs for
// children that were just read.
void CAnimationTrack::SetTimeQuiet(float iTime)
{
    mTime = Clamp(iTime, 0.0f, mDuration);
    mCurrent = FindEntry(mTime);
}

CAnimationOffset* CAnimationTrack::FindEntry(float iTime) const
{
    // The order of adding decides between overlapping entries: with A at 0 lasting 2 and B at 2,
    // time 2 still yields A.
    CAnimationOffset* best = nullptr;
    float bestOffset = -1.0f;
    for (CAnimationOffset* entry : mEntries)
    {
        if (entry->Contains(iTime))
            return entry;
        if (entry->mOffset < iTime && entry->mOffset > bestOffset)
        {
            best = entry;
            bestOffset = entry->mOffset;
        }
    }
    // Only the entry that started last can fill a gap. With a looping A at 0 lasting 1 and a
    // non-looping B at 3 lasting 1, time 2 gives A, but time 5 gives null, because B is now the
    // latest and does not loop.
    return best && best->mChild->GetLoop() ? best : nullptr;
}

void CAnimationTrack::SwitchTo(CAnimationOffset* iEntry)
{
    // Staying on the same entry must not touch the child, or every progress step would unapply and
    // apply it again.
    if (iEntry == mCurrent)
        return;
    if (mApplied && mCurrent)
    {
        CAnimation* leaving = mCurrent->mChild;
        // The leaving child shows its end once the timeline passed its middle, its start otherwise.
        const float duration = leaving->GetDuration();
        // With offset 1 and duration 2 the middle is at 2: leaving at time 3.5 sets progress 2,
        // going back to 0.5 sets 0. This comes before Unapply, because an animation may react to
        // its progress only while applied.
        leaving->SetProgress(mCurrent->mOffset + duration * 0.5f < mTime ? duration : 0.0f);
        if (mPlaying)
            leaving->OnStop();
        leaving->Unapply();
    }
    mCurrent = iEntry;
    if (mApplied && mCurrent)
    {
        mCurrent->mChild->Apply();
        if (mPlaying)
            mCurrent->mChild->OnPlay();
    }
}

void CAnimationTrack::OnPlay()
{
    if (mCurrent)
        mCurrent->mChild->OnPlay();
    // The flag holds across gaps between entries, so a child that SwitchTo enters later gets its
    // OnPlay too.
    mPlaying = true;
}

void CAnimationTrack::OnStop()
{
    if (mCurrent)
        mCurrent->mChild->OnStop();
    mPlaying = false;
}

void CAnimationTrack::Apply()
{
    if (mApplied)
        return;
    // Without an active entry only the flag changes; SwitchTo then applies the next child it
    // enters.
    if (mCurrent)
        mCurrent->mChild->Apply();
    mApplied = true;
}

void CAnimationTrack::Unapply()
{
    if (!mApplied)
        return;
    if (mCurrent)
        mCurrent->mChild->Unapply();
    mApplied = false;
}

// The new entry takes effect at the next SetTime, which looks up the active one again.
void CAnimationTrack::AddEntry(CAnimationOffset* iEntry)
{
    EraseAll(mEntries, iEntry);
    mEntries.push_back(iEntry);
}

void CAnimationTrack::RemoveEntry(CAnimationOffset* iEntry)
{
    EraseAll(mEntries, iEntry);
    // The caller deletes the entry: the track must not keep it as its active one.
    if (mCurrent == iEntry)
        mCurrent = nullptr;
}

void CAnimationTrack::ClearEntries()
{
    mEntries.clear();
}

// CCompositeAnimation

CCompositeAnimation::CCompositeAnimation(CGameObject* iOwner, const std::string& iName)
    : CAnimation(iOwner, iName), mChildren(iOwner)
{
    SetTypeId(AnimationTypeComposite);
    mChildren.AddListener(this);
}

CCompositeAnimation::~CCompositeAnimation()
{
    NotifyDestroyOnce();
    // The entries go while their children still exist, since unapplying a track calls its active
    // child. The listener is taken off before the set is emptied, so that emptying it does not
    // call back into OnSetCleared.
    ClearEntries();
    mChildren.RemoveListener(this);
    // The children go with the own set, while the composite is still whole.
    mChildren.Clear();
}

void CCompositeAnimation::OnPlay()
{
    CAnimation::OnPlay();
    for (CAnimationTrack* track : mTracks)
        track->OnPlay();
}

void CCompositeAnimation::OnStop()
{
    CAnimation::OnStop();
    for (CAnimationTrack* track : mTracks)
        track->OnStop();
}

// The base evaluates while the tracks are still unapplied, so their SetTime only picks the active
// entry and sets its progress. The loop then applies exactly that child. With the tracks first, a
// child left over from an earlier time could be applied and at once left again.
void CCompositeAnimation::Apply()
{
    CAnimation::Apply();
    for (CAnimationTrack* track : mTracks)
        track->Apply();
}

void CCompositeAnimation::Unapply()
{
    for (CAnimationTrack* track : mTracks)
        track->Unapply();
    CAnimation::Unapply();
}

bool CCompositeAnimation::IsSameTarget(const CAnimation* iOther) const
{
    return iOther && (iOther->GetClassFlags() & kCompositeFlag) != 0 && CAnimation::IsSameTarget(iOther);
}

void CCompositeAnimation::LoadFromXml(const TiXmlElement* iElement)
{
    CAnimation::LoadFromXml(iElement);
    // Entries are cleared before the set, because applied tracks still call the children that the
    // entries point to.
    ClearEntries();
    mChildren.Clear();
    const TiXmlElement* internal = iElement ? iElement->FirstChildElement("INTERNAL") : nullptr;
    if (!internal)
        return;
    const TiXmlElement* animations = internal->FirstChildElement("ANIMATIONS");
    const TiXmlElement* offsets = internal->FirstChildElement("ANIM_OFFSETS");
    if (!animations)
        return;
    mChildren.LoadFromXml(animations);
    if (!offsets)
        return;
    for (const TiXmlElement* element = offsets->FirstChildElement(); element;
         element = element->NextSiblingElement())
    {
        std::string name;
        ReadXmlString(element, "animation", name);
        CAnimation* child = mChildren.FindByName(name);
        // An entry that names no child is skipped here, whereas Load fails on it.
        if (!child)
            continue;
        float offset = 0.0f;
        ReadXmlFloat(element, "offset", offset);
        AddEntry(new CAnimationOffset(child, offset));
    }
}

void CCompositeAnimation::Accept(CAnimationVisitor& iVisitor)
{
    iVisitor.VisitComposite(this);
    mChildren.Accept(iVisitor);
}

void CCompositeAnimation::CopyFrom(const CAnimation& iOther)
{
    CAnimation::CopyFrom(iOther);
    ClearEntries();
    mChildren.Clear();
    const auto* other = dynamic_cast<const CCompositeAnimation*>(&iOther);
    if (!other)
        return;
    // The clones have to be in the set before the entries are rebuilt, as each entry looks up its
    // clone by name. Children therefore need distinct names for every entry to find its own.
    for (CAnimation* child : other->mChildren.GetAnimations())
        mChildren.Add(child->Clone(GetOwner()));
    for (const CAnimationOffset* entry : other->mEntries)
    {
        CAnimation* child = mChildren.FindByName(entry->mChild->GetName());
        if (!child)
        {
            Panic("CompositeAnimation", 280, "animation not exists");
            continue;
        }
        AddEntry(new CAnimationOffset(child, entry->mOffset));
    }
}

void CCompositeAnimation::OnProgressChanged(CProperty* iProgress)
{
    const float progress = GetProgress();
    for (CAnimationTrack* track : mTracks)
        track->SetTime(progress);
}

void CCompositeAnimation::OnDurationChanged(CProperty* iDuration)
{
    // Only the limit changes: a track time beyond a shortened duration is clamped at the next
    // SetTime.
    for (CAnimationTrack* track : mTracks)
        track->mDuration = GetDuration();
}

bool CCompositeAnimation::Save(CStream& iStream)
{
    // The playing flag goes in the tracks' byte, so that a loaded composite still starts and stops its
    // children.
    if (!CAnimation::Save(iStream) || !mChildren.Serialize(iStream) || !iStream.WriteValue(IsPlaying()) ||
        !iStream.WriteValue(static_cast<int32_t>(mEntries.size())))
        return false;
    for (const CAnimationOffset* entry : mEntries)
    {
        if (!iStream.WriteString(entry->mChild->GetName()) || !iStream.WriteValue(entry->mOffset))
            return false;
    }
    return true;
}

bool CCompositeAnimation::Load(CStream& iStream)
{
    // Done before the base reads its state, so that IsApplied still tells whether the old children
    // have to be unapplied.
    ClearEntries();
    mChildren.Clear();
    int32_t count = 0;
    if (!CAnimation::Load(iStream) || !mChildren.Deserialize(iStream) || !iStream.ReadValue(mTrackPlaying) ||
        !iStream.ReadValue(count))
        return false;
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i)
    {
        std::string name;
        float offset = 0.0f;
        if (!iStream.ReadString(name) || !iStream.ReadValue(offset))
            return false;
        CAnimation* child = mChildren.FindByName(name);
        if (!child)
            return false;
        AddEntry(new CAnimationOffset(child, offset));
    }
    for (CAnimationTrack* track : mTracks)
    {
        // The flags are set directly and not through Apply and OnPlay, so the active children are
        // not started a second time.
        track->mApplied = IsApplied();
        track->mPlaying = mTrackPlaying;
        track->SetTimeQuiet(GetProgress());
    }
    return true;
}

void CCompositeAnimation::AddEntry(CAnimationOffset* iEntry)
{
    if (!iEntry)
        return;
    CAnimation* child = iEntry->mChild;
    CAnimationTrack* track = nullptr;
    std::map<const CAnimation*, CAnimationTrack*>& index = IsLeaf(child) ? mLeafTracks : mCompositeTracks;
    // A child placed twice on the timeline must stay on one track, or two tracks would drive it at
    // once.
    auto known = index.find(child);
    if (known != index.end())
        track = known->second;
    if (!track && IsLeaf(child))
    {
        for (CAnimationTrack* candidate : mTracks)
        {
            const std::vector<CAnimationOffset*>& entries = candidate->GetEntries();
            // The first entry stands for the whole track, since a new leaf joins only where that
            // entry's child has the same target.
            if (entries.empty() ||
                (IsLeaf(entries.front()->mChild) && entries.front()->mChild->IsSameTarget(child)))
            {
                track = candidate;
                break;
            }
        }
    }
    if (!track)
    {
        track = NewTrack();
        mTracks.push_back(track);
        // The new track has no active entry yet, so this only raises its applied flag; the child
        // is applied once a SetTime enters it.
        if (IsApplied())
            track->Apply();
    }
    index[child] = track;
    mEntries.push_back(iEntry);
    track->AddEntry(iEntry);
}

void CCompositeAnimation::RemoveEntry(CAnimationOffset* iEntry)
{
    if (!iEntry)
        return;
    EraseAll(mEntries, iEntry);
    CAnimationTrack* track = FindTrack(iEntry->mChild);
    if (!track)
        return;
    track->RemoveEntry(iEntry);
    if (!track->GetEntries().empty())
        return;
    // The track leaves both maps before it is deleted, or a later AddEntry for the same child
    // would find a dangling pointer.
    ForgetTrack(track);
    mTracks.erase(std::remove(mTracks.begin(), mTracks.end(), track), mTracks.end());
    delete track;
}

void CCompositeAnimation::ClearEntries()
{
    // The list is moved out first, so the composite already shows no tracks while the children are
    // being unapplied.
    const std::vector<CAnimationTrack*> tracks = std::move(mTracks);
    mTracks.clear();
    for (CAnimationTrack* track : tracks)
    {
        if (IsApplied())
            track->Unapply();
        track->ClearEntries();
        delete track;
    }
    mLeafTracks.clear();
    mCompositeTracks.clear();
    // Unapplying a track reads its active entry, so the entries are deleted only after all the
    // tracks are gone.
    const std::vector<CAnimationOffset*> entries = std::move(mEntries);
    mEntries.clear();
    for (CAnimationOffset* entry : entries)
        delete entry;
}

CAnimationTrack* CCompositeAnimation::NewTrack()
{
    auto* track = new CAnimationTrack();
    // The duration must come before SetTime, which clamps to it: at duration 4 and progress 3 the
    // track starts at 3, but with the duration still 0 it would start at 0.
    track->mDuration = GetDuration();
    track->SetTime(GetProgress());
    return track;
}

CAnimationTrack* CCompositeAnimation::FindTrack(const CAnimation* iChild) const
{
    auto leaf = mLeafTracks.find(iChild);
    if (leaf != mLeafTracks.end())
        return leaf->second;
    auto composite = mCompositeTracks.find(iChild);
    return composite != mCompositeTracks.end() ? composite->second : nullptr;
}

void CCompositeAnimation::ForgetTrack(const CAnimationTrack* iTrack)
{
    for (auto* index : {&mLeafTracks, &mCompositeTracks})
    {
        for (auto entry = index->begin(); entry != index->end();)
        {
            // Erasing returns the next valid position, so the loop steps on by itself only when
            // nothing was removed.
            if (entry->second == iTrack)
                entry = index->erase(entry);
            else
                ++entry;
        }
    }
}

void CCompositeAnimation::OnAnimationAdded(CAnimationSet* iSet, CAnimation* iAnimation)
{
    iAnimation->SetParentComposite(this);
}

void CCompositeAnimation::OnAnimationRemoved(CAnimationSet* iSet, CAnimation* iAnimation)
{
    iAnimation->SetParentComposite(nullptr);
    // A copy is walked because RemoveEntry erases from mEntries. Each entry is deleted only after
    // RemoveEntry, which still reads its child.
    const std::vector<CAnimationOffset*> entries = mEntries;
    for (CAnimationOffset* entry : entries)
    {
        if (entry->mChild == iAnimation)
        {
            RemoveEntry(entry);
            delete entry;
        }
    }
}

void CCompositeAnimation::OnSetCleared(CAnimationSet* iSet, const TAnimationList& iFormer)
{
    // The former children must still be alive here: this loop calls them, and so does ClearEntries
    // when the composite is applied.
    for (CAnimation* animation : iFormer)
        animation->SetParentComposite(nullptr);
    ClearEntries();
}
