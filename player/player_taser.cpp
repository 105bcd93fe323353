// The taser takedown: when the state machine leaves its taser state the victim is knocked out and two effects
// start between the takedown device and the victim's head.
#include <cmath>

#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_clock.h"
#include "app/core/world_axes.h"
#include "app/engine_frame.h"
#include "character/character_controller.h"
#include "game/game_flow.h"
#include "player/player_particles.h"
#include "player/player_record.h"
#include "world/map.h"
#include "world/map_records.h"

namespace fx = player_particles;

namespace {

constexpr float kTaserDamage = 1.0f;
constexpr int32_t kTaserDamageKind = 12;
constexpr int32_t kTaserStunKind = 9;
constexpr int32_t kAssistActorType = 14;
constexpr int32_t kDeathAnimation = 28;
constexpr uint32_t kEffectModeBit = 0x400u;

// The victim's head: its character's head bone body, without one 1.7 m above its feet.
Vec3 VictimHead(const CActor& a) {
    if (const CharacterController* c = a.GetCharacter()) {
        bool has = false;
        const Vec4 p = c->ragdollBones.head >= 0 ? c->GetBoneBodyPosition(c->ragdollBones.head, &has) : Vec4{};
        if (has) return PhysicsToGame(MakeVec3(p.x, p.y, p.z));
    }
    return MakeVec3(a.m_vPosition.x, a.m_vPosition.y, a.m_vPosition.z - 170.0f);
}

}  // namespace

void Player::StealthTakedown() {
    CActor* v = nearestAlly;
    if (!v) return;
    v->TakeDamage(kTaserDamage, kTaserDamageKind);
    v->stunKind = kTaserStunKind;
    if (v->m_eType != kAssistActorType && v->m_eType != ActorType_Player && v->m_eAnimation != kDeathAnimation) {
        v->knockOutTime = AITime;
        if (!v->IsDead() && v->m_eAnimation != 37 && v->m_eAnimation != 38) v->m_eAnimation = kDeathAnimation;
    }
    // The device is the first quick slot's item, where its content record stands.
    const Inventory::Entry* e = inventory.At(inventory.QuickSlotEntry(0));
    ZWMap* map = GetLiveMap();
    const ZWContent* device = e && map && e->content >= 0 ? map->GetContent(e->content) : nullptr;
    if (!device) return;
    const Vec3 d = MakeVec3(device->position.x, device->position.y, device->position.z);
    const Vec3 h = VictimHead(*v);
    Vec3 m = MakeVec3((d.x + h.x) * 0.5f, (d.y + h.y) * 0.5f, (d.z + h.z) * 0.5f);
    Vec3 u = MakeVec3(h.x - m.x, h.y - m.y, h.z - m.z);
    const float l = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    u = l > 0.0f ? Vec3Scale(u, 1.0f / l) : MakeVec3(0.0f, 0.0f, -1.0f);
    m = Vec3Add(m, Vec3Scale(u, 10.0f));
    fx::Cue("MarraPistol_StealthTakedown", &m);
    taserEffects[0] = fx::Start("MicroWave", m, u);
    fx::Rewind(taserEffects[0], kEffectModeBit);
    taserEffects[1] = fx::Start("MicroHeat", m, u);
    fx::Rewind(taserEffects[1], kEffectModeBit);
}
