// The game's sound system on the demo act, with fake actors, characters and water behind the owners' slot tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/core/console.h"
#include "app/core/engine_heap.h"
#include "app/core/hash.h"
#include "audio/game/lip_sync.h"
#include "audio/game/placeholder_texts.h"
#include "audio/game/qen_sound_system.h"
#include "game/checkpoint.h"
#include "game/game_flow.h"
#include "tests/audio/soundsystem/sound_system_fixture.h"
#include "world/game_map.h"

// The events a fake actor heard, in a fixed list: the fake stays trivially destructible, as a destructor of its own
// would share its name with the game's actor's, which the program links too (the test's unoptimised build called
// the game's destructor on the fake).
struct HeardEvents {
    static constexpr size_t kCapacity = 8;
    SoundAIEvent events[kCapacity];
    size_t count = 0;
    void push_back(const SoundAIEvent& e) {
        if (count < kCapacity) events[count++] = e;
    }
    void clear() { count = 0; }
    bool empty() const { return count == 0; }
    size_t size() const { return count; }
    const SoundAIEvent& operator[](size_t i) const { return events[i]; }
};
struct CActor {
    int32_t id;
    int32_t type;
    float health;
    Vec4 position;  // game units; the sound bone is here too
    bool hasController;
    bool investigating;
    bool knowsPlayer;
    float stun;
    HeardEvents heard;
};
static_assert(std::is_trivially_destructible_v<CActor>);
struct CAIController {};
struct CharacterController {};

namespace {

TEST(MineBeep, TheNearerMineSetsTheRhythmAgainstItsOwnTriggerRadius) {
    struct Mine {
        float distance, radius;
    };
    const struct {
        std::vector<Mine> mines;
        float ratio;
    } rows[] = {
        // The nearer mine (100 of 120) sets a slow beep although the farther (200 of 1000) is deeper inside its own.
        {{{100.0f, 120.0f}, {200.0f, 1000.0f}}, 10000.0f / 14400.0f},
        {{{200.0f, 1000.0f}, {100.0f, 120.0f}}, 10000.0f / 14400.0f},
        {{{120.0f, 120.0f}}, -1.0f},                           // exactly at the trigger radius: outside
        {{{120.0f, 120.0f}, {500.0f, 1000.0f}}, 0.25f},        // the nearer one does not hold the player
        {{}, -1.0f},
        {{{50.0f, 100.0f}, {50.0f, 200.0f}}, 0.25f},           // a tie keeps the first
    };
    for (const auto& r : rows) {
        MineInRange nearest = {-1.0f, 0.0f};
        for (const Mine& m : r.mines) nearest = NearerMine(nearest, {m.distance * m.distance, m.radius});
        EXPECT_FLOAT_EQ(MineBeepRatio(nearest), r.ratio) << r.mines.size();
    }
}


std::vector<CActor>* g_actors = nullptr;
int g_player = -1;  // index into g_actors
std::vector<std::pair<int, int>> g_behaviourEvents;  // (actor index, event)
float g_mouth = -1.0f;
// The water: one region flowing with its surface (upward height) and flow.
int g_waterRegion = -2;
float g_surface = kNoWaterSurface, g_flow = 0.0f;

CActor* ActorAt(int i) { return g_actors && i >= 0 && i < int(g_actors->size()) ? &(*g_actors)[size_t(i)] : nullptr; }
// The controller and character of an actor are the actor's own address, seen through the opaque types.
CAIController* ControllerOf(CActor* a) { return a && a->hasController ? reinterpret_cast<CAIController*>(a) : nullptr; }
CActor* OfController(const CAIController* c) { return reinterpret_cast<CActor*>(const_cast<CAIController*>(c)); }
CActor* OfCharacter(const CharacterController* c) { return reinterpret_cast<CActor*>(const_cast<CharacterController*>(c)); }

void InstallFakeOwners() {
    g_QenSoundAIHooks = {};
    auto& ai = g_QenSoundAIHooks;
    ai.liveCount = [] { return g_actors ? int(g_actors->size()) : 0; };
    ai.liveActor = [](int i) { return ActorAt(i); };
    ai.getPlayer = [] { return ActorAt(g_player); };
    ai.findActorById = [](int32_t id) -> CActor* {
        for (int i = 0; g_actors && i < int(g_actors->size()); ++i)
            if ((*g_actors)[size_t(i)].id == id) return ActorAt(i);
        return nullptr;
    };
    ai.controller = [](CActor* a) { return ControllerOf(a); };
    ai.character = [](CActor* a) { return a && a->hasController ? reinterpret_cast<CharacterController*>(a) : nullptr; };
    ai.position = [](const CActor* a, Vec4* out) {
        *out = a->position;
        return 1;
    };
    ai.isDead = [](const CActor* a) { return a->health <= 0.0f ? 1 : 0; };
    ai.stun = [](const CActor* a) { return a->stun; };
    ai.type = [](const CActor* a) { return a->type; };
    ai.runningId = [](const CActor* a) { return a->id; };
    ai.controllerActorId = [](const CAIController* c) { return OfController(c)->id; };
    ai.isInvestigating = [](const CAIController* c) { return OfController(c)->investigating ? 1 : 0; };
    ai.knowsEnemy = [](const CAIController* c, const CActor* e) {
        return OfController(c)->knowsPlayer && e == ActorAt(g_player) ? 1 : 0;
    };
    ai.onEvent = [](CAIController* c, const AIStimulus& s) { OfController(c)->heard.push_back(s.event); };
    g_QenSoundCharacterHooks = {};
    g_QenSoundCharacterHooks.soundBone = [](const CharacterController*) { return 3; };
    g_QenSoundCharacterHooks.ragdollBodyTranslation = [](const CharacterController* c, int, Vec4* out) {
        const Vec4& p = OfCharacter(c)->position;
        *out = Vec4{p.x / 100.0f, p.y / 100.0f, -p.z / 100.0f, 0.0f};
        return 1;
    };
    g_QenSoundBehaviourHooks = {};
    g_QenSoundBehaviourHooks.sendEventOnce = [](CharacterController* c, int event, BehaviourStepFn) {
        g_behaviourEvents.push_back({int(OfCharacter(c) - &(*g_actors)[0]), event});
        return 1;
    };
    g_QenSoundBehaviourHooks.setLipSyncVariable = [](CharacterController*, float v) { g_mouth = v; };
    g_QenSoundWaterHooks = {};
    g_QenSoundWaterHooks.isRegionWaterFlowing = [](int region) { return region == g_waterRegion ? 1 : 0; };
    g_QenSoundWaterHooks.surfaceHeight = [](const Vec4&) { return g_surface; };
    g_QenSoundWaterHooks.regionWaterFlow = [](int region) { return region == g_waterRegion ? g_flow : 0.0f; };
    WaterSimulationSwitches[0] = WaterSimulationSwitches[1] = 0;
}

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

}  // namespace

class GameSound : public SoundSystemFixture {
protected:
    static void SetUpTestSuite() {
        SoundSystemFixture::SetUpTestSuite();
        WriteFile("sfx/Music/Alert.xwma", BuildStream(MakeTone(523.0f, 4.0f, 0.4f), StreamCoding::kPcm));
        for (const char* n : {"sfx/Music/Seg_03.xwma", "sfx/Music/Seg_04.xwma", "sfx/Music/Seg_05.xwma"})
            WriteFile(n, BuildStream(MakeTone(440.0f, 2.0f, 0.4f), StreamCoding::kPcm));
        OpenStreamsPack();
    }

    void SetUp() override {
        SoundSystemFixture::SetUp();
        game.reset(new QenSoundSystem);
        qmap.reset(new QenMap);
        const std::vector<uint8_t> act = ZWMakeDemoActFile();
        ASSERT_EQ(ZWLoadActData(*qmap, act.data(), act.size()).code, kZWMapDataOk);
        qmap->SelectArea(0);
        const uint32_t all[4] = {0x7u, 0, 0, 0};
        qmap->SelectSoundGroups(all);
        // Character records: 0 "Guard", 1 "Marra", 2 "Guard"; all speak speech set 0.
        for (const char* name : {"Guard", "Marra", "Guard"}) {
            QenCharacterDef d;
            std::snprintf(reinterpret_cast<char*>(d.words + 2), 32, "%s", name);
            d.words[kCharacterSpeechSetWord] = 0;
            qmap->m_npcs.push_back(d);
        }
        // The act's own records speak their sets by name ("Guard", "Marra"): here they too speak set 0.
        for (QenCharacterDef& d : qmap->m_npcs) d.words[kCharacterSpeechSetWord] = 0;
        actors.clear();
        g_actors = &actors;
        g_player = -1;
        g_behaviourEvents.clear();
        g_waterRegion = -2, g_surface = kNoWaterSurface, g_flow = 0.0f;
        InstallFakeOwners();
        game->Init(qmap.get());
        game->SetUpLevelLists();
        game->SetState(kSoundRunning);
        ResetLipSyncLines(GameLipSyncLines());
        Listen(200.0f, 200.0f, -150.0f);
    }

    void TearDown() override {
        ResetLipSyncLines(GameLipSyncLines());
        game->StopAllMusic();
        game->ResetLevel();  // the level ends as the game ends it
        game->ResetLevelSounds();
        StopAllStreams();
        AudioTaskList()->Wait();
        game.reset();
        g_QenSoundAIHooks = {};
        g_QenSoundCharacterHooks = {};
        g_QenSoundBehaviourHooks = {};
        g_QenSoundWaterHooks = {};
        WaterSimulationSwitches[0] = WaterSimulationSwitches[1] = 1;
        g_actors = nullptr;
        qmap->Destroy();
        qmap.reset();
        SoundSystemFixture::TearDown();
    }

    void GameStep(int n = 1) {
        for (int i = 0; i < n; ++i) {
            TimerTickCount.fetch_add(3);
            GameTickCount.fetch_add(3);
            game->Update(&view, 0, 0, 0);
            AudioTaskList()->Wait();
            RunSoundWorkPass();
            Render(0.03f);
        }
    }
    CActor& AddActor(int32_t id, int32_t type, Vec4 at, bool controller = true) {
        actors.push_back(CActor{id, type, 1.0f, at, controller, false, false, 0.0f, {}});
        return actors.back();
    }
    void AddGameCue(const char* name, int32_t sound) {
        ZWNamedTable7* t = qmap->m_soundTables.namedTables.PushBack();
        ZWSetName(t->name, sizeof t->name, name);
        AddCueEntry(t, sound, 1);
    }
    ZWSoundEntry& GameRecord(int32_t id, int stream) {
        return ZWGetMapDataStore(*qmap)->sounds[id >> 16][stream][size_t(id & 0xFFFF)];
    }
    // A speech set of one line per cue, appended to set 0 (the records' set).
    void AddSpeechLine(const char* cue, int32_t sound, float delay, float farDistance = 3000.0f, uint32_t flags = 0) {
        if (FindCue(*qmap, cue) < 0) {
            ZWNamedTable7* t = qmap->m_soundTables.namedTables.PushBack();
            ZWSetName(t->name, sizeof t->name, cue);
        }
        if (qmap->m_soundTables.cueLists.Count() == 0 || speechSetAdded == 0) {
            qmap->m_soundTables.cueLists.At(0)->entries.Clear();
            speechSetAdded = 1;
        }
        const ZWSoundTableEntry8 e = {{uint32_t(FindCue(*qmap, cue)), uint32_t(sound), 1, Bits(1.0f), Bits(100.0f),
                                       Bits(farDistance), Bits(delay), flags}};
        qmap->m_soundTables.cueLists.At(0)->entries.PushBack(e);
    }

    std::unique_ptr<QenSoundSystem> game;
    std::unique_ptr<QenMap> qmap;
    std::vector<CActor> actors;
    int speechSetAdded = 0;
};

TEST_F(GameSound, TheMixScalesEveryCategoryAndLowersTheHeartAndWaterCategories) {
    struct Case {
        int category;
        float heart;
        int underWater;
        float expected;
    };
    for (int c = 0; c < 4; ++c) game->SetCategoryVolume(c, 1.0f);
    const Case cases[] = {{4, 0.0f, 0, 0.6f},        {7, 1.0f, 1, 0.6f},       {0, 1.0f, 1, 0.6f},
                          {1, 0.5f, 0, 0.6f},        {1, 1.0f, 0, 0.35f},      {3, 1.0f, 0, 0.35f},
                          {2, 0.0f, 1, 0.6f * 0.3f}, {2, 1.0f, 1, 0.35f * 0.3f}};
    for (const Case& c : cases) {
        game->SetHeartLevel(c.heart);
        game->SetUnderWater(c.underWater);
        EXPECT_NEAR(game->GetCategoryVolume(c.category), c.expected, 1e-5f) << "category " << c.category;
    }
}

TEST_F(GameSound, TheThreatFollowsTheLiveEnemiesAndWaitsForAFade) {
    CActor& player = AddActor(1, ActorType_Player, {0, 0, 0, 0});
    (void)player;
    g_player = 0;
    AddActor(2, ActorType_Cindral, {0, 0, 0, 0});
    AddActor(3, ActorType_Ostren, {0, 0, 0, 0});
    ZWMusicFields& m = game->MusicFields();
    auto run = [&] {
        m.changed = 0;
        game->UpdateThreatLevel();
        return m.threat;
    };
    EXPECT_EQ(run(), 0.0f);
    actors[1].investigating = true;
    actors[1].health = 0.0f;
    EXPECT_EQ(run(), 0.0f) << "a dead enemy does not count";
    actors[1].health = 1.0f;
    EXPECT_EQ(run(), 0.5f);
    EXPECT_EQ(m.changed, 1);
    EXPECT_EQ(run(), 0.5f);
    EXPECT_EQ(m.changed, 0) << "the same situation twice sets the change flag once";
    actors[2].knowsPlayer = true;
    EXPECT_EQ(run(), 1.0f) << "one enemy that knows the player";
    m.fadeTime = 2.0f;
    actors[2].knowsPlayer = false, actors[1].investigating = false;
    EXPECT_EQ(run(), 1.0f) << "a scheduled fade leaves the value alone";
    m.fadeTime = -1.0f;
    EXPECT_EQ(run(), 0.0f);
}

TEST_F(GameSound, NoiseReachesTheActorsInRangeWithTheirEventKind) {
    EXPECT_EQ(game->GetNoiseEventDesc(11), 25);
    EXPECT_EQ(game->GetNoiseEventDesc(0), 22);
    EXPECT_EQ(game->GetNoiseEventDesc(16), 22);
    AddActor(10, ActorType_Cindral, {0, 0, 0, 0});
    AddActor(11, ActorType_Cindral, {100, 0, 0, 0});  // exactly at radius 100
    AddActor(12, ActorType_Cindral, {50, 0, 0, 0});
    struct Case {
        int kind;
        float radius;
        int32_t source;
        int heardBy12;  // expected event kind at actor 12, 0 none
    };
    const Case cases[] = {{12, 100.0f, -1, Event_HearThreatening}, {14, 100.0f, -1, Event_HearThreatening},
                          {15, 100.0f, -1, Event_HearThreatening}, {0, 100.0f, -1, Event_HearNonThreatening},
                          {13, 100.0f, -1, Event_HearNonThreatening}, {11, 100.0f, -1, 0},
                          {12, 0.0f, -1, 0},                          {12, 100.0f, 12, 0}};
    for (const Case& c : cases) {
        for (CActor& a : actors) a.heard.clear();
        const int desc = game->GetNoiseEventDesc(c.kind);
        game->PropagateNoise(0, 0, 0, 0, c.radius, desc, c.source);
        EXPECT_TRUE(actors[1].heard.empty()) << "an actor at the radius does not hear kind " << c.kind;
        ASSERT_EQ(actors[2].heard.size(), c.heardBy12 ? 1u : 0u) << "kind " << c.kind;
        if (c.heardBy12) {
            EXPECT_EQ(actors[2].heard[0].kind, c.heardBy12);
            EXPECT_EQ(actors[2].heard[0].desc, desc);
        }
    }
}

TEST_F(GameSound, TheReverbFollowsTheWaterOfTheListenersRegion) {
    GameStep();
    const int region = game->GetListenerRegion();
    ASSERT_GE(region, 0);
    const int rect = game->GetListenerRect();
    ZWReverb* record = qmap->m_reverbs.At(0, 0);
    ASSERT_NE(record, nullptr);
    // Dry Room -10 (hundreds of mB), flooded -30; every other value valid in both sets.
    const float dry[12] = {-10, -20, 0, 1.0f, 0.5f, -5, 0.01f, 2, 0.01f, 1.0f, 1.0f, 5000};
    float flooded[12];
    std::memcpy(flooded, dry, sizeof flooded);
    flooded[0] = -30;
    for (int i = 0; i < 12; ++i) record->words[i] = Bits(dry[i]), record->words[12 + i] = Bits(flooded[i]);
    const float volume = qmap->GetRegionVolume(region);
    ASSERT_GT(volume, 0.0f);
    g_waterRegion = region;

    const int sends = game->ReverbSends();
    g_flow = 0.5f * volume;
    game->UpdateEnvironmentReverb(rect);
    EXPECT_EQ(game->ReverbSends(), sends + 1);
    EXPECT_NEAR(game->SentReverbBlock()[1], -2000.0f, 0.5f) << "half full: halfway between -1000 and -3000 mB";
    EXPECT_EQ(game->SentReverbBlock()[13], 1.0f);
    g_flow = 0.505f * volume;
    game->UpdateEnvironmentReverb(rect);
    g_flow = 0.509f * volume;
    game->UpdateEnvironmentReverb(rect);
    EXPECT_EQ(game->ReverbSends(), sends + 1) << "changes of 0.01 are not resent";

    g_surface = 1e6f;  // the listener is below the surface
    game->UpdateEnvironmentReverb(rect);
    game->UpdateEnvironmentReverb(rect);
    EXPECT_EQ(game->ReverbSends(), sends + 2) << "the underwater preset is sent once";
    EXPECT_EQ(game->SentReverbBlock()[1], -1000.0f);
    EXPECT_EQ(game->SentReverbBlock()[2], -4000.0f);
    EXPECT_EQ(game->UnderWater(), 1);
    g_surface = kNoWaterSurface;
    // A level that ends under water leaves no underwater reverb to the next one.
    game->ResetLevelSounds();
    EXPECT_EQ(g_Audio.reverb.enable, 0);
    EXPECT_EQ(game->UnderWater(), 0);
    g_surface = 1e6f;
    game->UpdateEnvironmentReverb(rect);
    EXPECT_EQ(game->UnderWater(), 1) << "the next level's listener under water sends the preset again";
    EXPECT_EQ(g_Audio.reverb.enable, 1);
    g_surface = kNoWaterSurface;
    game->UpdateEnvironmentReverb(rect);
    EXPECT_EQ(game->ReverbSends(), sends + 5) << "leaving forces one update (after the reset's and the second dive's)";
    EXPECT_EQ(game->UnderWater(), 0);

    record->words[3] = Bits(25.0f), record->words[15] = Bits(25.0f);
    game->UpdateEnvironmentReverb(rect + 2000);
    EXPECT_EQ(game->SentReverbBlock()[13], 0.0f) << "DecayTime 25 goes out disabled";
}

TEST_F(GameSound, AnEmitterBelowTheSurfaceIsMuffledWhileTheListenerIsDry) {
    GameStep();
    const int region = game->GetListenerRegion();
    g_waterRegion = region;
    g_surface = 160.0f;  // the surface at height 160 (z -160): the listener at z -150 is below it...
    Listen(200.0f, 200.0f, -170.0f);  // ...so the listener goes above it
    GameStep();
    ASSERT_EQ(game->UnderWater(), 0);
    Sound3DParams p = At(200.0f, 250.0f, -100.0f, 100.0f, 2000.0f);  // below the surface
    int changed = 0, culled = 0;
    WaterSimulationSwitches[0] = WaterSimulationSwitches[1] = 1;
    game->Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
    EXPECT_TRUE(p.effectFlags & kFearFilter2);
    WaterSimulationSwitches[0] = WaterSimulationSwitches[1] = 0;
    game->Compute3DParams(p, &changed, &culled, 0, 0, nullptr, 0);
    EXPECT_FALSE(p.effectFlags & kFearFilter2) << "no fear filter 2 with the water simulation off";

    // With the near shift and the listener beyond the inner radius, nothing is culled.
    Sound3DParams far = At(200.0f, 200.0f + 5000.0f, -170.0f, 100.0f, 200.0f);
    culled = 0;
    game->Compute3DParams(far, &changed, &culled, 0, 1, nullptr, 0);
    EXPECT_EQ(culled, 0);
    game->Compute3DParams(far, &changed, &culled, 0, 0, nullptr, 0);
    EXPECT_EQ(culled, 1);
}

TEST_F(GameSound, OwnedScriptSoundsFreeTheirSlotOnEveryPathThatStartsNothing) {
    AddActor(40, ActorType_Cindral, {200, 300, -150, 0});
    Sound3DParams p = At(200.0f, 300.0f, -150.0f);
    // 70 calls for an actor that is gone, a missing sound and a placeholder never keep a slot.
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(game->PlayOwnedScriptSound(kGlass, 0, 1.0f, p, 2, 99, 0, 0, 0), -1);
        EXPECT_EQ(game->PlayOwnedScriptSound(1 << 16 | 999, 0, 1.0f, p, 0, -1, 0, 0, 0), -1);
    }
    for (int s = 0; s < kScriptSoundSlots; ++s) EXPECT_EQ(game->ScriptSound(s).handle, 0) << "slot " << s;
    const int slot = game->PlayOwnedScriptSound(kGlass, 0, 1.0f, p, 2, 40, 0, 0, 0);
    ASSERT_GE(slot, 0);
    EXPECT_GT(game->ScriptSound(slot).handle, 0);
    EXPECT_EQ(game->PlayFireExtinguish(1.0f, p), -1) << "the demo has no water-sounds group yet";
    EXPECT_EQ(game->ScriptSoundCount(), 1);
}

TEST_F(GameSound, MusicByPathCrossfadesIntoTheOtherSlotAndARepeatKeepsIt) {
    const int first = game->PlayMusic("sfx\\Music\\Alert", nullptr, 0, -1, 2, 1.0f, -1);
    ASSERT_GT(first, 0);
    EXPECT_EQ(game->PlayMusic("sfx\\Music\\Alert", nullptr, 0, -1, 2, 1.0f, -1), first) << "the music that plays";
    const ZWMusicFields& m = game->Music();
    EXPECT_EQ(m.state, 2);
    const int second = game->PlayMusic("sfx\\Music\\DeckTheme", nullptr, 0, -1, 2, 1.5f, -1);
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(m.slotA, first);
    EXPECT_EQ(m.slotB, second);
    EXPECT_EQ(GetStreamVolume(game->GetVoiceStreamHandle(second)), 0.0f) << "starts silent";
    EXPECT_EQ(m.fadeMode, 2);
    EXPECT_EQ(m.fadeTime, 1.5f);
    EXPECT_EQ(m.fadeTarget, 1);
}

// Before any act (the main menu) the override music by path plays all the same, and its end stops it at once: no
// music update runs without a map to fade it.
TEST_F(GameSound, MenuMusicPlaysWithoutAnActAndStopsAtOnce) {
    game->Detach();
    const int slot = game->PlayMusic("sfx\\Music\\DeckTheme", nullptr, 0, -1, 2, 1.0f, 0);
    ASSERT_GT(slot, 0);
    const uint32_t handle = game->GetVoiceStreamHandle(slot);
    ASSERT_NE(handle, 0u);
    EXPECT_FALSE(IsStreamStopped(handle));
    EXPECT_EQ(game->Music().state, 2);
    game->StopMusic(game->Music().overrideSlot, 1, 3.0f);
    EXPECT_TRUE(IsStreamStopped(handle));
    EXPECT_EQ(game->Music().overrideSlot, 0);
    EXPECT_EQ(game->Music().state, 0);
    EXPECT_GT(game->PlayMusic("sfx\\Music\\DeckTheme", nullptr, 0, -1, 2, 1.0f, 0), 0) << "and starts again";
}

static std::string* g_console = nullptr;

TEST_F(GameSound, EndedOverrideMusicFadesOutThenTheRegionMusicFadesBackIn) {
    std::string console;
    g_console = &console;
    const ConsoleForwardHook previous =
        SetConsoleForwardHook([](int, const char* text, int) { g_console->append(text); });
    // Short fades keep the test quick: the region record's fade (mode 1) 0.3 s, the alert's crossfade 0.3 s.
    const float recordFade = 0.3f;
    std::memcpy(&qmap->m_soundTables.music.At(0)->levels.At(0)->words[5], &recordFade, 4);
    const ZWMusicFields& m = game->Music();
    GameStep(15);
    ASSERT_EQ(m.state, 1);
    ASSERT_EQ(m.fadeTime, -1.0f);
    const int alert = game->PlayMusic("sfx\\Music\\Alert", nullptr, 0, -1, 2, 0.3f, -1);
    ASSERT_EQ(alert, m.slotB);
    GameStep(15);
    ASSERT_EQ(m.state, 2);
    ASSERT_EQ(m.fadeTime, -1.0f);
    const uint32_t alertStream = game->GetVoiceStreamHandle(alert);
    const float full = GetStreamVolume(alertStream);
    ASSERT_GT(full, 0.0f);

    // A value that names no override leaves the alert playing.
    game->StopMusic(alert + 1, 1, 0.6f);
    EXPECT_EQ(m.overrideSlot, alert);
    EXPECT_EQ(m.fadeTime, -1.0f);

    // Mode 1 is the record's own; the given 0.6 s is the longer time.
    game->StopMusic(alert, 1, 0.6f);
    EXPECT_EQ(m.overrideSlot, 0);
    EXPECT_EQ(m.nextState, 1);
    EXPECT_EQ(m.fadeMode, kFadeOutThenIn);
    EXPECT_FLOAT_EQ(m.fadeTime, 0.6f);
    EXPECT_EQ(m.fadeTarget, 0);
    ASSERT_NE(m.slotA, 0) << "the region music starts silent in the free slot";
    const uint32_t region = game->GetVoiceStreamHandle(m.slotA);
    EXPECT_EQ(GetStreamVolume(region), 0.0f);

    GameStep(10);  // 0.3 s: halfway out, the region music still silent
    EXPECT_NEAR(GetStreamVolume(alertStream), 0.5f * full, 0.15f * full);
    EXPECT_EQ(GetStreamVolume(region), 0.0f);
    GameStep(15);  // 0.75 s: the alert gone, the region music coming back
    EXPECT_EQ(m.slotB, 0);
    EXPECT_TRUE(IsStreamStopped(alertStream));
    const float regionFull = game->GetCategoryVolume(2) * 0.8f;
    EXPECT_LT(GetStreamVolume(region), 0.35f * regionFull);
    GameStep(5);  // 0.9 s: halfway in
    EXPECT_NEAR(GetStreamVolume(region), 0.5f * regionFull, 0.15f * regionFull);
    EXPECT_EQ(m.state, 2);
    EXPECT_EQ(console.find("Sound: region music"), std::string::npos);
    GameStep(15);  // 1.35 s: the region music at its level, its line on the console
    EXPECT_EQ(m.state, 1);
    EXPECT_EQ(m.fadeTime, -1.0f);
    EXPECT_NEAR(GetStreamVolume(region), regionFull, 1e-4f);
    EXPECT_NE(console.find("Sound: region music \"DeckTheme\"\n"), std::string::npos) << console;

    // Nothing left to end: only the pending name is cleared.
    game->StopMusic(alert, 1, 0.6f);
    EXPECT_EQ(m.state, 1);
    EXPECT_EQ(m.fadeTime, -1.0f);
    SetConsoleForwardHook(previous);
    g_console = nullptr;
}

TEST_F(GameSound, AMusicCueNamesItsSegmentByTheThreat) {
    ZWSoundEntry e = {};
    ZWSetName(e.name, sizeof e.name, "Seg_03.wav");
    e.flags = kSoundMusic;
    std::vector<ZWSoundEntry>& list = ZWGetMapDataStore(*qmap)->sounds[2][1];
    list.push_back(e);
    const int32_t cue = int32_t(2 << 16 | int(list.size() - 1));
    for (float threat : {0.0f, 0.5f, 1.0f}) {
        game->StopAllMusic();
        game->MusicFields() = {};
        game->MusicFields().fadeTime = game->MusicFields().fadeStart = -1.0f;
        game->MusicFields().threat = threat;
        const int slot = game->PlayMusicCue(cue, nullptr, 0, 1.0f, 0, -1, 2, 1, 1.0f);
        ASSERT_GT(slot, 0) << threat;
        EXPECT_EQ(IsStreamStopped(game->GetVoiceStreamHandle(slot)), 0) << "segment for threat " << threat;
        EXPECT_STREQ(game->Music().name, "sfx\\Music\\Seg_03");
    }
    // A name too short for a segment plays nothing.
    ZWSetName(list.back().name, sizeof list.back().name, "3.wav");
    game->StopAllMusic();
    game->MusicFields() = {};
    EXPECT_EQ(game->PlayMusicCue(cue, nullptr, 0, 1.0f, 0, -1, 2, 1, 1.0f), 0);
}

TEST_F(GameSound, VoiceStreamsRefuseDeletedSoundsAndOtherOwnersDialogue) {
    int slot = 0;
    game->SetCurrentOwner(5);
    EXPECT_EQ(game->PlayVoiceStream(kHello, nullptr, &slot, 6, nullptr, 1, 1.0f, 0, -1, 0, 0, 0), 0);
    EXPECT_EQ(game->PlayVoiceStream(kHello, nullptr, &slot, 5, nullptr, 1, 1.0f, 0, -1, 0, 0, 0), 1);
    EXPECT_GT(slot, 0);
    ZWSetName(GameRecord(kHello, 1).name, sizeof GameRecord(kHello, 1).name, "<deleted>");
    int other = 0;
    EXPECT_EQ(game->PlayVoiceStream(kHello, nullptr, &other, 0, nullptr, 1, 1.0f, 0, -1, 0, 0, 0), 0);
    EXPECT_EQ(other, 0);
}

TEST_F(GameSound, TheCheckpointRestoresOverrideMusicAndTheThreat) {
    uint8_t bad[141] = {};
    EXPECT_EQ(game->ReadMusicCheckpoint(bad, 141), 0);
    EXPECT_EQ(game->ReadMusicCheckpoint(bad, 139), 0);
    EXPECT_EQ(game->ReadMusicCheckpoint(nullptr, 140), 0);

    ASSERT_GT(game->PlayMusic("sfx\\Music\\Alert", nullptr, 0, -1, 2, 1.0f, -1), 0);
    game->MusicFields().threat = 0.5f;
    uint32_t size = 0;
    void* block = nullptr;
    ASSERT_EQ(game->WriteCheckpoint(&size, &block), 1);
    ASSERT_EQ(size, 140u);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    EngineHeapFree(block);
    game->StopAllMusic();
    game->MusicFields().threat = 0.0f;
    game->MusicFields().name[0] = 0;
    ASSERT_EQ(game->ReadMusicCheckpoint(bytes.data(), uint32_t(bytes.size())), 1);
    EXPECT_EQ(game->Music().threat, 0.5f);
    EXPECT_STREQ(game->Music().name, "sfx\\Music\\Alert");
    EXPECT_GT(game->Music().overrideSlot, 0);

    // A saved name outside "sfx\" or with ".." asks for a stop instead.
    for (const char* evil : {"..\\..\\etc\\passwd", "sfx\\..\\x", "C:sfx", "sfx\\Music\\a:b"}) {
        game->StopAllMusic();
        game->MusicFields().name[0] = 0;
        std::vector<uint8_t> b = bytes;
        std::memset(b.data() + 12, 'A', 128);  // unterminated
        ASSERT_EQ(game->ReadMusicCheckpoint(b.data(), 140), 1);
        std::memset(b.data() + 12, 0, 128);
        std::memcpy(b.data() + 12, evil, std::strlen(evil));
        ASSERT_EQ(game->ReadMusicCheckpoint(b.data(), 140), 1);
        EXPECT_EQ(game->Music().overrideSlot, 0) << evil;
    }
}

TEST_F(GameSound, TheCheckpointBlobCarriesTheSoundSection) {
    QenSoundSystem& one = GameSoundSystem();
    one.Init(qmap.get());
    one.SetUpLevelLists();
    one.SetState(kSoundRunning);
    ClearCheckpointSections();
    RegisterSoundCheckpointSection();
    ASSERT_GT(one.PlayMusic("sfx\\Music\\Alert", nullptr, 0, -1, 2, 1.0f, -1), 0);
    one.MusicFields().threat = 1.0f;
    std::vector<uint8_t> blob;
    ASSERT_EQ(WriteCheckpointBlob(blob), 1);
    one.StopAllMusic();
    one.MusicFields().threat = 0.0f;
    one.MusicFields().name[0] = 0;
    ASSERT_EQ(ReadCheckpointBlob(blob.data(), uint32_t(blob.size())), 1);
    EXPECT_EQ(one.Music().threat, 1.0f);
    EXPECT_STREQ(one.Music().name, "sfx\\Music\\Alert");
    one.StopAllMusic();
    one.ResetLevel();
    one.Detach();
    ClearCheckpointSections();
}

TEST_F(GameSound, ActorSpeechKeepsOneLinePerOwnerAndCueWithItsRepeatDelay) {
    AddSpeechLine("Alert Shout", kGlass, 5.0f);
    AddActor(0, ActorType_Cindral, {200, 300, -150, 0});
    AddActor(2, ActorType_Cindral, {200, 700, -150, 0});  // 400 units from the first
    const int32_t first = game->PlayActorSpeech(0, "Alert Shout", 0, 1, 0, 0);
    ASSERT_GT(first, 0);
    EXPECT_EQ(game->PlayActorSpeech(0, "Alert Shout", 0, 1, 0, 0), first) << "the same owner and cue";
    EXPECT_EQ(game->PlayActorSpeech(2, "Alert Shout", 0, 1, 0, 0), first) << "a neighbour 400 units away shares it";
    actors[1].position.y = 900.0f;  // 600 units away
    const int32_t second = game->PlayActorSpeech(2, "Alert Shout", 0, 1, 0, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    StopVoice(uint32_t(first));
    EXPECT_EQ(game->GetOwnerCueVoice("Alert Shout", 0), -1);
    AdvanceGameTime(4.9f);
    EXPECT_EQ(game->PlayActorSpeech(0, "Alert Shout", 0, 1, 0, 0), -1);
    AdvanceGameTime(0.2f);
    EXPECT_GT(game->PlayActorSpeech(0, "Alert Shout", 0, 1, 0, 0), 0) << "after its 5-second delay";

    AddActor(3, ActorType_Cindral, {200, 50000, -150, 0});
    EXPECT_EQ(game->PlayActorSpeech(3, "Alert Shout", 0, 1, 0, 0), 0) << "out of range";
    EXPECT_EQ(game->PlayActorSpeech(0, "No Such Cue", 0, 1, 0, 0), 0);
}

// Whether a speaker still says a line decides the AI's next line and its noise. With fixed-step frames (a replay)
// the line ends by its length on the game clock, not by what the mixer has played: the mixer keeps the wall clock's
// pace, so a loaded machine would end it at another frame. Free-running, the mixer's answer stands.
TEST_F(GameSound, WithFixedStepFramesASpeechLineEndsByTheGameClock) {
    AddSpeechLine("Alert Shout", kGlass, 0.0f);  // 0.4 s of noise
    AddActor(0, ActorType_Cindral, {200, 300, -150, 0});
    struct Case {
        const char* name;
        int32_t fixed;
        float mixed, game;
        int speaking;
    } cases[] = {
        {"fixed, mixed past its end, the game clock short of it", 1, 1.0f, 0.3f, 1},
        {"fixed, nothing mixed, the game clock past its end", 1, 0.0f, 0.5f, 0},
        {"free, mixed past its end, the game clock short of it", 0, 1.0f, 0.3f, 0},
    };
    const int32_t saved = FixedStepMode;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FixedStepMode = k.fixed;
        const int32_t voice = game->PlayActorSpeech(0, "Alert Shout", 0, 1, 0, 0);
        ASSERT_GT(voice, 0);
        EXPECT_NEAR(GetVoiceLength(uint32_t(voice)), 0.4f, 0.005f);
        EXPECT_EQ(game->IsOwnerSpeaking(0), 1);
        if (k.mixed > 0.0f) Render(k.mixed);
        // Every slot's state taken from its voice (each pass visits every eighth slot).
        for (int i = 0; i < 8; ++i) {
            UpdateVoices3D();
            UpdateVoicePlayback();
        }
        AdvanceGameTime(k.game);
        EXPECT_EQ(game->IsOwnerSpeaking(0), k.speaking);
        game->StopOwnerCue("Alert Shout", 0);
    }
    FixedStepMode = saved;
}

TEST_F(GameSound, ASurfaceGaspAlwaysBringsTheSplash) {
    AddGameCue("Water Emerge Splash", kSurge);
    AddSpeechLine("Surface Gasp", int32_t(1 << 16 | 999), 0.0f);  // a line whose sound does not resolve
    AddActor(0, ActorType_Cindral, {200, 300, -150, 0});
    const int before = game->CueInstances().Count();
    EXPECT_EQ(game->PlayActorSpeech(0, "Surface Gasp", 0, 1, 0, 0), 0);
    EXPECT_EQ(game->CueInstances().Count(), before + 1);
    // Without a line, or out of hearing, no gasp is started and none splashes.
    StopAllVoices();
    game->ResetLevel();
    AddActor(3, ActorType_Cindral, {200, 50000, -150, 0});
    EXPECT_EQ(game->PlayActorSpeech(3, "Surface Gasp", 0, 1, 0, 0), 0);
    EXPECT_EQ(game->PlayActorSpeech(0, "Surface Gasp (None)", 0, 1, 0, 0), 0);
    EXPECT_EQ(game->CueInstances().Count(), 0) << "no splash";
}

TEST_F(GameSound, RegisteredSpeechTakesThirtyThreeVoices) {
    AddGameCue("Breath", kBreath);
    for (int i = 0; i < 33; ++i) EXPECT_EQ(game->RegisterSpeechVoice("Breath", i, 0, 0.0f, 0), 1);
    EXPECT_EQ(game->RegisterSpeechVoice("Breath", 34, 0, 0.0f, 0), 0);
    EXPECT_EQ(game->RegisterSpeechVoice("Missing", 1, 0, 0.0f, 0), 0);
    game->TrackValue(7, 100.0f);
    game->TrackValue(7, 500.0f);
    EXPECT_EQ(game->TrackedValue(0).trend, 3);
    game->TrackValue(7, 5000.0f);
    EXPECT_EQ(game->TrackedValue(0).trend, 1);
}

TEST_F(GameSound, LipSyncLinesMoveTheMouthAndRefuseTheSeventeenth) {
    AddActor(70, ActorType_Player, {200, 300, -150, 0});
    LipSyncLine* lines = GameLipSyncLines();
    // The demo's speech stream is kind 12 of the captain; a wrong owner key is refused with an entry free.
    GameSoundSystem().Init(qmap.get());
    GameSoundSystem().SetState(kSoundRunning);
    GameSoundSystem().SetCurrentOwner(0);
    EXPECT_EQ(PlayLipSyncDialogue(lines, 70, 9, kHello, "", 5), 0u);
    EXPECT_EQ(lines[0].owner, -1);
    // A stream that cannot start frees its entry.
    EXPECT_EQ(PlayLipSyncDialogue(lines, 70, 9, int32_t(1 << 16 | 999), "", 0), 0u);
    EXPECT_EQ(lines[0].owner, -1);
    const uint32_t h = PlayLipSyncDialogue(lines, 70, 9, kHello, "Captain", 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(g_mouth, 0.0f);
    ASSERT_EQ(g_behaviourEvents.size(), 1u);
    EXPECT_EQ(g_behaviourEvents[0].second, 9);
    EXPECT_EQ(OnLipSyncStreamStarted(h), 1);
    for (int i = 1; i < kLipSyncLines; ++i) {
        lines[i].owner = 1000 + i;
        lines[i].event = 1;
    }
    EXPECT_EQ(PlayLipSyncDialogue(lines, 70, 9, kHello, "", 0), 0u) << "the 17th line";
    ResetLipSyncLine(-1, lines);
    GameSoundSystem().StopAllVoiceStreams();
    GameSoundSystem().Detach();
}

// The stream system calls the start callback from its own thread while lines start and end on the main thread.
TEST_F(GameSound, StartCallbacksFromAnotherThreadMeetLinesStartingAndEnding) {
    AddActor(70, ActorType_Player, {200, 300, -150, 0});
    QenSoundSystem& one = GameSoundSystem();
    one.Init(qmap.get());
    one.SetState(kSoundRunning);
    LipSyncLine* lines = GameLipSyncLines();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        uint32_t h = 0;
        while (!done.load()) {
            OnLipSyncStreamStarted(0x10001u + (h++ % 0x40000u));
            IsLipSyncSpeaker(70);
        }
    });
    int started = 0;
    for (int i = 0; i < 40; ++i) {
        const uint32_t h = PlayLipSyncDialogue(lines, 70, 9, kHello, "", 0);
        started += h != 0;
        if (h) OnLipSyncStreamStarted(h);
        UpdateLipSync(reinterpret_cast<CharacterController*>(&actors[0]));
        one.StopAllVoiceStreams();
        AudioTaskList()->Wait();
        RunSoundWorkPass();
        SweepLipSyncLines();
    }
    done.store(true);
    audio.join();
    EXPECT_EQ(started, 40);
    for (int i = 0; i < kLipSyncLines; ++i) EXPECT_EQ(lines[i].owner, -1) << "every line ended with its stream";
    ResetLipSyncLines(lines);
    one.Detach();
}

class GameSoundLines : public GameSound {
protected:
    static void SetUpTestSuite() {
        GameSound::SetUpTestSuite();
        std::vector<BankSound> dovra;
        for (int i = 0; i < 10; ++i) dovra.push_back({MakeTone(300.0f + 20.0f * float(i), 0.3f, 0.3f), false});
        WriteFile("sfx/New_Dovra_Dialogue.mdw", BuildBank(dovra));
    }
    void SetUp() override {
        GameSound::SetUp();
        const int g = qmap->m_soundGroupCount++;
        ZWSetName(qmap->m_soundGroups[g].name, sizeof qmap->m_soundGroups[g].name, "New Dovra Dialogue");
        for (const char* n : {"dovra_taunt_1.wav", "dovra_taunt_2.wav", "dovra_taunt_3.wav", "dovra_taunt_4.wav",
                              "dovra_taunt_5.wav", "dovra_taunt_6.wav", "dovra_taunt_7.wav", "dovra_search_1.wav",
                              "dovra_laugh_1.wav", "dovra_laugh_2.wav"}) {
            ZWSoundEntry e = {};
            e.hash = HashFileName(n);
            e.flags = 0x100;
            ZWGetMapDataStore(*qmap)->sounds[g][0].push_back(e);
        }
        uint32_t all[4] = {};
        for (int i = 0; i < qmap->m_soundGroupCount; ++i) all[i / 32] |= 1u << (i % 32);
        qmap->SelectSoundGroups(all);
        ASSERT_NE(qmap->m_soundGroups[g].bankHandle, 0u);
    }
};

TEST_F(GameSoundLines, DovraLinesAreDroppedWhileOnePlaysAndTauntsAlternate) {
    const Vec4 at = {200, 400, -150, 0};
    const int first = game->PlayDovraLine(0, at);
    ASSERT_TRUE(first == 1 || first == 3) << first;
    EXPECT_EQ(game->PlayDovraLine(1, at), -1) << "the line still plays";
    StopAllVoices();
    const int second = game->PlayDovraLine(0, at);
    EXPECT_EQ(second, first == 1 ? 3 : 1);
    StopAllVoices();
    EXPECT_EQ(game->PlayDovraLine(0, at), first);
    StopAllVoices();
    EXPECT_EQ(game->PlayDovraLine(4, at), -1) << "a laugh has no number";
    StopAllVoices();
    EXPECT_EQ(game->PlayDovraLine(0, Vec4{200, 90000, -150, 0}), -1) << "out of range";
}

TEST_F(GameSound, NoListeningGestureWhileThePlayerSpeaksALipSyncLine) {
    AddActor(70, ActorType_Player, {200, 300, -150, 0});
    g_player = 0;
    game->OnVoiceStreamStarted();
    game->UpdateListeningGesture();
    ASSERT_EQ(g_behaviourEvents.size(), 1u);
    EXPECT_EQ(g_behaviourEvents[0].second, 54);
    EXPECT_EQ(game->ListeningState(), 2);
    game->UpdateListeningGesture();  // no voice stream of the player's speaker: back to normal
    ASSERT_EQ(g_behaviourEvents.size(), 2u);
    EXPECT_EQ(g_behaviourEvents[1].second, 1);
    EXPECT_EQ(game->ListeningState(), 0);
    LipSyncLine* lines = GameLipSyncLines();
    lines[3].owner = 70;
    lines[3].event = 9;
    game->OnVoiceStreamStarted();
    game->UpdateListeningGesture();
    EXPECT_EQ(g_behaviourEvents.size(), 2u) << "no gesture";
    EXPECT_EQ(game->ListeningState(), 0);
}

TEST_F(GameSound, TheMouthReachesOneAFrameBeforeTheLineEnds) {
    AddActor(70, ActorType_Player, {200, 300, -150, 0});
    QenSoundSystem& one = GameSoundSystem();
    one.Init(qmap.get());
    one.SetState(kSoundRunning);
    LipSyncLine* lines = GameLipSyncLines();
    const uint32_t h = PlayLipSyncDialogue(lines, 70, 9, kHello, "", 0);
    ASSERT_NE(h, 0u);
    OnLipSyncStreamStarted(h);
    CharacterController* speaker = reinterpret_cast<CharacterController*>(&actors[0]);
    bool reachedWhilePlaying = false;
    float last = 0.0f;
    for (int i = 0; i < 60 && lines[0].owner != -1; ++i) {
        AudioTaskList()->Wait();
        RunSoundWorkPass();
        Render(0.03f);
        const bool playing = !IsStreamStopped(h);
        UpdateLipSync(speaker);
        EXPECT_GE(g_mouth, last - 1e-6f) << "the mouth follows the stream forwards";
        last = g_mouth;
        if (playing && g_mouth >= 1.0f) reachedWhilePlaying = true;
    }
    EXPECT_TRUE(reachedWhilePlaying);
    EXPECT_EQ(lines[0].owner, -1) << "the entry ends with its stream";
    ResetLipSyncLines(lines);
    one.StopAllVoiceStreams();
    one.Detach();
}

// The placeholder texts: each kept to 127 characters, a missing one empty, an index outside 0..3 reads "".
TEST(PlaceholderTexts, EachTextIsKeptWithinItsField) {
    const std::string longText(200, 'y');
    const char* texts[kPlaceholderTexts] = {"Door code", nullptr, longText.c_str(), ""};
    SetPlaceholderText(texts);
    EXPECT_STREQ(GetPlaceholderText(0), "Door code");
    EXPECT_STREQ(GetPlaceholderText(1), "");
    EXPECT_EQ(std::string(GetPlaceholderText(2)), std::string(127, 'y'));
    EXPECT_STREQ(GetPlaceholderText(4), "");
    EXPECT_STREQ(GetPlaceholderText(-1), "");
    SetPlaceholderText(nullptr);
    EXPECT_STREQ(GetPlaceholderText(0), "");
}
