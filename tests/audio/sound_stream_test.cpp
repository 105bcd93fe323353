// Streams: refills across many chunks without gaps, chained next files, twelve slots, deferred
// destruction and closing, stops racing starts, damaged files, the ends of one-chunk streams and a failed first
// read tried again.
#include "tests/audio/audio_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/core/byte_io.h"

#include "app/core/pack_file.h"
#include "app/core/task.h"
#include "audio/engine/sound_stream.h"
#include "audio/engine/stream_support.h"
#include "audio/engine/sound_work.h"

namespace {

class SoundStreams : public AudioEngineFixture {
protected:
    // Streams and voices an earlier suite left playing (the game's sound system's music and loops) end first: the
    // tests measure what their own stream mixes.
    void SetUp() override {
        AudioEngineFixture::SetUp();
        Settle();
        StopAllStreams();
        StopAllVoices();
        Render(0.05f);
    }
    void TearDown() override {
        Settle();
        StopAllStreams();
        AudioEngineFixture::TearDown();
    }
    static void Settle() { AudioTaskList()->Wait(); }
    // Mixes seconds of output while the work pass runs as the thread would (every 50 ms).
    static Captured Play(float seconds) {
        Captured all;
        all.channels = g_Audio.masterChannels;
        for (float t = 0.0f; t < seconds; t += 0.05f) {
            RunSoundWorkPass();
            Captured c = Render(0.05f);
            all.samples.insert(all.samples.end(), c.samples.begin(), c.samples.end());
        }
        return all;
    }
    // The longest run of near-silent frames of channel 0 within [from, to).
    static size_t LongestSilence(const Captured& c, size_t from, size_t to) {
        size_t best = 0, run = 0;
        for (size_t i = from; i < std::min(to, c.Frames()); ++i) {
            run = std::fabs(c.samples[i * c.channels]) < 0.01f ? run + 1 : 0;
            best = std::max(best, run);
        }
        return best;
    }
    static int finished;
    static void OnFinish(uint32_t) { ++finished; }
};
int SoundStreams::finished = 0;

TEST_F(SoundStreams, LongStreamPlaysGaplesslyAcrossManyRefills) {
    finished = 0;
    WriteFile("sfx/Music/Long.xwma", BuildStream(MakeTone(441.0f, 8.0f, 0.5f), StreamCoding::kAdpcm));
    uint32_t h = PlayStream("sfx\\Music\\Long.mp3", 0, 0, nullptr, nullptr, OnFinish, -1, 1.0f, 7);
    ASSERT_NE(h, 0u);
    Settle();
    EXPECT_EQ(GetStreamId(h), 7);
    Captured c = Play(8.5f);
    // 8 s at 16384 frames a packet is 22 packets, over seven chunks.
    EXPECT_LT(LongestSilence(c, 2000, size_t(7.5f * 44100)), 20u) << "no gap between chunks";
    EXPECT_NEAR(c.Rms(0, 44100, 7 * 44100), 0.5f / std::sqrt(2.0f), 0.03f);
    EXPECT_EQ(IsStreamStopped(h), 1) << "drained and closed";
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(GetStreamState(h), -1);
}

TEST_F(SoundStreams, ChainedNextFileFollowsAndLoopingStreamNeverDrains) {
    WriteFile("sfx/Music/First.xwma", BuildStream(MakeTone(441.0f, 1.5f, 0.5f), StreamCoding::kPcm));
    WriteFile("sfx/Music/Second.xma", BuildStream(MakeTone(882.0f, 1.5f, 0.5f), StreamCoding::kPcm, true));
    uint32_t h = PlayStream("sfx\\Music\\First", 0, 0, nullptr, nullptr, nullptr, -1, 1.0f, 1);
    ASSERT_NE(h, 0u);
    Settle();
    Play(0.3f);
    EXPECT_EQ(QueueNextStreamFile(h, "sfx\\Music\\Second"), h);
    Settle();
    Captured c = Play(3.2f);
    EXPECT_NEAR(c.Frequency(0, size_t(0.2f * 44100), size_t(0.9f * 44100)), 441.0f, 4.0f);
    EXPECT_NEAR(c.Frequency(0, size_t(1.6f * 44100), size_t(2.4f * 44100)), 882.0f, 6.0f);
    StopStream(h);

    WriteFile("sfx/Music/Loop.xwma", BuildStream(MakeTone(441.0f, 0.5f, 0.5f), StreamCoding::kPcm));
    uint32_t loop = PlayStream("sfx\\Music\\Loop", 0, kStreamLoop, nullptr, nullptr, nullptr, -1, 1.0f, 2);
    Settle();
    Captured l = Play(2.0f);
    EXPECT_GT(l.Rms(0, size_t(1.5f * 44100), size_t(1.9f * 44100)), 0.2f);
    EXPECT_EQ(IsStreamStopped(loop), 0);
    EXPECT_NE(GetStreamState(loop), 4);
    StopStream(loop);
}

TEST_F(SoundStreams, TwelveSlotsThenRefusalDeferredDestroyAndClose) {
    WriteFile("sfx/Streams/Short.xwma", BuildStream(MakeTone(300.0f, 2.0f, 0.05f), StreamCoding::kAdpcm));
    std::vector<uint32_t> handles;
    for (int i = 0; i < kStreamSlotCount; ++i) {
        uint32_t h = PlayStream("sfx\\Streams\\Short", 0, 0, nullptr, nullptr, nullptr, -1, 1.0f, i);
        EXPECT_NE(h, 0u) << i;
        handles.push_back(h);
        if (i % 4 == 3) Settle();
    }
    EXPECT_EQ(PlayStream("sfx\\Streams\\Short", 0, 0, nullptr, nullptr, nullptr, -1, 1.0f, 99), 0u);
    Settle();
    Play(0.2f);
    for (uint32_t h : handles) EXPECT_EQ(IsStreamStopped(h), 0);
    // Voices stopped before (by earlier tests of the program) are past their wait: only this test's wait below.
    AdvanceTicks(110);
    DestroyDeferredVoices();
    const int waiting = DeferredVoiceCount();
    for (uint32_t h : handles) EXPECT_EQ(StopStream(h), 1);
    EXPECT_EQ(DeferredVoiceCount(), waiting + kStreamSlotCount) << "voices are destroyed later";
    Settle();
    EXPECT_EQ(PendingHandleCount(), 0) << "loose files are closed on the task list";
    AdvanceTicks(50);
    DestroyDeferredVoices();
    EXPECT_EQ(DeferredVoiceCount(), waiting + kStreamSlotCount) << "not before 100 ticks";
    AdvanceTicks(60);
    DestroyDeferredVoices();
    EXPECT_EQ(DeferredVoiceCount(), 0);
}

// The process's end: the device's thread outlives the game and would call the stopped streams' voices back into
// the slots as they are destroyed, so every stream voice and every retired voice goes at once, without the finish
// callbacks of a game that has ended; the streams still play afterwards.
TEST_F(SoundStreams, TheExitClosesEveryStreamAndDestroysEveryVoiceAtOnce) {
    finished = 0;
    WriteFile("sfx/Streams/Exit.xwma", BuildStream(MakeTone(300.0f, 2.0f, 0.2f), StreamCoding::kPcm));
    const uint32_t stopped = PlayStream("sfx\\Streams\\Exit", 0, 0, nullptr, nullptr, OnFinish, -1, 1.0f, 1);
    const uint32_t playing = PlayStream("sfx\\Streams\\Exit", 0, 0, nullptr, nullptr, OnFinish, -1, 1.0f, 2);
    Settle();
    Play(0.2f);
    ASSERT_EQ(StopStream(stopped), 1);
    ASSERT_EQ(finished, 1);
    ASSERT_GT(DeferredVoiceCount(), 0);
    CloseStreamsAtExit();
    EXPECT_EQ(IsStreamStopped(playing), 1);
    EXPECT_EQ(finished, 1) << "no finish callback into the ended game";
    EXPECT_EQ(DeferredVoiceCount(), 0) << "no voice is left for the device to call back";
    const uint32_t again = PlayStream("sfx\\Streams\\Exit", 0, 0, nullptr, nullptr, nullptr, -1, 1.0f, 3);
    Settle();
    const Captured c = Play(0.5f);
    EXPECT_GT(c.Rms(0, 4410, size_t(0.45f * 44100)), 0.1f);
    StopStream(again);
}

TEST_F(SoundStreams, AVoiceBeyondTheFullDeferredListIsDestroyedAtOnce) {
    AdvanceTicks(110);
    DestroyDeferredVoices();
    ASSERT_EQ(DeferredVoiceCount(), 0);
    AudioWaveFormat pcm = {};
    pcm.formatTag = kWaveFormatPcm;
    pcm.channels = 1;
    pcm.sampleRate = 44100;
    pcm.bitsPerSample = 16;
    pcm.blockAlign = 2;
    pcm.avgBytesPerSec = 88200;
    for (int i = 0; i <= kDeferredVoiceEntries; ++i) {
        AudioVoice* v = g_Audio.system->CreateSourceVoice(pcm, 0, 2.0f, nullptr, nullptr, 0, nullptr, 0);
        ASSERT_NE(v, nullptr);
        DeferVoiceDestroy(v);
        EXPECT_EQ(DeferredVoiceCount(), std::min(i + 1, kDeferredVoiceEntries)) << i;
    }
    AdvanceTicks(kDeferredVoiceTicks);
    DestroyDeferredVoices();
    EXPECT_EQ(DeferredVoiceCount(), kDeferredVoiceEntries) << "tick + 100 must be below the current tick";
    AdvanceTicks(1);
    DestroyDeferredVoices();
    EXPECT_EQ(DeferredVoiceCount(), 0);
}

// A closed stream's voice may still call back until it is destroyed: its callbacks go with it, never the slot's.
struct CountedCallbacks : AudioVoiceCallback {
    int* deleted;
    explicit CountedCallbacks(int* d) : deleted(d) {}
    void OnProcessingPassStart(uint32_t) override {}
    void OnProcessingPassEnd() override {}
    void OnStreamEnd() override {}
    void OnBufferStart(void*) override {}
    void OnBufferEnd(void*) override {}
    void OnLoopEnd(void*) override {}
    void OnVoiceError(void*, uint32_t) override {}
    ~CountedCallbacks() override { ++*deleted; }
};

TEST_F(SoundStreams, ARetiredVoicesCallbacksLiveUntilTheVoiceIsDestroyed) {
    AdvanceTicks(110);
    DestroyDeferredVoices();
    ASSERT_EQ(DeferredVoiceCount(), 0);
    AudioWaveFormat pcm = {};
    pcm.formatTag = kWaveFormatPcm;
    pcm.channels = 1;
    pcm.sampleRate = 44100;
    pcm.bitsPerSample = 16;
    pcm.blockAlign = 2;
    pcm.avgBytesPerSec = 88200;
    int deleted = 0;
    auto* callbacks = new CountedCallbacks(&deleted);
    AudioVoice* v = g_Audio.system->CreateSourceVoice(pcm, 0, 2.0f, callbacks, nullptr, 0, nullptr, 0);
    ASSERT_NE(v, nullptr);
    DeferVoiceDestroy(v, callbacks);
    AdvanceTicks(kDeferredVoiceTicks);
    DestroyDeferredVoices();
    EXPECT_EQ(deleted, 0) << "the voice still waits, and may call its callbacks";
    AdvanceTicks(1);
    DestroyDeferredVoices();
    EXPECT_EQ(DeferredVoiceCount(), 0);
    EXPECT_EQ(deleted, 1) << "freed with the voice";
    // A stream's slot reused at once: the next stream starts on a voice of its own, with callbacks of its own.
    WriteFile("sfx/Streams/Twice.xwma", BuildStream(MakeTone(500.0f, 1.0f, 0.2f), StreamCoding::kPcm));
    const uint32_t first = PlayStream("sfx\\Streams\\Twice", 0, 0, nullptr, nullptr, nullptr, -1, 1.0f, 4);
    Settle();
    StopStream(first);
    Settle();
    EXPECT_EQ(DeferredVoiceCount(), 1);
    const uint32_t second = PlayStream("sfx\\Streams\\Twice", 0, 0, nullptr, nullptr, nullptr, -1, 1.0f, 4);
    Settle();
    const Captured c = Play(0.3f);
    EXPECT_GT(c.Rms(0, 4410, size_t(0.25f * 44100)), 0.1f);
    StopStream(second);
    Settle();
    AdvanceTicks(kDeferredVoiceTicks + 1);
    DestroyDeferredVoices();
    EXPECT_EQ(DeferredVoiceCount(), 0);
}

TEST_F(SoundStreams, StopRightAfterPlayCancelsTheStartAndRacesCleanly) {
    WriteFile("sfx/Streams/Race.xwma", BuildStream(MakeTone(300.0f, 1.0f, 0.05f), StreamCoding::kPcm));
    finished = 0;
    uint32_t h = 0;
    {
        // The request task takes the engine lock before it sees whether its request still stands: held here, the
        // stop comes first however the threads are scheduled.
        ScopedLock engine(AudioEngineLock);
        h = PlayStream("sfx\\Streams\\Race", 0, 0, nullptr, nullptr, OnFinish, -1, 1.0f, 1);
        StopStream(h);
    }
    Settle();
    EXPECT_EQ(IsStreamStopped(h), 1);
    EXPECT_EQ(finished, 0) << "a cancelled start calls no finish callback";
    // Starts from the task list against stops from this thread: each ends closed or cancelled.
    for (int round = 0; round < 40; ++round) {
        uint32_t s = PlayStream("sfx\\Streams\\Race", 0, 0, nullptr, nullptr, nullptr, -1, 1.0f, round);
        ASSERT_NE(s, 0u);
        if (round % 2) std::this_thread::yield();
        StopStream(s);
        Settle();
        EXPECT_EQ(IsStreamStopped(s), 1) << round;
    }
    for (int i = 0; i < kStreamSlotCount; ++i) EXPECT_FALSE(StreamFileOpen(GetStreamContext(i))) << i;
}

TEST_F(SoundStreams, DamagedAndXwmaStreamsAreRefused) {
    std::vector<uint8_t> good = BuildStream(MakeTone(300.0f, 0.5f), StreamCoding::kPcm);
    std::vector<uint8_t> xwma = good;
    xwma[20] = 0x61;
    xwma[21] = 0x01;
    std::vector<uint8_t> otherChunk = good;
    std::memcpy(&otherChunk[36 + 0], "junk", 4);
    std::vector<uint8_t> huge = good;
    StoreLE32(&huge[40], 0x7FFFFFF0u);
    std::vector<uint8_t> rate = good;
    StoreLE32(&rate[24], 48000);
    const std::vector<uint8_t>* cases[] = {&xwma, &otherChunk, &huge, &rate};
    int i = 0;
    for (const auto* bytes : cases) {
        finished = 0;
        std::string name = "sfx/Streams/Bad" + std::to_string(i++);
        WriteFile(name + ".xwma", *bytes);
        uint32_t h = PlayStream(name.c_str(), 0, 0, nullptr, nullptr, OnFinish, -1, 1.0f, 1);
        Settle();
        EXPECT_EQ(IsStreamStopped(h), 1) << name;
        EXPECT_EQ(finished, 1) << name;
    }
}

TEST_F(SoundStreams, PackIsSearchedBeforeLooseFiles) {
    WriteFile("sfx/Streams/Both.xwma", BuildStream(MakeTone(441.0f, 1.0f, 0.5f), StreamCoding::kPcm));
    std::vector<uint8_t> packed = BuildStream(MakeTone(882.0f, 1.0f, 0.5f), StreamCoding::kPcm);
    PackWriter w;
    w.Add("sfx\\Streams\\Both.xwma", packed.data(), uint32_t(packed.size()));
    ASSERT_TRUE(w.WriteFile((Dir() + "/Streams.dat").c_str(), false));
    ASSERT_EQ(OpenStreamsPack(), 1);
    EXPECT_EQ(StreamsPackEntryCount(), 1u);
    uint32_t h = PlayStream("sfx\\Streams\\Both", 0, 0, nullptr, nullptr, nullptr, -1, 1.0f, 1);
    Settle();
    Captured c = Play(0.5f);
    EXPECT_NEAR(c.Frequency(0, 2000, c.Frames()), 882.0f, 6.0f);
    StopStream(h);
    CloseStreamsPack();
}

TEST_F(SoundStreams, StreamsOfOneChunkEndAndAreClosed) {
    // The whole sound fits the first chunk: the stream drains while the engine may still count that buffer.
    struct Case {
        float seconds;
        StreamCoding coding;
    } cases[] = {{0.5f, StreamCoding::kPcm}, {1.0f, StreamCoding::kPcm}, {1.0f, StreamCoding::kAdpcm}};
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "sfx/Streams/Short" + std::to_string(i++);
        SCOPED_TRACE(name);
        WriteFile(name + ".xwma", BuildStream(MakeTone(441.0f, c.seconds, 0.5f), c.coding));
        finished = 0;
        uint32_t h = PlayStream(name.c_str(), 0, 0, nullptr, nullptr, OnFinish, -1, 1.0f, 1);
        Settle();
        Play(c.seconds + 0.5f);
        EXPECT_EQ(IsStreamStopped(h), 1);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(GetStreamState(h), -1);
    }
}

TEST_F(SoundStreams, AFailedFirstReadIsTriedAgain) {
    // A stream whose packet table stands before its data, so that it opens with its data cut off.
    std::vector<uint8_t> riff = BuildStream(MakeTone(441.0f, 1.0f, 0.5f), StreamCoding::kPcm);
    const size_t fmtEnd = 20 + LoadLE32(&riff[16]);
    const size_t dataEnd = fmtEnd + 8 + ((LoadLE32(&riff[fmtEnd + 4]) + 1) & ~size_t(1));
    std::vector<uint8_t> stream(riff.begin(), riff.begin() + fmtEnd);
    stream.insert(stream.end(), riff.begin() + dataEnd, riff.end());
    stream.insert(stream.end(), riff.begin() + fmtEnd, riff.begin() + dataEnd);
    PackWriter w;
    w.Add("sfx\\Streams\\Cut.xwma", stream.data(), uint32_t(stream.size()));
    std::vector<uint8_t> pack;
    ASSERT_TRUE(w.Build(pack));
    const std::string path = Dir() + "/Streams.dat";
    WriteFile("Streams.dat", pack);
    ASSERT_EQ(OpenStreamsPack(), 1);
    const size_t dataBody = pack.size() - stream.size() + (stream.size() - (dataEnd - fmtEnd)) + 8;
    ASSERT_EQ(truncate(path.c_str(), off_t(dataBody + 100)), 0);

    finished = 0;
    uint32_t h = PlayStream("sfx\\Streams\\Cut", 0, 0, nullptr, nullptr, OnFinish, -1, 1.0f, 1);
    Settle();
    Play(0.2f);
    EXPECT_EQ(GetStreamState(h), 0) << "the first read found no data";
    EXPECT_EQ(IsStreamStopped(h), 0);
    // The data comes back (the same file, written in place): the stream primes and plays to its end.
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(pack.data(), 1, pack.size(), f), pack.size());
    std::fclose(f);
    Captured c = Play(1.5f);
    EXPECT_NEAR(c.Frequency(0, 2000, 30000), 441.0f, 6.0f);
    EXPECT_EQ(IsStreamStopped(h), 1);
    EXPECT_EQ(finished, 1);
    CloseStreamsPack();
}

}  // namespace

// The stream reader's cache: a small read inside the cached range takes no file read; a large read past it goes
// straight into the destination in one read.
TEST(StreamReaderCache, SmallReadsComeFromTheCacheLargeOnesGoStraightThrough) {
    char path[] = "/tmp/stream_reader_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes(9000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    StreamReader reader;
    ASSERT_EQ(BeginChunkRead(&reader, fd, 100, bytes.size()), 1);
    const uint32_t readsAfterFill = reader.fileReads;
    uint8_t small[10];
    reader.position = 500;
    ASSERT_EQ(StreamRead(&reader, small, sizeof small), 1);
    EXPECT_EQ(reader.fileReads, readsAfterFill) << "served from the cached range";
    EXPECT_EQ(std::memcmp(small, bytes.data() + 500, sizeof small), 0);

    std::vector<uint8_t> large(5000);
    reader.position = 2000;
    ASSERT_EQ(StreamRead(&reader, large.data(), uint32_t(large.size())), 1);
    EXPECT_EQ(reader.fileReads, readsAfterFill + 1) << "one read straight into the destination";
    EXPECT_EQ(std::memcmp(large.data(), bytes.data() + 2000, large.size()), 0);
    EXPECT_EQ(reader.position, 7000u);
    EXPECT_EQ(StreamRead(&reader, large.data(), 2001), 0) << "no read past the end";
    close(fd);
    unlink(path);
}
