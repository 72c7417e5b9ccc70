// The sound object: its sound from XML, its life with the object, never drawn, hit only by its box, and
// its binary form.

#include "core/ConfigMan.h"
#include "core/MemoryStream.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Renderer.h"
#include "scene/GameObjectFactory.h"
#include "sound/SoundObject.h"
#include "tests/audio/SoundTestSupport.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>

namespace
{
// GoogleTest builds a new fixture for each test, so every test starts with its own sound world and
// its own registry.
class SoundObjectTest : public ::testing::Test
{
protected:
    // The kind must be known to the factory before a test body asks for a SOUNDOBJECT by name or
    // by type. This runs before every test, so registering the kind repeatedly has to be harmless.
    void SetUp() override { RegisterSoundObjectKind(); }

    // A sound object from the factory, loaded from the XML text.
    std::unique_ptr<CSoundObject> FromXml(const std::string& iText)
    {
        // The document dies when this function returns, so the object has to take over its values
        // during LoadFromXml.
        TiXmlDocument document;
        document.Parse(iText.c_str());
        // EXPECT is used in this helper because the ASSERT macros return without a value and so
        // work only in functions that return void.
        EXPECT_NE(document.RootElement(), nullptr) << iText;
        std::unique_ptr<CGameObject> object(CreateGameObjectByName("SOUNDOBJECT", std::string()));
        EXPECT_NE(object, nullptr);
        EXPECT_TRUE(object->LoadFromXml(document.RootElement()));
        // Ownership moves from the base pointer to the derived one. The static cast is valid
        // because the object was made under the name SOUNDOBJECT.
        return std::unique_ptr<CSoundObject>(static_cast<CSoundObject*>(object.release()));
    }

    // As a fixture member it outlives the locals of the test body, so sound objects made in a test
    // are deleted while their sound manager still exists.
    CSoundWorld mWorld;
};

TEST_F(SoundObjectTest, TheFactoryMakesItWithARegisteredSoundOfItsOwn)
{
    std::unique_ptr<CGameObject> object(CreateGameObject(GameObjectTypeSoundObject, "clock"));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetTypeName(), "SOUNDOBJECT");
    EXPECT_EQ(object->GetTypeCode(), 8);
    EXPECT_EQ(object->GetClassFlags(), 0x101u);
    EXPECT_EQ(object->GetProperties().GetCount(), 24u) << "no properties of its own";
    CSound* sound = static_cast<CSoundObject*>(object.get())->GetSound();
    ASSERT_NE(sound, nullptr);
    // Looking the sound up by its ID and getting the same pointer back proves that it is in the
    // registry, not merely numbered.
    EXPECT_EQ(mWorld.mSoundMan->FindSound(sound->GetRegistryID()), sound);
    EXPECT_EQ(sound->GetListener(), mWorld.mSoundMan.get());
}

TEST_F(SoundObjectTest, ItsSoundComesFromTheSoundElement)
{
    // Each row pairs the XML with the values expected after loading. Unknown data leaves the data
    // ID empty and the duration 0, yet its volume of 0.25 is still taken. A volume of 7 is clamped
    // to 1, and a missing volume gives 1.
    const struct
    {
        const char* mName;
        const char* mXml;
        const char* mData;
        float mDuration;
        float mVolume;
        bool mLoop;
    } cases[] = {
        {"without SOUND", "<SOUNDOBJECT name='quiet'/>", "", 0.0f, 1.0f, false},
        {"with SOUND", "<SOUNDOBJECT name='clock'><SOUND data='d2' volume='0.5' loop='1'/></SOUNDOBJECT>",
         "d2", 2.0f, 0.5f, true},
        {"with unknown data", "<SOUNDOBJECT name='odd'><SOUND data='nothing' volume='0.25'/></SOUNDOBJECT>",
         "", 0.0f, 0.25f, false},
        {"with a volume out of range", "<SOUNDOBJECT name='loud'><SOUND data='d5' volume='7'/></SOUNDOBJECT>",
         "d5", 5.0f, 1.0f, false},
        {"flagged playing", "<SOUNDOBJECT name='p'><SOUND data='d5' playing='1'/></SOUNDOBJECT>", "d5", 5.0f,
         1.0f, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::unique_ptr<CSoundObject> object = FromXml(c.mXml);
        CSound* sound = object->GetSound();
        EXPECT_EQ(sound->GetDataId(), c.mData);
        EXPECT_FLOAT_EQ(sound->GetDuration(), c.mDuration);
        EXPECT_FLOAT_EQ(sound->GetVolume(), c.mVolume);
        EXPECT_EQ(sound->GetLoop(), c.mLoop);
        EXPECT_FALSE(sound->IsPlaying()) << "binding the data stops it; the object never starts it";
        EXPECT_EQ(object->GetChildren().GetCount(), 0u) << "SOUND is no child object";
    }
    // The list is checked after all five rows, so even the unknown data ID must not have produced
    // a message.
    EXPECT_EQ(mWorld.mMessages.GetTexts(), std::vector<std::string>());
}

TEST_F(SoundObjectTest, DeletingItStopsItsPlayingSound)
{
    std::unique_ptr<CSoundObject> object = FromXml("<SOUNDOBJECT name='c'><SOUND data='d10'/></SOUNDOBJECT>");
    CSound* sound = object->GetSound();
    // The ID and the voice are copied out first, because the sound is destroyed together with its
    // object and can't be asked afterwards.
    const int32_t id = sound->GetRegistryID();
    ASSERT_TRUE(mWorld.mSoundMan->Play(sound, 4));
    ASSERT_NE(sound->GetVoice(), nullptr);
    CSoundSample* voice = sound->GetVoice();
    // Nothing stops the sound beforehand, so the deletion alone must unregister it, take it off
    // the playing list and give its voice back to the pool.
    object.reset();
    EXPECT_EQ(mWorld.mSoundMan->FindSound(id), nullptr);
    EXPECT_TRUE(mWorld.mSoundMan->GetPlayingList().Empty());
    EXPECT_FALSE(mWorld.mDevice->GetPool()->IsBusy(voice));
    EXPECT_FALSE(voice->IsPlaying());
}

TEST_F(SoundObjectTest, WithoutASoundManagerItsSoundIsItsOwn)
{
    // The fixture's manager is put aside here and set again at the end, so that the rest of the
    // fixture's life finds it in place.
    CSoundMan* soundMan = SSoundMan();
    SetSoundMan(nullptr);
    {
        // The inner block makes the object live and die entirely without a manager, which covers
        // its destructor too.
        CSoundObject object("alone");
        ASSERT_NE(object.GetSound(), nullptr);
        // An ID of -1 means that no registry has numbered the sound.
        EXPECT_EQ(object.GetSound()->GetRegistryID(), -1);
        object.GetSound()->Play(4);
        EXPECT_TRUE(object.GetSound()->IsPlaying());
    }
    SetSoundMan(soundMan);
}

TEST_F(SoundObjectTest, ItIsHitOnlyByItsBox)
{
    std::unique_ptr<CSoundObject> plain = FromXml("<SOUNDOBJECT name='a' size='100;100'/>");
    std::unique_ptr<CSoundObject> boxed = FromXml("<SOUNDOBJECT name='b' size='100;100' box_boundary='1'/>");
    EXPECT_FALSE(plain->ContainsPoint(CVector2(0.0f, 0.0f)));
    // The object has a size of 100 by 100 and the point is at its middle, so only the missing
    // box_boundary can explain the miss.
    EXPECT_EQ(plain->FindObjectAt(CVector2(0.0f, 0.0f)), nullptr);
    EXPECT_TRUE(boxed->ContainsPoint(CVector2(0.0f, 0.0f)));
    // 80 is less than the width of 100 but more than its half, 50. The check therefore tells a box
    // centred on the object from one that starts at its position.
    EXPECT_FALSE(boxed->ContainsPoint(CVector2(80.0f, 0.0f)));
}

TEST_F(SoundObjectTest, ItIsNeverDrawn)
{
    CConfigMan config;
    CFixedDisplay display;
    CRenderer renderer(EGfxBackend::Recording);
    CRecordingSystem* system = StartRecordingRenderer(renderer, config, display);
    ASSERT_NE(system, nullptr);
    // The plain object is the control: it shows that the recorder does catch calls, so a count of
    // zero for the sound object means something.
    std::unique_ptr<CGameObject> plain(CreateGameObject(GameObjectTypeObject, "plain"));
    std::unique_ptr<CSoundObject> sound = FromXml("<SOUNDOBJECT name='s' position='30;40'/>");
    plain->SetPosition(CVector2(10.0f, 20.0f));
    const auto drawn = [&](CGameObject& iObject)
    {
        // Clearing first makes the count cover this one Render call, without anything recorded by
        // BeginScene or by the object before.
        system->GetLastDevice()->ClearCalls();
        iObject.Render();
        return system->GetLastDevice()->GetCalls().size();
    };
    renderer.BeginScene();
    EXPECT_GT(drawn(*plain), 0u) << "a plain object hands over its matrix";
    EXPECT_EQ(drawn(*sound), 0u);
    renderer.EndScene();
    // The renderer and the config are locals of this test, so the global pointers are reset before
    // they go out of scope.
    SetRenderer(nullptr);
    SetConfigMan(nullptr);
}

TEST_F(SoundObjectTest, ItsBinaryFormIsTheObjectsThenTheSoundRecord)
{
    // The clock stands at 3 when Play is called below, which is where the expected start time of 3
    // comes from.
    mWorld.Tick(3.0);
    std::unique_ptr<CSoundObject> object = FromXml(
        "<SOUNDOBJECT name='c' position='5;6'><SOUND data='d5' volume='0.5' loop='1'/></SOUNDOBJECT>");
    CSound* sound = object->GetSound();
    // Progress is set before Play, so that Play takes 1.5 as the start progress as well.
    sound->SetProgress(1.5f);
    sound->Play(2);
    CMemoryStream stream;
    ASSERT_TRUE(object->Serialize(stream));
    CMemoryStream record;
    ASSERT_TRUE(sound->Serialize(record));
    ASSERT_GT(stream.GetSize(), record.GetSize());
    // The object's stream is longer than the bare record, so its last bytes, as many as the record
    // has, are compared with the record.
    EXPECT_EQ(StreamBytes(stream).substr(stream.GetSize() - record.GetSize()), StreamBytes(record))
        << "the sound's record ends the object's form";

    // The copy is made with an empty name, so the name c can only come from the stream.
    std::unique_ptr<CGameObject> copy(CreateGameObject(GameObjectTypeSoundObject, std::string()));
    stream.Seek(0, 0);
    ASSERT_TRUE(copy->Deserialize(stream));
    EXPECT_EQ(stream.GetRemaining(), 0u);
    EXPECT_EQ(copy->GetName(), "c");
    EXPECT_EQ(copy->GetPosition(), CVector2(5.0f, 6.0f));
    CSound* read = static_cast<CSoundObject*>(copy.get())->GetSound();
    // The original is still alive under this ID, so the copy's sound carries a number that another
    // sound holds in the registry. It therefore waits in the manager's list, as the last check
    // shows.
    EXPECT_EQ(read->GetRegistryID(), sound->GetRegistryID());
    EXPECT_EQ(read->GetDataId(), "d5");
    EXPECT_FLOAT_EQ(read->GetDuration(), 5.0f);
    EXPECT_EQ(read->GetVolume(), 0.5f);
    EXPECT_TRUE(read->GetLoop());
    EXPECT_TRUE(read->IsPlaying()) << "flagged, as saved; the sound section starts it";
    EXPECT_EQ(read->GetProgress(), 1.5f);
    EXPECT_EQ(read->GetStartTime(), 3.0f);
    EXPECT_EQ(read->GetStartProgress(), 1.5f);
    EXPECT_EQ(read->GetPriority(), 2);
    EXPECT_TRUE(mWorld.mSoundMan->GetWaitingSounds().Contains(read));
}

TEST_F(SoundObjectTest, ACloneGetsAFreshDefaultSound)
{
    std::unique_ptr<CSoundObject> object =
        FromXml("<SOUNDOBJECT name='c'><SOUND data='d5' volume='0.5'/></SOUNDOBJECT>");
    std::unique_ptr<CGameObject> clone(object->Clone());
    ASSERT_NE(clone, nullptr);
    CSound* sound = static_cast<CSoundObject*>(clone.get())->GetSound();
    EXPECT_NE(sound, object->GetSound());
    // The clone takes over nothing from the SOUND element: its data ID is empty and its volume is
    // 1, not 0.5.
    EXPECT_EQ(sound->GetDataId(), "");
    EXPECT_EQ(sound->GetVolume(), 1.0f);
    EXPECT_NE(sound->GetRegistryID(), -1);
}
} // namespace
