// What the sequence keys reach of the running game on the demo act, on fixed 1/30-s steps: a followed character is
// found by its uid and its bone 0 lies at the player, a script variable set for a key is read back from the script's
// own table, and a sequence registered as the pause sequence is the only thing that moves on while play stands still,
// after which play resumes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/engine_frame.h"
#include "app/startup.h"
#include "audio/game/game_sound_owners.h"
#include "app/core/byte_io.h"
#include "audio/video/video_texture.h"
#include "camera/sequence/game_keys.h"
#include "camera/sequence/sequence_game_services.h"
#include "character/character_controller.h"
#include "character/facial_behaviour.h"
#include "frontend/flash/front_end.h"
#include "frontend/flash/movie_table.h"
#include "frontend/hudmap/hud_map.h"
#include "ai/actors/actor_manager.h"
#include "ai/navmesh/nav_game_services.h"
#include "game/game_flow.h"
#include "game/game_update.h"
#include "frontend/zept/zept_state.h"
#include "main/game_root.h"
#include "main/gameplay_graph_rows.h"
#include "main/graph_action_owners.h"
#include "models/instances/model_parts.h"
#include "render/batch/batch_services.h"
#include "tests/camera/sequence/sequence_test_support.h"
#include "world/sections/sequence_key_kinds.h"
#include "script/game/graphs/graph_action_fields.h"
#include "script/game/graphs/graph_actions.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_types.h"
#include "script/lua_manager.h"
#include "script/script_runner.h"
#include "tests/main/demo_game_start.h"
#include "world/map.h"
#include "camera/sequence/object_keys.h"
#include "game/acts.h"
#include "gameplay/blast_fields.h"
#include "gameplay/damageable_content.h"
#include "gameplay/explosion_manager.h"
#include "gameplay/inventory.h"
#include "gameplay/item_table.h"
#include "water/water_powers.h"
#include "world/game_map.h"
#include "world/sections/map_data.h"
#include "world/uid_table.h"
#include "player/player_record.h"
#include "player/player_services.h"
#include "world/sections/demo_act.h"
#include "world/regions/region_walk.h"

extern ZWMap* g_ZWLiveMap;

namespace {

struct Probe {
    int playerSlot = -2, foundSlot = -2, boneFound = 0, unknownUid = -2;
    Vec3 player = {}, bone = {};
    int variableRead = 0;
    // "Set Flash Frame" on the HUD movie and on one that is not loaded; the HUD's queue before and after.
    int screenQueued = -1, missingQueued = -1;
    size_t hudQueueBefore = 0, hudQueueAfter = 0;
    // "Video Texture for Flash": the movies' texture while the demo video plays under key 42, and after the stop.
    int32_t flashVideo = -1, flashVideoExpected = 0, flashVideoAfterStop = -1;
    // "Video Texture" on the first content item after item 0 with a model: the key, what its part's material holds after the
    // play, the texture the draw's video query gives for it against the video's own, the draw's playing state after
    // the stop, and whether a material index past the model's parts changed the material.
    uint32_t contentVideoKey = 0, materialVideo = 0;
    int32_t drawnVideo = -1, playingVideo = 0, drawnStateAfterStop = -1, pastPartsChanged = -1;
    float variable = 0.0f;
    // While the pause sequence ran: the frames in state 22, the sequence's time at the first and last of them,
    // and whether the game's own update (the player's place) moved meanwhile.
    int pausedFrames = 0;
    float pauseStart = -1.0f, pauseEnd = -1.0f;
    Vec3 playerAtPause = {};
    float playerMovedWhilePaused = 0.0f;
    int resumed = 0;
    int pauseAsked = 0;
    // The sound system's behaviour events and mouth value on the player's face: the answer to an event with a
    // per-step callback, the calls the face's steps made of it (with the player's character) and the mouth value.
    int faceEventAnswer = -1, faceSteps = 0, faceStepsElsewhere = 0;
    float mouth = -1.0f;
    // "Wait for Region Load" on a rectangle of the guard's region while he lives, and on the other loaded regions:
    // held or not, and whether the regions' loading alone would have held it.
    int guardRegion = -1, heldOnGuard = -1, loadedOnGuard = -1;
    int freeRegions = 0, heldOnFree = 0;
    // The same on the captain's store, whose neighbour beyond its east door is the flooded passage.
    int storeRegion = -1, heldOnStore = -1, storeClear = -1, passageLoaded = -1;
    // "Debris" of the barrel's debris definition thrown beside her: the pieces before and after; one of an unknown
    // definition. "Show/Hide Marra's Zept": her device's model hidden after a 0 key and shown after a 1 key.
    size_t piecesBefore = 0, piecesAfter = 0, piecesAfterUnknown = 0;
    int deviceModel = 0, hiddenByKey = -1, shownByKey = -1;
    // Content Watch "Health" through the game's chain of gameplay owners: above 0 on the hall's barrel, 0 on the
    // crate beside it (no damageable item).
    int barrelHealthRow = -1, crateHealthRow = -1;
};
Probe g_probe;
uint32_t g_frame = 0;

void CountFaceStep(CharacterController* c) {
    if (c && c == GetPlayerCharacterController()) ++g_probe.faceSteps;
    else ++g_probe.faceStepsElsewhere;
}

ZWSequence* IntroPan(ZWMap* map) {
    const int area = map->GetCurrentArea();
    const int at = map->FindNamedEntry("IntroPan");
    return area >= 0 && at >= 0 ? static_cast<ZWSequence*>(map->m_sequences[area].At(at, sizeof(ZWSequence))) : nullptr;
}

// A content track of one "Video Texture" key on the item, dispatched to the game's own handler. Item 0 is passed
// over: its first material's key is 0, which a material reads as showing no video.
void PlayVideoOnContent(ZWMap* map) {
    int index = -1;
    for (int i = 1; i < map->GetContentCount() && index < 0; ++i)
        if (const ZWContent* c = map->GetContent(i); c && c->modelInstance && GetModelInstancePartCount(ModelInstanceHandle(c->modelInstance)) > 0)
            index = i;
    if (index < 0) return;
    const ZWContent* content = map->GetContent(index);
    const ModelInstanceHandle model(content->modelInstance);
    TestSequence seq;
    ZWSequenceTrack* track = seq.Track(kTrackContent);
    track->targetUid = content->uid;
    ZWSequenceKey* key = TestSequence::Key(track, 0.0f, 1.0f, 10);
    std::memcpy(key->data + 8, "demo_bars", 10);
    StoreLE32(key->data + 44, 1);  // looping
    PrepareSequence(map, &seq.s);
    if (track->target != index) return;
    const auto send = [&](uint32_t event) { SequenceKeyDispatch(track, 10, event, map, &seq.s, key, 0.0f); };
    send(kKeyReset);
    send(kKeyStart);
    KLMaterial* m = GetModelInstancePartMaterial(model, 0);
    g_probe.contentVideoKey = uint32_t(index) << 16;
    g_probe.materialVideo = m->diffuse.videoTexture;
    g_probe.drawnVideo = VideoTextureCurrent(m->diffuse.videoTexture);
    g_probe.playingVideo = GetVideoTextureByKey(g_probe.contentVideoKey);
    StoreLE32(key->data + 0, 1);
    send(kKeyStart);
    g_probe.drawnStateAfterStop = VideoTextureState(m->diffuse.videoTexture);
    const uint32_t counter = m->changeCounter;
    StoreLE32(key->data + 4, uint32_t(GetModelInstancePartCount(model)));
    send(kKeyStart);
    g_probe.pastPartsChanged = m->changeCounter != counter ? 1 : 0;
    m->diffuse.videoTexture = 0;
}

// A game track's "Wait for Region Load" key on a rectangle of the region, dispatched to the game's own handler at
// 0.5 s into its 1-s span: 1 when it holds the sequence at the key.
int WaitKeyHolds(ZWMap* map, int region) {
    uint32_t uid = 0;
    for (int i = 0; i < map->GetRectCount() && !uid; ++i)
        if (const ZWRect* r = map->GetRect(i); r && map->GetRectRegion(i) == region) uid = r->uid;
    if (!uid) return -1;
    TestSequence seq;
    ZWSequenceKey* key = TestSequence::Key(seq.Track(kTrackGame), 2.0f, 3.0f, 21);
    StoreLE32(key->data, uid);
    PrepareSequence(map, &seq.s);
    seq.s.state.time = 2.5f;
    SequenceKeyDispatch(seq.s.tracks.At(0), 21, kKeyUpdate, map, &seq.s, key, 0.5f);
    return seq.s.state.time < 2.5f ? 1 : 0;
}

void LookAtRegionWaits(ZWMap* map, CActorManager* actors) {
    const CActor* guard = actors->FindActorById(CActorManager::kFirstNpcId);
    if (!guard || guard->IsDead() || guard->m_iRegion < 0) return;
    g_probe.guardRegion = guard->m_iRegion;
    g_probe.heldOnGuard = WaitKeyHolds(map, guard->m_iRegion);
    g_probe.loadedOnGuard = NavGame::IsRegionClearOfActors(*map, guard->m_iRegion);
    g_probe.storeRegion = map->GetRectRegion(map->FindIndexByUid(kUidRect, 7));
    g_probe.heldOnStore = WaitKeyHolds(map, g_probe.storeRegion);
    g_probe.storeClear = NavGame::IsRegionClearOfActors(*map, g_probe.storeRegion);
    const ZWRegion* passage = map->GetRegion(map->GetRectRegion(map->FindIndexByUid(kUidRect, 20)));
    g_probe.passageLoaded = passage && passage->loaded ? 1 : 0;
    for (int r = 0; r < map->GetRegionCount(); ++r) {
        if (!NavGame::IsRegionClearOfActors(*map, r)) continue;
        ZWRegionWalkRequest request = {};
        request.seeds[0] = {r, 0.0f, 1, 0, 0};
        request.seedCount = 1;
        request.maxDepth = 1;
        ZWRegionWalkList near = {};
        GatherConnectedRegions(*map, request, near);
        bool soldierNear = false;
        for (const CActor& a : actors->Actors()) {
            const bool uncounted = a.m_eType == ActorType_Player || a.m_eType == ActorType_Bullet ||
                                   a.m_eType == ActorType_Grenade || a.m_eType == ActorType_GunTurret;
            if (uncounted || a.IsDead()) continue;
            soldierNear |= a.m_iRegion == r;
            for (uint32_t k = 0; k < near.count; ++k) soldierNear |= a.m_iRegion == near.entries[k].region;
        }
        if (soldierNear) continue;
        ++g_probe.freeRegions;
        g_probe.heldOnFree += WaitKeyHolds(map, r) == 1;
    }
}

// One game-track key of the kind, dispatched to the game's own handler: prepared, then started or updated at
// 0.5 s into its 1-s span.
void RunGameKey(ZWMap* map, int kind, const std::vector<std::pair<int, uint32_t>>& words, uint32_t event) {
    TestSequence seq;
    ZWSequenceKey* key = TestSequence::Key(seq.Track(kTrackGame), 2.0f, 3.0f, kind);
    for (const auto& [offset, word] : words) StoreLE32(key->data + offset, word);
    PrepareSequence(map, &seq.s);
    seq.s.state.time = 2.5f;
    SequenceKeyDispatch(seq.s.tracks.At(0), kind, event, map, &seq.s, key, event == kKeyStart ? 0.0f : 0.5f);
}

void LookAtDebrisAndDeviceKeys(ZWMap* map, const CActor& player) {
    const Vec3 p = player.m_vPosition;
    uint32_t x, y, z, range;
    const float at[4] = {p.x + 60.0f, p.y, p.z - 50.0f, 300.0f};
    std::memcpy(&x, &at[0], 4), std::memcpy(&y, &at[1], 4), std::memcpy(&z, &at[2], 4), std::memcpy(&range, &at[3], 4);
    g_probe.piecesBefore = DebrisSystem::Get().Instances().size();
    RunGameKey(map, 36, {{0, x}, {4, y}, {8, z}, {16, range}, {20, kDemoBarrelDebrisGroup}}, kKeyStart);
    g_probe.piecesAfter = DebrisSystem::Get().Instances().size();
    RunGameKey(map, 36, {{0, x}, {4, y}, {8, z}, {16, range}, {20, 0x7FFFFFF3u}}, kKeyStart);
    g_probe.piecesAfterUnknown = DebrisSystem::Get().Instances().size();
    // The act's device is carried, never placed (no model): for the key its entry holds the first content item
    // after item 0 with a model, as a placed device would.
    Inventory::Entry* device = g_Player.inventory.At(InventoryOps::FindDeviceEntry(g_Player.inventory));
    int content = -1;
    for (int i = 1; i < map->GetContentCount() && content < 0; ++i)
        if (const ZWContent* c = map->GetContent(i); c && c->modelInstance) content = i;
    if (!device || content < 0) return;
    g_probe.deviceModel = 1;
    const int32_t carried = device->content;
    device->content = content;
    const ModelInstanceHandle model(map->GetContent(content)->modelInstance);
    const uint32_t was = IsModelInstanceHidden(model);
    RunGameKey(map, 37, {{0, 0}}, kKeyUpdate);
    g_probe.hiddenByKey = IsModelInstanceHidden(model) != 0;
    RunGameKey(map, 37, {{0, 1}}, kKeyUpdate);
    g_probe.shownByKey = IsModelInstanceHidden(model) == 0;
    SetModelInstanceHidden(model, was);
    device->content = carried;
}

int ContentHealthRow(ZWMap* map, uint32_t uid, int op) {
    constexpr int kContentWatch = 1, kHealthRow = 205;
    std::vector<uint8_t> block(size_t(GSGetKindBlockSize(kContentWatch)), 0);
    block[size_t(GSParamOffset(kContentWatch, GSSelectorField(kContentWatch)))] = uint8_t(kHealthRow - 194);
    StoreLE32(block.data() + GSParamOffset(kHealthRow, 0), uid);
    StoreLE32(block.data() + GSParamOffset(kHealthRow, 2), uint32_t(op));
    block[size_t(GSParamOffset(kHealthRow, 3))] = '0';
    GSElement e = {};
    e.kind = kContentWatch, e.params = block.data(), e.paramSize = uint32_t(block.size());
    return GSActions::Execute(e.params, 0, map, kContentWatch, &e, 0);
}

void Look(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    CActorManager* actors = GetActorManager();
    CActor* player = actors ? actors->GetPlayer() : nullptr;
    if (!map || !player) return;
    ++g_frame;
    const SequenceGameServicesTable& g = g_SequenceGameServices;
    if (g_frame == 60) {
        g_probe.playerSlot = actors->GetSlotOfActor(player);
        g_probe.foundSlot = g.findActorByUid ? g.findActorByUid(player->uid) : -3;
        g_probe.unknownUid = g.findActorByUid ? g.findActorByUid(0x7FFFFFF1u) : -3;
        g_probe.player = player->m_vPosition;
        if (g.characterBoneZero) g_probe.boneFound = g.characterBoneZero(g_probe.foundSlot, g_probe.bone);
        FlashMovieTable& movies = GameFlashMovies();
        const int hud = FindFlashMovie(movies, "flash\\hud_fullscreen", 0);
        if (hud >= 0 && g.queueFlashScreen) {
            g_probe.hudQueueBefore = movies.slots[hud].movie.QueuedCommands();
            g_probe.screenQueued = g.queueFlashScreen("flash\\hud_fullscreen", "Map");
            g_probe.hudQueueAfter = movies.slots[hud].movie.QueuedCommands();
            g_probe.missingQueued = g.queueFlashScreen("flash\\nosuchmovie", "Map");
        }
        if (g.setFlashVideoTexture && PlayVideoTexture("demo_bars", kFlashVideoTextureKey, 1, 0, 0)) {
            g.setFlashVideoTexture("demo_bars");
            g_probe.flashVideo = CurrentFlashVideoTexture;
            g_probe.flashVideoExpected = GetVideoTextureByKey(kFlashVideoTextureKey);
            StopVideoTexture(kFlashVideoTextureKey);
            g.setFlashVideoTexture(nullptr);
            g_probe.flashVideoAfterStop = CurrentFlashVideoTexture;
        }
        PlayVideoOnContent(map);
        g_probe.barrelHealthRow = ContentHealthRow(map, kDemoBarrelUid, 5);  // health > 0
        g_probe.crateHealthRow = ContentHealthRow(map, kDemoHallCrateUid, 0);  // health == 0
        LookAtRegionWaits(map, actors);
        LookAtDebrisAndDeviceKeys(map, *player);
        if (CharacterController* c = GetPlayerCharacterController(); c && g_QenSoundBehaviourHooks.sendEventOnce) {
            g_probe.faceEventAnswer = g_QenSoundBehaviourHooks.sendEventOnce(c, 2, CountFaceStep);
            if (g_QenSoundBehaviourHooks.setLipSyncVariable) g_QenSoundBehaviourHooks.setLipSyncVariable(c, 0.7f);
            const BhvGraph* face = c->facialBehaviour.graph.Get();
            const int32_t mouth = face ? face->VariableIndexOfId(kFacialLipSyncVariable) : -1;
            if (mouth >= 0) face->GetVariableFloat(mouth, g_probe.mouth);
        }
        ZWScriptRecord* script = FindScriptRecordByName(map, "DemoObjects");
        const float v[4] = {3.5f, 0, 0, 0};
        if (script && g.setScriptVariable) {
            g.setScriptVariable(script, "SequenceValue", 1, v, "");
            ScriptVarValue out = {};
            g_probe.variableRead =
                ReadScriptVarTyped(ScriptRecordRegion(map, *script), "DemoObjects", "SequenceValue", kScriptVarFloat, out);
            g_probe.variable = out.f;
        }
    }
    // The game's own facial events (the listening gestures, the facial modes) may replace the line's callback
    // before the face's next step: the line is sent again until a step has called it.
    if (g_frame > 60 && g_frame <= 120 && g_frame % 5 == 0 && g_probe.faceSteps == 0)
        if (CharacterController* c = GetPlayerCharacterController(); c && g_QenSoundBehaviourHooks.sendEventOnce)
            g_QenSoundBehaviourHooks.sendEventOnce(c, 2, CountFaceStep);
    // The opening pan starts 4 s into play: a second into it, it becomes the pause sequence, as its key would make
    // it (by the pan's own time: a replay's frames that hold the clock while the world loads pass none).
    ZWSequence* intro = IntroPan(map);
    if (!g_probe.pauseAsked && intro && intro->state.rate != 0.0f && intro->state.time >= 1.0f) {
        g_probe.pauseAsked = 1;
        g_PauseSequence = intro;
        GameStateNumber = kStatePauseSequence;
        g_probe.playerAtPause = player->m_vPosition;
    }
    if (GameStateNumber == kStatePauseSequence && intro) {
        if (g_probe.pausedFrames++ == 0) g_probe.pauseStart = intro->state.time;
        g_probe.pauseEnd = intro->state.time;
        g_probe.playerMovedWhilePaused = std::fmax(
            g_probe.playerMovedWhilePaused, Vec3Length(Vec3Sub(player->m_vPosition, g_probe.playerAtPause)));
    } else if (g_probe.pausedFrames > 0 && GameStateNumber == kStatePlay) {
        g_probe.resumed = 1;
    }
}

TEST(SequenceServicesInGame, ActorsScriptsAndThePauseSequence) {
    TempFolder folder("qentara_sequence_services");
    ASSERT_TRUE(PrepareDemoGameFolder(folder, QENTARA_DEMO_DIR));
    ASSERT_TRUE(LimitDemoGameTo30FramesASecond(folder));
    // The recorded walk is replayed (without its file the game would record an empty one and she would stand still).
    std::filesystem::copy_file(std::string(QENTARA_DEMO_DIR) + "/demo_walk.joy", folder.Path("demo_walk.joy"));
    InstallGameSubsystems();
    FixedStepMode = 1;
    ASSERT_TRUE(RegisterGamePhaseHook(kPhaseUpdateAlways, Look, nullptr));
    const char* argv[] = {"qentara", "-nodialog", "-frames:330", "-joy:demo_walk.joy"};
    ASSERT_EQ(RunDemoGame(4, argv), 0);
    FixedStepMode = 0;

    // "Follow Character": the player's actor by its uid, its bone 0 (metres, z up) at the player's place.
    EXPECT_GE(g_probe.playerSlot, 0);
    EXPECT_EQ(g_probe.foundSlot, g_probe.playerSlot);
    EXPECT_EQ(g_probe.unknownUid, -1);
    ASSERT_EQ(g_probe.boneFound, 1);
    const Vec3 bone = MakeVec3(100.0f * g_probe.bone.x, 100.0f * g_probe.bone.y, -100.0f * g_probe.bone.z);
    EXPECT_LT(std::hypot(bone.x - g_probe.player.x, bone.y - g_probe.player.y), 60.0f);
    EXPECT_LT(std::fabs(bone.z - g_probe.player.z), 200.0f);

    // "Set Flash Frame" queues one call on the loaded HUD and nothing for a movie that is not loaded.
    EXPECT_EQ(g_probe.screenQueued, 1);
    EXPECT_EQ(g_probe.hudQueueAfter, g_probe.hudQueueBefore + 1);
    EXPECT_EQ(g_probe.missingQueued, 0);

    // "Video Texture for Flash": the movies show the video's texture until the key stops it.
    EXPECT_NE(g_probe.flashVideoExpected, 0);
    EXPECT_EQ(g_probe.flashVideo, g_probe.flashVideoExpected);
    EXPECT_EQ(g_probe.flashVideoAfterStop, 0);

    // "Video Texture" on a content model: its part's material takes the key, so the draw's video query finds the
    // playing video's texture, and, stopped, the part no longer shows it; a material index past the model's parts
    // binds nothing.
    EXPECT_EQ(g_probe.materialVideo, g_probe.contentVideoKey);
    EXPECT_NE(g_probe.playingVideo, 0);
    EXPECT_EQ(g_probe.drawnVideo, g_probe.playingVideo);
    EXPECT_EQ(g_probe.drawnStateAfterStop, 0);
    EXPECT_EQ(g_probe.pastPartsChanged, 0);

    // A lip-sync line's event and mouth value reach the speaker's face; the face's steps call the line's callback
    // with the speaker's character.
    EXPECT_EQ(g_probe.faceEventAnswer, 1);
    EXPECT_GT(g_probe.faceSteps, 0);
    EXPECT_EQ(g_probe.faceStepsElsewhere, 0);
    EXPECT_FLOAT_EQ(g_probe.mouth, 0.7f);

    // The graphs' content health reaches the damageable content through the score's and the rewards' owners.
    EXPECT_EQ(g_probe.barrelHealthRow, 1);
    EXPECT_EQ(g_probe.crateHealthRow, 1);

    // "Set script variable" reaches the script's own table.
    EXPECT_EQ(g_probe.variableRead, 1);
    EXPECT_FLOAT_EQ(g_probe.variable, 3.5f);

    // State 22: the pan moves on to its end while the player stands still, then play resumes.
    EXPECT_GT(g_probe.pausedFrames, 60);
    EXPECT_GT(g_probe.pauseEnd - g_probe.pauseStart, 2.0f);
    EXPECT_NEAR(g_probe.pauseEnd - g_probe.pauseStart, (g_probe.pausedFrames - 1) / 30.0f, 0.1f) << "once a step";
    EXPECT_LT(g_probe.playerMovedWhilePaused, 0.01f);
    EXPECT_EQ(g_probe.resumed, 1);
    EXPECT_EQ(g_PauseSequence, nullptr);

    // "Wait for Region Load" holds on the living guard's region although it and its neighbours are loaded, and
    // passes on a loaded region with no soldier in it or a door away. The captain's store was that region until the
    // flooded passage beyond its east door became its neighbour: the passage is wanted only while the view stands in
    // the store, so here the store is loaded, the passage not, and its loading alone holds the key; no region is
    // free in this run.
    ASSERT_GE(g_probe.guardRegion, 0);
    EXPECT_EQ(g_probe.loadedOnGuard, 1);
    EXPECT_EQ(g_probe.heldOnGuard, 1);
    ASSERT_GE(g_probe.storeRegion, 0);
    EXPECT_EQ(g_probe.passageLoaded, 0);
    EXPECT_EQ(g_probe.storeClear, 0);
    EXPECT_EQ(g_probe.heldOnStore, 1);
    EXPECT_EQ(g_probe.heldOnFree, 0);

    // "Debris" throws the definition's pieces; an unknown definition throws none.
    EXPECT_GT(g_probe.piecesAfter, g_probe.piecesBefore);
    EXPECT_EQ(g_probe.piecesAfterUnknown, g_probe.piecesAfter);
    // "Show/Hide Marra's Zept" hides and shows the model of the device she carries.
    ASSERT_EQ(g_probe.deviceModel, 1) << "she carries the device";
    EXPECT_EQ(g_probe.hiddenByKey, 1);
    EXPECT_EQ(g_probe.shownByKey, 1);
}

// The device and the security-camera view answer the graphs' front-end rows, a character's screen opens on the
// device; the rows of the games that are not there keep their failure codes.
TEST(GraphActionOwnersInGame, TheDeviceAndTheCameraViewAnswerTheFrontEndRows) {
    const GSActionOwners savedOwners = g_GSActionOwners;
    const ZeptState savedZept = g_ZeptState;
    InstallGraphActionOwners();
    ZWMap map;
    map.SelectArea(0);
    auto run = [&](int kind, int sub) {
        std::vector<uint8_t> block(size_t(GSGetKindBlockSize(kind)), 0);
        block[size_t(GSParamOffset(kind, GSSelectorField(kind)))] = uint8_t(sub);
        GSElement e = {};
        e.kind = int16_t(kind), e.params = block.data(), e.paramSize = uint32_t(block.size());
        return GSActions::Execute(e.params, 0, &map, kind, &e, 0);
    };
    const struct {
        int open, allowed, viewing;
        int zeptActive, cameraActive;
    } kStates[] = {{0, 1, 0, 2, 2}, {1, 1, 0, 1, 2}, {1, 0, 0, 2, 2}, {0, 1, 1, 2, 1}};
    for (const auto& c : kStates) {
        g_ZeptState.deviceOpen = c.open, g_ZeptState.activationAllowed = c.allowed, g_ZeptState.viewingCamera = c.viewing;
        EXPECT_EQ(run(19, 2), c.zeptActive) << c.open << c.allowed << c.viewing;
        EXPECT_EQ(run(19, 4), c.cameraActive) << c.open << c.allowed << c.viewing;
    }
    EXPECT_EQ(run(12, 4), 2);   // Flash Watch "Is Hacking"
    // A Misc Controls row (its sub-kind) with a text in its first field.
    auto miscText = [&](int sub, int row, const char* text) {
        std::vector<uint8_t> block(size_t(GSGetKindBlockSize(80)), 0);
        block[size_t(GSParamOffset(80, GSSelectorField(80)))] = uint8_t(sub);
        std::strcpy(reinterpret_cast<char*>(block.data() + GSParamOffset(row, 1)), text);
        GSElement e = {};
        e.kind = 80, e.params = block.data(), e.paramSize = uint32_t(block.size());
        return GSActions::Execute(e.params, 0, &map, 80, &e, 0);
    };
    // Misc Controls "Start Timer": the HUD countdown of the value's seconds, which the scripts' rows read.
    HudTimer = {};
    EXPECT_EQ(miscText(31, 445, "65.9"), 1);
    EXPECT_FLOAT_EQ(HudTimer.seconds, 65.9f);
    EXPECT_EQ(HudTimer.active, 1);
    EXPECT_EQ(HudTimer.elapsed, 0.0f);
    HudTimer = {};
    // Misc Controls "Access NPC Zept": the character's screen on the device, named by the parameter's text.
    {
        const PlayerServicesTable savedPlayer = g_PlayerServices;
        const int32_t savedState = FrontEndState;
        static std::string named;
        named.clear();
        g_PlayerServices.showZeptScreen = [](int32_t) { return int32_t(1); };
        g_PlayerServices.callMovie = [](const char*, const char*, const char* function, const char*,
                                        const PlayerCallValue* v, int32_t n) {
            if (std::strcmp(function, "OpenNPCZept") == 0 && n == 1 && v[0].isText) named = v[0].text;
        };
        FrontEndState = kStatePlay;
        EXPECT_EQ(miscText(15, 429, "Guard"), 1);
        EXPECT_EQ(named, "Guard");
        EXPECT_EQ(FrontEndState, int32_t(kStateZeptConversation));
        FrontEndState = savedState;
        g_PlayerServices = savedPlayer;
        g_ZeptDevice = {};
    }
    // Misc Controls "Set Freq Key Region" takes a known rectangle's uid; "Show Cypher Region" searches its floor.
    const MiniMapServicesTable savedMiniMap = g_MiniMapServices;
    g_MiniMapServices = {};
    g_MiniMapServices.rectCount = []() { return int32_t(1); };
    g_MiniMapServices.rect = [](int32_t, MiniMapRect& out) {
        out = {};
        out.uid = 0x55;
        return 1;
    };
    auto misc = [&](int sub, uint32_t rect) {
        std::vector<uint8_t> block(size_t(GSGetKindBlockSize(80)), 0);
        block[size_t(GSParamOffset(80, GSSelectorField(80)))] = uint8_t(sub);
        if (sub == 30) StoreLE32(block.data() + GSParamOffset(444, 1), rect);
        GSElement e = {};
        e.kind = 80, e.params = block.data(), e.paramSize = uint32_t(block.size());
        return GSActions::Execute(e.params, 0, &map, 80, &e, 0);
    };
    g_MiniMap.Init();
    EXPECT_EQ(misc(30, 0x56), 1);
    EXPECT_EQ(g_MiniMap.m_freqKeyUid, 0u);
    misc(30, 0x55);
    EXPECT_EQ(g_MiniMap.m_freqKeyUid, 0x55u);
    EXPECT_EQ(misc(29, 0), 1);
    EXPECT_EQ(g_MiniMap.m_promptPending, 1);
    EXPECT_EQ(g_MiniMap.m_freqKeyUid, 0u) << "the freq-key room is searched once";
    g_MiniMapServices = savedMiniMap;
    g_MiniMap.Init();
    g_ZeptState = savedZept;
    g_GSActionOwners = savedOwners;
}


// The graphs' gameplay rows through the graph actions' own entry on the owner the game installs for them, on the demo
// act: the content's damage watches and controls on the hall's barrel and the items she carries, the inventory's
// destroy and drop, the explosion, and her weapon's and water powers' states.
// Each owner of the gameplay rows keeps the one installed before it; a second start-up in the process (a test binary
// runs many) makes the chain afresh, so a row nobody answers ends at its tail instead of going round for ever.
TEST(GraphActionOwnersInGame, ASecondStartUpMakesTheGameplayRowsChainAfresh) {
    const GSActionOwners savedOwners = g_GSActionOwners;
    InstallGameSubsystems();
    InstallGameSubsystems();
    ASSERT_NE(g_GSActionOwners.gameplayRow, nullptr);
    EXPECT_EQ(g_GSActionOwners.gameplayRow(-1, nullptr, nullptr), GSActions::kFalse);
    g_GSActionOwners = savedOwners;
}

TEST(GraphActionOwnersInGame, TheGameplayRowsActOnTheContentTheInventoryAndTheExplosions) {
    const GSActionOwners savedOwners = g_GSActionOwners;
    ZWMap* const savedLive = g_ZWLiveMap;
    g_GSActionOwners = {};
    InstallGameplayGraphRows();
    const std::vector<uint8_t> act = ZWMakeDemoActFile();
    QenMap map;
    MapLoadActivating = 1;
    ASSERT_EQ(ZWLoadActData(map, act.data(), act.size()).code, kZWMapDataOk);
    MapLoadActivating = 0;
    map.SelectArea(0);
    g_ZWLiveMap = &map;
    InstallItemTable();
    DamageableContent& damage = DamageableContent::Get();
    damage.Rebuild(map);
    ExplosionManager::Get().Reset();
    GetBlastFieldTable().count = 0;
    g_ContentInventories.Clear();
    Inventory& inv = g_Player.inventory;
    inv.Clear(&g_Player);
    CActor her{};
    her.SetPosition(MakeVec3(kDemoPlayerStartX, kDemoPlayerStartY, 0.0f), true);
    g_Player.actor = &her;
    g_Player.modeFlags = 0, g_Player.firedThisFrame = 0, g_Player.waterPowerInput = {};
    const PlayerServicesTable savedPlayer = g_PlayerServices;
    g_PlayerServices.itemDefinition = LiveItemAt;

    // The barrel; two placed items of one definition that are not damageable (the act's first part casings), her
    // pistol's placed record, and the keycard (an item of another definition).
    const int barrel = map.FindIndexByUid(kUidContent, kDemoBarrelUid);
    const int keycard = map.FindIndexByUid(kUidContent, kDemoCaptainsKeycardUid);
    ASSERT_TRUE(damage.IsDamageable(barrel));
    ASSERT_GE(keycard, 0);
    const float barrelHealth = damage.GetHealth(barrel);
    ASSERT_GT(barrelHealth, 0.0f);
    auto itemOf = [&](int content) {
        const ItemDef* d = content >= 0 ? GetItemDefOfContent(map, map.GetContent(content)) : nullptr;
        for (int32_t i = 0; d && ItemAt(&map, i); ++i)
            if (ItemAt(&map, i) == d) return i;
        return int32_t(-1);
    };
    int casing = -1, otherCasing = -1, pistol = -1;
    for (int i = 0; i < map.GetContentCount(); ++i) {
        const ItemDef* d = GetItemDefOfContent(map, map.GetContent(i));
        if (!d || damage.IsDamageable(i)) continue;
        if (ItemClass(*d) == 1 && pistol < 0) pistol = i;
        if (ItemClass(*d) != 3) continue;
        if (casing < 0) casing = i;
        else if (otherCasing < 0 && itemOf(i) == itemOf(casing)) otherCasing = i;
    }
    ASSERT_GE(casing, 0);
    ASSERT_GE(otherCasing, 0);
    ASSERT_GE(pistol, 0) << "the act places her pistol";
    const int32_t casingItem = itemOf(casing), keycardItem = itemOf(keycard), weaponItem = itemOf(pistol);
    ASSERT_GE(casingItem, 0);
    ASSERT_GE(keycardItem, 0);
    ASSERT_NE(keycardItem, casingItem);
    const uint32_t casingUid = map.GetContent(casing)->uid, otherCasingUid = map.GetContent(otherCasing)->uid;

    // An element of the kind with the sub-row selected, the record's uid in field 0 (the content rows) and the
    // fields' texts and words of the row.
    struct Field {
        int field;
        const char* text;
        uint32_t word;
        const float* vector = nullptr;  // a position's four floats
    };
    std::vector<std::vector<uint8_t>> blocks;
    auto run = [&](int kind, int row, uint32_t uid, std::initializer_list<Field> fields) {
        const int first = kind == 1 ? 194 : kind == 77 ? 354 : kind == 19 ? 494 : 414;
        std::vector<uint8_t>& block = blocks.emplace_back(size_t(GSGetKindBlockSize(kind)), 0);
        block[size_t(GSParamOffset(kind, GSSelectorField(kind)))] = uint8_t(row - first);
        if (kind == 1 || kind == 77) StoreLE32(block.data() + GSParamOffset(row, 0), uid);
        for (const Field& f : fields) {
            if (f.field >= GSRowLayoutOf(row)->count) continue;  // a row without the field ("Was Damaged")
            uint8_t* at = block.data() + GSParamOffset(row, f.field);
            if (f.vector) std::memcpy(at, f.vector, 16);
            else if (f.text) std::strcpy(reinterpret_cast<char*>(at), f.text);
            else StoreLE32(at, f.word);
        }
        GSElement e = {};
        e.kind = int16_t(kind), e.params = block.data(), e.paramSize = uint32_t(block.size());
        return GSActions::Execute(e.params, 0, &map, kind, &e, 0);
    };
    constexpr int kContentWatch = 1, kContentControl = 77, kMiscWatch = 19, kMiscControls = 80;
    constexpr int kEqual = 0, kAbove = 5;

    // Content Watch "Health" compares the table's health, 0 for an item that is not damageable.
    const struct {
        uint32_t uid;
        int op;
        const char* value;
        int code;
    } healths[] = {{kDemoBarrelUid, kAbove, "0", 1},
                   {kDemoBarrelUid, kEqual, "0", 2},
                   {casingUid, kEqual, "0", 1},
                   {casingUid, kAbove, "0", 2}};
    for (const auto& h : healths)
        EXPECT_EQ(run(kContentWatch, 205, h.uid, {{2, nullptr, uint32_t(h.op)}, {3, h.value, 0}}), h.code)
            << h.uid << " " << h.op;

    // "Set Health": a higher health at once, a lower one queued as a health change, which no damage watch sees.
    EXPECT_EQ(run(kContentControl, 367, kDemoBarrelUid, {{2, "5", 0}}), 1);
    EXPECT_FLOAT_EQ(damage.GetHealth(barrel), 5.0f);
    EXPECT_EQ(run(kContentControl, 367, kDemoBarrelUid, {{2, "4", 0}}), 1);
    EXPECT_FLOAT_EQ(damage.QueuedDamage(barrel), 1.0f);
    EXPECT_EQ(run(kContentWatch, 198, kDemoBarrelUid, {}), 2) << "a health change is no damage";
    // The damage watches: any damage, a bullet's (the ammunition kind plus 1; bullets record kind 0) and by kind.
    DamageHit shot;
    shot.kind = 0;
    damage.ApplyDamage(shot, barrel, 0.5f, nullptr);
    const struct {
        int row;
        uint32_t uid, word;
        int code;
    } watches[] = {{198, kDemoBarrelUid, 0, 1}, {198, casingUid, 0, 2},
                   {203, kDemoBarrelUid, 1, 1}, {203, kDemoBarrelUid, 0, 2},
                   {203, kDemoBarrelUid, 10, 2}, {204, kDemoBarrelUid, 0, 1},
                   {204, kDemoBarrelUid, 14, 2}, {204, casingUid, 0, 2}};
    for (const auto& w : watches)
        EXPECT_EQ(run(kContentWatch, w.row, w.uid, {{2, nullptr, w.word}}), w.code) << w.row << " " << w.uid << " " << w.word;

    // "Set Damageable" 0 takes the barrel out of the table, 1 makes its entry again with its asset's health.
    EXPECT_EQ(run(kContentControl, 369, kDemoBarrelUid, {{2, "0", 0}}), 1);
    EXPECT_FALSE(damage.IsDamageable(barrel));
    EXPECT_EQ(run(kContentControl, 369, kDemoBarrelUid, {{2, "1", 0}}), 1);
    ASSERT_TRUE(damage.IsDamageable(barrel));
    EXPECT_FLOAT_EQ(damage.GetHealth(barrel), barrelHealth);

    // "Set Destroyed": a damageable item's health goes to 0 with the next update; a carried one that is not damageable
    // leaves the inventory and is hidden.
    const float queued = damage.QueuedDamage(barrel);
    EXPECT_EQ(run(kContentControl, 370, kDemoBarrelUid, {}), 1);
    EXPECT_FLOAT_EQ(damage.QueuedDamage(barrel) - queued, barrelHealth);
    ASSERT_GE(inv.Add(casing, casingItem), 0);
    EXPECT_EQ(run(kContentControl, 370, casingUid, {}), 1);
    EXPECT_EQ(inv.FindEntry(casing), -1);
    EXPECT_TRUE(g_ContentInventories.Hidden(casing));

    // "Drop From Inventory" lays the carried item down where she stands; an item she does not carry stays.
    map.GetContent(otherCasing)->position = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(run(kContentControl, 371, otherCasingUid, {}), 1);
    EXPECT_FLOAT_EQ(map.GetContent(otherCasing)->position.x, 0.0f) << "not carried";
    ASSERT_GE(inv.Add(otherCasing, casingItem), 0);
    EXPECT_EQ(run(kContentControl, 371, otherCasingUid, {}), 1);
    EXPECT_EQ(inv.FindEntry(otherCasing), -1);
    EXPECT_FLOAT_EQ(map.GetContent(otherCasing)->position.x, kDemoPlayerStartX);
    EXPECT_FLOAT_EQ(map.GetContent(otherCasing)->position.y, kDemoPlayerStartY);

    // Misc Controls "Destroy Inventory Item": the item (1-based) whose content carries the key as its uid, or with
    // key 0 its first entry; one entry never placed and one placed.
    const std::string placedKey = std::to_string(otherCasingUid);
    const struct {
        int32_t item;
        const char* key;
        int entriesLeft;
        bool placedLeft;
    } destroys[] = {{casingItem + 1, "99999", 2, true},
                    {keycardItem + 1, "0", 2, true},
                    {casingItem + 1, placedKey.c_str(), 1, false},
                    {casingItem + 1, "0", 0, false}};
    inv.Clear(&g_Player);
    ASSERT_GE(inv.Add(-1, casingItem), 0);
    ASSERT_GE(inv.Add(otherCasing, casingItem), 0);
    for (const auto& d : destroys) {
        EXPECT_EQ(run(kMiscControls, 423, 0, {{1, nullptr, uint32_t(d.item)}, {2, d.key, 0}}), 1);
        EXPECT_EQ(inv.entryCount, d.entriesLeft) << d.item << " " << d.key;
        EXPECT_EQ(inv.FindEntry(otherCasing) >= 0, d.placedLeft) << d.item << " " << d.key;
    }

    // Misc Controls "Trigger Explosion": kind 2, or 8 for a non-zero third value; radius and force in metres.
    const struct {
        const char *radius, *force, *silent;
        int started;
        int32_t kind;
    } blasts[] = {{"3", "15000", "0", 1, kExplosionBarrel}, {"2", "100", "0.5", 1, kExplosionSilent},
                  {"0", "100", "0", 0, 0}};
    const float at[4] = {kDemoPlayerStartX, kDemoPlayerStartY + 200.0f, -50.0f, 0.0f};
    for (const auto& b : blasts) {
        ExplosionManager::Get().Reset();
        EXPECT_EQ(run(kMiscControls, 428, 0, {{1, nullptr, 0, at}, {2, b.radius, 0}, {3, b.force, 0}, {4, b.silent, 0}}), 1);
        ASSERT_EQ(ExplosionManager::Get().Count(), b.started) << b.radius << " " << b.silent;
        if (!b.started) continue;
        const ExplosionRecord& r = ExplosionManager::Get().Record(0);
        EXPECT_EQ(r.kind, b.kind);
        EXPECT_FLOAT_EQ(r.radius, std::stof(b.radius) * 100.0f);
        EXPECT_FLOAT_EQ(r.force, std::stof(b.force) * 100.0f);
        EXPECT_FLOAT_EQ(r.position.y, at[1]);
        EXPECT_EQ(r.source, nullptr);
    }
    ExplosionManager::Get().Reset();
    GetBlastFieldTable().count = 0;

    // Misc Watch "Marra Weapon Status" and "Water Power State" on her record and the powers' lock.
    inv.Clear(&g_Player);
    const int32_t weapon = inv.Add(pistol, weaponItem);
    ASSERT_GE(weapon, 0);
    WaterPowerSystem& powers = GetWaterPowerSystem();
    const WaterPowerTarget savedLock = powers.locked_;
    const struct {
        int32_t carried;
        uint32_t modes;
        int32_t fired;
        float pressure;
        WaterPowerTarget lock;
        int weapon[4], power[5];
    } states[] = {
        {pistol, 0, 0, 0.0f, {}, {1, 2, 2, 2}, {2, 2, 2, 2, 2}},
        {-1, kModeWeaponRaised, 1, 0.0f, {}, {2, 1, 1, 1}, {2, 2, 2, 2, 2}},
        {-1, kModeWaterPowers, 0, 0.5f, {0, 7, -1, 3}, {2, 2, 1, 2}, {1, 1, 2, 2, 2}},
        {-1, kModeWaterPowers, 1, 0.0f, {1, 7, 2, -1}, {2, 2, 1, 1}, {2, 2, 1, 1, 2}},
    };
    for (const auto& c : states) {
        her.contentIndex = c.carried;
        g_Player.modeFlags = c.modes, g_Player.firedThisFrame = c.fired, g_Player.waterPowerInput.pressure = c.pressure;
        powers.locked_ = c.lock;
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(run(kMiscWatch, 502, 0, {{1, nullptr, k}}), c.weapon[k]) << "weapon " << k << " " << c.modes;
        for (uint32_t k = 0; k < 5; ++k)
            EXPECT_EQ(run(kMiscWatch, 507, 0, {{1, nullptr, k}}), c.power[k]) << "power " << k << " " << c.modes;
    }
    powers.locked_ = savedLock;
    her.contentIndex = -1;
    g_Player.modeFlags = 0, g_Player.firedThisFrame = 0, g_Player.waterPowerInput = {};
    g_Player.actor = nullptr;
    inv.Clear(&g_Player);
    g_PlayerServices = savedPlayer;
    g_ContentInventories.Clear();
    damage.Reset();
    g_ZWLiveMap = savedLive;
    g_GSActionOwners = savedOwners;
}

}  // namespace

