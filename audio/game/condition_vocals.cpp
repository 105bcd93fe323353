// Condition vocals of characters (injury cries on land and under water, drowning, dying) and the foley handler of
// the character sound events.
#include <cmath>

#include <strings.h>

#include "audio/game/game_sound_map.h"
#include "audio/game/qen_sound_system.h"
#include "world/map.h"

namespace {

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
        if (change < -low && g_QenSoundPlayerHooks.modalDeviceState && g_QenSoundPlayerHooks.modalDeviceState() &&
            g_QenSoundPlayerHooks.exitModalState)
            g_QenSoundPlayerHooks.exitModalState();
        twoD = 1, reverb = 0;
        mask = g_QenSoundPlayerHooks.playerFlags && (g_QenSoundPlayerHooks.playerFlags() & 0x100u);
    } else if (!c) {
        return;
    }
    if (GetOwnerCueVoice("On Fire", actorId) > 0) return;
    const char* line = nullptr;
    if (IsOwnerUnderWater(actorId)) {
        AddUnderWaterOwner(actorId);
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
constexpr CodeRange kFootstep[] = {{1, 3},     {49, 53},   {60, 61},   {84, 87},   {117, 117}, {119, 119},
                                   {162, 169}, {176, 177}, {185, 186}, {193, 194}, {333, 333}, {335, 335},
                                   {355, 356}, {374, 375}};
constexpr CodeRange kClimbExertion[] = {{211, 213}, {215, 215}, {217, 218}, {220, 220}, {229, 229}, {231, 231},
                                        {257, 258}, {277, 280}, {293, 294}, {301, 302}, {325, 326}};
constexpr float kStepSpeedThreshold = 0.85f;
constexpr float kStepInner = 1000.0f, kStepOuter = 2000.0f;
constexpr float kDeepWater = 35.0f;
constexpr uint32_t kSneakFlag = 0x40000u;

}  // namespace

void QenSoundSystem::PlayFoley(int32_t code, int32_t repeat, int32_t owner, CharacterController* character,
                               const void* hitObject, uint8_t hitFlag) {
    (void)hitFlag;
    if (!m_map || SoundMaterialCount(*m_map) == 0 || m_map->GetCurrentArea() < 0) return;
    if (m_previousPlayerState == kNoPlayerState) {
        m_previousPlayerState = code;
        return;
    }
    const uint32_t flags = character && g_QenSoundCharacterHooks.flags ? g_QenSoundCharacterHooks.flags(character) : 0;
    const bool inCover = character && g_QenSoundCharacterHooks.isInCover && g_QenSoundCharacterHooks.isInCover(character);
    const bool sneaking = (flags & kSneakFlag) || inCover;
    // Breathing timers, on the first report of a code.
    if (repeat == 0) {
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
    const bool first = repeat == 0;
    auto say = [&](const char* cue) { PlayActorSpeech(owner, cue, 0, 1, 0, 0); };
    if (code == 201) {
        if (first) PlayActorSpeech(owner, "Underwater Speed Burst", 0, 1, 1, 0);
        return;
    }
    if (code == 43 || code == 44) {
        if (first) say("Fire Suicide Charge");
        return;
    }
    if (code >= 261 && code <= 264) {
        if (!sneaking) say("Fall Grab Exertion");
        return;
    }
    if (code == 334 || code == 339) {
        if (!sneaking) say("Jump body movement");
        const float v159 = character && g_QenSoundCharacterHooks.behaviourVariable
                               ? g_QenSoundCharacterHooks.behaviourVariable(character, 159)
                               : 0.0f;
        if (v159 == 0.0f) say("Fall Scream");
        return;
    }
    if (In(code, kClimbExertion)) {
        if (!sneaking) say("Climb Exertion");
        return;
    }
    if (In(code, kFootstep)) PlayFootstep(code, repeat, owner, character, hitObject, sneaking || (code >= 49 && code <= 53));
}

void QenSoundSystem::PlayFootstep(int32_t code, int32_t repeat, int32_t owner, CharacterController* character,
                                  const void* hitObject, bool sneaking) {
    (void)hitObject;
    // The character's feet stand at its actor's position (the sound bone without an actor).
    CActor* actor = nullptr;
    if (!OwnerCharacter(owner, &actor) && owner != -1) actor = nullptr;
    Vec4 foot = {};
    if (!(actor && QenOwners::Position(actor, &foot)) &&
        !(character && QenOwners::BoneGamePosition(character, QenOwners::SoundBone(character), &foot)))
        return;
    const float surface = QenOwners::SurfaceHeight(foot);
    const float depth = surface + foot.z;  // below the surface while positive (up is -z)
    float speed = character && g_QenSoundCharacterHooks.speed ? g_QenSoundCharacterHooks.speed(character) : 0.0f;
    const float minSpeed = m_map->m_soundTuning4[0];
    if (speed == 0.0f) speed = minSpeed + 0.05f;
    int rect = m_map->FindRectAtFocus(MakeVec3(foot.x, foot.y, foot.z));
    if (rect < 0) rect = m_map->FindRectAtFocus(MakeVec3(foot.x, foot.y, foot.z - 10.0f));
    const ZWRect* r = rect >= 0 ? m_map->GetRect(rect) : nullptr;
    if (!r) return;
    const char* floor = AssetImpactSurface(*m_map, 3, r->assetRef[1]);
    if (!floor) floor = "Warehouse Office Floor";
    if (sneaking && strcasecmp(floor, "Vent Floor") != 0) return;
    const char* shoes = "soft shoes";
    float volume = m_map->m_soundTuning4[1];
    int priority = 3;
    if (speed < kStepSpeedThreshold) volume = m_map->m_soundTuning4[2], priority = 2;
    if (code == 162 || code == 164 || repeat == 2) volume = m_map->m_soundTuning4[1], priority = 3;
    float z = GetAreaZoneScale();
    const float factor = z < 1.0f ? 0.4f * std::fmin(2.0f * z, 1.0f) : 0.4f;
    if (!(speed >= minSpeed)) return;
    if (!sneaking) {
        AIEvent e = {};
        QenOwners::MakeEvent(foot, nullptr, actor, kStepOuter, &e, Event_HearNonThreatening, priority, nullptr);
        QenOwners::BroadcastEvent(e);
    }
    m_lastStepSurface = floor;
    if (depth > kDeepWater) {
        PlayActorSpeech(owner, "Step Water (High Level)", 0, 1, 0, 0);
        return;
    }
    if (depth > 0.0f) {
        PlayActorSpeech(owner, "Step Water (Low Level)", 0, 1, 0, 0);
        return;
    }
    Sound3DParams p = {};
    p.position = MakeVec3(foot.x, foot.y, foot.z);
    p.innerRadius = kStepInner, p.outerRadius = kStepOuter;
    int changed = 0, culled = 0;
    const bool player = owner == m_playerObject;
    Compute3DParams(p, &changed, &culled, player ? 1 : 0, 0, nullptr, 0);
    p.effectFlags &= ~kFearFilter2;
    if (culled && !player) return;
    if (!player && GetOwnerCueVoice("Step Water (Low Level)", owner) != 0) return;
    const uint32_t voice = PlayCollisionSound(shoes, floor, 0, p, factor * volume * 0.8f);
    if (voice) ++m_stepCount;
}
