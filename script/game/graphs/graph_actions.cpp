#include "script/game/graphs/graph_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/core/byte_io.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "camera/camera_object.h"
#include "character/character_controller.h"
#include "camera/game_cameras.h"
#include "camera/sequence/graph_runner.h"
#include "camera/sequence/sequence_game_services.h"
#include "camera/sequence/sequence_player.h"
#include "game/achievements.h"
#include "game/checkpoint.h"
#include "game/acts.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/tactics/tactic_manager.h"
#include "ai/tactics/team_manager.h"
#include "game/front_end_states.h"
#include "game/game_flow.h"
#include "game/level_end.h"
#include "game/security_level.h"
#include "models/characters/character_keys.h"
#include "models/characters/character_loading.h"
#include "physics/links/link_install.h"
#include "player/player_record.h"
#include "player/player_state_machine.h"
#include "script/game/game_function_owners.h"
#include "script/game/graphs/graph_action_fields.h"
#include "script/game/graphs/graph_character_rows.h"
#include "script/game/graphs/graph_handlers.h"
#include "script/game_variables.h"
#include "script/graph_support.h"
#include "script/script_sound.h"
#include "world/graphs/graph_elements.h"
#include "world/graphs/graph_routines.h"
#include "world/graphs/graph_types.h"
#include "world/game_map.h"
#include "world/map.h"
#include "world/streaming/bg_content_queue.h"
#include "world/uid_table.h"
#include "world/water_surface.h"
#include "water/water_powers.h"

GSActionOwners g_GSActionOwners = {};
int32_t g_GSTutorialFlag = 0;
float g_GSWaterPowerLevel = 0.0f;

namespace GSActions {

CActor* CharacterActorOf(uint32_t uid) {
    if (uid == 0 || uid == 0xFFFFFFFFu || UidTableFind(kUidGameMapWide, -1, uid) < 0) return nullptr;
    CActorManager* actors = GetActorManager();
    const int slot = actors ? actors->FindActorByUid(uid) : -1;
    return slot >= 0 ? actors->LiveActorAt(slot) : nullptr;
}

namespace {

// The rows [first, end) of a type's operations; false for a type without a selector.
bool RowRange(int type, int* first, int* end) {
    const GSRowLayout* l = type >= 0 && type <= kGSMaxKind ? GSRowLayoutOf(type) : nullptr;
    if (!l || l->selector < 0) return false;
    *first = l->subFirst;
    *end = l->subEnd;
    return true;
}

// The end of a row's parameters in the block.
uint32_t LayoutEnd(int row) {
    const GSRowLayout* l = GSRowLayoutOf(row);
    return l ? l->end : 0;
}

int RefusedCode(int type) { return type >= 64 && type < 128 ? 1 : 2; }

// The named sounds: {handle, second id, kind (0 2D cue, 2 3D cue, 1 stream, 11 3D stream), name}.
struct NamedSound {
    uint32_t handle;
    uint32_t id;
    uint32_t kind;
    char name[128];
};
constexpr int kNamedSounds = 64;
NamedSound s_named[kNamedSounds];
int s_namedCount = 0;
std::mutex s_namedLock;

void AddNamed(uint32_t handle, uint32_t id, uint32_t kind, const char* name) {
    if (!name || !*name) return;
    std::lock_guard<std::mutex> hold(s_namedLock);
    for (int i = s_namedCount - 1; i >= 0; --i)
        if (s_named[i].handle == handle && s_named[i].id == id && std::strcmp(s_named[i].name, name) == 0) return;
    if (s_namedCount >= kNamedSounds) return;
    NamedSound& n = s_named[s_namedCount++];
    n.handle = handle, n.id = id, n.kind = kind;
    std::strncpy(n.name, name, sizeof n.name - 1);
    n.name[sizeof n.name - 1] = 0;
}

bool IsStream(uint32_t kind) { return kind == 1 || kind == 11; }

bool Finished(const NamedSound& n) {
    const ScriptSoundSystemTable& s = g_ScriptSoundSystem;
    switch (n.kind) {
    case 0: return !s.getSound2DVolume || s.getSound2DVolume(n.handle) < 0.0f;
    case 2: return !s.getScriptSoundVolume || s.getScriptSoundVolume(int(n.handle)) < 0.0f;
    default:  // streams: their slot is free again
        return !g_SequenceGameServices.isVoiceFree || g_SequenceGameServices.isVoiceFree(int(n.handle));
    }
}

// Every named sound of the name and family finished (1), or one still playing (0).
bool AllFinished(const char* name, bool streams) {
    std::lock_guard<std::mutex> hold(s_namedLock);
    for (int i = 0; i < s_namedCount; ++i)
        if (IsStream(s_named[i].kind) == streams && std::strcmp(s_named[i].name, name) == 0 && !Finished(s_named[i]))
            return false;
    return true;
}

void StopNamed(const char* name, bool streams) {
    std::lock_guard<std::mutex> hold(s_namedLock);
    const ScriptSoundSystemTable& s = g_ScriptSoundSystem;
    int kept = 0;
    for (int i = 0; i < s_namedCount; ++i) {
        NamedSound& n = s_named[i];
        if (IsStream(n.kind) != streams || std::strcmp(n.name, name) != 0) {
            s_named[kept++] = n;
            continue;
        }
        if (n.kind == 0 && s.stopSound2D) s.stopSound2D(n.handle);
        else if (n.kind == 2 && s.stopScriptSound) s.stopScriptSound(int(n.handle));
        else if (IsStream(n.kind) && g_SequenceGameServices.stopVoiceStream) g_SequenceGameServices.stopVoiceStream(int(n.handle));
    }
    s_namedCount = kept;
}

void PlayNamedCue2D(uint32_t cue, float volume, const char* name) {
    const uint32_t voice = g_ScriptSoundSystem.playCue2D ? g_ScriptSoundSystem.playCue2D(cue, 0, volume) : 0;
    if (voice) AddNamed(voice, voice, 0, name);
}

void PlayNamedCue3D(uint32_t cue, const Vec3& at, float nearDistance, float farDistance, const char* name) {
    if (!g_ScriptSoundSystem.playScriptSound3D) return;
    ScriptVoice3DParams p = {};
    p.position = Vec4{at.x, at.y, at.z, 0.0f};
    p.falloff[0] = nearDistance, p.falloff[1] = farDistance;
    const int slot = g_ScriptSoundSystem.playScriptSound3D(cue, 1, 1.0f, p);
    if (slot >= 0) AddNamed(uint32_t(slot), cue, 2, name);
}

// A voice stream (a packed stream id) at a point or without one; a named one is listed as a stream
// (kind 1, 11 at a point) by its slot.
int PlayNamedStream(int32_t stream, const Vec3* at, float volume, const char* name) {
    const bool finite = !at || (std::isfinite(at->x) && std::isfinite(at->y) && std::isfinite(at->z));
    if (!g_SequenceGameServices.playVoiceStream || !finite) return 0;
    int slot = 0;
    g_SequenceGameServices.playVoiceStream(stream, &slot, 0, at, 0, volume);
    if (slot > 0 && name) AddNamed(uint32_t(slot), uint32_t(stream), at ? 11 : 1, name);
    return slot;
}

uint32_t s_overrideMusic = 0;

// The player's security level as the watches see it.
int32_t PlayerSecurityLevel() { return g_SecurityLevel; }

}  // namespace

namespace {

// The character controller an actor drives: its own, or the one lent to its brain.
CharacterController* ControllerOf(const CActor& a) {
    if (a.character && a.character->controller) return a.character->controller;
    return a.m_pController ? a.m_pController->m_pCharacter : nullptr;
}

// The actor and its character at a point (game units), turned to the facing when one is given.
void PlaceActor(ZWMap* map, CActor& a, const Vec3& p, const Vec3* facing) {
    a.m_vPosition = p;
    if (map) a.m_iRegion = map->GetRegionAtFocus(p);
    CharacterController* c = ControllerOf(a);
    if (c && g_CharacterKeyServices.placeCharacter) g_CharacterKeyServices.placeCharacter(c, p);
    if (!facing) return;
    a.m_vFacing = *facing;
    if (c && g_CharacterKeyServices.turnCharacter) g_CharacterKeyServices.turnCharacter(c, *facing);
}

// The actor of an element's character (field 0).
CActor* CharacterActor(const GSElement* e) { return CharacterActorOf(uint32_t(Int(e, 0, 0))); }

float HorizontalDistanceSq(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Where the area's "Initial" list places the character; false when it names none.
bool CharacterStart(ZWMap* map, uint32_t uid, Vec3* out) {
    const int area = map ? map->GetCurrentArea() : -1;
    if (area < 0 || area >= kZWMaxAreas) return false;
    const KLTArrayOf<ZWListSet>& sets = map->m_stateBlocks[area];
    for (int i = 0; i < sets.Count(); ++i) {
        const ZWListSet* s = sets.At(i);
        if (std::strncmp(s->name, "Initial", sizeof s->name) != 0) continue;
        for (int k = 0; k < s->values[0].Count() && k < s->entries[1].Count(); ++k) {
            if (*s->values[0].At(k) != uid) continue;
            float v[3];
            std::memcpy(v, s->entries[1].At(k)->words + 1, sizeof v);
            *out = MakeVec3(v[0], v[1], v[2]);
            return true;
        }
    }
    return false;
}

// A value field as a finite number; false for a value no actor setting takes.
bool FiniteValue(const GSElement* e, int row, int field, float* out) {
    *out = Value(e, row, field);
    return std::isfinite(*out);
}

}  // namespace

int CountContentOfAsset(ZWMap* map, int region, int32_t asset) {
    if (!map || region <= 0 || region >= map->GetRegionCount()) return 0;
    const ZWRegion* r = map->GetRegion(region);
    int n = 0;
    for (int i = 0; r && i < r->content.Count(); ++i) {
        const ZWContent* c = map->GetContent(*r->content.At(i));
        if (c && c->assetRef == asset && !(c->flags & 0x4u)) ++n;
    }
    return n;
}

namespace {
// "Lip Sync": the first run starts the line under "lip_<stream>_<face>" and gives 2; later runs give 1
// once every stream of that name has finished. The facial animation waits for the character's lip
// sync (the line plays without it).
int LipSync(int row, CActor& a, GSElement* e, int firstRun) {
    char name[40];
    std::snprintf(name, sizeof name, "lip_%d_%d", Int(e, row, 2), Int(e, row, 3));
    if (firstRun) {
        PlayNamedStream(Int(e, row, 2), &a.m_vPosition, 1.0f, name);
        return kFalse;
    }
    return Bool(AllFinished(name, true));
}

// "Tactics" watch: the kind of the character's current tactic (0 without one).
int32_t CharacterTacticKind(const CActor& a) {
    const CTactic* t = a.m_pController ? a.m_pController->m_pTactic : nullptr;
    return t ? t->GetKind() : Tactic_None;
}

// "Tactics" and "Set Tactics with Data": a new tactic of the kind for the character's team, which the character
// joins (leaving its previous tactic). A full table changes nothing. The data word configures only the door
// entry's formation, whose tactic is not there yet.
int SetCharacterTactic(CActor& a, int32_t kind) {
    CAIController* c = a.m_pController;
    if (!c) return kTrue;
    if (CTactic* t = CTacticManager::CreateTactic(kind, c->m_pTeam)) t->AddMember(&a);
    return kTrue;
}

}  // namespace

int CharWatch(int row, GSElement* e, ZWMap* map) {
    // The actors carry health, air, ammunition, position and region; tactics, perception, suspicion,
    // teams and the other brain tests go to the brain's owner. A missing character compares health 1
    // and oxygen, suspicion and team lives 0.
    CActor* a = CharacterActor(e);
    switch (row) {
    case 134: {
        if (!a || !map || (a->m_eType == ActorType_Player && a->IsDead())) return kFalse;
        const int t = map->FindIndexByUid(kUidTrigger, uint32_t(Int(e, row, 2)));
        const AreaTrigger* trigger = t >= 0 ? map->m_triggers.At(map->GetCurrentArea(), t) : nullptr;
        if (!trigger) return kFalse;
        const Vec3 p = a->m_vPosition;
        const Vec4 &lo = trigger->boxMin, &hi = trigger->boxMax;
        return Bool(p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z);
    }
    case 135: {
        if (!a || !map) return kFalse;
        const uint32_t rect = uint32_t(Int(e, row, 2));
        const int region = map->FindIndexByUid(kUidRect, rect) >= 0 ? map->GetRectAreaByUid(rect) : -1;
        return Bool(region >= 0 && map->GetRegionAtFocus(a->m_vPosition) == region);
    }
    case 136: return Bool(a && CharacterTacticKind(*a) == Int(e, row, 2));
    case 139: return Compare(e, row, 2, 3, a ? a->m_fHealth : 1.0f);
    case 141: return Compare(e, row, 2, 3, a ? a->m_fBreath : 0.0f);
    case 145: return a ? CharacterBrainWatch(row, *a, e, map, kFalse) : Compare(e, row, 2, 3, 0.0f);
    case 150: return Compare(e, row, 2, 3, a ? float(TeamLivesOf(*a)) : 0.0f);  // Check Team Lives
    case 137: {  // In Cover: the character in a cover state, or the brain's cover flag
        const CharacterController* c = a ? ControllerOf(*a) : nullptr;
        if (c && c->IsInCover()) return kTrue;
        return a ? CharacterBrainWatch(row, *a, e, map, kFalse) : kFalse;
    }
    case 148: return Bool(a && a->m_iAmmoKind == Int(e, row, 2) - 1);
    case 153: return Bool(a && InGameView(map, a->m_vPosition, Value(e, row, 2)));
    default: return a ? CharacterBrainWatch(row, *a, e, map, kFalse) : kFalse;
    }
}

int CharControl(int row, GSElement* e, ZWMap* map, int firstRun) {
    CActor* a = CharacterActor(e);
    if (!a) return kTrue;  // without effect ("Target Pos" and "Move To Initial Pos" count as done)
    float v = 0.0f;
    switch (row) {
    case 165: case 175: {
        // The brain takes the target as a task; done once it says so or within 50 units.
        const uint8_t* at = Field(e, row, 2, 16);
        if (!at) return kTrue;
        const Vec3 p = GetVectorParam(map, at);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return kTrue;
        const int told = SetCharacterTargetPosition(*a, p, row == 175);
        return Bool(told == kTrue || HorizontalDistanceSq(a->m_vPosition, p) < 50.0f * 50.0f);
    }
    case 166: {
        const uint8_t* at = Field(e, row, 2, 16);
        const Vec3 p = at ? GetVectorParam(map, at) : a->m_vPosition;
        if (at && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) PlaceActor(map, *a, p, nullptr);
        ClearCharacterTasks(*a);
        return kTrue;
    }
    case 169:
        if (FiniteValue(e, row, 2, &v)) {
            const float h = ApplyOperation(Int(e, row, 3), a->m_fHealth, v);
            if (std::isfinite(h)) a->ChangeHealth(h - a->m_fHealth, uint32_t(EngineClockCentis));
        }
        return kTrue;
    case 170: {  // Ammo: the rounds of a kind in the player's weapon (kind 0 of the row: the character's own)
        int32_t kind = Int(e, row, 2) - 1, count = 0;
        if (kind == -1) kind = a->m_iAmmoKind;
        Inventory::Entry* weapon = g_Player.inventory.At(g_Player.FindItemKind1());
        if (weapon && kind >= 0 && kind < Inventory::kAmmoKinds && FiniteValue(e, row, 3, &v) && ToWord(v, &count))
            weapon->loaded[kind] = uint8_t(std::clamp(count, 0, 255));
        return kTrue;
    }
    case 171:
        if (FiniteValue(e, row, 2, &v)) {
            const float o = ApplyOperation(Int(e, row, 3), a->m_fBreath, v);
            if (std::isfinite(o)) a->m_fBreath = std::clamp(o, 0.0f, 1.0f);
        }
        return kTrue;
    case 164: case 184: return SetCharacterTactic(*a, Int(e, row, 2));
    case 177: return kTrue;  // Set Knowledge
    case 181: {
        Vec3 start;
        if (!CharacterStart(map, a->uid, &start)) return kTrue;
        int32_t teleport = 0;
        if (FiniteValue(e, row, 2, &v) && ToWord(v, &teleport) && teleport) {
            PlaceActor(map, *a, start, nullptr);
            ClearCharacterTasks(*a);
            return kTrue;
        }
        // The brain walks it there; arrival is the test.
        WalkCharacterTo(*a, start);
        return Bool(HorizontalDistanceSq(a->m_vPosition, start) < 100.0f);
    }
    case 185: {  // Join Content: the map's (joint, character, content) list
        if (!map) return kTrue;
        const uint32_t content = uint32_t(Int(e, row, 3)), joint = uint32_t(Int(e, row, 4));
        if (Value(e, row, 2) != 0.0f) map->JoinContent(joint, a->uid, content);
        else map->ReleaseJoinedContent(joint, a->uid, content);
        return kTrue;
    }
    case 186:
        if (FiniteValue(e, row, 2, &v)) a->SetCarriedLightOn(v != 0.0f ? 1 : 0);
        return kTrue;
    case 188: return LipSync(row, *a, e, firstRun);
    case 189: {  // Set Team Lives: the count the whole team of the character shares
        int32_t lives = 0;
        if (FiniteValue(e, row, 2, &v) && ToWord(v, &lives)) SetTeamLivesOf(*a, lives);
        return kTrue;
    }
    case 191:  // Set Panic: the character's panic level, 0..1
        if (CharacterController* c = ControllerOf(*a); c && FiniteValue(e, row, 2, &v)) c->panicOverride = std::clamp(v, 0.0f, 1.0f);
        return kTrue;
    case 192: Value(e, row, 2); return kTrue;  // Set Burn Level reads its value
    default: return CharacterBrainControl(row, *a, e, map, firstRun, kTrue);
    }
}

int MiscWatch(int row, GSElement* e, ZWMap* map) {
    switch (row) {
    case 494: Value(e, row, 2); return kFalse;  // reads its value
    case 495: return Bool(GameStateNumber == 29);
    case 497: return Compare(e, row, 1, 2, float(PlayerSecurityLevel()));
    case 500: {
        const uint32_t rect = uint32_t(Int(e, row, 1));
        const int region = map && map->FindIndexByUid(kUidRect, rect) >= 0 ? map->GetRectAreaByUid(rect) : -1;
        return Bool(region >= 0 && g_SequenceGameServices.isRegionClearOfActors &&
                    g_SequenceGameServices.isRegionClearOfActors(map, region));
    }
    case 501: return kFalse;  // Trigger Hit is the runner's
    case 503: return Compare(e, row, 1, 2, float(CurrentDifficulty));
    case 504: {
        ZWCameraObject* current = map ? GetCurrentGameCamera(*map) : nullptr;
        return Bool(current && g_GameCameraSlots.thirdPerson &&
                    map->GetDefaultCameraSlot() == g_GameCameraSlots.thirdPerson);
    }
    case 505: {
        const int32_t id = WordValue(e, row, 1);
        return Bool(g_ScriptGameOwners.collectables.isCollected && g_ScriptGameOwners.collectables.isCollected(id));
    }
    case 506: {
        const int kind = Int(e, row, 1);
        return Bool(g_ScriptGameOwners.equipment.everPickedUpAmmo && g_ScriptGameOwners.equipment.everPickedUpAmmo(kind));
    }
    case 509: {
        ZWCameraObject* cam = map ? GetCurrentGameCamera(*map) : nullptr;
        if (!cam) return kFalse;
        const uint32_t rect = uint32_t(Int(e, row, 1));
        const int region = map->FindIndexByUid(kUidRect, rect) >= 0 ? map->GetRectAreaByUid(rect) : -1;
        return Bool(region >= 0 && map->GetRegionAtFocus(cam->GetPosition()) == region);
    }
    case 510: return Compare(e, row, 1, 2, float(ChapterSelectValue));
    case 508: {  // Num Content Assets: the region's items of the asset that are not removed
        const uint32_t rect = uint32_t(Int(e, row, 1));
        const int region = map && map->FindIndexByUid(kUidRect, rect) >= 0 ? map->GetRectAreaByUid(rect) : -1;
        return Compare(e, row, 3, 4, float(CountContentOfAsset(map, region, Int(e, row, 2))));
    }
    case 502: case 507:  // the weapon and the water powers: gameplay and the player
        return RouteOwner(g_GSActionOwners.gameplayRow, row, e, map, kFalse);
    default: return RouteOwner(g_GSActionOwners.frontEndRow, row, e, map, kFalse);  // ZEPT, security camera
    }
}

int MiscControl(int row, GSElement* e, ZWMap* map) {
    int32_t w = 0;
    switch (row) {
    case 414: {  // Water Power Level
        const float level = Value(e, row, 1);
        if (std::isfinite(level)) g_GSWaterPowerLevel = level;
        break;
    }
    case 416: {  // Trigger State Block: the current area's block of that name (case ignored) places its characters
        char name[33];
        Text(e, row, 1, name, sizeof name);
        if (auto* live = dynamic_cast<QenMap*>(map)) ApplyStateBlockByName(*live, name);
        break;
    }
    case 432: {  // Force Save: the save point, then a request the player's update serves
        const uint8_t* at = Field(e, row, 1, 16);
        if (!map || !at) break;
        const Vec3 p = GetVectorParam(map, at);
        const float point[3] = {p.x, p.y, p.z}, direction = Float(e, row, 2, 0), value = Value(e, row, 3);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(direction) ||
            !std::isfinite(value))
            break;
        SetSavePoint(value, point, direction);
        RequestSave();
        break;
    }
    case 433: {  // Drown Damage Enable: 0 spares the player drowning damage
        CActorManager* actors = GetActorManager();
        CActor* player = actors ? actors->GetPlayer() : nullptr;
        const float v = Value(e, row, 1);
        if (player && std::isfinite(v)) player->noDrownDamage = v == 0.0f ? 1 : 0;
        break;
    }
    case 434: {  // Enable Selection Set: in the rectangle's area; the value is not read
        const uint32_t rect = uint32_t(Int(e, row, 1));
        if (map && rect != 0 && rect != 0xFFFFFFFFu && map->FindIndexByUid(kUidRect, rect) >= 0)
            map->EnableSelectionSet(map->GetCurrentArea(), uint32_t(Int(e, row, 2)));
        break;
    }
    case 418: {  // Content Spawn: the asset at the position, turned by the three angles
        const uint8_t* at = Field(e, row, 2, 16);
        if (!map || !at) break;
        const Vec3 p = GetVectorParam(map, at);
        const float twist = Float(e, row, 3, 2);
        Vec3 f, side;
        EulerDegreesToAxes(&f, &side, Float(e, row, 3, 0), Float(e, row, 3, 1), &twist);
        const Vec3 up = Vec3Cross(side, f);
        auto finite = [](const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
        if (finite(p) && finite(f) && finite(up)) QueueContentSpawn(*map, Int(e, row, 1), p, f, up);
        break;
    }
    case 415:  // Tharne Override
        if (ToWord(Value(e, row, 1), &w)) g_TharneOverride = w;
        break;
    case 417:  // Water Power Enable
        if (ToWord(Value(e, row, 1), &w)) GetWaterPowerSystem().SetWaterPowerTarget(w);
        break;
    case 419:
        if (ToWord(Value(e, row, 1), &w) && w >= 1) SelectChapter(w);
        break;
    case 420:  // End Act: the current act's number plus one ends it and opens the score screen
        if (ToWord(Value(e, row, 1), &w)) EndActForScoreScreen(w);
        break;
    case 421:
        if (ToWord(Value(e, row, 1), &w)) StartAct(w);
        break;
    case 442: EndGameForScoreScreen(); break;  // End Game
    case 447: {  // Teleport
        const uint8_t* at = Field(e, row, 1, 16);
        CActorManager* actors = GetActorManager();
        CActor* player = actors ? actors->GetPlayer() : nullptr;
        if (!at || !player) break;
        const Vec3 p = GetVectorParam(map, at);
        const float yaw = Float(e, row, 2, 0) * 0.017453292f;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(yaw)) break;
        const Vec3 facing = MakeVec3(std::cos(yaw), std::sin(yaw), 0.0f);
        PlaceActor(map, *player, p, &facing);
        break;
    }
    case 438: ToggleWaterPowersCommand(); break;
    case 435: {  // Enable Spline: bit 30 of its flags marks it off; a run with models (bit 1) shows or hides them
        const uint32_t uid = uint32_t(Int(e, row, 1));
        const int index = map && uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidSpline, uid) : -1;
        ZWSpline* spline = index >= 0 ? map->m_splines.At(map->GetCurrentArea(), index) : nullptr;
        if (!spline || !ToWord(Value(e, row, 2), &w)) break;
        spline->flags = w ? spline->flags & ~0x40000000u : spline->flags | 0x40000000u;
        if (spline->flags & 0x2u) map->SetSegmentRunModelsHidden(index, w ? 0 : 1);
        break;
    }
    case 422: case 424: case 427: case 430: case 431: case 441: case 446: break;  // the runner's
    case 429: case 443: case 444: case 445: return RouteOwner(g_GSActionOwners.frontEndRow, row, e, map, kTrue);
    case 436: case 437: case 448: return PyraBossRow(row, e, map);
    default: return RouteOwner(g_GSActionOwners.gameplayRow, row, e, map, kTrue);
    }
    return kTrue;
}

int SoundWatch(int row, GSElement* e, ZWMap* map) {
    (void)map;
    char name[129];
    Text(e, row, 1, name, sizeof name);
    switch (row) {
    case 514: return Bool(AllFinished(name, false));
    case 515: return Bool(AllFinished(name, true));
    case 516: return Bool(!AllFinished(name, false));
    case 517: return Bool(!AllFinished(name, true));
    default: return kFalse;
    }
}

int SoundControl(int row, GSElement* e, ZWMap* map) {
    const ScriptSoundSystemTable& s = g_ScriptSoundSystem;
    char name[129];
    switch (row) {
    case 314:
        if (s.playCue2D) s.playCue2D(uint32_t(Int(e, row, 1)), 0, Value(e, row, 2));
        break;
    case 315: {
        const uint8_t* at = Field(e, row, 2, 16);
        if (at) PlayNamedCue3D(uint32_t(Int(e, row, 1)), GetVectorParam(map, at), Value(e, row, 3) * 100.0f,
                               Value(e, row, 4) * 100.0f, nullptr);
        break;
    }
    case 316: {
        const float v = Value(e, row, 1);
        if (std::isfinite(v) && s.setCategoryVolume) s.setCategoryVolume(kSoundCategoryMusic, v);
        break;
    }
    case 317: {
        const float v = Value(e, row, 1);
        if (v >= 0.0f && v <= 1.0f && s.setMusicExcitement) s.setMusicExcitement(v);
        break;
    }
    case 322:
        Text(e, row, 3, name, sizeof name);
        PlayNamedCue2D(uint32_t(Int(e, row, 1)), Value(e, row, 2), name);
        break;
    case 323: {
        const uint8_t* at = Field(e, row, 2, 16);
        const uint8_t* falloff = Field(e, row, 3, 8);
        if (!at || !falloff) break;
        float d[2];
        std::memcpy(d, falloff, sizeof d);
        Text(e, row, 4, name, sizeof name);
        PlayNamedCue3D(uint32_t(Int(e, row, 1)), GetVectorParam(map, at), d[0], d[1], name);
        break;
    }
    case 318: {  // Override Music
        Text(e, row, 1, name, sizeof name);
        char path[160];
        std::snprintf(path, sizeof path, "sfx\\music\\%s", name);
        int32_t mode = 0;
        const float fade = Value(e, row, 3);
        if (name[0] && ToWord(Value(e, row, 2), &mode) && std::isfinite(fade) && s.playMusic)
            s_overrideMusic = s.playMusic(path, nullptr, 0, 0, mode, fade, 0);
        break;
    }
    case 319: {  // Override Stop: the name field is read as a value
        int32_t mode = 0;
        const float fade = Value(e, row, 2);
        if (s_overrideMusic && ToWord(Value(e, row, 1), &mode) && std::isfinite(fade) && s.stopMusic) {
            s.stopMusic(s_overrideMusic, mode, fade);
            s_overrideMusic = 0;
        }
        break;
    }
    case 320: case 324: {  // Play Stream (old without a name)
        const float volume = Value(e, row, 2);
        if (row == 324) Text(e, row, 3, name, sizeof name);
        PlayNamedStream(Int(e, row, 1), nullptr, std::isfinite(volume) ? volume : 1.0f, row == 324 ? name : nullptr);
        break;
    }
    case 321: case 325: {  // Play 3D Stream (old: fall-off values, without a name)
        const uint8_t* at = Field(e, row, 2, 16);
        if (!at) break;
        const Vec3 p = GetVectorParam(map, at);
        if (row == 325) Text(e, row, 4, name, sizeof name);
        PlayNamedStream(Int(e, row, 1), &p, 1.0f, row == 325 ? name : nullptr);
        break;
    }
    case 326: case 327:
        Text(e, row, 1, name, sizeof name);
        StopNamed(name, row == 327);
        break;
    default: break;
    }
    return kTrue;
}

int ButtonState(GSElement* e) {
    const int button = Int(e, 2, 0), state = Int(e, 2, 1);
    return Bool(button >= 0 && button <= 38 && state >= 0 && state <= 2 && IsInputActionInState(button, state));
}

// Rows 288 to 292: the "Flash Watch" tests 4 to 8 of the hacking game's record.
int FlashWatch(int row, GSElement*, ZWMap*) { return Bool(HackingGameWatch(row - 284)); }

int ObjectiveWatch(int operation, const char* objective) {
    // "Is Active": states 2-4; "Is Complete": state 1. Without the objectives no objective exists.
    const int state = g_GSActionOwners.objectiveState ? g_GSActionOwners.objectiveState(objective) : -1;
    if (operation == 0) return Bool(state >= 2 && state <= 4);
    return Bool(operation == 1 && state == 1);
}

int ObjectiveControl(const char* objective, int state) {
    if (state >= 0 && state <= 8 && g_GSActionOwners.setObjective) g_GSActionOwners.setObjective(objective, state);
    return kTrue;
}

int WaterWatch(int row, GSElement* e, ZWMap* map) {
    const uint32_t rect = uint32_t(Int(e, 9, 0));
    const int region = map && map->FindIndexByUid(kUidRect, rect) >= 0 ? map->GetRectAreaByUid(rect) : -1;
    if (region < 0) return kFalse;
    if (row == 244) {
        float level = 0.0f;
        if (!GetRegionFlatWaterLevel(*map, region, &level)) level = 0.0f;
        return Bool(EvaluateComparison(Int(e, row, 2), level, Value(e, row, 3) * 100.0f));
    }
    return kFalse;  // flat water is never electrified
}

int MarraActionControl(int row, GSElement* e, ZWMap* map) {
    (void)map;
    const int bit = row - 544;
    if (bit < 0 || bit > 7) return kTrue;
    int32_t v = 0;
    if (!ToWord(Value(e, row, 1), &v)) return kTrue;
    if (v) g_PlayerActionPermissions |= 1u << bit;
    else g_PlayerActionPermissions &= ~(1u << bit);
    return kTrue;
}

namespace {
constexpr uint32_t kConstraintDisabled = 0x80u, kConstraintMotorOff = 0x20000u;
}  // namespace

int ConstraintWatch(int row, GSElement* e, ZWMap* map) {
    // "Has Rope Been Shot": the lookup is made (and noted as the last one), the answer is no.
    const uint32_t uid = uint32_t(Int(e, row, 0));
    if (map && uid != 0 && uid != 0xFFFFFFFFu) map->FindIndexByUid(kUidConstraint, uid);
    return kFalse;
}

int ConstraintControl(int row, GSElement* e, ZWMap* map) {
    const uint32_t uid = uint32_t(Int(e, row, 0));
    if (!map || uid == 0 || uid == 0xFFFFFFFFu) return kTrue;
    const int record = map->FindIndexByUid(kUidConstraint, uid);
    ZWConstraint* c = record >= 0 ? map->m_constraints.At(map->GetCurrentArea(), record) : nullptr;
    if (!c) return kTrue;
    switch (row) {
    // The links own the flag while the physics runs on this map; without it the record's flag changes alone.
    case 404:
        if (!LinkEnable(record)) c->flags &= ~kConstraintDisabled;
        break;
    case 405:
        if (!LinkDisable(record)) c->flags |= kConstraintDisabled;
        break;
    // A mover's motor is its pause flag.
    case 406:
        if (!LinkPauseMover(record, 0)) c->flags &= ~kConstraintMotorOff;
        break;
    case 407:
        if (!LinkPauseMover(record, 1)) c->flags |= kConstraintMotorOff;
        break;
    case 409: {
        const uint32_t otherUid = uint32_t(Int(e, row, 2));
        const int other = otherUid != 0 && otherUid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidConstraint, otherUid) : -1;
        const float value = Value(e, row, 3);
        if (other >= 0 && std::isfinite(value)) LinkRopeTo(record, other, value);
        break;
    }
    case 410: {
        int32_t segment = 0;
        if (ToWord(Value(e, row, 2), &segment)) LinkSnapRope(record, segment);
        break;
    }
    case 412: {
        int32_t direction = 0;
        if (ToWord(Value(e, row, 2), &direction)) c->electricDirection = direction;
        break;
    }
    default: break;  // "Set Rope Electrified" reads its value only
    }
    return kTrue;
}

namespace {

// A row of a family kind whose range and block were checked.
int RunCheckedFamilyRow(int type, int row, GSElement* e, ZWMap* map, int firstRun) {
    switch (type) {
    case 0: return CharWatch(row, e, map);
    case 1: return ContentWatch(row, e, map);
    case 8: return DoorWatch(row, e, map);
    case 9: return WaterWatch(row, e, map);
    case 11: return ProximityWatch(row, e, map);
    case 70: return CharControl(row, e, map, firstRun);
    case 71: return DoorControl(row, e, map);
    default: return RefusedCode(type);
    }
}

}  // namespace

int RunFamilyRow(int row, GSElement* e, ZWMap* map, int firstRun) {
    if (!e) return kFalse;
    const int type = e->kind;
    int first = 0, end = 0;
    if (!RowRange(type, &first, &end) || row < first || row >= end) return RefusedCode(type);
    if (!e->params || e->paramSize < LayoutEnd(row)) return RefusedCode(type);
    return RunCheckedFamilyRow(type, row, e, map, firstRun);
}

int Execute(uint8_t* params, int row, ZWMap* map, int type, GSElement* element, int firstRun) {
    if (!element || !map) return 2;
    (void)params;  // the element's own block (a sequence's node carries its key's)
    GSElement* e = element;
    if (type < 0 || type > kGSMaxKind) return 2;
    const GSRowLayout* kindRow = GSRowLayoutOf(type);
    int first = 0;
    if (kindRow->selector >= 0) {
        const int end = kindRow->subEnd;
        first = kindRow->subFirst;
        if (row == 0) {
            const uint8_t* sel = Field(e, type, kindRow->selector, 4);
            if (!sel) return RefusedCode(type);
            // Checked before it is added: the selector word is map data.
            const int32_t pick = int32_t(LoadLE32(sel));
            if (pick < 0 || pick >= end - first) return RefusedCode(type);
            row = first + pick;
        }
        if (row < first || row >= end) return RefusedCode(type);
    } else {
        row = type;
    }
    if (!e->params || e->paramSize < LayoutEnd(row)) return RefusedCode(type);
    char text[129];
    switch (type) {
    case 0: case 1: case 8: case 9: case 11: case 70: case 71:
        // Its own kind's row and block were checked above.
        return type == e->kind ? RunCheckedFamilyRow(type, row, e, map, firstRun) : RunFamilyRow(row, e, map, firstRun);
    case 2: return ButtonState(e);
    case 12: return row >= 288 && row <= 292 ? FlashWatch(row, e, map) : 2;
    case 13: Text(e, type, 0, text, sizeof text); return ObjectiveWatch(row - first, text);
    case 16: Text(e, type, 0, text, sizeof text); return IsAchievementUnlocked(text) ? 1 : 0;
    case 17: return PyraWatch(row, e, map);
    case 18: return ConstraintWatch(row, e, map);
    case 19: return MiscWatch(row, e, map);
    case 20: return SoundWatch(row, e, map);
    case 65: return FlashControl(row, e, map);
    case 73: return WaterControl(row, e, map);
    case 75: return FmvControl(row, e, map);
    case 77: return ContentControl(row, e, map);
    case 83: return PyraControl(row, e, map);
    case 72:
        Text(e, type, 0, text, sizeof text);
        ObjectiveControl(text, Int(e, type, 1));
        return 1;
    case 74: return SoundControl(row, e, map);
    case 78: {
        int32_t level = 0;
        if (ToWord(Value(e, type, 0), &level)) g_SecurityLevel = level;
        return 1;
    }
    case 79: return ConstraintControl(row, e, map);
    case 80: return MiscControl(row, e, map);
    case 81: Text(e, type, 0, text, sizeof text); UnlockAchievement(text); return 1;
    case 82: ReturnToMainMenu(); return 1;
    case 87: return MarraActionControl(row, e, map);
    default: return 2;
    }
}

void InstallGraphActions() {
    g_GSObjectRoutines.constraintQuery = ConstraintWatch;
    g_GSObjectRoutines.constraintCommand = ConstraintControl;
    g_GSObjectRoutines.soundQuery = SoundWatch;
    g_GSObjectRoutines.soundCommand = SoundControl;
    g_GSObjectRoutines.miscQuery = MiscWatch;
    g_GSObjectRoutines.miscCommand = MiscControl;
    g_GSObjectRoutines.playerCommand = MarraActionControl;
    g_GSObjectRoutines.contentCommand = ContentControl;
    g_GSObjectRoutines.waterCommand = WaterControl;
    g_GSObjectRoutines.fmvCommand = FmvControl;
    g_GSObjectRoutines.flashMovieCommand = FlashControl;
    g_GSObjectRoutines.pyraQuery = PyraWatch;
    g_GSObjectRoutines.pyraCommand = PyraControl;
    RegisterGraphElementFunction(2, [](GSElement* e, ZWMap*) { return ButtonState(e); });
}

int NamedSoundCount() {
    std::lock_guard<std::mutex> hold(s_namedLock);
    return s_namedCount;
}

void ClearNamedSounds() {
    std::lock_guard<std::mutex> hold(s_namedLock);
    s_namedCount = 0;
}

}  // namespace GSActions

int RunGraphElementByType(void* params, ZWMap* map, int type, void* element, int firstRun) {
    return GSActions::Execute(static_cast<uint8_t*>(params), 0, map, type, static_cast<GSElement*>(element), firstRun);
}

int CallScriptFunctionTable(int id, void* element, ZWMap* map, int firstRun) {
    return GSActions::RunFamilyRow(id, static_cast<GSElement*>(element), map, firstRun);
}
