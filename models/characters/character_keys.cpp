#include "models/characters/character_keys.h"

#include <cmath>
#include <cstring>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "camera/sequence/sequence_player.h"
#include "character/character_controller.h"
#include "character/sequence_proxy_layer.h"
#include "ai/actors/actor_manager.h"
#include "ai/weapon_handling.h"
#include "world/map.h"
#include "world/map_records.h"
#include "world/sections/sequence_key_kinds.h"

CharacterKeyServices g_CharacterKeyServices = {};
int32_t g_SequenceMovedPlayer = 0;

namespace {

enum CharacterKeyKind : int {
    kPlayAnimation = 0,
    kSetPosition = 1,
    kSetOrientation = 2,
    kFollowSpline = 3,
    kStartControl = 4,
    kStopControl = 5,
    kShowHide = 6,
    kPlayFacial = 7,
    kPlayLipSync = 8,
    kWaitUntilLoaded = 10,
    kSetHealth = 11,
    kWaterInteraction = 12,
    kFireWeapon = 13,
    kToggleGravity = 14,
    kJoinContent = 15,
    kToggleProxy = 16,
    kSetFlashLight = 17,
    kPlayCutscene = 18,
    kPlayCutsceneFacial = 19,
    kPlayCutsceneLipSync = 20,
    kCharacterKindCount = 21,
};

uint32_t Word(const ZWSequenceKey* key, uint32_t at) {
    return key && key->data && at + 4 <= key->size ? LoadLE32(key->data + at) : 0;
}
int32_t Int(const ZWSequenceKey* key, uint32_t at) { return int32_t(Word(key, at)); }
float Float(const ZWSequenceKey* key, uint32_t at) {
    const uint32_t w = Word(key, at);
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}
void SetWord(ZWSequenceKey* key, uint32_t at, uint32_t v) {
    if (key && key->data && at + 4 <= key->size) StoreLE32(key->data + at, v);
}
void SetFloat(ZWSequenceKey* key, uint32_t at, float f) {
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    SetWord(key, at, w);
}
Vec3 VecAt(const ZWSequenceKey* key, uint32_t at) { return MakeVec3(Float(key, at), Float(key, at + 4), Float(key, at + 8)); }
void SetVec(ZWSequenceKey* key, uint32_t at, const Vec3& v) {
    SetFloat(key, at, v.x), SetFloat(key, at + 4, v.y), SetFloat(key, at + 8, v.z);
}

CActor* ActorOf(const ZWSequenceTrack* track) {
    return track && track->target != -1 ? GetActorManager()->GetActor(track->target) : nullptr;
}

CharacterController* CharacterOf(const CActor* a) {
    if (!a) return nullptr;
    if (a->m_pController) return a->m_pController->m_pCharacter;
    return a->character ? a->character->controller : nullptr;
}

bool Skipping(ZWSequence* s) { return s && ZWReadSkipTarget(*s) != 0.0f; }

void NotePlayerMoved(const CActor& a) {
    if (a.m_eType == ActorType_Player && a.sequenceControl) g_SequenceMovedPlayer = 1;
}

// A clip event's clips bound for its request (the body's or the face's); 0 when the event names none.
int PrepareCutsceneClip(CharacterController* c, int32_t eventIndex, bool facial) {
    return facial ? c->FindFacialCutsceneClip(eventIndex) : c->FindCutsceneClip(eventIndex);
}

void RequestActorAnimation(CActor& a, int32_t eventIndex) {
    CharacterController* c = CharacterOf(&a);
    if (eventIndex == -1 || !c) return;
    if (g_CharacterKeyServices.isCutsceneEvent && g_CharacterKeyServices.isCutsceneEvent(c, eventIndex) && !PrepareCutsceneClip(c, eventIndex, false))
        return;
    NotePlayerMoved(a);
    a.requestedAnimation = eventIndex;
}

void RequestActorCutsceneAnimation(CActor& a, uint32_t hash) {
    const int32_t request = g_CharacterKeyServices.cutsceneRequest ? g_CharacterKeyServices.cutsceneRequest(hash) : -1;
    if (request >= 0) RequestActorAnimation(a, request);
}

void PlayActorFacialEvent(CActor& a, int32_t eventIndex) {
    CharacterController* c = CharacterOf(&a);
    if (!c || eventIndex == -1) return;
    if (g_CharacterKeyServices.isCutsceneEvent && g_CharacterKeyServices.isCutsceneEvent(c, eventIndex) && !PrepareCutsceneClip(c, eventIndex, true))
        return;
    if (g_CharacterKeyServices.sendEventOnce) g_CharacterKeyServices.sendEventOnce(c, eventIndex);
}

void SetActorFacing(CActor& a, float angle) {
    const Vec3 facing = MakeVec3(-std::sin(angle), std::cos(angle), 0.0f);
    a.m_vFacing = facing;
    if (CharacterController* c = CharacterOf(&a); c && g_CharacterKeyServices.turnCharacter) g_CharacterKeyServices.turnCharacter(c, facing);
}

void SetActorPosition(CActor& a, const Vec3& position) {
    NotePlayerMoved(a);
    a.m_vPosition = position;
    if (CharacterController* c = CharacterOf(&a); c && g_CharacterKeyServices.placeCharacter) g_CharacterKeyServices.placeCharacter(c, position);
}

float SmoothStep(float t) { return (3.0f - 2.0f * t) * t * t; }

void PlayAnimationKey(uint32_t event, ZWSequence* seq, CActor& a, ZWSequenceKey* key, float time, bool byHash) {
    const auto request = [&](uint32_t at) {
        if (byHash) RequestActorCutsceneAnimation(a, Word(key, at));
        else RequestActorAnimation(a, Int(key, at));
    };
    if (event == kKeyUpdate && !Skipping(seq) && time <= kNoTimeMarker) {
        if (CharacterOf(&a) && Int(key, 0) != -1) request(0);
        const float duration = key->end - key->start;
        if (duration > 0.0f && time >= duration && CharacterOf(&a)) request(8);
    } else if (event == kKeyEnd && CharacterOf(&a)) {
        request(8);
    }
}

void SetPositionKey(uint32_t event, ZWSequence* seq, CActor& a, ZWSequenceKey* key, float time) {
    CharacterController* c = CharacterOf(&a);
    if (!c) return;
    if (event == kKeyStart) {
        Vec3 p;
        if (g_CharacterKeyServices.characterPosition && g_CharacterKeyServices.characterPosition(c, p)) SetVec(key, 16, p);
        return;
    }
    if (event != kKeyUpdate || time > kNoTimeMarker) return;
    const float duration = key->end - key->start;
    float t = duration == 0.0f ? 1.0f : time / duration;
    if (t > 1.0f) t = 1.0f;
    const float s = SmoothStep(t);
    const Vec3 origin = seq ? seq->state.origin : MakeVec3(0, 0, 0);
    SetActorPosition(a, Vec3Add(origin, Vec3Add(Vec3Scale(VecAt(key, 16), 1.0f - s), Vec3Scale(VecAt(key, 0), s))));
}

void SetOrientationKey(uint32_t event, CActor& a, ZWSequenceKey* key, float time) {
    CharacterController* c = CharacterOf(&a);
    if (!c) return;
    if (event == kKeyStart) {
        Vec3 facing, second;
        if (g_CharacterKeyServices.characterFacing && g_CharacterKeyServices.characterFacing(c, facing, second)) {
            SetVec(key, 32, facing);
            SetVec(key, 48, second);
        }
        return;
    }
    if (event != kKeyUpdate || time > kNoTimeMarker) return;
    const float a1 = std::atan2(Float(key, 4), Float(key, 0));
    const float duration = key->end - key->start;
    if (duration == 0.0f) {
        SetActorFacing(a, a1);
        return;
    }
    float t = time / duration;
    if (t > 1.0f) t = 1.0f;
    const float a0 = std::atan2(Float(key, 36), Float(key, 32));
    float d = a1 - a0;
    if (d > 3.1419528f) d -= 6.2839055f;  // only one way round is wrapped
    SetActorFacing(a, SmoothStep(t) * d + a0);
}

void FollowSplineKey(uint32_t event, ZWMap* map, ZWSequence* seq, CActor& a, ZWSequenceKey* key, float time) {
    if (event == kKeyPrepare) {
        const uint32_t uid = Word(key, 0);
        SetWord(key, 16, uint32_t(map && uid ? map->FindIndexByUidAnyArea(kUidSpline, uid) : -1));
        return;
    }
    CharacterController* c = CharacterOf(&a);
    // The spline of the current area that the prepare step resolved.
    const ZWSpline* spline = map ? map->m_splines.At(map->GetCurrentArea(), Int(key, 16)) : nullptr;
    if (!c || !spline) return;
    const Vec3 origin = seq ? seq->state.origin : MakeVec3(0, 0, 0);
    const auto point = [&](float f) {
        Vec3 p = MakeVec3(0, 0, 0);
        spline->GetPointAtFraction(f, p);
        p.w = 0.0f;
        return p;
    };
    const auto heading = [&](float f) {
        Vec3 d = Vec3Sub(point(f + 0.02f), point(f));
        d = Vec3LengthSquared(d) > 0.0f ? Vec3Normalise(d) : MakeVec3(1, 0, 0);
        return std::atan2(d.y, d.x) - 1.5707964f;
    };
    if (event == kKeyStart) {
        SetActorPosition(a, Vec3Add(point(0.0f), origin));
        SetActorFacing(a, heading(0.0f));
    } else if (event == kKeyUpdate && time <= kNoTimeMarker) {
        Vec3 p = MakeVec3(0, 0, 0);
        if (g_CharacterKeyServices.boneZeroPosition) g_CharacterKeyServices.boneZeroPosition(c, p);
        p = Vec3Sub(p, origin);
        float w = 0.0f, best = 1e30f;
        for (float f = 0.0f; f < 1.0f; f += 0.02f) {
            const float d = Vec3LengthSquared(Vec3Sub(point(f), p));
            if (d < best) best = d, w = f;
        }
        const float divisor = Float(key, 4);
        const float end = divisor > 0.0f ? (key->end - key->start) / divisor : 1.0f;
        if (w < end - 0.02f) {
            const float target = heading(w);
            float d = (g_CharacterKeyServices.facingAngle ? g_CharacterKeyServices.facingAngle(c) : target) - target;
            if (d > 3.1415927f) d -= 6.2831855f;
            else if (d < -3.1415927f) d += 6.2831855f;
            RequestActorAnimation(a, Int(key, 8));
            SetActorFacing(a, (d + target) * 0.8f + target * 0.2f);
        } else {
            RequestActorAnimation(a, Int(key, 12));
        }
    } else if (event == kKeyEnd) {
        RequestActorAnimation(a, Int(key, 8));
    }
}

void LipSyncKey(uint32_t event, ZWSequence* seq, CActor& a, ZWSequenceKey* key, float time, bool byHash) {
    char name[33] = {};
    if (key->data && key->size >= 64) std::memcpy(name, key->data + 32, 32);
    if (event == kKeyStart && !Skipping(seq) && time <= kNoTimeMarker) {
        const uint32_t sound = Word(key, 0);
        bool claimed = false;
        if (seq && g_CharacterKeyServices.isVoiceSound && g_CharacterKeyServices.isVoiceSound(sound) && !(seq->state.flags & 1u)) {
            seq->state.flags |= 1u;
            if (g_CharacterKeyServices.setVoiceOwner) g_CharacterKeyServices.setVoiceOwner(int32_t(seq->uid));
            claimed = true;
        }
        CharacterController* c = CharacterOf(&a);
        if (!c) return;
        int32_t ev = byHash ? (g_CharacterKeyServices.graphEventOfHash ? g_CharacterKeyServices.graphEventOfHash(c, Word(key, 16)) : -1) : Int(key, 16);
        if (ev != -1 && g_CharacterKeyServices.isCutsceneEvent && g_CharacterKeyServices.isCutsceneEvent(c, ev) && !PrepareCutsceneClip(c, ev, true)) {
            SetWord(key, 12, 0);
            return;
        }
        const int32_t handle =
            g_CharacterKeyServices.playLipSync ? g_CharacterKeyServices.playLipSync(a, sound, ev, name, claimed && seq ? int32_t(seq->uid) : 0) : -1;
        SetWord(key, 12, uint32_t(handle));
    } else if (event == kKeyEnd && name[0]) {
        if (g_CharacterKeyServices.stopNamedSounds) g_CharacterKeyServices.stopNamedSounds(name);
        SetWord(key, 12, 0xFFFFFFFFu);
    }
}

void InstantKey(int kind, ZWMap* map, CActor& a, ZWSequenceKey* key) {
    CharacterController* c = CharacterOf(&a);
    const int32_t value = Int(key, 0);
    switch (kind) {
    case kStartControl:
    case kStopControl:
        if (a.sequenceControl != (kind == kStartControl ? 1 : 0))
            ConsolePrint("Sequences: actor %d \"%s\" %s\n", int(a.m_iId), a.m_szName,
                         kind == kStartControl ? "under the sequence's control" : "back under its own control");
        a.sequenceControl = kind == kStartControl ? 1 : 0;
        if (c) c->sequenceControl = a.sequenceControl;
        break;
    case kShowHide: a.hidden[0] = a.hidden[1] = value != 0 ? 1 : 0; break;
    case kSetHealth:
        a.m_fHealth = Float(key, 0);
        if (a.m_fHealth == 0.0f) a.SwitchOffLightIfDead();
        break;
    case kWaterInteraction:
        if (!c) break;
        a.waterInteraction = value != 0 ? 1 : 0;
        c->sequenceWaterInteraction = uint8_t(a.waterInteraction);
        break;
    case kToggleGravity:
        if (c) c->sequenceGravity = value;
        break;
    case kSetFlashLight:
        a.SetCarriedLightOn(value);
        break;
    case kFireWeapon:
        if (c && a.fromContent) FireActorWeapon(a, a.m_vFacing);
        break;
    case kToggleProxy: SequenceProxyLayerEvent(c, value, a.IsDead()); break;
    case kPlayFacial: PlayActorFacialEvent(a, value); break;
    case kPlayCutsceneFacial:
        if (c) PlayActorFacialEvent(a, g_CharacterKeyServices.graphEventOfHash ? g_CharacterKeyServices.graphEventOfHash(c, Word(key, 0)) : -1);
        break;
    case kJoinContent: {
        // The triple is (second uid, character, first uid); flag bit 0 leaves instead of joining.
        const uint32_t first = Word(key, 4), second = Word(key, 8), character = a.uid;
        if (!map) break;
        if (!(Word(key, 0) & 1u)) {
            if (first && second) map->JoinContent(second, character, first);
        } else {
            map->ReleaseJoinedContent(second, character, first);
        }
        break;
    }
    default: break;
    }
}

}  // namespace

void CharacterKeyHandler(uint32_t event, ZWMap* map, ZWSequence* sequence, ZWSequenceTrack* track, ZWSequenceKey* key,
                         float time) {
    event &= ~kReverseStep;
    if (!key) return;
    const int kind = key->kind;
    if (kind == kFollowSpline && event == kKeyPrepare) {
        CActor dummy{};
        FollowSplineKey(event, map, sequence, dummy, key, time);
        return;
    }
    CActor* a = ActorOf(track);
    if (!a) return;
    switch (kind) {
    case kPlayAnimation: PlayAnimationKey(event, sequence, *a, key, time, false); break;
    case kPlayCutscene: PlayAnimationKey(event, sequence, *a, key, time, true); break;
    case kSetPosition: SetPositionKey(event, sequence, *a, key, time); break;
    case kSetOrientation: SetOrientationKey(event, *a, key, time); break;
    case kFollowSpline: FollowSplineKey(event, map, sequence, *a, key, time); break;
    case kPlayLipSync: LipSyncKey(event, sequence, *a, key, time, false); break;
    case kPlayCutsceneLipSync: LipSyncKey(event, sequence, *a, key, time, true); break;
    case kWaitUntilLoaded:
        if ((event == kKeyStart || event == kKeyUpdate) && !Skipping(sequence) && time <= kNoTimeMarker &&
            !CharacterOf(a))
            HoldSequenceAtKey(sequence, key);
        break;
    default:
        if (event == kKeyStart && time <= kNoTimeMarker) InstantKey(kind, map, *a, key);
        break;
    }
}

void RegisterCharacterKeyHandlers() {
    for (int kind = 0; kind < kCharacterKindCount; ++kind)
        if (kind != 9) RegisterSequenceKeyHandler(kTrackCharacter, CharacterKeyHandler, kind);
}
