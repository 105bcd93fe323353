#pragma once
// The behaviour graph's numbers the character code shares: states, variables, events and the flags words' bits;
// and the collision filter word of the character's bodies.
#include <cstdint>

constexpr int32_t kEventBackToIdle = 0;
constexpr int32_t kEventBackToIdleDirect = 561;
constexpr int32_t kEventCrawl = 23;
constexpr int32_t kEventGetupWaterCombat = 553;
constexpr int32_t kEventIdleStrafe = 136;
constexpr int32_t kEventIntoRagdoll = 9;  // "Into_Ragdoll"
constexpr int32_t kEventJog = 2;
constexpr int32_t kEventPushLeft = 250;
constexpr int32_t kEventPushRight = 251;
constexpr int32_t kEventSneakIdle = 93;
constexpr int32_t kEventStrafe = 135;
constexpr int32_t kEventTreadwater = 10;
constexpr int32_t kEventTurnLeft = 3;
constexpr int32_t kEventTurnLeft180 = 29;
constexpr int32_t kEventTurnRight = 4;
constexpr int32_t kEventTurnRight180 = 30;
constexpr int32_t kEventWaterSprint = 253;
constexpr int32_t kFlagClimbing = 0x20;
constexpr int32_t kFlagManipulate = 0x4c;
constexpr int32_t kFlagRequestLock = 0x20000000;
constexpr int32_t kFlagRequestLockRelease = 0x1000000;
constexpr int32_t kFlagStealth = 0x40000;
constexpr int32_t kFlagSupported = 0x80;
constexpr int32_t kLayerProxy = 2;
constexpr int32_t kStateBreaststroke = 11;
constexpr int32_t kStateClimbTarget = 496;
constexpr int32_t kStateFall = 334;
constexpr int32_t kStateFallPistol = 339;
constexpr int32_t kStateGetupWaterHigh = 344;
constexpr int32_t kStateJump = 392;
constexpr int32_t kStateJumpPistol = 314;
constexpr int32_t kStateMoveWalkTarget = 45;
constexpr int32_t kStatePowerSwim = 201;
constexpr int32_t kStateRagdoll = 7;
constexpr int32_t kStateSneakIdle = 48;
constexpr int32_t kStateSwimUnderwater = 12;
constexpr int32_t kStateSwimUnderwaterFast = 360;
constexpr int32_t kStateUnderwaterIdle = 10;
constexpr int32_t kStateWaterManipulateIdle = 104;
constexpr int32_t kStateWaterManipulateTarget = 116;
constexpr float kStep = 1.0f / 30.0f;
constexpr int32_t kVarBlindfire = 191;
constexpr int32_t kVarCoverHeight = 108;
constexpr int32_t kVarJogSpeed = 21;
constexpr int32_t kVarMoveBackwards = 11;
constexpr int32_t kVarMoveForwards = 10;  // then backwards, right, left
constexpr int32_t kVarSpeed = 2;
constexpr int32_t kVarTargetAngle = 51;
constexpr int32_t kVarTurnIdle = 135;
constexpr int32_t kVarTwist = 39;
constexpr int32_t kVarUnderwaterIdle2 = 50;
constexpr int32_t kVarWaterHeight = 6;
constexpr int32_t kVariableCoverHeight = 108;

// Collision group in the high half, layer in the low.
inline uint32_t CharacterFilterInfo(int32_t group, int32_t layer) { return (uint32_t(group) << 16) | uint32_t(layer); }
