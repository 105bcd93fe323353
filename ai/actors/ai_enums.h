#pragma once
// The AI's shared enumerations, each with its debug name table: the name of value v is entry v (for Status,
// whose value 0 has no name, entry v - 1). Every value is a plain 32-bit integer counted from 0.
#include <cstdint>

enum ActorType : int32_t {
    ActorType_Player = 0,
    ActorType_Cindral = 1,
    ActorType_Ostren = 2,
    ActorType_Cassine = 3,
    ActorType_Security = 4,
    ActorType_Swarmlet = 5,
    ActorType_Passenger = 6,
    ActorType_Bullet = 7,
    ActorType_Grenade = 8,
    ActorType_Incidental = 9,
    ActorType_Engineer = 10,
    ActorType_Pyra = 11,
    ActorType_ConstructionBot = 12,
    ActorType_GunTurret = 13,
    ActorType_PyraHead = 14,
    ActorType_Count = 15,
};
enum ObjectType : int32_t {
    ObjectType_PlayerController = 0,
    ObjectType_CindralAI = 1,
    ObjectType_OstrenAI = 2,
    ObjectType_CassineAI = 3,
    ObjectType_PassengerAI = 4,
    ObjectType_IncidentalAI = 5,
    ObjectType_EngineerAI = 6,
    ObjectType_Tactic = 7,
    ObjectType_PyraAI = 8,
    ObjectType_ConstructionBotAI = 9,
    ObjectType_GunTurretAI = 10,
    ObjectType_PyraHeadAI = 11,
    ObjectType_Count = 12,
};
enum Task : int32_t {
    Task_None = 0,
    Task_Wait = 1,
    Task_WaitSuspicious = 2,
    Task_CoverDirection = 3,
    Task_MoveTo = 4,
    Task_MoveToStealth = 5,
    Task_MoveToWithCover = 6,
    Task_MoveToSilent = 7,
    Task_Fire = 8,
    Task_SuppressFire = 9,
    Task_Reload = 10,
    Task_TakeCover = 11,
    Task_PeekFire = 12,
    Task_PeekGrenade = 13,
    Task_Peek = 14,
    Task_Grenade = 15,
    Task_SuppressDirection = 16,
    Task_LookAt = 17,
    Task_HeadOnlyLookAt = 18,
    Task_Scan = 19,
    Task_TurnTowards = 20,
    Task_Investigate = 21,
    Task_RunToInvestigate = 22,
    Task_CautiouslyInvestigate = 23,
    Task_RangedInvestigate = 24,
    Task_SWATInvestigate = 25,
    Task_StandAim = 26,
    Task_SuppressRetreat = 27,
    Task_RunFrom = 28,
    Task_OnFireAttack = 29,
    Task_SetBreachingCharge = 30,
    Task_DetonateBreachingCharge = 31,
    Task_GrenadeThroughDoor = 32,
    Task_Talk = 33,
    Task_Listen = 34,
    Task_EnterCover = 35,
    Task_MoveToCover = 36,
    Task_Execute = 37,
    Task_EvaluateCombat = 38,
    Task_Celebrate = 39,
    Task_Surface = 40,
    Task_TakeWaterCover = 41,
    Task_Rest = 42,
    Task_Cower = 43,
    Task_Count = 44,
};
enum TaskResult : int32_t {
    TaskResult_InProgress = 0,
    TaskResult_Succeeded = 1,
    TaskResult_Failed = 2,
    TaskResult_Aborted = 3,
    TaskResult_Count = 4,
};
enum Tactic : int32_t {
    Tactic_None = 0,
    Tactic_Guard = 1,
    Tactic_Patrol = 2,
    Tactic_Combat = 3,
    Tactic_Search = 4,
    Tactic_DoorEntry = 5,
    Tactic_Capture = 6,
    Tactic_Incidental = 7,
    Tactic_Script = 8,
    Tactic_Escape = 9,
    Tactic_RangedCombat = 10,
    Tactic_ScriptOnly = 11,
    Tactic_Passenger = 12,
    Tactic_WaterCombat = 13,
    Tactic_Count = 14,
};
enum Event : int32_t {
    Event_None = 0,
    Event_HearThreatening = 1,
    Event_SeeThreatening = 2,
    Event_HearNonThreatening = 3,
    Event_SeeNonThreatening = 4,
    Event_TakenDamage = 5,
    Event_NearlyTakenDamage = 6,
    Event_TeammateHurt = 7,
    Event_TeammateKilled = 8,
    Event_TeamLeaderKilled = 9,
    Event_SeeShadows = 10,
    Event_Count = 11,
};
enum EventDesc : int32_t {
    EventDesc_None = 0,
    EventDesc_FootstepQuiet = 1,
    EventDesc_FootstepWalk = 2,
    EventDesc_FootstepRun = 3,
    EventDesc_GunShot = 4,
    EventDesc_SilencedGunShot = 5,
    EventDesc_Explosion = 6,
    EventDesc_BulletImpact = 7,
    EventDesc_GrenadeBounce = 8,
    EventDesc_BulletClose = 9,
    EventDesc_FragClose = 10,
    EventDesc_TrapClose = 11,
    EventDesc_HitByBullet = 12,
    EventDesc_HitByFrag = 13,
    EventDesc_HitByTrap = 14,
    EventDesc_SeeMuzzleFlash = 15,
    EventDesc_SeeGrenade = 16,
    EventDesc_SeeDeadBody = 17,
    EventDesc_SeeEnemy = 18,
    EventDesc_Water = 19,
    EventDesc_FloodWave = 20,
    EventDesc_ObjectCollision = 21,
    EventDesc_Sound = 22,
    EventDesc_Swimming = 23,
    EventDesc_Voice = 24,
    EventDesc_Alarm = 25,
    EventDesc_Fire = 26,
    EventDesc_Door = 27,
    EventDesc_ObjectMoved = 28,
    EventDesc_Music = 29,
    EventDesc_SeenInteractableObject = 30,
    EventDesc_LookWithCamera = 31,
    EventDesc_Count = 32,
};
enum AlertStatus : int32_t {
    AlertStatus_Relaxed = 0,
    AlertStatus_Cautious = 1,
    AlertStatus_Alert = 2,
    AlertStatus_Panic = 3,
    AlertStatus_Count = 4,
};
enum AN : int32_t {
    AN_Stand = 0,
    AN_Walk1 = 1,
    AN_Walk2 = 2,
    AN_Run = 3,
    AN_Curious = 4,
    AN_Talk = 5,
    AN_Listen = 6,
    AN_Crushed = 7,
    AN_Turn = 8,
    AN_Strafe = 9,
    AN_StrafeWalk = 10,
    AN_SneakStrafe = 11,
    AN_SWATStrafe = 12,
    AN_StrafeIdle = 13,
    AN_Cover = 14,
    AN_WallSidle = 15,
    AN_WallPeek = 16,
    AN_OnFire = 17,
    AN_OnFireWalk = 18,
    AN_OnFireRun = 19,
    AN_OnFireAttack = 20,
    AN_StandTarget = 21,
    AN_RunTarget = 22,
    AN_CrouchTarget = 23,
    AN_CrouchIdle = 24,
    AN_Drown = 25,
    AN_Ragdoll = 26,
    AN_GetUp = 27,
    AN_Death = 28,
    AN_PanicRun = 29,
    AN_Cower = 30,
    AN_Plead = 31,
    AN_Swim = 32,
    AN_SwimTarget = 33,
    AN_Exhausted = 34,
    AN_CheckBody = 35,
    AN_Vault = 36,
    AN_RollLeft = 37,
    AN_Roll_Right = 38,
    AN_Grenade = 39,
    AN_ScriptSpecified = 40,
    AN_None = 41,
    AN_Count = 42,
};
enum ActorWeapon : int32_t {
    ActorWeapon_None = 0,
    ActorWeapon_Gun = 1,
    ActorWeapon_Grenade = 2,
    ActorWeapon_Count = 3,
};
enum FireMode : int32_t {
    FireMode_SingleShot = 0,
    FireMode_DoubleTap = 1,
    FireMode_Burst = 2,
    FireMode_FullAuto = 3,
    FireMode_Count = 4,
};
enum PeekDirection : int32_t {
    PeekDirection_None = 0,
    PeekDirection_Left = 1,
    PeekDirection_Right = 2,
    PeekDirection_Over = 3,
    PeekDirection_Under = 4,
    PeekDirection_Count = 5,
};
enum PeekStage : int32_t {
    PeekStage_WaitingToPeek = 0,
    PeekStage_MovingOut = 1,
    PeekStage_Peeking = 2,
    PeekStage_Returning = 3,
    PeekStage_Count = 4,
};
enum CommType : int32_t {
    CommType_EnemySpotted = 0,
    CommType_EnemyDown = 1,
    CommType_EnemyLost = 2,
    CommType_EnemyChangedRegion = 3,
    CommType_SeenSomething = 4,
    CommType_HeardSomething = 5,
    CommType_SeenSomethingUrgent = 6,
    CommType_HeardSomethingUrgent = 7,
    CommType_SeenSomeone = 8,
    CommType_HeardSomeone = 9,
    CommType_CheckingOut = 10,
    CommType_ItWasNothing = 11,
    CommType_UnderFire = 12,
    CommType_BeenHit = 13,
    CommType_CoverMe = 14,
    CommType_Respond = 15,
    CommType_Affirmative = 16,
    CommType_Negative = 17,
    CommType_Chatter = 18,
    CommType_Natter = 19,
    CommType_Gossip = 20,
    CommType_SearchComplete = 21,
    CommType_Grenade = 22,
    CommType_Water = 23,
    CommType_FloodWave = 24,
    CommType_SearchTheArea = 25,
    CommType_Count = 26,
};
enum CommMethod : int32_t {
    CommMethod_Radio = 0,
    CommMethod_Whisper = 1,
    CommMethod_Talk = 2,
    CommMethod_Shout = 3,
    CommMethod_HandSignal = 4,
    CommMethod_Implicit = 5,
    CommMethod_Count = 6,
};
enum ROE : int32_t {
    ROE_StealthObserve = 0,
    ROE_Stealth = 1,
    ROE_ReturnFire = 2,
    ROE_FireAtWill = 3,
    ROE_Count = 4,
};
enum Service : int32_t {
    Service_FindPath = 0,
    Service_FindFlank = 1,
    Service_FindAdvancePosition = 2,
    Service_FindRetreatPosition = 3,
    Service_FindEdgesInCover = 4,
    Service_FindNearestCover = 5,
    Service_FindLocationToSeeTarget = 6,
    Service_IsPointReachable = 7,
    Service_FindWaterCover = 8,
    Service_Count = 9,
};
enum Status : int32_t {
    Status_Created = 0,
    Status_Starting = 1,
    Status_Processing = 2,
    Status_Complete = 3,
    Status_Aborted = 4,
    Status_UserAborted = 5,
    Status_Count = 6,
};
enum BehaviourToGroup : int32_t {
    BehaviourToGroup_Friend = 0,
    BehaviourToGroup_Neutral = 1,
    BehaviourToGroup_Hostile = 2,
    BehaviourToGroup_Count = 3,
};

// The debug name of a value; "?" for a value outside its table (never null, never past the table).
const char* ActorTypeName(int32_t value);
const char* ObjectTypeName(int32_t value);
const char* TaskName(int32_t value);
const char* TaskResultName(int32_t value);
const char* TacticName(int32_t value);
const char* EventName(int32_t value);
const char* EventDescName(int32_t value);
const char* AlertStatusName(int32_t value);
const char* ANName(int32_t value);
const char* ActorWeaponName(int32_t value);
const char* FireModeName(int32_t value);
const char* PeekDirectionName(int32_t value);
const char* PeekStageName(int32_t value);
const char* CommTypeName(int32_t value);
const char* CommMethodName(int32_t value);
const char* ROEName(int32_t value);
const char* ServiceName(int32_t value);
const char* StatusName(int32_t value);
const char* BehaviourToGroupName(int32_t value);

// A name copied into a fixed buffer, cut at the buffer's size and always terminated; a null source gives "".
void CopyBoundedName(char* out, int size, const char* name);
template <int N>
void CopyBoundedName(char (&out)[N], const char* name) {
    CopyBoundedName(out, N, name);
}
