#include "character/character_water_link.h"

#include "app/core/world_axes.h"
#include "camera/camera_object.h"
#include "camera/camera_shake.h"
#include "camera/game_cameras.h"
#include "character/character_controller.h"
#include "game/game_update.h"
#include "physics/links/attachments.h"
#include "platform/behaviour/bhv_ragdoll.h"
#include "platform/physics/phys_body.h"
#include "platform/physics/phys_proxy.h"
#include "world/map.h"

namespace {

BhvRagdollInstance* RagdollOf(const CharacterController& c) {
    BhvRagdollDriver* driver = c.behaviourCharacter.ragdollDriver;
    return driver ? driver->GetRagdoll() : nullptr;
}
// The shake of the current game camera: read between the frame's camera updates, which wait for
// the step.
int CurrentCameraShake(float* intensity, int* active, float* elapsed) {
    ZWMap* map = GetLiveMap();
    ZWCameraObject* camera = map ? GetCurrentGameCamera(*map) : nullptr;
    auto* shake = camera ? dynamic_cast<QenCamShake*>(camera->FindFragment(QenCamShake::kFragmentId)) : nullptr;
    if (!shake) return 0;
    *intensity = shake->GetStrength();
    *active = shake->active;
    *elapsed = shake->elapsed;
    return 1;
}

void DrainVibration(const GameFrameContext&, void*) { DrainWaterPadVibration(); }

}  // namespace

CharacterWaterState& ControllerWaterView::Water() { return m_c.waterState; }
int32_t ControllerWaterView::Kind() const { return m_c.graphSet; }
bool ControllerWaterView::SkipByte() const { return m_c.outOfWorld; }
int32_t ControllerWaterView::State() const { return m_c.currentState; }

int32_t ControllerWaterView::RagdollBoneCount() {
    BhvRagdollInstance* r = RagdollOf(m_c);
    return r ? r->BoneCount() : 0;
}

PhysRigidBody* ControllerWaterView::BoneBody(int32_t bone) {
    BhvRagdollInstance* r = RagdollOf(m_c);
    return r && r->BodyIndexOfBone(bone) >= 0 ? r->BodyOfBone(bone) : nullptr;
}

bool ControllerWaterView::RagdollOn() { return m_c.IsRagdolling() != 0; }

int32_t ControllerWaterView::TrackedBone(int which) const {
    return which == 0 ? m_c.pelvisBone : which == 1 ? m_c.headBone : -1;
}

// Pairs: the hands, the feet, the thighs (left, right).
int32_t ControllerWaterView::BonePair(int pair, int k) const {
    using Set = CharacterController::RagdollBoneSet;
    static constexpr Set::Limb kLimbs[3] = {Set::kHand, Set::kFoot, Set::kThigh};
    if (pair < 0 || pair > 2 || k < 0 || k > 1) return -1;
    return m_c.ragdollBones.limbs[kLimbs[pair]][k];
}

bool ControllerWaterView::Variable(int32_t id, float* out) { return m_c.GetVariableFloat(id, *out); }
void ControllerWaterView::SetVariable(int32_t id, float value) { m_c.SetVariableFloat(id, value); }
const CharacterStepInput* ControllerWaterView::OwnInput() { return &m_c.ownStepInput; }

bool ControllerWaterView::ProxyPosition(Vec3* out) {
    if (!m_c.proxy) return false;
    *out = m_c.proxy->GetPosition();
    return true;
}

Vec3 ControllerWaterView::WorldPosition() { return Vec3FromVec4(m_c.behaviourCharacter.worldFromModel.translation); }
Vec3 ControllerWaterView::ForwardAxis() { return Vec3FromVec4(m_c.forwardAxis); }
Vec3 ControllerWaterView::RightAxis() { return Vec3FromVec4(m_c.rightAxis); }
int32_t* ControllerWaterView::RegionIds() { return m_c.regionUnderPoint; }

int ControllerWaterView::ActorLife() {
    PhysicsActorView actor{};
    if (!g_PhysicsCharacterHooks.findActor || !g_PhysicsCharacterHooks.findActor(&m_c, &actor)) return -1;
    return actor.health <= 0.0f ? 1 : 0;
}

void ControllerWaterView::NotifyKnockDown() {
    if (g_PhysicsCharacterHooks.sweptByWater) g_PhysicsCharacterHooks.sweptByWater(&m_c);
}

// The swimming states stand for the water's state group 2.
bool ControllerWaterView::InStateGroup2() { return m_c.IsInStateGroup2() != 0; }
bool ControllerWaterView::InFixedStateList(bool inState, bool entering, bool leaving) {
    return m_c.IsInFixedStateList(inState, entering, leaving) != 0;
}
bool ControllerWaterView::InCover() { return m_c.IsInCover() != 0; }
bool ControllerWaterView::CanStartAction(int32_t request) { return m_c.CanStartAction(request) != 0; }
bool ControllerWaterView::CanChangeState(int32_t request) { return m_c.CanChangeState(request) != 0; }
void ControllerWaterView::RequestBehaviour(int32_t request) { m_c.RequestWaterEvent(request); }

bool ControllerWaterView::ProxyVelocity(Vec3* out) {
    if (!m_c.proxy) return false;
    *out = m_c.proxy->GetLinearVelocity();
    return true;
}

void* ControllerWaterView::Opaque() { return &m_c; }
// The record of the actor that holds the controller, as the step's actor view gives it.
int32_t ControllerWaterView::CharacterId() {
    PhysicsActorView a{};
    if (!g_PhysicsCharacterHooks.findActor || !g_PhysicsCharacterHooks.findActor(&m_c, &a)) return -1;
    return a.characterRecord;
}
// The character's row among the physics step's rows (the player has none).
int32_t ControllerWaterView::AiRow() {
    const PhysicsCharacterHooks& h = g_PhysicsCharacterHooks;
    const int rows = h.npcRowCount && h.npcCharacterAt ? h.npcRowCount() : 0;
    for (int row = 0; row < rows; ++row)
        if (h.npcCharacterAt(row) == &m_c) return row;
    return -1;
}
bool ControllerWaterView::IsEnteringState104() { return m_c.IsEnteringState(104) != 0; }
// The rolling states stand for the water's state group 5.
bool ControllerWaterView::InStateGroup5() { return m_c.IsRolling() != 0; }
bool ControllerWaterView::IsFootingAhead(const CharacterStepInput& input) { return m_c.ProbeGroundAhead(input); }
void ControllerWaterView::CanRequest(int32_t request) { m_c.CanRequest(request); }
PhysWorld* ControllerWaterView::World() { return m_c.physicsWorld; }

// The body the character moves through the water in the water manipulation states.
PhysRigidBody* ControllerWaterView::SwimBody() { return m_c.heldWaterBody; }
bool ControllerWaterView::IsInStates104Or116() { return m_c.IsInStates104Or116() != 0; }
Vec3 ControllerWaterView::SwimBodyAxis() { return Vec3FromVec4(m_c.GetHeldBodyAxis(155)); }
// The player code writes her water-powers mode bit into her block as the power-aim byte.
void ControllerWaterView::QueueBonePush(int32_t bone, const Vec3& push, const Vec3& point, float weight, float duration) {
    m_c.QueueBonePush(bone, Vec4{push.x, push.y, push.z, 0.0f}, Vec4{point.x, point.y, point.z, 0.0f}, weight, duration);
}
bool ControllerWaterView::WaterPowersFlag() { return m_c.graphSet == kGraphSetPlayer && m_c.ownStepInput.powerAim != 0; }

void CharacterWaterHooks(void* character, CharacterStepInput* input) {
    auto* c = static_cast<CharacterController*>(character);
    if (!c || !input) return;
    ControllerWaterView view(*c);
    UpdateCharacterWater(view, *input);
    c->submergedMask = int32_t(c->waterState.submergedBones);
    c->waterAcceleration = c->waterState.push;
    c->waterLevels[0] = input->waterAbovePelvis;
    c->waterLevels[1] = input->waterBelowPelvis;
    c->waterLevels[2] = input->waterDepth;
    c->waterLevels[3] = input->waterSurfaceHeight;
}

namespace {

// The kind-12 content forces pick a character's bone by its ragdoll bodies: the bone count and a bone's body place
// (game units).
int ContentForceBoneCount(void* character) {
    const BhvRagdollInstance* r = character ? RagdollOf(*static_cast<CharacterController*>(character)) : nullptr;
    return r ? r->BoneCount() : 0;
}
int ContentForceBonePosition(void* character, int bone, Vec3* out) {
    BhvRagdollInstance* r = character ? RagdollOf(*static_cast<CharacterController*>(character)) : nullptr;
    const PhysRigidBody* body = r && r->BodyIndexOfBone(bone) >= 0 ? r->BodyOfBone(bone) : nullptr;
    if (!body || !out) return 0;
    *out = PhysicsToGame(body->GetPosition());
    return 1;
}

}  // namespace

int InstallCharacterWaterHooks() {
    g_ContentForceHooks.boneCount = ContentForceBoneCount;
    g_ContentForceHooks.bonePosition = ContentForceBonePosition;
    g_PhysicsCharacterHooks.waterHooks = CharacterWaterHooks;
    g_CharacterWaterServices.cameraShake = CurrentCameraShake;
    g_CharacterWaterServices.applyContentForces = ApplyContentForces;
    return RegisterGamePhaseHook(kPhaseUpdateAlways, DrainVibration, nullptr);
}
