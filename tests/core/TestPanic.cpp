#include "core/Log.h"
#include "core/Panic.h"
#include "core/Serializable.h"
#include "core/Stream.h"
#include "platform/os/Process.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(Panic, CaptionCarriesTagAndLineAndTextIsNotAFormat)
{
    CMessageRecorder recorder;
    Panic("Registry", 117, "ID %s already %n exists");
    auto messages = recorder.GetMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("Panic. File: Registry line: 117", messages[0].mCaption);
    EXPECT_EQ("ID %s already %n exists", messages[0].mText);
    EXPECT_EQ("Registry", messages[0].mFile);
    EXPECT_EQ(117, messages[0].mLine);
}

TEST(Panic, PlainMessageHasItsOwnCaption)
{
    CMessageRecorder recorder;
    ShowMessage("", "lock count error");
    auto messages = recorder.GetMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("", messages[0].mCaption);
    EXPECT_EQ("lock count error", messages[0].mText);
    EXPECT_EQ(0, messages[0].mLine);
}

TEST(Panic, MacroTagsWithTheSourceFileName)
{
    CMessageRecorder recorder;
    PANIC("boom");
    ASSERT_EQ(1u, recorder.GetCount());
    EXPECT_EQ("TestPanic", recorder.GetMessages()[0].mFile);
    EXPECT_EQ("TestPanic", SourceTag("/a/b/TestPanic.cpp"));
    EXPECT_EQ("Name", SourceTag("Name"));
}

TEST(Panic, RecorderRestoresThePreviousSink)
{
    CMessageRecorder outer;
    {
        CMessageRecorder inner;
        Panic("X", 1, "inner");
        EXPECT_EQ(1u, inner.GetCount());
    }
    Panic("X", 2, "outer");
    EXPECT_EQ(std::vector<std::string>{"outer"}, outer.GetTexts());
}

TEST(Panic, ManyThreadsReportSafely)
{
    CMessageRecorder recorder;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            []
            {
                for (int i = 0; i < 100; ++i)
                    Panic("T", i, "x");
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(800u, recorder.GetCount());
}

// A text of any length reaches the sink, the box and stderr at a readable length: a long one is cut at a
// character's start, and a note tells how many bytes were left out.
TEST(Panic, ALongTextIsCutWithANoteOfWhatWasLeftOut)
{
    const std::string ten(10 * 1024 * 1024, 'x');
    // "é" (two bytes) across the cut: it goes whole.
    const std::string across = std::string(kMaxMessageText - 1, 'a') + "\xC3\xA9" + "tail";
    const struct
    {
        const char* mWhat;
        std::string mText;
        std::string mExpected;
    } cases[] = {
        {"short", "Error loading level: Main", "Error loading level: Main"},
        {"exactly the most", std::string(kMaxMessageText, 'y'), std::string(kMaxMessageText, 'y')},
        {"one byte more", std::string(kMaxMessageText + 1, 'y'),
         std::string(kMaxMessageText, 'y') + " ... (1 more bytes left out)"},
        {"10 MB", ten, std::string(kMaxMessageText, 'x') + " ... (10483760 more bytes left out)"},
        {"a character across the cut", across,
         std::string(kMaxMessageText - 1, 'a') + " ... (6 more bytes left out)"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.mWhat);
        EXPECT_EQ(test.mExpected, ShortenMessageText(test.mText));
        CMessageRecorder recorder;
        Panic("LuaMan", 282, test.mText);
        ShowMessage(test.mText, test.mText);
        const auto messages = recorder.GetMessages();
        ASSERT_EQ(2u, messages.size());
        EXPECT_EQ(test.mExpected, messages[0].mText);
        EXPECT_EQ(test.mExpected, messages[1].mCaption);
        EXPECT_EQ(test.mExpected, messages[1].mText);
    }
    // The default sink writes the same to stderr.
    testing::internal::CaptureStderr();
    MessageSink previous = SetMessageSink(MessageSink());
    Panic("LuaMan", 282, ten);
    SetMessageSink(previous);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ("\n[Panic. File: LuaMan line: 282] " + std::string(kMaxMessageText, 'x') +
                  " ... (10483760 more bytes left out)\n",
              written);
}

// A name keeps to its line in a message: control characters are written as escapes, the rest as it is.
TEST(Panic, ANameIsWrittenOnOneLine)
{
    const struct
    {
        std::string mName;
        std::string mExpected;
    } cases[] = {
        {"Levels/Main", "Levels/Main"},
        {"odd\nname.lua", "odd\\nname.lua"},
        {"a\r\tb", "a\\r\\tb"},
        {std::string("nul") + '\0' + "bell" + '\x07' + "del" + '\x7F', "nul\\x00bell\\x07del\\x7F"},
        {"Zo\xC3\xA9/\xE2\x80\xA8", "Zo\xC3\xA9/\xE2\x80\xA8"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.mExpected, MessageName(test.mName)) << test.mExpected;
}

// A message stays one whole line on stderr whatever its text holds: a NUL does not end it, a line feed does
// not split it and an escape sequence is shown, not obeyed. The box (here the recorder) gets the text whole,
// a NUL written as an escape, as it takes C text; its lines stay lines.
TEST(Panic, AMessageIsOneWholeLineOnStderrAndWholeInTheBox)
{
    const struct
    {
        std::string mText;
        std::string mLine;
        std::string mBox;
    } cases[] = {
        {std::string("before\0after", 12), "before\\x00after", "before\\x00after"},
        {"Error loading state from file \"odd\nsave.sav\": no such file",
         "Error loading state from file \"odd\\nsave.sav\": no such file",
         "Error loading state from file \"odd\nsave.sav\": no such file"},
        {"red \x1B[31mtext\x1B[0m\r\tend", "red \\x1B[31mtext\\x1B[0m\\r\\tend",
         "red \x1B[31mtext\x1B[0m\r\tend"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.mLine);
        {
            CMessageRecorder recorder;
            Panic("SaveMan", 226, test.mText);
            EXPECT_EQ(recorder.GetTexts(), std::vector<std::string>{test.mBox});
        }
        testing::internal::CaptureStderr();
        MessageSink previous = SetMessageSink(MessageSink());
        Panic("SaveMan", 226, test.mText);
        ShowMessage(test.mText, "plain");
        SetMessageSink(previous);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "\n[Panic. File: SaveMan line: 226] " + test.mLine + "\n\n[" + test.mLine + "] plain\n");
    }
}

TEST(Log, ALineIsWrittenWholeOnOneLine)
{
    testing::internal::CaptureStdout();
    Log(std::string("refused the file name \"/odd\0name\n\"", 34));
    Log("a \x1B[2Jclear");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "refused the file name \"/odd\\x00name\\n\"\na \\x1B[2Jclear\n");
}

// The console may be a pipe whose reader has gone (the game started as "vellomire | head -n 1"): once the
// game has set SIGPIPE aside (CatchBrokenPipes), as it does from its start, a write there fails and the
// lines are lost, and nothing else happens.
TEST(Log, AConsoleWhoseReaderHasGoneEndsNothing)
{
    CatchBrokenPipes();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    std::fflush(stdout);
    const int console = dup(1);
    ASSERT_GE(console, 0);
    ASSERT_EQ(dup2(ends[1], 1), 1);
    Log("lost");
    Log("lost too");
    dup2(console, 1);
    close(console);
    close(ends[1]);
    std::clearerr(stdout);
    testing::internal::CaptureStdout();
    Log("written again");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "written again\n");
}

TEST(Log, EachLineEndsWithItsLineFeedSoThatOtherOutputStartsALineOfItsOwn)
{
    testing::internal::CaptureStdout();
    Log("Zip source added");
    Log("Window created");
    // What a script prints goes to the same output between the engine's lines.
    std::fputs("printed by a script\n", stdout);
    Log("Sound thread started");
    EXPECT_EQ("Zip source added\nWindow created\nprinted by a script\nSound thread started\n",
              testing::internal::GetCapturedStdout());
}

namespace
{
struct TFakeSerializable : ISerializable
{
    bool mSaveResult = true;
    bool mLoadResult = true;
    int mAfterSave = 0;
    int mAfterLoad = 0;
    bool Save(CStream&) override { return mSaveResult; }
    bool Load(CStream&) override { return mLoadResult; }
    void AfterSave() override { ++mAfterSave; }
    void AfterLoad() override { ++mAfterLoad; }
};

// A stream that is never touched by the fake above.
struct TNullStream : CStream
{
    void Seek(int32_t, int32_t) override {}
    bool Read(void*, uint32_t) override { return false; }
    bool Write(const void*, uint32_t) override { return false; }
};
} // namespace

TEST(Serializable, HooksRunOnlyAfterSuccessAndFailuresPanic)
{
    CMessageRecorder recorder;
    TNullStream stream;
    TFakeSerializable object;
    EXPECT_TRUE(object.Serialize(stream));
    EXPECT_TRUE(object.Deserialize(stream));
    EXPECT_EQ(1, object.mAfterSave);
    EXPECT_EQ(1, object.mAfterLoad);
    EXPECT_EQ(0u, recorder.GetCount());

    object.mSaveResult = object.mLoadResult = false;
    EXPECT_FALSE(object.Serialize(stream));
    EXPECT_FALSE(object.Deserialize(stream));
    EXPECT_EQ(1, object.mAfterSave);
    EXPECT_EQ(1, object.mAfterLoad);
    auto messages = recorder.GetMessages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ("Serialization error", messages[0].mText);
    EXPECT_EQ("Panic. File: Serializable line: 13", messages[0].mCaption);
    EXPECT_EQ("Deserialization error", messages[1].mText);
    EXPECT_EQ("Panic. File: Serializable line: 24", messages[1].mCaption);
}
