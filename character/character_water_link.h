#pragma once
// The water hooks of the physics step on the character controller: each controller answers the
// hooks through its own fields, bones and variables.
#include "physics/physics_characters.h"
#include "physics/water/character_water.h"

class CharacterController;

class ControllerWaterView final : public WaterCharacter {
public:
    explicit ControllerWaterView(CharacterController& c) : m_c(c) {}
    CharacterWaterState& Water() override;
    int32_t Kind() const override;
    bool SkipByte() const override;
    int32_t State() const override;
    int32_t RagdollBoneCount() override;
    PhysRigidBody* BoneBody(int32_t bone) override;
    bool RagdollOn() override;
    int32_t TrackedBone(int which) const override;
    int32_t BonePair(int pair, int k) const override;
    bool Variable(int32_t id, float* out) override;
    void SetVariable(int32_t id, float value) override;
    const CharacterStepInput* OwnInput() override;
    bool ProxyPosition(Vec3* out) override;
    Vec3 WorldPosition() override;
    Vec3 ForwardAxis() override;
    Vec3 RightAxis() override;
    int32_t* RegionIds() override;
    int ActorLife() override;
    int32_t CharacterId() override;
    int32_t AiRow() override;
    bool InStateGroup2() override;
    bool InFixedStateList(bool inState, bool entering, bool leaving) override;
    bool InCover() override;
    bool CanStartAction(int32_t request) override;
    bool CanChangeState(int32_t request) override;
    void RequestBehaviour(int32_t request) override;
    void NotifyKnockDown() override;
    bool ProxyVelocity(Vec3* out) override;
    void* Opaque() override;
    bool IsEnteringState104() override;
    bool InStateGroup5() override;
    bool IsFootingAhead(const CharacterStepInput& input) override;
    void CanRequest(int32_t request) override;
    PhysWorld* World() override;
    PhysRigidBody* SwimBody() override;
    bool IsInStates104Or116() override;
    Vec3 SwimBodyAxis() override;
    bool WaterPowersFlag() override;
    void QueueBonePush(int32_t bone, const Vec3& push, const Vec3& point, float weight, float duration) override;

private:
    CharacterController& m_c;
};

// The world step's water hooks of one character (g_PhysicsCharacterHooks.waterHooks).
void CharacterWaterHooks(void* character, CharacterStepInput* input);
// Fills the hooks, the camera-shake service and the main thread's pad-vibration drain.
int InstallCharacterWaterHooks();
