// Condition vocals of characters (injury cries on land and under water, drowning, dying) and the foley handler of
// the character sound events.
#include <cmath>
#include <cstring>

#include <strings.h>

#include "app/core/random.h"
#include "audio/engine/audio_engine.h"
#include "audio/soundsystem/sound_map_view.h"
#include "player/player_character.h"
#include "player/player_lines.h"
#include "player/player_services.h"
#include "world/map_records.h"

#include "app/core/console.h"
#include "audio/game/game_sound_map.h"
#include "audio/game/qen_sound_system.h"
#include "world/map.h"

namespace {

constexpr int32_t kPlayerCoughState = 439;  // "Cough"

// The map's injury thresholds: low, medium and high damage amounts (sound settings 3..5 of the fourth block).
void InjuryThresholds(const ZWMap& map, float* low, float* medium, float* high) {
    *low = map.m_soundTuning4[3], *medium = map.m_soundTuning4[4], *high = map.m_soundTuning4[5];
}

}  // namespace

int QenSoundSystem::IsOwnerUnderWater(int32_t owner) {
    CharacterController* c = OwnerCharacter(owner);
    Vec4 bone = {};
    if (!c || !QenOwners::BoneGamePosition(c, QenOwners::SoundBone(c), &bone)) return 0;
    return QenOwners::SurfaceHeight(bone) > -bone.z;
}

void QenSoundSystem::PlayInjurySound(int32_t actorId, float change, float after) {
    if (!m_map) return;
    float low, medium, high;
    InjuryThresholds(*m_map, &low, &medium, &high);
    CActor* actor = nullptr;
    const bool player = actorId == m_playerObject;
    CharacterController* c = OwnerCharacter(actorId, &actor);
    int twoD = 0, reverb = 1, mask = 0;
    if (player) {
        // A hard hit takes the player out of the device's view or a hacking game.
        if (change < -low && (g_ZeptDevice.viewActive || g_ZeptDevice.hackingGame)) ExitPlayerModalState();
        twoD = 1, reverb = 0;
        mask = (QenOwners::PlayerFlags() & 0x100u) != 0;
    } else if (!c) {
        return;
    }
    if (GetOwnerCueVoice("On Fire", actorId) > 0) return;
    const char* line = nullptr;
    if (IsOwnerUnderWater(actorId)) {
        MarkUnderWater(actorId, 0);
        const float air = actor && g_QenSoundAIHooks.air ? g_QenSoundAIHooks.air(actor) : 1.0f;
        if (air <= 0.05f) line = "Drowning";
        else if (air <= 0.333f) line = "Asphixiation";
        else if (mask) line = "Breathing Mask Injury";
        else if (change < -high) line = "Injury High Underwater";
        else if (change < -medium) line = "Injury Med Underwater";
        else if (change < -low) line = "Injury Low Underwater";
        if (line) PlayActorSpeech(actorId, line, 0, reverb, twoD, 0);
        m_lastInjuryLine = line;
        return;
    }
    if (after <= 0.0f) line = change > -medium ? "Dying (Slow)" : "Dying (Quick)";
    else if (change < -high) line = "Injury (High Level)";
    else if (change < -medium) line = "Injury (Med Level)";
    else if (change < -low) line = "Injury (Low Level)";
    m_lastInjuryLine = line;
    if (line) PlayActorSpeech(actorId, line, 0, 1, 0, 0);
}

// --- Under water and breathing ---------------------------------------------------------------------------------

namespace {
constexpr const char* kBreathingLines[3] = {"Heavy Breathing", "Heavy Breathing (Start)", "Heavy Breathing (Tired)"};
constexpr int kBreathingProfiles = 3;
constexpr int kBreathingProfileWord = 7;  // of the fourth block of sound settings, six floats per profile
}  // namespace

void QenSoundSystem::MarkUnderWater(int32_t owner, int test) {
    if (IsLoopKey(owner) || m_underWaterCount >= kUnderWaterOwners) return;
    if (!OwnerCharacter(owner) || (test && !IsOwnerUnderWater(owner))) return;
    m_underWaterOwners[m_underWaterCount++] = owner;
    StopOwnerCue("Surface Gasp", owner);
    for (const char* cue : kBreathingLines) StopOwnerCue(cue, owner);
}

void QenSoundSystem::StopPlayerDrowning() {
    if (m_playerObject < 0) return;
    StopOwnerCue("Drowning", m_playerObject);
    StopOwnerCue("Asphixiation", m_playerObject);
}

void QenSoundSystem::UpdateUnderWaterOwners() {
    for (int i = m_underWaterCount - 1; i >= 0; --i) {
        const int32_t owner = m_underWaterOwners[i];
        CActor* actor = nullptr;
        CharacterController* c = nullptr;
        bool dead = false;
        if (owner == m_playerObject) {
            actor = QenOwners::Player();
            c = OwnerCharacter(owner);
            dead = actor && QenOwners::IsDead(actor);
            if (!dead && (QenOwners::PlayerFlags() & 0x100u)) {
                // The mask gives air: a drowning line stops, else a choking one.
                if (GetOwnerCueVoice("Drowning", owner) > 0) StopOwnerCue("Drowning", owner);
                else if (GetOwnerCueVoice("Asphixiation", owner) > 0) StopOwnerCue("Asphixiation", owner);
            }
        } else {
            c = OwnerCharacter(owner, &actor);
            if (!c || !actor) return;
            dead = QenOwners::IsDead(actor) != 0;
        }
        if (!c || IsOwnerUnderWater(owner)) continue;
        StopOwnerCue("Drowning", owner);
        StopOwnerCue("Asphixiation", owner);
        const char* line = nullptr;
        if (QenOwners::IsInState(c, QenOwners::kRagdollState)) {
            line = "Surface Ragdoll";
        } else {
            if (!dead && !QenOwners::IsSpeechBlocked()) line = "Surface Gasp";
            std::memmove(m_underWaterOwners + i, m_underWaterOwners + i + 1,
                         sizeof(int32_t) * size_t(m_underWaterCount - i - 1));
            --m_underWaterCount;
        }
        if (line) {
            m_lastVocal = line;
            ++m_vocalCount;
            PlayActorSpeech(owner, line, 0, 1, 0, 0);
        }
    }
}

int QenSoundSystem::BreathingProfile(int profile, float out[4]) const {
    if (!m_map || profile < 0 || profile >= kBreathingProfiles) return 0;
    const float* p = m_map->m_soundTuning4 + kBreathingProfileWord + 6 * profile;
    for (int k = 0; k < 4; ++k) out[k] = p[k];
    if (p[4] < 0.0f) {
        const float scale = p[5] / (1.0f - p[4]);
        for (int k = 0; k < 3; ++k) out[k] *= scale;
        out[3] *= scale + 1.0f;
    }
    return 1;
}

void QenSoundSystem::UpdateBreathing() {
    const float now = GetGameTime();
    for (int i = m_timerCount - 1; i >= 0; --i) {
        QenBreathingTimer& t = m_timers[i];
        float profile[4];
        if (!BreathingProfile(t.profile, profile)) continue;
        if (IsLoopKey(t.owner) || StopBreathingIfSpeaking(t.owner) || !IsSpeechVoiceStopped(uint32_t(t.voice)))
            continue;
        const float e = profile[0], g = profile[1], h = profile[2], l = profile[3];
        const char* line = nullptr;
        if (t.stop == 0.0f) {
            if (!(now > t.start + e)) continue;
            line = now > t.start + h ? "Heavy Breathing (Tired)"
                   : now > t.start + e + g ? "Heavy Breathing"
                                           : "Heavy Breathing (Start)";
        } else {
            if (now > t.stop + l) {
                std::memmove(m_timers + i, m_timers + i + 1, sizeof(QenBreathingTimer) * size_t(m_timerCount - i - 1));
                --m_timerCount;
                continue;
            }
            line = now > t.stop + l * 0.5f ? "Heavy Breathing (Start)"
                   : now > t.start + h     ? "Heavy Breathing (Tired)"
                                           : "Heavy Breathing";
        }
        m_lastVocal = line;
        ++m_vocalCount;
        t.voice = PlayActorSpeech(t.owner, line, 0, 1, 0, 0);
    }
}

// --- Foley -----------------------------------------------------------------------------------------------------

namespace {

struct CodeRange {
    int32_t low, high;
};
bool InRanges(int32_t code, const CodeRange* ranges, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (code >= ranges[i].low && code <= ranges[i].high) return true;
    return false;
}
template <size_t N>
bool In(int32_t code, const CodeRange (&ranges)[N]) {
    return InRanges(code, ranges, N);
}

constexpr CodeRange kSwimTimer[] = {{8, 9}, {11, 11}, {18, 19}, {34, 34}, {114, 115}};
constexpr CodeRange kBurstTimer[] = {{12, 12}, {201, 201}, {360, 360}};
constexpr CodeRange kWalkTimer[] = {{3, 3}, {84, 87}, {333, 333}};
constexpr CodeRange kClimbTimer[] = {{162, 162}, {164, 164}, {211, 215}, {217, 226}, {229, 229}, {231, 231},
                                     {233, 240}, {242, 242}, {244, 244}, {251, 251}, {255, 255}, {257, 258},
                                     {265, 268}, {313, 313}, {315, 317}, {325, 326}};
constexpr CodeRange kMaskFast[] = {{7, 7}, {41, 41}, {46, 46}, {201, 201}, {349, 350}, {360, 360}, {393, 402}};
constexpr CodeRange kSwimCodes[] = {{8, 9}, {11, 11}, {18, 19}, {34, 34}, {104, 105}, {114, 114}, {116, 116}};
constexpr CodeRange kPipeClimb[] = {{221, 226}, {233, 240}};
constexpr CodeRange kPipeLand[] = {{242, 242}, {244, 244}, {251, 251}, {313, 313}, {315, 315}};
constexpr CodeRange kFrameClimb[] = {{265, 268}, {281, 282}, {284, 285}, {291, 292}, {299, 300}};
constexpr CodeRange kClimbExertion[] = {{211, 213}, {215, 215}, {217, 218}, {220, 220}, {229, 229}, {231, 231},
                                        {257, 258}, {277, 280}, {293, 294}, {301, 302}, {325, 326}};
constexpr CodeRange kRolls[] = {{337, 338}, {340, 341}};
constexpr CodeRange kReload[] = {{92, 95}, {158, 158}, {202, 203}, {209, 209}, {464, 464}, {498, 503}};
constexpr CodeRange kFootstep[] = {{1, 3},     {49, 53},   {60, 61},   {84, 87},   {117, 117}, {119, 119},
                                   {162, 169}, {176, 177}, {185, 186}, {193, 194}, {333, 333}, {335, 335},
                                   {355, 356}, {374, 375}};
constexpr float kStepSpeedThreshold = 0.85f;
constexpr float kStepInner = 1000.0f, kStepOuter = 2000.0f;
constexpr float kDeepWater = 35.0f;
constexpr float kStepFactor = 0.4f;
constexpr uint32_t kSneakFlag = 0x40000u, kMaskFlag = 0x100u;
constexpr int32_t kShotgunWeapon = 6;
constexpr int32_t kWaterStepSound = 7;  // the water-sounds bank's default water step and swimming noise
constexpr int32_t kSwimNoiseKind = 23;

// The last part of an asset's path: "assets\props\vending_machine" is "vending_machine".
const char* BaseName(const char* name) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    return base;
}

// The name of the content item a probe hit; null without one.
const char* HitObjectName(const void* hitObject) {
    const auto* c = static_cast<const ZWContent*>(hitObject);
    return c && c->assetCache && c->assetCache->name[0] ? BaseName(c->assetCache->name) : nullptr;
}

}  // namespace

const char* QenSoundSystem::ClimbSurfaceCue(const void* hitObject, bool landing) {
    const char* name = HitObjectName(hitObject);
    if (name && (strcasecmp(name, "cat-grip-horizontal") == 0 || strcasecmp(name, "Storage_scaffold") == 0))
        return landing ? "door frame land" : "door frame climbing";
    if (name && (strcasecmp(name, "vending_machine") == 0 || strcasecmp(name, "wall") == 0)) return nullptr;
    return landing ? "pipe frame land" : "pipe frame climbing";
}

uint32_t QenSoundSystem::PlayOwnerBankCue(int32_t owner, const char* cue, const Vec4& at, float inner, float outer,
                                          float volume, int mode, bool fromSwimming) {
    if (!m_map) return 0;
    ZWSpeechLine line;
    ZWSoundRef r;
    int32_t packed = -1, bank = 0;
    bool fromLine = false;
    if (SelectSpeechLine(owner, cue, &line) && line.soundId >= 0) {
        // The line's sound, radii and volume; its bank must be loaded.
        if (!ResolveSound(*m_map, line.soundId, &r)) return 0;
        packed = line.soundId, bank = r.bank;
        inner = line.nearDistance, outer = line.farDistance;
        volume = fromSwimming ? line.volume : volume * line.volume;
        fromLine = true;
    } else {
        // The water-sounds bank's default entry.
        if (m_waterGroup < 0) return 0;
        packed = m_waterGroup << 16 | kWaterStepSound;
        if (!ResolveSound(*m_map, packed, &r)) return 0;
        bank = m_waterBank > 0 ? m_waterBank : r.bank;
    }
    if (bank <= 0 || r.bankSound < 0) return 0;
    if (fromSwimming) PropagateNoise(at.x, at.y, at.z, 0.0f, outer, kSwimNoiseKind, owner);
    Sound3DParams p = {};
    p.position = MakeVec3(at.x, at.y, at.z);
    p.innerRadius = inner, p.outerRadius = outer;
    int changed = 0, culled = 0;
    Compute3DParams(p, &changed, &culled, mode, 0, nullptr, 0);
    if (!fromSwimming) p.effectFlags &= ~kFearFilter2;
    if ((culled && mode == 0) || !IsFinite3D(p) || !std::isfinite(volume)) return 0;
    const int category = fromSwimming && fromLine && IsSpeechKind(r.kind) ? 3 : 1;
    const float v = volume * GetCategoryVolume(category);
    const int duck = FindVoiceDuckingCategory(packed);
    const uint32_t handle = PlayVoice(bank, r.bankSound, v, &p, 1, duck, 0, 0.0f, 0);
    if (!handle) return 0;
    AddDuckingEntry(duck, 0, handle, v, category);
    if (fromLine && r.kind != kSoundKindUnlisted)
        AddSubtitle(handle, r.kind == kSoundKindDialogue ? 22u : 6u, r.name, v, r.speaker);
    RegisterSpeechVoice(cue, owner, handle, 0.0f, 0);
    return handle;
}

void QenSoundSystem::PlayFoley(int32_t code, int32_t repeat, int32_t owner, CharacterController* character,
                               const void* hitObject, uint8_t hitFlag) {
    (void)hitFlag;
    if (!m_map || SoundMaterialCount(*m_map) == 0 || m_map->GetCurrentArea() < 0) return;
    if (m_previousPlayerState == kNoPlayerState) {
        m_previousPlayerState = code;
        return;
    }
    if (code != 11 && code != 18 && code != 34 && code != 114 && GetOwnerCueVoice("Swim Water Noise", owner) > 0)
        StopOwnerCue("Swim Water Noise", owner);
    const uint32_t flags = character && g_QenSoundCharacterHooks.flags ? g_QenSoundCharacterHooks.flags(character) : 0;
    const bool inCover = character && g_QenSoundCharacterHooks.isInCover && g_QenSoundCharacterHooks.isInCover(character);
    const bool sneaking = (flags & kSneakFlag) || inCover;
    const bool first = repeat == 0;
    const bool player = owner == m_playerObject && owner != -1;
    // Breathing timers, on the first report of a code.
    if (first) {
        if (In(code, kSwimTimer)) {
            StartLoopTimer(owner, 2);
            if (IsOwnerUnderWater(owner)) AddUnderWaterOwner(owner);
        } else if (In(code, kBurstTimer)) {
            StartLoopTimer(owner, 2);
            AddUnderWaterOwner(owner);
        } else if (In(code, kWalkTimer)) {
            if (!sneaking) StartLoopTimer(owner, 0);
        } else if (In(code, kClimbTimer)) {
            if (!sneaking) StartLoopTimer(owner, 1);
        } else {
            StopLoopTimer(owner);
        }
    }
    // The breathing mask: fast while the player exerts, slow otherwise, silent once taken off.
    if (first && player) {
        if (QenOwners::PlayerFlags() & kMaskFlag) {
            const int32_t want = In(code, kMaskFast) ? 2 : 1;
            if (want != m_maskState) {
                StopOwnerCue(want == 2 ? "Breathing Mask" : "Breathing Mask Fast", owner);
                PlayActorSpeech(owner, want == 2 ? "Breathing Mask Fast" : "Breathing Mask", 0, 0, 1, 0);
                m_maskState = want;
            }
        } else if (m_maskState != 0) {
            StopOwnerCue("Breathing Mask", owner);
            StopOwnerCue("Breathing Mask Fast", owner);
            m_maskState = 0;
        }
    }
    // Every cue spoken is remembered for the console and the tests, whether or not a line of it plays.
    auto speak = [&](const char* cue, int skipRepeat, int twoD, int skipNeighbour) {
        m_lastFoleyCue = cue;
        PlayActorSpeech(owner, cue, skipRepeat, 1, twoD, skipNeighbour);
    };
    auto say = [&](const char* cue) { speak(cue, 0, 0, 0); };
    auto sayAnyway = [&](const char* cue) { speak(cue, 1, 0, 0); };
    if (code == 0 || code == 439) {
        CActor* actor = nullptr;
        OwnerCharacter(owner, &actor);
        // The player coughs while its character is in the "Cough" state; another actor by its own flag.
        const bool cough = (player && PlayerBehaviourState() == kPlayerCoughState) || QenOwners::CoughFlag(actor);
        if (!first && cough) speak("Coughing", 1, 0, 1);
        return;
    }
    if (code == 422 || code == 438) {
        if (!first) speak("Window Knock", 1, 0, 1);
        return;
    }
    if (code == 43 || code == 44) {
        if (first) say("Fire Suicide Charge");
        return;
    }
    if (code == 201) {
        if (first) speak("Underwater Speed Burst", 0, 1, 0);
        return;
    }
    if (In(code, kSwimCodes)) {
        if (m_underWater) return;
        if (code == 34 && first) {
            say("Dive Deep Breath");
            return;
        }
        if (first) return;
        const char* cue = code == 11 || code == 18 || code == 34 || code == 114 ? "Swim Water Noise" : "Tread Water Noise";
        if (GetOwnerCueVoice(cue, owner) != 0) return;
        Vec4 at = {};
        const int32_t swimBone = character && g_QenSoundCharacterHooks.swimBone ? g_QenSoundCharacterHooks.swimBone(character) : -1;
        if (!QenOwners::BoneGamePosition(character, swimBone, &at)) return;
        m_lastFoleyCue = cue;
        PlayOwnerBankCue(owner, cue, at, 100.0f, 1000.0f, 0.5f, 0, true);
        return;
    }
    if (code >= 139 && code <= 151) {
        if (sneaking) return;
        if (first) {
            say("Climb Exertion");
            return;
        }
        const int32_t bone = character && g_QenSoundCharacterHooks.bodyBone ? g_QenSoundCharacterHooks.bodyBone(character) : -1;
        Vec4 at = {};
        if (!QenOwners::BoneGamePosition(character, bone, &at)) return;
        const float d = -(QenOwners::SurfaceHeight(at) + at.z);  // negative under the surface
        if (d >= -kDeepWater && d < 0.0f) {
            const float mass = g_QenSoundCharacterHooks.mass ? g_QenSoundCharacterHooks.mass(character) : 0.0f;
            PlaySplash(70.0f, mass, at);
        } else {
            say("Roll body impact");
        }
        return;
    }
    const auto variable = [&](int v) {
        return character && g_QenSoundCharacterHooks.behaviourVariable ? g_QenSoundCharacterHooks.behaviourVariable(character, v)
                                                                        : 0.0f;
    };
    if (code == 214 || code == 219) {
        const float v28 = variable(28);
        if (!sneaking && variable(133) == 1.0f && (v28 < -0.1f || v28 > 1.0f)) say("Climb Exertion");
        return;
    }
    if (In(code, kPipeClimb) || In(code, kPipeLand) || In(code, kFrameClimb)) {
        if (sneaking || !first) return;
        if (const char* cue = ClimbSurfaceCue(hitObject, In(code, kPipeLand))) sayAnyway(cue);
        return;
    }
    if (In(code, kClimbExertion)) {
        if (!sneaking) say("Climb Exertion");
        return;
    }
    if (code >= 261 && code <= 264) {
        if (!sneaking) say("Fall Grab Exertion");
        return;
    }
    if (code == 323 || code == 324) {
        if (!sneaking && first) say("Fall Grab Exertion");
        return;
    }
    if (code == 316 || code == 317) {
        if (!sneaking) say(first ? "Fall Grab Exertion" : "Jump body movement");
        return;
    }
    if (code == 334 || code == 339) {
        if (!sneaking) say("Jump body movement");
        if (variable(159) == 0.0f) say("Fall Scream");
        return;
    }
    if (code == 392) {
        if (sneaking || repeat > 1) PlayFootstep(code, repeat, owner, character, hitObject, sneaking);
        else say(first ? "Climb Exertion" : "Jump body movement");
        return;
    }
    if (In(code, kRolls)) {
        if (!sneaking && repeat == 1) say("Roll body impact");
        else PlayFootstep(code, repeat, owner, character, hitObject, sneaking);
        return;
    }
    if (In(code, kReload)) {
        if (first) PlayReloadCue(owner, character);
        return;
    }
    if (In(code, kFootstep)) PlayFootstep(code, repeat, owner, character, hitObject, sneaking || (code >= 49 && code <= 53));
}

void QenSoundSystem::PlayReloadCue(int32_t owner, CharacterController* character) {
    CActor* actor = nullptr;
    OwnerCharacter(owner, &actor);
    const bool player = owner == m_playerObject && owner != -1;
    const int32_t weapon = actor && g_QenSoundAIHooks.weapon ? g_QenSoundAIHooks.weapon(actor) : -1;
    const char* cue = player ? "MarraPistol_Reload" : weapon == kShotgunWeapon ? "Shotgun_Reload" : "Pistol_Reload";
    Vec4 at = {};
    if (!QenOwners::BoneGamePosition(character, QenOwners::SoundBone(character), &at)) return;
    Sound3DParams p = {};
    p.position = MakeVec3(at.x, at.y, at.z);
    p.innerRadius = 1000.0f, p.outerRadius = 10000.0f;
    m_lastFoleyCue = cue;
    PlayCue(cue, 1, 1, &p, 1.0f, 0, 0, 0, 0);
}

void QenSoundSystem::PlayFootstep(int32_t code, int32_t repeat, int32_t owner, CharacterController* character,
                                  const void* hitObject, bool sneaking) {
    // Both feet in game units; a character without feet steps where its actor stands.
    Vec4 feet[2] = {};
    int32_t bones[2];
    QenOwners::BonePair(character, 1, bones);
    bool haveFeet = bones[0] >= 0 && bones[1] >= 0 && QenOwners::BoneModelGamePosition(character, bones[0], &feet[0]) &&
                    QenOwners::BoneModelGamePosition(character, bones[1], &feet[1]);
    CActor* actor = nullptr;
    OwnerCharacter(owner, &actor);
    if (!haveFeet) {
        if (!(actor && QenOwners::Position(actor, &feet[0])) &&
            !QenOwners::BoneGamePosition(character, QenOwners::SoundBone(character), &feet[0]))
            return;
        feet[1] = feet[0];
    }
    float speed = character && g_QenSoundCharacterHooks.speed ? g_QenSoundCharacterHooks.speed(character) : 0.0f;
    const float minSpeed = m_map->m_soundTuning4[0];
    if (speed == 0.0f) speed = minSpeed + 0.05f;
    const int rect = m_map->FindRectAtPoint(MakeVec3(feet[0].x, feet[0].y, feet[0].z), m_map->m_defaultRangeLow,
                                            m_map->m_defaultRangeHigh);
    const ZWRect* r = rect >= 0 ? m_map->GetRect(rect) : nullptr;
    if (!r) return;
    const Vec4& foot = feet[0].z - r->top >= feet[1].z - r->top ? feet[0] : feet[1];
    const char* floor = AssetImpactSurface(*m_map, 3, r->assetRef[1]);
    if (!floor) floor = "Warehouse Office Floor";
    if (const auto* c = static_cast<const ZWContent*>(hitObject)) {
        const char* material = AssetImpactSurface(*m_map, (c->flags & 0x8u) ? 2 : 5, c->assetRef);
        if (material) floor = material;
    }
    if (sneaking && strcasecmp(floor, "Vent Floor") != 0) return;
    // Soft shoes for an owner without a record, or whose record names no shoe material.
    const char* shoes = owner == -1 ? nullptr : SoundMaterialName(*m_map, CharacterShoeSurface(*m_map, owner));
    if (!shoes) shoes = "soft shoes";
    float volume = m_map->m_soundTuning4[1];
    int priority = 3;
    if (speed < kStepSpeedThreshold) volume = m_map->m_soundTuning4[2], priority = 2;
    if (code == 162 || code == 164 || repeat == 2) volume = m_map->m_soundTuning4[1], priority = 3;
    const float z = GetAreaZoneScale();
    const float factor = z < 1.0f ? kStepFactor * std::fmin(2.0f * z, 1.0f) : kStepFactor;
    // The foot's depth under the water surface (positive under it: up is -z).
    const float depth = QenOwners::SurfaceHeight(foot) + foot.z;
    if (repeat == 0 && depth > kDeepWater && RandomInt(2) == 1)
        PlayActorSpeech(owner, "Wade Exertion", 0, 1, 0, 0);
    if (!(speed >= minSpeed)) return;
    const bool player = owner == m_playerObject && owner != -1;
    const int foot1 = &foot == &feet[1] ? 1 : 0;
    if (player)
        for (uint32_t& v : m_playerStepVoices)
            if (v && IsVoiceStopped(v)) v = 0;
    if (!sneaking) {
        SoundAIEvent e = {};
        QenOwners::MakeEvent(foot, nullptr, actor, kStepOuter, &e, Event_HearNonThreatening, priority, nullptr);
        QenOwners::BroadcastEvent(e);
    }
    m_lastStepSurface = floor;
    m_lastStepShoes = shoes;
    uint32_t voice = 0;
    if (depth > 0.0f) {
        const char* cue = depth > kDeepWater ? "Step Water (High Level)" : "Step Water (Low Level)";
        voice = PlayOwnerBankCue(owner, cue, foot, kStepInner, kStepOuter, factor * volume, player ? 1 : 0, false);
        m_lastStepKind = depth > kDeepWater ? 2 : 1;
    } else {
        Sound3DParams p = {};
        p.position = MakeVec3(foot.x, foot.y, foot.z);
        p.innerRadius = kStepInner, p.outerRadius = kStepOuter;
        int changed = 0, culled = 0;
        Compute3DParams(p, &changed, &culled, player ? 1 : 0, 0, nullptr, 0);
        p.effectFlags &= ~kFearFilter2;
        m_lastStepKind = 0;
        if (culled && !player) return;
        if (!player && GetOwnerCueVoice("Step Water (Low Level)", owner) != 0) return;
        voice = PlayCollisionSound(shoes, floor, 0, p, factor * volume * 0.8f);
    }
    if (!voice) return;
    ++m_stepCount;
    if (!player) {
        // Other characters step with the same shoes: a capture's check of the player's steps knows theirs.
        ConsolePrint("Sound: step of owner %d, output frame %llu\n", owner, static_cast<unsigned long long>(AudioMixedFrames()));
        return;
    }
    m_playerStepVoices[foot1] = voice, ++m_playerStepCount;
    ConsolePrint("Sound: player step %d, output frame %llu\n", m_playerStepCount,
                 static_cast<unsigned long long>(AudioMixedFrames()));
}
