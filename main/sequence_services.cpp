#include "main/sequence_services.h"

#include <cmath>
#include <mutex>

#include "anim/model_anim_states.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "ai/navmesh/nav_game_services.h"
#include "app/input.h"
#include "audio/game/lip_sync.h"
#include "audio/game/qen_sound_system.h"
#include "audio/soundsystem/sound_map_view.h"
#include "audio/soundsystem/sound_system.h"
#include "audio/video/full_screen_movie.h"
#include "audio/video/movie_player.h"
#include "audio/video/video_texture.h"
#include "camera/sequence/sequence_game_services.h"
#include "character/character_controller.h"
#include "character/facial_behaviour.h"
#include "ai/actors/actor_manager.h"
#include "main/actor_services.h"
#include "gameplay/damageable_content.h"
#include "gameplay/inventory.h"
#include "world/spatial/map_ray.h"
#include "models/characters/character_keys.h"
#include "models/instances/model_parts.h"
#include "physics/body_records.h"
#include "world/sections/map_data_store.h"
#include "physics/content_bodies.h"
#include "render/lighting/particles/psys_game.h"
#include "physics/part_breaking.h"
#include "camera/sequence/sequence_player.h"
#include "camera/sequence/sequence_services.h"
#include "game/game_flow.h"
#include "player/player_record.h"
#include "game/game_update.h"
#include "models/instances/model_instance_table.h"
#include "script/game/graphs/graph_actions.h"
#include "script/game_variables.h"
#include "script/lua_manager.h"
#include "script/script_runner.h"
#include "script/graph_support.h"
#include "frontend/flash/movie_table.h"
#include "water/water_game.h"
#include "water/water_grid_manager.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace {

void SetRate(uint32_t handle, float rate) { SetModelAnimationSpeed(int32_t(handle), rate); }
// A cycle played from a time past its length plays from the same phase of its loop.
int Play(uint32_t handle, int32_t animation, float start) {
    if (!PlayModelAnimation(int32_t(handle), animation, start)) return 0;
    const float length = GetModelAnimationRemaining(int32_t(handle)) + start;
    if (length > 0.0f && start >= length) return PlayModelAnimation(int32_t(handle), animation, std::fmod(start, length));
    return 1;
}
void Stop(uint32_t handle) { StopModelAnimation(int32_t(handle)); }
int Current(uint32_t handle, float* time) {
    const ModelAnimState* s = GetModelAnimState(int32_t(handle));
    if (!s || s->currentAnimation <= 0) return 0;
    if (time) *time = GetModelAnimationTime(int32_t(handle));
    return s->currentAnimation;
}

void LoadVideo(const char* name, int loop) { LoadVideoTexture(name, loop, 0); }
int PlayVideo(const char* name, uint32_t key, int loop, uint32_t start) {
    return PlayVideoTexture(name, key, loop, start, 0);
}
int StopVideo(uint32_t key) {
    StopVideoTexture(key);
    return 1;
}

// A video key (content << 16 | model part) names the model of a content item of the map the video
// keys act on.
ZWMap* s_videoMap = nullptr;
VideoKeyTarget ResolveVideoKey(uint32_t key) {
    const ZWContent* c = s_videoMap ? s_videoMap->GetContent(int(key >> 16)) : nullptr;
    const ModelInstanceRecord* r =
        c && c->modelInstance && IsModelInstanceAlive(ModelInstanceHandle(c->modelInstance))
            ? GetModelInstance(ModelInstanceHandle(c->modelInstance))
            : nullptr;
    return VideoKeyTarget{static_cast<const ModelInstance*>(r), key & 0xFFFFu};
}
// The engine's handler in the video-texture system's binding hook: a key's model through the map the video keys
// recorded last.
VideoKeyTarget VideoTextureBindingHook(uint32_t key) { return ResolveVideoKey(key); }
void SetVideoResolver(ZWMap* map) {
    s_videoMap = map;
    VideoKeyResolver = VideoTextureBindingHook;
}

void OnStartOfPlay(void*) {
    ClearGraphVariables();
    GSActions::ClearNamedSounds();
}

// The demo's switch of the figure's walk: at 0 the sequence "FigureWalk" is stopped before it takes a step, so
// the figure stands where the act places it (runs that look at the rooms without the figure crossing the view
// set it in their start-up words).
KSLConsoleInt g_DemoFigureWalk("qenta.demofigurewalk", 1);
void HoldDemoWalk(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    const int area = map && !g_DemoFigureWalk.value ? map->GetCurrentArea() : -1;
    if (area < 0) return;
    auto* walk = static_cast<ZWSequence*>(map->m_sequences[area].At(map->FindNamedEntry("FigureWalk"), sizeof(ZWSequence)));
    if (walk && walk->state.rate != 0.0f) SequenceStop(walk, map);
}

// The demo's switch of the opening pan: at 0 the tracks of "IntroPan" are muted, so that when the level script
// starts it nothing happens and runs that look at the rooms from a camera of their start-up words keep that view.
KSLConsoleInt g_DemoIntroPan("qenta.demointropan", 1);
void HoldDemoIntro(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    const int area = map ? map->GetCurrentArea() : -1;
    if (area < 0) return;
    auto* intro = static_cast<ZWSequence*>(map->m_sequences[area].At(map->FindNamedEntry("IntroPan"), sizeof(ZWSequence)));
    if (!intro) return;
    for (ZWSequenceTrack& t : intro->tracks)
        t.flags = g_DemoIntroPan.value ? t.flags & ~kZWTrackMutedToo : t.flags | kZWTrackMutedToo;
}

// The demo's guard greets the figure: the sequence "GuardGreets" starts once a play, as the figure (content 2004)
// first walks into room 2 (x 400 to 800).
int32_t s_figureInRoom2 = 0;
int32_t s_guardGreeted = 0;
void StartGuardGreets(const GameFrameContext&, void*) {
    ZWMap* map = GetLiveMap();
    const int area = map ? map->GetCurrentArea() : -1;
    if (area < 0) return;
    const int figure = map->FindIndexByUid(kUidContent, 2004);
    const ZWContent* content = figure >= 0 ? map->GetContent(figure) : nullptr;
    const int32_t inRoom2 = content && content->position.x >= 400.0f && content->position.x < 800.0f ? 1 : 0;
    if (inRoom2 && !s_figureInRoom2 && !s_guardGreeted) {
        const int at = map->FindNamedEntry("GuardGreets");
        auto* greets = at >= 0 ? static_cast<ZWSequence*>(map->m_sequences[area].At(at, sizeof(ZWSequence))) : nullptr;
        if (greets && greets->state.rate == 0.0f) {
            SequencePlay(greets, map, 0.0f, kSequenceStep);
            s_guardGreeted = 1;
            ConsolePrint("Sequences: \"GuardGreets\" starts as the figure enters room 2\n");
        }
    }
    s_figureInRoom2 = inRoom2;
}

void ResetGuardGreets(void*) { s_figureInRoom2 = s_guardGreeted = 0; }

// The key families over the sound system, the physics bodies, the models and the input tables.
uint32_t PlayCue(int32_t id, float volume, int cueFlag) { return SoundSystem().PlayCue2D(volume, id, cueFlag); }
void StopCue(uint32_t handle) { SoundSystem().StopSound2D(handle); }
// Kind 0 cue, 1 voice stream, 2 positional sound, 3 positional voice stream, 5 stream, 7 positional stream.
void AddNamedVoice(const char* name, uint32_t handle, uint32_t, int kind) {
    const int voice = kind == 1 || kind == 3 || kind == 5 || kind == 7;
    SoundSystem().AddNamedSound(name, int32_t(handle), voice, 0, kind == 2, 0);
}
// Every listed voice of the name: each stop takes one entry off the list.
void StopNamed(const char* name, int stream) {
    for (int i = 0; i < kMaxNamedSounds; ++i) {
        const int before = SoundSystem().NamedSounds().Count();
        SoundSystem().StopNamedSounds(name, stream);
        if (SoundSystem().NamedSounds().Count() == before) return;
    }
}
int SoundKind(int32_t id) {
    const ZWMap* map = GetLiveMap();
    ZWSoundRef r;
    if (!map || !ResolveSound(*map, id, &r)) return -1;
    if (r.flags & 0x2u) return 1;
    return (r.record && r.record->flags >= 0xC0000u && r.record->flags <= 0xCFFFFu) ? 2 : 0;
}
Sound3DParams At(const Vec3& p) {
    Sound3DParams q = {};
    q.position = p;
    return q;
}
int PlayVoice(int32_t id, int* slot, int32_t owner, const Vec3* where, int, float volume) {
    Sound3DParams q = where ? At(*where) : Sound3DParams{};
    return GameSoundSystem().PlayVoiceStream(id, nullptr, slot, owner, where ? &q : nullptr, 0, volume, 0, -1, 0, 0, 0);
}
// A sequence's stream: its finish ends the music of its slot at the next sound update.
int PlayStreamed(int32_t id, const Vec3* where, int, float volume, int* slot) {
    Sound3DParams q = where ? At(*where) : Sound3DParams{};
    return GameSoundSystem().PlayVoiceStream(id, StreamStopMusicCallback, slot, 0, where ? &q : nullptr, 0, volume, 0,
                                             -1, 0, 0, 0);
}
// A positional sound of a sequence key at its point: the owned script sound of the game's sound system (no owner;
// the emitter options 0x4 and 0x8 its no-transmission and no-second-fear switches, 0x10 its voice option).
int PlaySound3D(int32_t id, int, float volume, const Vec3& position, int, int32_t, uint32_t options, uint32_t* stamp) {
    Sound3DParams q = At(position);
    const int slot = GameSoundSystem().PlaySound3D(id, 0, volume, q, 0, -1, (options & 4) != 0, (options & 8) != 0,
                                                    (options & 16) != 0);
    if (slot >= 0 && stamp) *stamp = SoundSystem().GetScriptSoundHandle(slot);
    return slot;
}
void StopVoice(int slot) { SoundSystem().StopVoiceStream(slot); }
void StopMusicFade(int slot, float fade) { SoundSystem().StopMusic(slot, 1, fade); }
void SetOwner(int32_t owner) { SoundSystem().SetVoiceOwner(owner); }
void PauseVoice(int slot, int pause) { SoundSystem().PauseVoiceStream(slot, pause); }
void Shake(ZWMap*, const Vec3& impulse) { ShakeShipBodies(impulse); }
void NoCollision(ZWMap*, int content) { DisableContentCollision(content); }
void PhysicsState(ZWMap*, int content, int state) { SetContentPhysicsState(content, state); }
void HideModel(uint32_t handle, int hidden) { SetModelInstanceHidden(ModelInstanceHandle(handle), hidden); }
// "Wait for Region Load" holds while the region or one a door away is not loaded and meshed, or while a counted
// actor stands alive in them.
int RegionClear(ZWMap* map, int region) {
    if (!map) return 1;
    return NavGame::IsRegionClearOfActors(*map, region) && RegionClearOfActors(region) ? 1 : 0;
}
// "Debris": thrown away from the surfaces near the point (the normal of the pieces' axes is the open direction).
int SpawnSequenceDebris(ZWMap* map, uint32_t definition, const Vec4& position, float range) {
    const QenDebrisGroup* group = map ? FindDebrisGroupByUid(*map, definition) : nullptr;
    if (!group) return 0;
    const Vec3 at = MakeVec3(position.x, position.y, position.z);
    const Vec3 blocked = FindOpenDirection(*map, at, range);
    Vec3 a, b;
    BuildBasisFromDirection(MakeVec3(-blocked.x, -blocked.y, -blocked.z), a, b);
    return DebrisSystem::Get().Spawn(*map, *group, position, Vec4FromVec3(a), Vec4FromVec3(b), range,
                                     map->GetRegionAtFocus(at), 0.0f, 0);
}
// "Show/Hide Marra's Zept": the model of the device entry's content, when she carries one with a model.
void SetZeptVisible(int visible) {
    const Inventory& inv = g_Player.inventory;
    const Inventory::Entry* e = inv.At(InventoryOps::FindDeviceEntry(inv));
    ZWMap* map = GetLiveMap();
    const ZWContent* c = e && map && e->content >= 0 ? map->GetContent(e->content) : nullptr;
    if (c && c->modelInstance) SetModelInstanceHidden(ModelInstanceHandle(c->modelInstance), visible ? 0 : 1);
}
// The skip input: with a pad's control scheme the active pad's button 5 (bit 0x20 of the digital buttons), with
// keyboard and mouse (scheme 1) the key in any of the key tables.
int SkipDown(int32_t code) {
    if (g_InputActionMap.controlScheme != 1) {
        const int pad = ActivePadIndex >= 0 && ActivePadIndex < kPlatformPadSlots ? ActivePadIndex : 0;
        return PadStates[pad].buttons[kPadRightShoulder] ? 1 : 0;
    }
    if (code < 0 || code >= kKeyCount) return 0;
    for (const auto& table : KeyStateTables)
        if (table[code]) return 1;
    return 0;
}

// "Set script variable": the named variable of the script's own table; type 0 boolean, 1 number, 3 vector, 4 text,
// anything else nil. A script that is not loaded has no table and keeps nothing.
void SetScriptVariable(void* script, const char* name, int type, const float* v, const char* text) {
    const auto* r = static_cast<const ZWScriptRecord*>(script);
    ZWMap* map = GetLiveMap();
    if (!r || !r->name || !name || !name[0] || !map) return;
    ScriptVarValue value = {};
    int kind = kScriptVarNil;
    switch (type) {
    case 0: kind = kScriptVarBool, value.b = v[0] != 0.0f; break;
    case 1: kind = kScriptVarFloat, value.f = v[0]; break;
    case 3: kind = kScriptVarVector, value.v = Vec4{v[0], v[1], v[2], 0.0f}; break;
    case 4: kind = kScriptVarString, value.s = text ? text : ""; break;
    default: break;
    }
    WriteScriptVarTyped(ScriptRecordRegion(map, *r), r->name, name, kind, value);
}

void PushDoor(ZWMap* map, int edge, const Vec3& impulse) {
    ZWEdgeDesc* door = map ? map->GetEdgeDesc(map->GetEdge(edge)) : nullptr;
    if (door) PushDoorParts(*map, *door, impulse);
}

// A content video's soundtrack: the engine stream of the voice-stream slot, which the video then follows.
void BindSoundtrack(uint32_t videoKey, const char* video, int slot) {
    const uint32_t stream = SoundSystem().GetVoiceStreamHandle(slot);
    if (stream && video) AttachVideoSound(videoKey, video, int32_t(stream));
}

int ActorSlotByUid(uint32_t uid) { return GetActorManager()->FindActorByUid(uid); }

// Bone 0 of an actor's character in physics metres: the ragdoll body it maps to, else the posed bone.
int CharacterBoneZero(int slot, Vec3& metres) {
    if (slot < 0 || slot >= CActorManager::kActorCount) return 0;
    const CActor* a = GetActorManager()->LiveActorAt(slot);
    const CharacterController* c = a ? a->GetCharacter() : nullptr;
    if (!c) return 0;
    bool hasBody = false;
    Vec4 p = c->GetBoneBodyPosition(0, &hasBody);
    if (!hasBody) p = c->GetPoseBonePositionPhysics(0);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return 0;
    metres = MakeVec3(p.x, p.y, p.z);
    return 1;
}


// The sound system's behaviour events (the lip-sync lines' talking events, the listening gestures) and the lines'
// mouth value go to the speaker's face. A line's per-step callback takes the character: the face's callback finds
// it again through the table of faces given one (at most one a lip-sync line, 16 at once), under its own lock,
// since a face steps with its character.
struct FaceStep {
    const FacialBehaviour* face;
    CharacterController* character;
    BehaviourStepFn step;
};
std::mutex s_faceStepLock;
FaceStep s_faceSteps[kLipSyncLines] = {};

void FaceStepCallback(FacialBehaviour* face) {
    CharacterController* character = nullptr;
    BehaviourStepFn step = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_faceStepLock);
        for (const FaceStep& f : s_faceSteps)
            if (f.face == face) character = f.character, step = f.step;
    }
    if (step && character) step(character);
}

int SendFaceEventOnce(CharacterController* c, int event, BehaviourStepFn step) {
    if (!c) return 0;
    if (!step) return SendBehaviourEventOnce(c->facialBehaviour, event, nullptr);
    if (!SendBehaviourEventOnce(c->facialBehaviour, event, FaceStepCallback)) return 0;
    std::lock_guard<std::mutex> hold(s_faceStepLock);
    FaceStep* slot = nullptr;
    for (FaceStep& f : s_faceSteps)
        if (f.face == &c->facialBehaviour) slot = &f;
    for (FaceStep& f : s_faceSteps)
        if (!slot && !f.face) slot = &f;
    if (slot) *slot = FaceStep{&c->facialBehaviour, c, step};  // all 16 taken: the line plays without lip-sync
    return 1;
}

void SetFaceLipSync(CharacterController* c, float value) {
    if (c) c->facialBehaviour.setLipSync(value);
}

}  // namespace

int InstallSequenceServices() {
    SequenceServicesTable& s = g_SequenceServices;
    s.accessGameVariable = AccessGameVariable;
    s.testScriptText = TestScriptText;
    s.scriptFunction = CallScriptFunctionTable;
    s.runElementByType = RunGraphElementByType;
    s.printDebugText = GSActions::DebugPrint;
    s.setAnimationRate = SetRate;
    s.playAnimation = Play;
    s.stopAnimation = Stop;
    s.currentAnimation = Current;
    s.openMovie = game_movies::Open;
    s.findMovie = game_movies::Find;
    s.preloadMovie = game_movies::Preload;
    s.showMovie = game_movies::Show;
    s.hideMovie = game_movies::Hide;
    s.pauseMovie = game_movies::Pause;
    s.resumeMovie = game_movies::Resume;
    s.finishMovie = game_movies::Finish;
    s.updateMovie = game_movies::Update;
    s.movieState = game_movies::State;
    s.isMovieDone = game_movies::IsDone;
    s.loadVideo = LoadVideo;
    s.playVideo = PlayVideo;
    s.stopVideo = StopVideo;
    s.videoFinished = [](const char* name) { return IsVideoTextureFinished(name) ? 1 : 0; };
    s.setVideoResolver = SetVideoResolver;
    SequenceGameServicesTable& g = g_SequenceGameServices;
    g.playCue2D = PlayCue;
    g.stopSound2D = StopCue;
    g.playSound3D = PlaySound3D;
    g.stopScriptSound = [](int slot) { SoundSystem().StopScriptSound(slot); };
    g.scriptSoundStamp = [](int slot) { return SoundSystem().GetScriptSoundHandle(slot); };
    g.soundKind = SoundKind;
    g.playStream = PlayStreamed;
    g.playVoiceStream = PlayVoice;
    g.stopVoiceStream = StopVoice;
    g.stopMusic = StopMusicFade;
    g.setVoiceOwner = SetOwner;
    g.isVoiceFree = [](int slot) { return SoundSystem().IsVoiceStreamFinished(slot); };
    g.pauseVoiceStream = PauseVoice;
    g.addNamedVoice = AddNamedVoice;
    g.stopNamedSounds = StopNamed;
    g.shakeShipBodies = Shake;
    g.disableContentCollision = NoCollision;
    g.ensureContentBody = [](ZWMap*, int content) { GetOrCreateContentBody(content); };
    g.setContentPhysicsState = PhysicsState;
    g.setModelHidden = HideModel;
    g.isRegionClearOfActors = RegionClear;
    // The running system follows its moved instance at the next update pass, and its own light with it.
    g.moveParticleLight = [](ZWParticleSystemInstance* p, const Vec3& point) {
        if (p && p->systemSlot) PSysRequestMove(int32_t(p->systemId), int32_t(p->systemSlot), {point.x, point.y, point.z, 0});
    };
    g.skipInputDown = SkipDown;
    g.setWaterJolt = [](float value) { GetWaterGridManager().joltValue = value; };
    g.startCountdown = [](float seconds) { g_Player.StartTimer(seconds); };
    g.spawnDebris = SpawnSequenceDebris;
    g.setZeptVisible = SetZeptVisible;
    g.setScriptVariable = SetScriptVariable;
    g.bindVideoSoundtrack = BindSoundtrack;
    g.pushContentParts = PushDoor;
    g.findActorByUid = ActorSlotByUid;
    g.characterBoneZero = CharacterBoneZero;
    g.playFullScreenVideo = [](const char* file) {
        static MoviePlayerRecord player;  // the sequences' full-screen movies, one at a time
        PlayFullScreenVideo(file, &player);
    };
    // The Character keys' lip-synced lines over the same sound system.
    CharacterKeyServices& k = g_CharacterKeyServices;
    k.playLipSync = [](CActor& a, uint32_t sound, int32_t event, const char* name, int32_t owner) {
        return int32_t(PlayLipSyncDialogue(GameLipSyncLines(), a.m_iId, event, int32_t(sound), name, owner));
    };
    k.stopNamedSounds = [](const char* name) { StopNamed(name, 1); };
    k.isVoiceSound = [](uint32_t sound) { return SoundKind(int32_t(sound)) == 2 ? 1 : 0; };
    k.setVoiceOwner = SetOwner;
    g_QenSoundBehaviourHooks.sendEventOnce = SendFaceEventOnce;
    g_QenSoundBehaviourHooks.setLipSyncVariable = SetFaceLipSync;
    return RegisterGameFlowStep(kStepsStartOfPlay, OnStartOfPlay, nullptr) &&
           RegisterGameFlowStep(kStepsStartOfPlay, ResetGuardGreets, nullptr) &&
           RegisterGamePhaseHook(kPhaseUpdatePlay, HoldDemoWalk, nullptr) &&
           RegisterGamePhaseHook(kPhaseUpdatePlay, HoldDemoIntro, nullptr) &&
           RegisterGamePhaseHook(kPhaseUpdatePlay, StartGuardGreets, nullptr);
}
