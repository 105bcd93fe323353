#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "camera/sequence/graph_runner.h"
#include "camera/sequence/sequence_game_services.h"
#include "camera/sequence/sequence_player.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_services.h"
#include "render/lighting/game/game_post_effects.h"
#include "script/game/graphs/graph_debug.h"
#include "script/game/graphs/graph_handlers.h"
#include "world/graphs/graph_elements.h"
#include "tests/support/regression_inputs.h"
#include "app/core/hash.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/preset_runtime.h"
#include "world/regions/particle_starts.h"

namespace {

// A map of area 0 with one light (uid 3002, white, intensity 2) and elements made by hand on arena
// blocks.
class GraphHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        map.reset(new ZWMap);
        map->SelectArea(0);
        const int i = map->m_lights.count[0]++;
        map->m_lights.GrowToCount(0, 4);
        ZWLight* l = map->m_lights.At(0, i);
        l->uid = 3002;
        const float white[4] = {1, 1, 1, 2};
        std::memcpy(l->values5 + 8, white, sizeof white);
        UidTableAdd(kUidLight, 3002, i);
        savedClock = EngineClockCentis;
    }
    void TearDown() override {
        EngineClockCentis = savedClock;
        g_GSObjectRoutines = {};
        GSParamArenaReset();
        map->ClearContents();
    }
    GSElement Make(int kind, uint32_t uid = 1) {
        GSElement e = {};
        e.uid = uid;
        e.kind = int16_t(kind);
        e.paramSize = GSGetKindBlockSize(kind);
        e.params = GSParamArenaAlloc(e.paramSize);
        return e;
    }
    void SetInt(GSElement& e, int row, int field, int32_t v) { StoreLE32(e.params + GSParamOffset(row, field), uint32_t(v)); }
    void SetText(GSElement& e, int row, int field, const char* t) { std::strcpy(reinterpret_cast<char*>(e.params + GSParamOffset(row, field)), t); }
    void SetFloats(GSElement& e, int row, int field, const float* f, int n) { std::memcpy(e.params + GSParamOffset(row, field), f, size_t(n) * 4); }
    float Red() { return reinterpret_cast<const float*>(map->m_lights.At(0, 0)->values5 + 8)[0]; }
    std::unique_ptr<ZWMap> map;
    int32_t savedClock = 0;
};

TEST_F(GraphHandlers, LightFlickerSwitchesOnItsPeriod) {
    GSElement e = Make(kGSKindLightControl);
    SetInt(e, 85, 0, 3002);
    SetInt(e, 85, 1, 0);  // Flicker: Colour, balance, randomness, period
    const float dim[4] = {0.25f, 0.25f, 0.25f, 0};
    SetFloats(e, 524, 2, dim, 4);
    SetText(e, 524, 3, "0"), SetText(e, 524, 4, "0"), SetText(e, 524, 5, "0.5");
    const struct {
        int32_t centis;
        float red;
    } kSteps[] = {{1000, 0.25f}, {1020, 0.25f}, {1049, 0.25f}, {1050, 1.0f}, {1099, 1.0f}, {1100, 0.25f}, {1150, 1.0f}};
    for (const auto& s : kSteps) {
        map->m_lights.At(0, 0)->state = 0;
        EngineClockCentis = s.centis;
        const float before = Red();
        EXPECT_EQ(GSLightControl(&e, map.get()), 1);
        EXPECT_FLOAT_EQ(Red(), s.red) << s.centis;
        // A switch marks the light changed (state bit 0), so that its renderer light is read again.
        EXPECT_EQ(map->m_lights.At(0, 0)->state & 1u, before != s.red || s.centis == 1000 ? 1u : 0u) << s.centis;
    }
    EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(map->m_lights.At(0, 0)->values5 + 8)[3], 2.0f);
}

TEST_F(GraphHandlers, NeutralAnswersAndMissingOwners) {
    // Unresolved light: done, nothing changed; a sub-kind Light Control lacks: false.
    GSElement light = Make(kGSKindLightControl);
    SetInt(light, 85, 0, 999);
    EXPECT_EQ(GSLightControl(&light, map.get()), 1);
    SetInt(light, 85, 0, 3002);
    SetInt(light, 85, 1, 2);
    EXPECT_EQ(GSLightControl(&light, map.get()), 2);
    // Enable 0 switches the light off; an element without a block changes nothing.
    SetInt(light, 85, 1, 1);
    SetText(light, 525, 2, "0");
    EXPECT_EQ(GSLightControl(&light, map.get()), 1);
    EXPECT_TRUE(map->m_lights.At(0, 0)->state & 0x10u);
    GSElement bare = {};
    bare.kind = kGSKindLightControl;
    EXPECT_EQ(GSLightControl(&bare, map.get()), 1);
    // A Sound Control whose owner is not installed answers 2; installed, it gets its sub-kind's row.
    GSElement sound = Make(kGSKindSoundControl);
    SetInt(sound, 74, 0, 9);
    EXPECT_EQ(GSSoundControl(&sound, map.get()), 2);
    static int row = 0;
    g_GSObjectRoutines.soundCommand = [](int r, GSElement*, ZWMap*) { return row = r, 1; };
    EXPECT_EQ(GSSoundControl(&sound, map.get()), 1);
    EXPECT_EQ(row, 323);
    SetInt(sound, 74, 0, 14);
    EXPECT_EQ(GSSoundControl(&sound, map.get()), 1);
    EXPECT_EQ(row, 323);
    // An unresolved particle instance: a watch is false, a control done.
    GSElement watch = Make(kGSKindParticleWatch);
    SetInt(watch, 15, 0, 6001);
    EXPECT_EQ(GSParticleWatch(&watch, map.get()), 2);
    GSElement control = Make(76);
    SetInt(control, 76, 0, 6001);
    EXPECT_EQ(GSParticleControl(&control, map.get()), 1);
}

// The row a handler passed to its owner routine (0 none), for the routing tables below.
int g_routedRow = 0;
int Routed(int row, GSElement*, ZWMap*) { return g_routedRow = row, 1; }
GSObjectRoutines RecordingRoutines() {
    GSObjectRoutines r = {};
    for (GSObjectRoutine* p : {&r.constraintQuery, &r.constraintCommand, &r.miscQuery, &r.miscCommand, &r.waterCommand,
                               &r.contentCommand, &r.flashMovieCommand})
        *p = Routed;
    return r;
}

template <typename T>
T* AddRecord(ZWAreaColumn<T>& column, int table, uint32_t uid) {
    const int i = column.count[0]++;
    column.GrowToCount(0, 4);
    T* r = column.At(0, i);
    if (r) *r = T{};
    r->uid = uid;
    UidTableAdd(table, uid, i);
    return r;
}

// Watches and controls on their records: each case sets a flag word, runs the element and checks the
// answer, the word after it and the row handed to the owner routine (0: none). Uid 77 is no record.
TEST_F(GraphHandlers, RecordHandlersActAndRouteTheRest) {
    ZWConstraint* link = AddRecord(map->m_constraints, kUidConstraint, 0x61);
    AreaTrigger* trigger = AddRecord(map->m_triggers, kUidTrigger, 0x71);
    ZWWaterSource* source = AddRecord(map->m_waterSources, kUidWaterSource, 0x81);
    ZWContent* content = AddRecord(map->m_content, kUidContent, 0x91);
    g_GSObjectRoutines = RecordingRoutines();
    uint32_t* words[] = {&link->flags, &trigger->flags, &source->fileValues3[1], &content->flags, &content->word4};
    using Handler = int (*)(GSElement*, ZWMap*);
    const struct {
        Handler handler;
        int kind, sub;
        uint32_t uid;
        const char* value;  // the sub-kind's first Value, or null
        int word;           // index into words
        uint32_t before, after;
        int answer, routed;
    } kCases[] = {
        {GSConstraintWatch, 18, 0, 0x61, nullptr, 0, 0x80, 0x80, 1, 0},          // Is Disabled
        {GSConstraintWatch, 18, 0, 0x61, nullptr, 0, 0x7F, 0x7F, 2, 0},
        {GSConstraintWatch, 18, 1, 0x61, nullptr, 0, 0x20000, 0x20000, 2, 0},    // Is Motor Active
        {GSConstraintWatch, 18, 1, 0x61, nullptr, 0, 0, 0, 1, 0},
        {GSConstraintWatch, 18, 2, 0x61, nullptr, 0, 1, 1, 1, 0},                // Is Broken
        {GSConstraintWatch, 18, 3, 0x61, nullptr, 0, 0, 0, 1, 487},              // Has Rope Been Shot
        {GSConstraintWatch, 18, 0, 77, nullptr, 0, 0x80, 0x80, 2, 0},
        {GSConstraintControl, 79, 4, 0x61, "1", 0, 0x80, 0x280, 1, 0},           // Set Infinite
        {GSConstraintControl, 79, 4, 0x61, "0", 0, 0x280, 0x80, 1, 0},
        {GSConstraintControl, 79, 1, 0x61, nullptr, 0, 0, 0, 1, 405},
        {GSConstraintControl, 79, 1, 77, nullptr, 0, 0, 0, 1, 0},
        {GSMiscWatch, 19, 7, 0x71, nullptr, 1, 0x20000000, 0x20000000, 1, 0},    // Trigger Hit
        {GSMiscWatch, 19, 7, 0x71, nullptr, 1, 0x10000000, 0x10000000, 2, 0},
        {GSMiscWatch, 19, 7, 77, nullptr, 1, 0x20000000, 0x20000000, 2, 0},
        {GSMiscWatch, 19, 9, 0, nullptr, 1, 0, 0, 1, 503},
        {GSMiscWatch, 19, 17, 0, nullptr, 1, 0, 0, 2, 0},
        {GSMiscControls, 80, 8, 0x71, "1", 1, 0x1, 0x10000009, 1, 0},           // Set Trigger Hack-game
        {GSMiscControls, 80, 8, 0x71, "0", 1, 0x10000009, 0x10000001, 1, 0},
        {GSMiscControls, 80, 16, 0, nullptr, 1, 0, 0, 1, 0},                   // Set Fog RGB: the map's
        {GSMiscControls, 80, 36, 0, nullptr, 1, 0, 0, 1, 0},
        {GSWaterControl, 73, 4, 0x81, nullptr, 2, 0x10000, 0x10002, 1, 0},      // Enable
        {GSWaterControl, 73, 5, 0x81, nullptr, 2, 0x10002, 0x10000, 1, 0},      // Disable
        {GSWaterControl, 73, 4, 77, nullptr, 2, 0, 0, 1, 0},
        {GSWaterControl, 73, 2, 77, nullptr, 2, 0, 0, 1, 306},                  // Set Jolt needs no source
        {GSContentControl, 77, 18, 0x91, "5", 4, 0xFFFFFFFF, 0xFFF82FFF, 1, 0}, // Set Flashing (old)
        {GSContentControl, 77, 21, 0x91, "1", 3, 0x1, 0x5, 1, 375},             // Set Hidden, then its owner
        {GSContentControl, 77, 21, 0x91, "0", 3, 0x5, 0x1, 1, 375},
        {GSContentControl, 77, 23, 0x91, "1", 3, 0x1, 0x4001, 1, 0},            // Set Breach
        {GSContentControl, 77, 23, 0x91, "0", 4, 0xFFFFFFFF, 0xFFF807FF, 1, 0}, // ... clears the flash bits
        {GSContentControl, 77, 6, 0x91, "-1", 3, 0x1, 0x1, 1, 0},               // Set Emissive, no such part
        {GSContentControl, 77, 3, 0x91, nullptr, 3, 0, 0, 1, 357},
        {GSContentControl, 77, 3, 77, nullptr, 3, 0, 0, 1, 0},
        // A stored sub-kind out of its range hands on the row it names, never the kind's first sub-kind's.
        {GSContentControl, 77, 30, 0x91, nullptr, 3, 0x1, 0x1, 1, 384},
        {GSContentControl, 77, -1, 0x91, nullptr, 3, 0x1, 0x1, 1, 353},
        {GSContentControl, 77, 0x7FFFFFFF, 0x91, nullptr, 3, 0x1, 0x1, 1, -1},
        {GSConstraintControl, 79, 9, 0x61, nullptr, 0, 0, 0, 1, 413},
        {GSWaterControl, 73, 8, 0x81, nullptr, 2, 0x10000, 0x10000, 1, 312},
    };
    for (const auto& k : kCases) {
        GSElement e = Make(k.kind);
        const int selector = GSSelectorField(k.kind);
        SetInt(e, k.kind, selector, k.sub);
        const int row = GSSubKindRow(k.kind, k.sub);
        // The record's uid is the first field in front of the selector, else the sub-kind's first.
        SetInt(e, row, selector == 1 ? 0 : 1, int32_t(k.uid));
        if (k.value) SetText(e, row, selector + (k.kind == 80 ? 2 : 1), k.value);
        *words[k.word] = k.before;
        g_routedRow = 0;
        EXPECT_EQ(k.handler(&e, map.get()), k.answer) << k.kind << "/" << k.sub;
        EXPECT_EQ(*words[k.word], k.after) << k.kind << "/" << k.sub;
        EXPECT_EQ(g_routedRow, k.routed) << k.kind << "/" << k.sub;
    }
    // Radius and head height are given in metres.
    GSElement radius = Make(73);
    SetInt(radius, 73, 0, 0x81);
    SetText(radius, 304, 2, "2.5");
    EXPECT_EQ(GSWaterControl(&radius, map.get()), 1);
    float stored = 0;
    std::memcpy(&stored, &source->fileValue2, 4);
    EXPECT_FLOAT_EQ(stored, 250.0f);
    for (auto [table, uid] : {std::pair{kUidConstraint, 0x61u}, {kUidTrigger, 0x71u}, {kUidWaterSource, 0x81u},
                              {kUidContent, 0x91u}})
        UidTableRemove(table, uid, 0);
}

// Misc Controls "Change Trigger Region" gives the trigger its type's bit (the checkpoint's with its centre
// block); "Set Placeholder Text" hands its four texts, each cut at its field, to the texts' owner; Particle
// Control "Burst" starts a burst system of the map's table again and leaves a stream alone.
TEST_F(GraphHandlers, TriggerTypesPlaceholderTextsAndBursts) {
    AreaTrigger* trigger = AddRecord(map->m_triggers, kUidTrigger, 0x71);
    trigger->boxMax = {40, 40, 40, 0};
    const struct {
        uint32_t uid;
        int32_t type;
        uint32_t before, after;
    } kTypes[] = {
        {0x71, 1, 0x11, 0x10000013},          // Checkpoint: 0x2, the kept bits stay
        {0x71, 7, 0x10000013, 0x10000019},    // Hack-game: the checkpoint bit goes
        {0x71, 11, 0x19, 0x10002011},         // Dark Region
        {0x71, 0, 0x2011, 0x10000011},        // Normal: no type bit
        {0x71, 14, 0x2011, 0x2011},           // no such type
        {0x71, -1, 0x2011, 0x2011},
        {77, 1, 0x11, 0x11},                  // no such trigger
    };
    for (const auto& k : kTypes) {
        GSElement e = Make(kGSKindMiscControls);
        SetInt(e, 80, 0, 13);
        SetInt(e, 427, 1, int32_t(k.uid));
        SetInt(e, 427, 2, k.type);
        trigger->ResetFlags(k.before);
        EXPECT_EQ(GSMiscControls(&e, map.get()), 1) << k.type;
        EXPECT_EQ(trigger->flags, k.after) << k.type;
    }
    trigger->ResetFlags(0);
    GSElement checkpoint = Make(kGSKindMiscControls);
    SetInt(checkpoint, 80, 0, 13);
    SetInt(checkpoint, 427, 1, 0x71);
    SetInt(checkpoint, 427, 2, 1);
    GSMiscControls(&checkpoint, map.get());
    ASSERT_NE(trigger->extraBlock, nullptr);
    EXPECT_FLOAT_EQ(static_cast<const float*>(trigger->extraBlock)[0], 20.0f) << "the checkpoint's centre";
    trigger->ResetFlags(0);

    static std::string texts;
    texts.clear();
    GSElement place = Make(kGSKindMiscControls);
    SetInt(place, 80, 0, 32);
    EXPECT_EQ(GSMiscControls(&place, map.get()), 1) << "no owner: nothing to hand on";
    g_GSTextOwners.setPlaceholderText = [](const char* const t[4]) {
        for (int i = 0; i < 4; ++i) texts += std::string(t[i]) + "|";
    };
    SetText(place, 446, 1, "Door code");
    std::memset(place.params + GSParamOffset(446, 3), 'x', 128);  // fills its field, no terminator
    EXPECT_EQ(GSMiscControls(&place, map.get()), 1);
    EXPECT_EQ(texts, "Door code||" + std::string(128, 'x') + "||");
    g_GSObjectRoutines = RecordingRoutines();
    g_routedRow = 0;
    EXPECT_EQ(GSMiscControls(&place, map.get()), 1);
    EXPECT_EQ(g_routedRow, 0) << "the graph carries the row out itself";
    g_GSTextOwners = {};

    ZWResetParticleSystems();
    ZWParticleSystemInstance* p[2];
    ZWParticleSystemRecord* r[2];
    for (int k = 0; k < 2; ++k) {
        p[k] = AddRecord(map->m_particleSystems, kUidParticleSystem, 0x6100u + uint32_t(k));
        ZWParticleSystemHandle h;
        ASSERT_EQ(ZWCreateParticleSystem(ZWParticleSystemDesc{}, h), 1);
        p[k]->systemId = h.id, p[k]->systemSlot = h.slot;
        r[k] = ZWGetParticleSystem(h);
        r[k]->state = 2, r[k]->control[0] = 30.0f, r[k]->control[1] = 4.0f;
    }
    r[0]->flags2 = kZWParticleLocked;  // a burst system; the second streams
    for (int k = 0; k < 2; ++k) {
        GSElement burst = Make(76);
        SetInt(burst, 76, 0, int32_t(0x6100 + k));
        SetInt(burst, 76, 1, 2);
        EXPECT_EQ(GSParticleControl(&burst, map.get()), 1);
    }
    EXPECT_EQ(r[0]->state, 0u);
    EXPECT_EQ(r[0]->control[1], 30.0f);
    EXPECT_EQ(r[1]->state, 2u);
    EXPECT_EQ(r[1]->control[1], 4.0f);
    ZWResetParticleSystems();
    UidTableRemove(kUidTrigger, 0x71, 0);
    for (int k = 0; k < 2; ++k) UidTableRemove(kUidParticleSystem, 0x6100u + uint32_t(k), k);
}

// Preset Control "Fire" bursts the particle systems of the preset instance's links and no other.
TEST_F(GraphHandlers, PresetFireBurstsItsParticleSystems) {
    std::unique_ptr<QenMap> game(new QenMap);
    game->SelectArea(0);
    ResetPresetRuntime();
    ZWResetParticleSystems();
    ZWParticleSystemRecord* r[2];
    for (int k = 0; k < 2; ++k) {
        ZWParticleSystemInstance* p = AddRecord(game->m_particleSystems, kUidParticleSystem, 0x6200u + uint32_t(k));
        std::strcpy(p->systemName, "steam");
        ZWParticleSystemHandle h;
        ASSERT_EQ(ZWCreateParticleSystem(ZWParticleSystemDesc{}, h), 1);
        p->systemId = h.id, p->systemSlot = h.slot;
        r[k] = ZWGetParticleSystem(h);
        r[k]->flags2 = kZWParticleLocked, r[k]->state = 2;
    }
    ZWPreset preset;
    preset.slots = {{uint32_t(kUidParticleSystem), HashFileName("steam")}};
    game->m_presets.push_back(std::move(preset));
    ZWPresetRef* ref = AddRecord(game->m_presetRefs, kUidPresetRef, 0x7101);
    ref->presetIndex = 0;
    game->CurrentGameArea()->presetLinks = {{uint32_t(kUidParticleSystem), 0x6200}};
    StartCurrentAreaContent(*game);
    ASSERT_EQ(GetPresetResolvedLinkCount(0), 1);
    r[0]->state = r[1]->state = 2;  // whatever the start did: armed again
    GSElement fire = Make(86);
    SetInt(fire, 86, 0, 0x7101);
    SetInt(fire, 86, 1, 1);
    EXPECT_EQ(GSPresetControl(&fire, game.get()), 1);
    EXPECT_EQ(r[0]->state, 0u);
    EXPECT_EQ(r[1]->state, 2u) << "not the preset's";
    ResetPresetRuntime();
    ZWResetParticleSystems();
    for (int k = 0; k < 2; ++k) UidTableRemove(kUidParticleSystem, 0x6200u + uint32_t(k), k);
    UidTableRemove(kUidPresetRef, 0x7101, 0);
    game->ClearContents();
}

// Depth of field: a first Value of 0 switches it off, anything else takes the five values as given.
TEST_F(GraphHandlers, DepthOfFieldFromMiscControls) {
    const DepthOfFieldState saved = DepthOfFieldParams;
    GSElement e = Make(kGSKindMiscControls);
    SetInt(e, 80, 0, 27);
    SetText(e, 441, 1, "300"), SetText(e, 441, 2, "150");
    const float blur[3] = {20, 80, 0.5f};
    SetFloats(e, 441, 3, blur, 3);
    EXPECT_EQ(GSMiscControls(&e, map.get()), 1);
    const DepthOfFieldState& d = DepthOfFieldParams;
    EXPECT_EQ(d.enabled, 1);
    const float want[5] = {300, 150, 20, 80, 0.5f};
    const float got[5] = {d.focusStart, d.focusRange, d.nearBlurStart, d.nearBlurEnd, d.modulation};
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
    SetText(e, 441, 1, "0");
    EXPECT_EQ(GSMiscControls(&e, map.get()), 1);
    EXPECT_EQ(d.enabled, 0);
    DepthOfFieldParams = saved;
}

std::string g_movieCalls;
// Flash Control through the movie table's services: a movie that is not loaded is skipped, Pause only
// holds a playing movie, the sub-kinds the movie owner carries out are routed.
TEST_F(GraphHandlers, FlashControlDrivesTheMovieTable) {
    const SequenceServicesTable saved = g_SequenceServices;
    static int state = 5;
    g_SequenceServices.openMovie = [](const char* n) { return g_movieCalls += std::string("open ") + n + ";", 3; };
    g_SequenceServices.findMovie = [](const char* n) { return std::strcmp(n, "hud") == 0 ? 3 : -1; };
    g_SequenceServices.showMovie = [](ZWSequence*, int slot, float) { g_movieCalls += "show" + std::to_string(slot) + ";"; };
    g_SequenceServices.hideMovie = [](int slot) { g_movieCalls += "hide" + std::to_string(slot) + ";"; };
    g_SequenceServices.finishMovie = [](int slot) { g_movieCalls += "hold" + std::to_string(slot) + ";"; };
    g_SequenceServices.pauseMovie = [](int slot) { g_movieCalls += "pause" + std::to_string(slot) + ";"; };
    g_SequenceServices.resumeMovie = [](int slot) { g_movieCalls += "resume" + std::to_string(slot) + ";"; };
    g_SequenceServices.movieState = [](int) { return state; };
    g_GSObjectRoutines = RecordingRoutines();
    const struct {
        const char* name;
        int sub, movieState;
        const char* calls;
        int routed;
    } kCases[] = {
        {"hud", 0, 5, "open hud;show3;", 0}, {"hud", 1, 5, "hide3;", 0},   {"gone", 1, 5, "", 0},
        {"hud", 2, 5, "hold3;", 0},          {"hud", 2, 7, "", 0},         {"hud", 4, 5, "pause3;", 0},
        {"hud", 5, 7, "resume3;", 0},        {"hud", 3, 5, "", 297},       {"hud", 9, 5, "", 0},
    };
    for (const auto& k : kCases) {
        GSElement e = Make(65);
        SetText(e, 65, 0, k.name);
        SetInt(e, 65, 1, k.sub);
        state = k.movieState;
        g_movieCalls.clear();
        g_routedRow = 0;
        EXPECT_EQ(GSFlashControl(&e, map.get()), 1) << k.sub;
        EXPECT_EQ(g_movieCalls, k.calls) << k.sub;
        EXPECT_EQ(g_routedRow, k.routed) << k.sub;
    }
    g_SequenceServices = saved;
}

// Sequence Control: Start plays from 0 at 1/30 s a step, Seek sets the time and clears the previous
// time, an unknown sequence is done without effect.
TEST_F(GraphHandlers, SequenceControlStartsStopsAndSeeks) {
    ZWSequence* s = static_cast<ZWSequence*>(map->m_sequences[0].AddZeroed(1, sizeof(ZWSequence)));
    ASSERT_NE(s, nullptr);
    s->uid = 0xA1;
    s->state.waitCondition = -1;
    ZWSequenceTrack* track = s->tracks.PushBack();
    ASSERT_NE(track, nullptr);
    track->target = -1;
    ZWSequenceKey* key = track->keys.PushBack();  // a key of no type, 10 s long
    ASSERT_NE(key, nullptr);
    key->end = 10.0f;
    UidTableAdd(kUidSequence, 0xA1, 0);
    PrepareSequence(map.get(), s);
    GSElement e = Make(64);
    SetInt(e, 64, 0, 0xA1);
    SetInt(e, 64, 1, 0);
    EXPECT_EQ(GSSequenceControl(&e, map.get()), 1);
    EXPECT_FLOAT_EQ(s->state.rate, 1.0f / 30.0f);
    SetInt(e, 64, 1, 1);
    EXPECT_EQ(GSSequenceControl(&e, map.get()), 1);
    EXPECT_EQ(s->state.rate, 0.0f);
    SetInt(e, 64, 1, 2);
    SetText(e, 266, 2, "0");
    s->state.previousTime = 4.0f;
    EXPECT_EQ(GSSequenceControl(&e, map.get()), 1);
    EXPECT_EQ(s->state.time, 0.0f);
    EXPECT_EQ(s->state.previousTime, 0.0f);
    SetInt(e, 64, 0, 77);
    EXPECT_EQ(GSSequenceControl(&e, map.get()), 1);
    // The preset answers: a sub-kind above 3 is false, the position sub-kinds are done.
    GSElement preset = Make(86);
    for (auto [sub, answer] : {std::pair{4, 2}, {2, 1}, {3, 1}, {0, 1}}) {
        SetInt(preset, 86, 1, sub);
        EXPECT_EQ(GSPresetControl(&preset, map.get()), answer) << sub;
    }
    s->FreeTracks();
    UidTableRemove(kUidSequence, 0xA1, 0);
}

// Particle Control "Move" moves the instance and hands the point on, so that its running system and
// attached light follow; a content position stands in for the point, the marker with uid 0 is the origin.
TEST_F(GraphHandlers, ParticleMoveCarriesTheRunningSystem) {
    ZWParticleSystemInstance* p = AddRecord(map->m_particleSystems, kUidParticleSystem, 0x6300);
    p->position = {1, 2, 3, 7};
    ZWContent* c = AddRecord(map->m_content, kUidContent, 0x93);
    c->position = {40, 50, -60, 0};
    static int moves = 0;
    static Vec3 moved = {};
    const SequenceGameServicesTable saved = g_SequenceGameServices;
    g_SequenceGameServices.moveParticleLight = [](ZWParticleSystemInstance*, const Vec3& at) { ++moves, moved = at; };
    const struct {
        uint32_t words[4];
        float x, y, z;
    } kCases[] = {
        {{0x42C80000u, 0x43480000u, 0xC2480000u, 0}, 100, 200, -50},   // (100, 200, -50)
        {{kGSContentPositionMarker, 0x93, 0, 0}, 40, 50, -60},          // the content's position
        {{kGSContentPositionMarker, 0, 0, 0}, 0, 0, 0},                 // no content
    };
    for (const auto& k : kCases) {
        GSElement e = Make(76);
        SetInt(e, 76, 0, 0x6300);
        SetInt(e, 76, 1, 3);
        for (int w = 0; w < 4; ++w) StoreLE32(e.params + GSParamOffset(347, 2) + 4 * w, k.words[w]);
        moves = 0;
        EXPECT_EQ(GSParticleControl(&e, map.get()), 1);
        EXPECT_EQ(moves, 1);
        EXPECT_FLOAT_EQ(moved.x, k.x);
        EXPECT_FLOAT_EQ(moved.y, k.y);
        EXPECT_FLOAT_EQ(moved.z, k.z);
        EXPECT_FLOAT_EQ(p->position.x, k.x);
        EXPECT_FLOAT_EQ(p->position.z, k.z);
        EXPECT_FLOAT_EQ(p->position.w, 7.0f);
    }
    g_SequenceGameServices = saved;
    UidTableRemove(kUidParticleSystem, 0x6300, 0);
    UidTableRemove(kUidContent, 0x93, 0);
}

// A Debug text of 127 characters whose every reference prints the widest number is printed whole.
TEST_F(GraphHandlers, DebugTextHoldsEveryReferencePrinted) {
    static std::string printed;
    printed.clear();
    const SequenceServicesTable saved = g_SequenceServices;
    g_SequenceServices.accessGameVariable = [](const char*, float, uint32_t, uint32_t) { return -3.4028235e38f; };
    g_SequenceServices.printDebugText = [](const char* t, int, uint32_t) { printed = t; };
    GSElement e = Make(kGSKindDebug);
    std::string text = "x";
    for (int i = 0; i < 42; ++i) text += "&<>";
    ASSERT_EQ(text.size(), 127u);
    SetText(e, 128, 0, text.c_str());
    EXPECT_EQ(RunGraphElement(true, map.get(), &e), 1);
    std::string want = "x";
    char number[64];
    std::snprintf(number, sizeof number, "%1.3f", double(-3.4028235e38f));
    for (int i = 0; i < 42; ++i) want += number;
    EXPECT_EQ(printed, want);
    g_SequenceServices = saved;
}

TEST(GraphDebugView, FormatsEveryKindOfParameter) {
    uint8_t v[128] = {};
    auto i32 = [&](int32_t x) { std::memset(v, 0, sizeof v), StoreLE32(v, uint32_t(x)); };
    auto f32 = [&](float a, float b, float c) {
        std::memset(v, 0, sizeof v);
        const float f[3] = {a, b, c};
        std::memcpy(v, f, sizeof f);
    };
    // The text up to the first NUL, and the whole formatted run with NULs shown as '|'.
    auto whole = [](const char* t) {
        std::string s;
        for (int n = 0; n < 3; t += std::strlen(t) + 1, ++n) s += (n ? "|" : "") + std::string(t);
        return s;
    };
    i32(12);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 3, 0), "<error>");
    i32(40);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 6, 2), "<error>");
    i32(3);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 3, 0), "Combat");
    i32(7);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 14, 69), "-");  // Operation 7: no name, not range-checked
    i32(6);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 9, 3), "Assign");
    i32(0);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 15, 85), "Flicker");
    i32(0x2A);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 46, 0), "Rect_2a");
    EXPECT_STREQ(GSFormatParam(v, nullptr, 2, 0), "(char 2a)");
    EXPECT_STREQ(GSFormatParam(v, nullptr, 41, 0), "(anim 43)");
    EXPECT_STREQ(GSFormatParam(v, nullptr, 29, 0), "-");
    f32(100, 200, 300);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 5, 11), "1.000");
    EXPECT_EQ(whole(GSFormatParam(v, nullptr, 5, 11)), "1.000|2.000|-3.000");
    EXPECT_EQ(whole(GSFormatParam(v, nullptr, 59, 80)), "NrStart: 100.00|NrEnd: 200.00|Mod: 300.00");
    EXPECT_STREQ(GSFormatParam(v, nullptr, 27, 85), "100.00 200.00 300.00");
    StoreLE32(v, 0xF731F842u), StoreLE32(v + 4, 0x55);
    EXPECT_STREQ(GSFormatParam(v, nullptr, 5, 11), "From content 55");
    std::memset(v, 0, sizeof v);
    std::strcpy(reinterpret_cast<char*>(v), "g:3:door:vx:open");
    EXPECT_STREQ(GSDescribeParam(3, nullptr, 8, v), "open in door(3)");
    std::strcpy(reinterpret_cast<char*>(v), "f:x:door:check");
    EXPECT_STREQ(GSDescribeParam(3, nullptr, 8, v), "check() in door(-1)");
}

TEST(GraphDebugView, ValueReferences) {
    const struct {
        const char* text;
        int kind;
    } kCases[] = {{"12.5", 0}, {"-1", 0}, {".5", 0}, {"g:x:door:b:flag", 1}, {"g:2:door:vw:pos", 1},
                  {"g:2:door:q:pos", -1}, {"g:2:door", -1}, {"f:1:door:check", 2}, {"m:anything", 6},
                  {"a:1234", -1}, {"t:zz", -1}, {"v:name", -1}, {"", -1}, {"q:1", -1}};
    for (const auto& c : kCases) EXPECT_EQ(GSParseValueRef(c.text, std::strlen(c.text), nullptr, nullptr), c.kind) << c.text;
    GSValueRef r;
    ASSERT_EQ(GSParseValueRef("g:2:door:vw:pos", 15, nullptr, &r), 1);
    EXPECT_EQ(r.region, 2);
    EXPECT_STREQ(r.script, "door");
    EXPECT_EQ(r.variableType, 4);
    EXPECT_EQ(r.component, 3);
    EXPECT_STREQ(r.name, "pos");
}

TEST(GraphDebugView, DescriptionsStayInsideTheirText) {
    // A Note with four 127-character texts, single-shot, a root with no chain.
    GSElement note = {};
    note.uid = 0xAB;
    note.kind = kGSKindNote;
    note.flags = kGSSingleShot | kGSRoot;
    uint8_t block[512];
    std::memset(block, 'n', sizeof block);
    for (int i = 0; i < 4; ++i) block[128 * i + 127] = 0;
    note.params = block, note.paramSize = sizeof block;
    char text[kGSDescribeChars];
    std::memset(text, 0, sizeof text);
    std::strcpy(text, "prefix");
    GSDescribeElement(nullptr, text, sizeof text, &note);
    EXPECT_EQ(std::strlen(text), kGSDescribeChars - 1);
    EXPECT_EQ(std::string(text).rfind("prefix\t\t000000ab\tDesc: GS\t'Note' \tSingle-shot \tRoot node\tContracted", 0), 0u);
    // A Start element reached by a link and without a root.
    GSElement start = {};
    start.uid = 1;
    start.kind = kGSKindStart;
    char line[kGSDescribeChars] = {};
    GSDescribeElement(nullptr, line, sizeof line, &start);
    EXPECT_STREQ(line, "00000001\tDesc: GS\t'Start'  \t\t \t*** NO ROOT FOUND ***");
    // A kind above 130 has no name and no fields.
    start.kind = 300;
    line[0] = 0;
    GSDescribeElement(nullptr, line, sizeof line, &start);
    EXPECT_STREQ(line, "00000001\tDesc: GS\t'-'  \t\t \t*** NO ROOT FOUND ***");
}

TEST(GraphDebugView, ToggleSaysOnThenOff) {
    ConsoleCapture console;
    GSDebugToggle(nullptr, nullptr);
    GSDebugToggle(nullptr, nullptr);
    const std::string out = console.Take();
    EXPECT_NE(out.find("GSDebug On"), std::string::npos);
    EXPECT_GT(out.find("GSDebug Off"), out.find("GSDebug On"));
    EXPECT_EQ(GSDebugFlag & 1u, 0u);
}

// The editor hears of an activation whose source, the source's root or the target's root is traced,
// only while attached; a deactivation is action -1; both texts are the elements' descriptions.
TEST(GraphDebugView, TracedActivationsGoToTheEditor) {
    static std::vector<std::string> sent;
    static int attached = 1;
    sent.clear();
    g_GSEditorTrace = {[] { return attached; },
                       [](const GSElement* from, const GSElement* to, int action, uint32_t before, const char* a,
                          const char* b) {
                           sent.push_back(std::to_string(from->uid) + ">" + std::to_string(to->uid) + " " +
                                          std::to_string(action) + " " + std::to_string(before) + " " +
                                          std::string(a, 8) + " " + std::string(b, 8));
                       }};
    GSElement fromRoot = {}, toRoot = {}, from = {}, to = {};
    fromRoot.uid = 10, toRoot.uid = 20, from.uid = 11, to.uid = 21;
    from.root = &fromRoot, to.root = &toRoot;
    const struct {
        uint32_t fromFlags, fromRootFlags, toFlags, toRootFlags;
        int connected, action;
        const char* heard;
    } kCases[] = {
        {0x2000, 0, 0, 0, 1, 1, "11>21 1 5 0000000b 00000015"},
        {0, 0x2000, 0, 0, 1, 2, "11>21 -1 5 0000000b 00000015"},
        {0, 0, 0, 0x2000, 1, 1, "11>21 1 5 0000000b 00000015"},
        {0, 0, 0x2000, 0, 1, 1, ""},  // the target's own flag does not trace
        {0x2000, 0, 0, 0, 0, 1, ""},  // no editor attached
        {0, 0, 0, 0, 1, 1, ""},
    };
    for (const auto& k : kCases) {
        from.flags = k.fromFlags, fromRoot.flags = k.fromRootFlags, to.flags = k.toFlags, toRoot.flags = k.toRootFlags;
        attached = k.connected;
        sent.clear();
        GSDescribeActivation(&from, &to, k.action, 5);
        EXPECT_EQ(sent.empty() ? std::string() : sent[0], k.heard);
        EXPECT_LE(sent.size(), 1u);
    }
    g_GSEditorTrace = {};
}

}  // namespace
