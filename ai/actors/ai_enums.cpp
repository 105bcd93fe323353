#include "ai/actors/ai_enums.h"

namespace {

const char* const kActorTypeNames[] = {
    "ActorType_Player", "ActorType_Cindral", "ActorType_Ostren", "ActorType_Cassine", "ActorType_Security",
    "ActorType_Swarmlet", "ActorType_Passenger", "ActorType_Bullet", "ActorType_Grenade", "ActorType_Incidental",
    "ActorType_Engineer", "ActorType_Pyra", "ActorType_ConstructionBot", "ActorType_GunTurret",
    "ActorType_PyraHead",
};
const char* const kObjectTypeNames[] = {
    "ObjectType_PlayerController", "ObjectType_CindralAI", "ObjectType_OstrenAI", "ObjectType_CassineAI",
    "ObjectType_PassengerAI", "ObjectType_IncidentalAI", "ObjectType_EngineerAI", "ObjectType_Tactic",
    "ObjectType_PyraAI", "ObjectType_ConstructionBotAI", "ObjectType_GunTurretAI", "ObjectType_PyraHeadAI",
};
const char* const kTaskNames[] = {
    "Task_None", "Task_Wait", "Task_WaitSuspicious", "Task_CoverDirection", "Task_MoveTo", "Task_MoveToStealth",
    "Task_MoveToWithCover", "Task_MoveToSilent", "Task_Fire", "Task_SuppressFire", "Task_Reload", "Task_TakeCover",
    "Task_PeekFire", "Task_PeekGrenade", "Task_Peek", "Task_Grenade", "Task_SuppressDirection", "Task_LookAt",
    "Task_HeadOnlyLookAt", "Task_Scan", "Task_TurnTowards", "Task_Investigate", "Task_RunToInvestigate",
    "Task_CautiouslyInvestigate", "Task_RangedInvestigate", "Task_SWATInvestigate", "Task_StandAim",
    "Task_SuppressRetreat", "Task_RunFrom", "Task_OnFireAttack", "Task_SetBreachingCharge",
    "Task_DetonateBreachingCharge", "Task_GrenadeThroughDoor", "Task_Talk", "Task_Listen", "Task_EnterCover",
    "Task_MoveToCover", "Task_Execute", "Task_EvaluateCombat", "Task_Celebrate", "Task_Surface",
    "Task_TakeWaterCover", "Task_Rest", "Task_Cower",
};
const char* const kTaskResultNames[] = {
    "TaskResult_InProgress", "TaskResult_Succeeded", "TaskResult_Failed", "TaskResult_Aborted",
};
const char* const kTacticNames[] = {
    "Tactic_None", "Tactic_Guard", "Tactic_Patrol", "Tactic_Combat", "Tactic_Search", "Tactic_DoorEntry",
    "Tactic_Capture", "Tactic_Incidental", "Tactic_Script", "Tactic_Escape", "Tactic_RangedCombat",
    "Tactic_ScriptOnly", "Tactic_Passenger", "Tactic_WaterCombat",
};
const char* const kEventNames[] = {
    "Event_None", "Event_HearThreatening", "Event_SeeThreatening", "Event_HearNonThreatening",
    "Event_SeeNonThreatening", "Event_TakenDamage", "Event_NearlyTakenDamage", "Event_TeammateHurt",
    "Event_TeammateKilled", "Event_TeamLeaderKilled", "Event_SeeShadows",
};
const char* const kEventDescNames[] = {
    "EventDesc_None", "EventDesc_FootstepQuiet", "EventDesc_FootstepWalk", "EventDesc_FootstepRun",
    "EventDesc_GunShot", "EventDesc_SilencedGunShot", "EventDesc_Explosion", "EventDesc_BulletImpact",
    "EventDesc_GrenadeBounce", "EventDesc_BulletClose", "EventDesc_FragClose", "EventDesc_TrapClose",
    "EventDesc_HitByBullet", "EventDesc_HitByFrag", "EventDesc_HitByTrap", "EventDesc_SeeMuzzleFlash",
    "EventDesc_SeeGrenade", "EventDesc_SeeDeadBody", "EventDesc_SeeEnemy", "EventDesc_Water", "EventDesc_FloodWave",
    "EventDesc_ObjectCollision", "EventDesc_Sound", "EventDesc_Swimming", "EventDesc_Voice", "EventDesc_Alarm",
    "EventDesc_Fire", "EventDesc_Door", "EventDesc_ObjectMoved", "EventDesc_Music",
    "EventDesc_SeenInteractableObject", "EventDesc_LookWithCamera",
};
const char* const kAlertStatusNames[] = {
    "AlertStatus_Relaxed", "AlertStatus_Cautious", "AlertStatus_Alert", "AlertStatus_Panic",
};
const char* const kANNames[] = {
    "AN_Stand", "AN_Walk1", "AN_Walk2", "AN_Run", "AN_Curious", "AN_Talk", "AN_Listen", "AN_Crushed", "AN_Turn",
    "AN_Strafe", "AN_StrafeWalk", "AN_SneakStrafe", "AN_SWATStrafe", "AN_StrafeIdle", "AN_Cover", "AN_WallSidle",
    "AN_WallPeek", "AN_OnFire", "AN_OnFireWalk", "AN_OnFireRun", "AN_OnFireAttack", "AN_StandTarget",
    "AN_RunTarget", "AN_CrouchTarget", "AN_CrouchIdle", "AN_Drown", "AN_Ragdoll", "AN_GetUp", "AN_Death",
    "AN_PanicRun", "AN_Cower", "AN_Plead", "AN_Swim", "AN_SwimTarget", "AN_Exhausted", "AN_CheckBody", "AN_Vault",
    "AN_RollLeft", "AN_Roll_Right", "AN_Grenade", "AN_ScriptSpecified", "AN_None",
};
const char* const kActorWeaponNames[] = {
    "ActorWeapon_None", "ActorWeapon_Gun", "ActorWeapon_Grenade",
};
const char* const kFireModeNames[] = {
    "FireMode_SingleShot", "FireMode_DoubleTap", "FireMode_Burst", "FireMode_FullAuto",
};
const char* const kPeekDirectionNames[] = {
    "PeekDirection_None", "PeekDirection_Left", "PeekDirection_Right", "PeekDirection_Over", "PeekDirection_Under",
};
const char* const kPeekStageNames[] = {
    "PeekStage_WaitingToPeek", "PeekStage_MovingOut", "PeekStage_Peeking", "PeekStage_Returning",
};
const char* const kCommTypeNames[] = {
    "CommType_EnemySpotted", "CommType_EnemyDown", "CommType_EnemyLost", "CommType_EnemyChangedRegion",
    "CommType_SeenSomething", "CommType_HeardSomething", "CommType_SeenSomethingUrgent",
    "CommType_HeardSomethingUrgent", "CommType_SeenSomeone", "CommType_HeardSomeone", "CommType_CheckingOut",
    "CommType_ItWasNothing", "CommType_UnderFire", "CommType_BeenHit", "CommType_CoverMe", "CommType_Respond",
    "CommType_Affirmative", "CommType_Negative", "CommType_Chatter", "CommType_Natter", "CommType_Gossip",
    "CommType_SearchComplete", "CommType_Grenade", "CommType_Water", "CommType_FloodWave", "CommType_SearchTheArea",
};
const char* const kCommMethodNames[] = {
    "CommMethod_Radio", "CommMethod_Whisper", "CommMethod_Talk", "CommMethod_Shout", "CommMethod_HandSignal",
    "CommMethod_Implicit",
};
const char* const kROENames[] = {
    "ROE_StealthObserve", "ROE_Stealth", "ROE_ReturnFire", "ROE_FireAtWill",
};
const char* const kServiceNames[] = {
    "Service_FindPath", "Service_FindFlank", "Service_FindAdvancePosition", "Service_FindRetreatPosition",
    "Service_FindEdgesInCover", "Service_FindNearestCover", "Service_FindLocationToSeeTarget",
    "Service_IsPointReachable", "Service_FindWaterCover",
};
const char* const kStatusNames[] = {
    "Status_Starting", "Status_Processing", "Status_Complete", "Status_Aborted", "Status_UserAborted",
};
const char* const kBehaviourToGroupNames[] = {
    "BehaviourToGroup_Friend", "BehaviourToGroup_Neutral", "BehaviourToGroup_Hostile",
};

template <int N>
const char* NameIn(const char* const (&table)[N], int32_t index) {
    return index >= 0 && index < N ? table[index] : "?";
}

}  // namespace

const char* ActorTypeName(int32_t value) { return NameIn(kActorTypeNames, value); }
const char* ObjectTypeName(int32_t value) { return NameIn(kObjectTypeNames, value); }
const char* TaskName(int32_t value) { return NameIn(kTaskNames, value); }
const char* TaskResultName(int32_t value) { return NameIn(kTaskResultNames, value); }
const char* TacticName(int32_t value) { return NameIn(kTacticNames, value); }
const char* EventName(int32_t value) { return NameIn(kEventNames, value); }
const char* EventDescName(int32_t value) { return NameIn(kEventDescNames, value); }
const char* AlertStatusName(int32_t value) { return NameIn(kAlertStatusNames, value); }
const char* ANName(int32_t value) { return NameIn(kANNames, value); }
const char* ActorWeaponName(int32_t value) { return NameIn(kActorWeaponNames, value); }
const char* FireModeName(int32_t value) { return NameIn(kFireModeNames, value); }
const char* PeekDirectionName(int32_t value) { return NameIn(kPeekDirectionNames, value); }
const char* PeekStageName(int32_t value) { return NameIn(kPeekStageNames, value); }
const char* CommTypeName(int32_t value) { return NameIn(kCommTypeNames, value); }
const char* CommMethodName(int32_t value) { return NameIn(kCommMethodNames, value); }
const char* ROEName(int32_t value) { return NameIn(kROENames, value); }
const char* ServiceName(int32_t value) { return NameIn(kServiceNames, value); }
const char* StatusName(int32_t value) { return NameIn(kStatusNames, value - 1); }
const char* BehaviourToGroupName(int32_t value) { return NameIn(kBehaviourToGroupNames, value); }

void CopyBoundedName(char* out, int size, const char* name) {
    if (!out || size <= 0) return;
    int i = 0;
    for (; name && i < size - 1 && name[i]; ++i) out[i] = name[i];
    out[i] = 0;
}
