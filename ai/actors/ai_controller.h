#pragma once
// CAIController: the brain of one actor. The player's controller and every non-player controller derive from it.
// A controller owns its task list, its eight-slot target list, its known-object set and its event memory; it drives
// its pawn (a CActor) and, through the pawn's character, the pawn's behaviour graph. Controllers live in the
// controller table (ai/ai_controller_table.h), which makes them by kind and releases them all at level end.
//
// The layout is here, below the AI, because everything that reads an actor reads its controller's fields (its NPC
// record, its character) and sends it events. Every operation, virtual or not, is defined in ai/ (the class's
// virtual table is emitted there): the code below the AI reads fields and calls the virtual operations only, never
// a non-virtual one.
//
// Main thread, during the AI update, except the cover fields marked guarded: the service workers' cover searches read
// them under m_Lock.
#include <cstdint>
#include <vector>

#include "ai/actors/ai_enums.h"
#include "app/core/maths.h"
#include "app/core/sync.h"

struct CharacterController;
struct AIEvent;
struct AITask;
struct AITaskList;
struct AIEventMemory;
struct ActorSlotList;
class AIObjectSet;
class CActor;
class CTeamManager;
class CTactic;

// The brain's state record: while its flag is set its value stands in for a zero hold value (the character pools).
struct AIStateRecord {
    int32_t flag;
    int32_t value;
};

// The cover and peek executors' working state beside the cover fields (ai/cover_tasks.h).
struct CoverTaskWork {
    const void* peekTarget = nullptr;  // the target entry a peek was started on
    uint64_t coverData = 0;            // the key of the cover edges Task_TakeCover found its cover among
    int32_t retries = 0;
    uint8_t lookRequested = 0;
    Vec3 lookPoint = {};          // where a look asked for in cover turns the head (zero: no point given)
    uint8_t advance = 0;
    uint8_t peeking = 0;
    uint8_t waterCoverFound = 0;
    uint8_t evaluateAdvance = 0;  // Task_EvaluateCombat's pending search is an advance
    uint8_t escaped = 0;          // Task_TakeCover's escape search made since its cover search
    float shutWait = 0.0f;        // how long a waiting peek at tall cover has found neither side open
};

// Entries of a team's position list a controller may use.
constexpr int kControllerSlotFlags = 64;
constexpr int kControllerServiceIds = 5;

class CAIController {
public:
    CAIController();
    virtual ~CAIController();
    CAIController(const CAIController&) = delete;
    CAIController& operator=(const CAIController&) = delete;

    // --- Virtual operations, in slot order ---
    // Slot 0: the parts allocated (target list, known-object set, task list, event memory) and the fields set to
    // their start values.
    virtual void Init();
    // Slot 1: the per-frame update (the controller table runs it only while a character is attached).
    virtual void Update();
    // Slot 2: leaves its tactic and team, frees its parts.
    virtual void Destroy();
    // Slot 3.
    virtual CActor* SetPawn(CActor* pawn);
    // Slot 4: how this controller treats another actor.
    virtual BehaviourToGroup GetBehaviourTo(const CActor* other) const;
    // Slots 5 to 44: one executor per task kind. `state` is 0 on the first call, 1 while running, 2 on the last;
    // each answers a TaskResult.
    virtual int32_t DoExecute(AITask& task, int32_t state);
    virtual int32_t DoWait(AITask& task, int32_t state);
    virtual int32_t DoWaitSuspicious(AITask& task, int32_t state);
    virtual int32_t DoMoveTo(AITask& task, int32_t state);
    virtual int32_t DoCoverDirection(AITask& task, int32_t state);
    virtual int32_t DoFire(AITask& task, int32_t state);
    virtual int32_t DoSuppressFire(AITask& task, int32_t state);
    virtual int32_t DoPeekFire(AITask& task, int32_t state);
    virtual int32_t DoPeekGrenade(AITask& task, int32_t state);
    virtual int32_t DoPeek(AITask& task, int32_t state);
    virtual int32_t DoReload(AITask& task, int32_t state);
    virtual int32_t DoTakeCover(AITask& task, int32_t state);
    virtual int32_t DoTakeWaterCover(AITask& task, int32_t state);
    virtual int32_t DoGrenade(AITask& task, int32_t state);
    virtual int32_t DoSuppressDirection(AITask& task, int32_t state);
    virtual int32_t DoLookAt(AITask& task, int32_t state);
    virtual int32_t DoHeadOnlyLookAt(AITask& task, int32_t state);
    virtual int32_t DoScan(AITask& task, int32_t state);
    virtual int32_t DoTurnTowards(AITask& task, int32_t state);
    virtual int32_t DoInvestigate(AITask& task, int32_t state, int32_t approachMode);
    virtual int32_t DoRunToInvestigate(AITask& task, int32_t state);
    virtual int32_t DoRangedInvestigate(AITask& task, int32_t state);
    virtual int32_t DoCautiouslyInvestigate(AITask& task, int32_t state);
    virtual int32_t DoSWATInvestigate(AITask& task, int32_t state);
    virtual int32_t DoStandAim(AITask& task, int32_t state);
    virtual int32_t DoSuppressRetreat(AITask& task, int32_t state);
    virtual int32_t DoRunFrom(AITask& task, int32_t state);
    virtual int32_t DoOnFireAttack(AITask& task, int32_t state);
    virtual int32_t DoSetBreachingCharge(AITask& task, int32_t state);
    virtual int32_t DoDetonateBreachingCharge(AITask& task, int32_t state);
    virtual int32_t DoGrenadeThroughDoor(AITask& task, int32_t state);
    virtual int32_t DoTalk(AITask& task, int32_t state);
    virtual int32_t DoListen(AITask& task, int32_t state);
    virtual int32_t DoEnterCover(AITask& task, int32_t state);
    virtual int32_t DoMoveToCover(AITask& task, int32_t state);
    virtual int32_t DoEvaluateCombat(AITask& task, int32_t state);
    virtual int32_t DoCelebrate(AITask& task, int32_t state);
    virtual int32_t DoSurface(AITask& task, int32_t state);
    virtual int32_t DoRest(AITask& task, int32_t state);
    virtual int32_t DoCower(AITask& task, int32_t state);
    // Slot 45: an AI event reaching this controller (the actor table's broadcast, SendEventToActor).
    virtual void OnEvent(const AIEvent* event);
    // Slot 46: the think frame's handling of the filed events.
    virtual void ProcessEvents();

    // --- Non-virtual operations (ai/ai_controller.cpp) ---
    // The pawn in both pawn fields (the faction classes' link).
    void SetFactionPawn(CActor* pawn);
    // The character attached or taken away (null): m_bHasCharacter follows it.
    void SetCharacter(CharacterController* character);
    void SetTeam(CTeamManager* team) { m_pTeam = team; }
    // The tactic that commands the controller (null none); refused, false, while the current one will not let the
    // pawn go (its CanRelease). Defined with the tactic base (ai/ai_tactic.cpp).
    bool SetTactic(CTactic* tactic);
    // The NPC record's values into the pawn and the controller; an index outside the map's NPC records, or no
    // map, stores the index and reads nothing.
    void ReadNpcSettings(int32_t npcRecord);
    // Used when a pawn is re-spawned or restored: targets, tasks, cover, weapon and alert state back to their start.
    void Reset();
    // The phase words, the cover and service words back to their start and the magazine refilled
    // (GetMagazineSize; without a weapon or its ammunition's definition the rounds in hand count as the magazine).
    void ResetWeaponState();
    // The clip size of the ammunition definition of the pawn's weapon and ammunition kinds; 1 without a weapon kind
    // or such a definition.
    int32_t GetMagazineSize() const;
    // 0.3 of the controller's magazine, truncated (1 gives 0): the ammunition at or below which the tactics reload.
    int32_t GetScaledMagazineSize() const { return int32_t(float(m_iMagazineSize) * 0.3f); }
    bool TakeGotUpFlag();
    // Out of cover: the in-cover flag and the peek time cleared; the cover record, its edge, the cover word and
    // its box too (under m_Lock) unless a started Task_TakeCover runs or a Task_MoveToCover or Task_EnterCover
    // waits (ai/ai_controller_tasks.cpp).
    void LeaveCover();

    // The task list (ai/ai_controller_tasks.cpp): add or merge, removal with the service queries released, the
    // queries over the running block, the wait tasks and the dispatch to the executors.
    void AddTask(AITask& task, bool withReactionDelay);
    void RemoveTaskAt(int i);
    void ReleaseTaskServices(int i);
    bool FindTask(int32_t kind) const;
    bool IsInvestigating() const;
    bool HasUnstartedTask() const;
    bool HasUnboundStartedTask() const;
    int FindTaskIndex(int32_t kind) const;
    bool HasTaskKind(int32_t kind) const;
    AITask* GetTaskSlot(int i);
    void RemoveTasksOfKind(int32_t kind);
    void RemoveTasksOfTactic(const CTactic* tactic);
    void RemoveAllTasks();
    void RemoveInvestigateTasks();
    void RemoveIdleTasks();
    bool SetTaskAnimation(int32_t animation, int i);
    void AddWaitTask(int32_t waitMode, float duration, bool suspicious);
    void AddWaitForTask(int32_t id);
    // A dead body noticed (ai/task_move.cpp): remembered, and walked to cautiously unless the tactic fights or the
    // controller investigates already (then forgotten).
    void ReactToDeadActor(CActor* actor);
    // The kind's executor from the runner's table with the task's call state (ai/task_runner.cpp).
    int32_t ExecuteTask(AITask& task);
    // The frame's run over the task slots: start delays, the running block, each ended task finished.
    void RunTasks();
    // Ends the task of a slot: removed, and its result and tag handed to the tactic that gave it when that is the
    // controller's current tactic.
    void FinishTask(int slot, int32_t result);
    // The first task of the kind gets its last call and finishes as aborted; false when none is listed.
    bool AbortTaskOfKind(int32_t kind);

    // Events, suspicion and alert (ai/controller_events.cpp). The update ages the memory every frame; on think
    // frames, with a tactic that is not script-only, the due events are handled and the alert follows the suspicion.
    void UpdateAlert();
    void AgeEvents();
    // The region-change notice when the pawn's region differs from the one last noted: the path deadline is now, and
    // its tactic is told (a patrol refreshes the member's sweep origin); the region is noted.
    void TrackRegion();
    void ClearEvents();
    bool HasRecentBulletHit() const;
    int CountRecentEventsBy(const CActor* instigator, int32_t description, float ageLimit) const;
    int CountFreshEventsOfKind(const CActor* instigator, int32_t kind) const;
    CActor* GetFreshThreatSource() const;
    // Where a gunshot or muzzle flash of the actor was last remembered; the actor's own position without one.
    Vec3 FindWatchedPosition(const CActor* actor) const;
    CActor* GetCurrentTarget() const;
    // A behaviour-state request to the character, made as a physics-world writer (ray casts and other readers are
    // waited out; the physics step's own thread may enter again); the state is kept in m_iCharacterState.
    void SetCharacterState(int32_t state);
    // Think frames: the pawn's running id modulo 8 (truncated, so it takes the id's sign) is the AI frame phase.
    bool IsThinkFrame() const;
    // The update's shares (ai/controller_update.cpp): the think frame, the scan of the other actors and the
    // pawn's facing, look and aim from the character's aim.
    void Think();
    bool ScanActors(bool tacticActive);
    // The scan's dead-body step for one actor: a body seen a while after its death (one its record gave health)
    // joins the known dead bodies, and one seen alive again leaves them; true when the team is to be told (the
    // pawn looks at no body yet, the body is no enemy's, and its tactic is one that takes notice).
    bool NoticeDeadBody(CActor& v, bool hostile);
    void SeeGrenade(CActor& grenade);
    // The scan's head turn toward a hostile made out only at the edge of view.
    void LookAtEdgeSighting(CActor& v);
    void ShareTargetMemory(CActor* target, bool lostCurrent);
    void ApplyAim();
    // The weapon handling (ai/weapon_handling.cpp): the trigger's bursts on the frames the controller does not
    // think, one trigger pull with its aim errors (1 when a bullet was created), and the least fire wish of a
    // controller whose tactic gives it no fire task yet.
    void UpdateTrigger();
    int32_t FireWeapon(Vec3& direction, bool blind, float yawError, float verticalError);
    // One pellet in three aims at an explosive item within 300 of the target that lies over 700 from the pawn in its
    // sight (ai/content_shot.cpp): direction turned to it and m_bContentShot set; false (the flag cleared) else.
    bool AimAtDamageableContent(const CActor& target, Vec3& direction, const Vec3& muzzle);
    void WishToFireAtSeenTarget();
    // The fire executors' readiness (ai/task_fire.cpp): the fire delay ran out, the pawn is not stunned, the
    // current target lives and the character stands in one of the task's aiming states.
    bool IsReadyToFire(bool suppressing) const;
    // The pawn's trigger skill (its NPC setting C) within 0..1.
    float TriggerSkill();
    // Grenades (ai/grenade_tasks.cpp): the point a throw aims at (false none), the throw itself, and the least
    // grenade wish of a controller whose tactic gives no grenade task yet.
    // orderedPlace: set when the point is a tactic's order at someone he cannot see (its last known place).
    bool GetGrenadeTarget(const AITask* task, Vec3& point, bool* orderedPlace = nullptr);
    bool ThrowGrenade(const Vec3& fallback, float fallbackW);
    void WishToThrowGrenade();
    // Path following, doors and positions (ai/path_follow.cpp). FollowPath steers the pawn along m_aPath (point 0
    // the goal, walked from the last point down): true while on its way. GetSteerPoint: the point to steer at (false)
    // or the unit direction to steer along (true); a cover walk's steering stops at the next corner not yet reached.
    bool FollowPath(int32_t animation);
    bool GetSteerPoint(Vec3& out, bool coverWalk = false);
    void UpdateDoors();
    bool IsPathBlocked() const;
    Vec3 CopyPathGoal();
    // The path's first point (its goal), else the pawn's position.
    Vec3 GetNextPathPoint() const;
    // Copies the cover walk (held or not, and GetNextPathPoint) into its guarded fields; main thread. The read: true
    // with the point while a cover walk is held.
    void PublishCoverWalk();
    bool GetCoverWalkPoint(Vec3& out);
    void ClearPath() { m_aPath.clear(); }
    bool PathPassesNear(const Vec3& point);
    Vec3 PushAwayFromEdges(int region, const Vec3& point, float distance) const;
    bool IsOutsideEdges(int region, const Vec3& point) const;
    bool IsFacingPoint(const Vec3& point) const;
    // The target list, task list and event memory: made by Init (again empty), freed by Destroy, emptied by Reset.
    void InitMemoryParts();
    void FreeMemoryParts();
    void ResetMemoryParts();

    // --- Fields (value after Init in brackets; "kept": Init leaves it) ---
    int32_t m_eKind = -1;                  // ObjectType_*, set by the factory after Init
    uint8_t m_bHasCharacter = 0;           // m_pCharacter is set; the table updates only such controllers
    CharacterController* m_pCharacter = nullptr;
    int32_t m_iCharacterIndex = -1;        // the character's place in its group's list (-1)
    int32_t m_iNpcRecord = -1;             // the pawn's NPC record: its handle in the actor table (-1)
    int32_t m_eWaitMode = 0;               // how Task_Wait ends (kept)
    float m_afScanPitch[5] = {};           // Task_Scan's head pitches, degrees (kept); word 0 doubles as the wait target
    int32_t m_iScanLast = 0;
    int32_t m_iScanIndex = 0;              // (kept)
    uint8_t m_bMoveFlag = 0;               // movement tasks' working flag
    uint8_t m_bInvestigateArrived = 0;
    CActor* m_pPawn = nullptr;
    std::vector<Vec4> m_aPath;             // the current path's points
    uint32_t m_uPathTime = 0;              // game-clock deadlines (the constructor stamps them now)
    uint32_t m_uActionTime = 0;
    uint32_t m_uWaterCoverTime = 0, m_uWaterCoverTime2 = 0;
    uint32_t m_uSurfaceTime = 0;
    int32_t m_iLastBehaviourState = -1;
    int32_t m_iCharacterState = -1;        // the last state requested through SetCharacterState (kept)
    AIObjectSet* m_pKnownObjects = nullptr;
    int32_t m_iPerceptionFlags = 15;       // bit 0 reacts to hostiles seen, bit 1 to grenades seen
    int32_t m_iEngageMode = 0;             // from the NPC record
    int32_t m_iPatrolValue = 0;            // from the NPC record, kept for the patrol's member record
    int32_t m_iPatrolWaitMode = 1;         // from the NPC record: the patrol waits at a point: 0 no, 1 short, 2 long
    uint8_t m_bWaterCoverFlag = 0;         // cleared when a Task_TakeWaterCover task is added (kept)
    int32_t m_iNpcRecordWord = 0;          // 0 or 1, from the NPC record
    uint8_t m_abSlotUsable[kControllerSlotFlags] = {};  // (all 1)
    CActor* m_pNoticedBody = nullptr;      // (kept)
    Vec4 m_vRunFromPoint = {};             // (kept)
    int32_t m_aiNearestZone[2] = {-1, -1}; // -1 not yet computed, -2 never (a player-type pawn)
    float m_fAimSettleTime = 1.0f;
    Vec4 m_vCoverEdgeA = {}, m_vCoverEdgeB = {}, m_vCoverEntry = {};  // (kept)
    uint8_t m_bCoverSideChoice = 0;        // 1 the first edge's side (peek left), 0 the second's (kept)
    float m_afCombat[4] = {};              // the combat update's working values (kept)
    float m_fTacticTimer = 0.0f;           // (kept)
    int32_t m_aiServices[kControllerServiceIds] = {-1, -1, -1, -1, -1};  // path, cover, combat, search, search 2
    float m_afCoverBox[8] = {};            // guarded: the current cover record's box
    uint8_t m_bCoverSide = 0;              // (kept)
    CriticalSection m_Lock;                // guards the fields marked guarded
    ActorSlotList* m_pTargets = nullptr;   // the eight known targets
    AITaskList* m_pTasks = nullptr;        // at most eight tasks, sorted
    uint8_t m_bInCover = 0;                // guarded
    void* m_pCoverEdge = nullptr;          // guarded: the edge record of the cover in use
    void* m_pCover = nullptr;              // guarded: the cover record in use (the cover search's)
    int32_t m_iCoverWord = 0;              // guarded
    // Guarded: whether a cover walk (Task_MoveToCover or Task_TakeCover) is held, and its next path point, as the
    // last update left them (PublishCoverWalk), for the workers' spot tests.
    uint8_t m_bCoverWalk = 0;
    Vec3 m_vCoverWalkPoint = {};
    Vec4 m_vCoverPoint = {};               // (kept)
    uint8_t m_bLeaveCoverRequest = 0;      // (kept)
    Vec3 m_vHeadwayPoint = {};            // a walk's feet when it last made headway, and the deadline for more
    uint32_t m_uHeadwayTime = 0;
    uint8_t m_bHeadwayArmed = 0;
    // A walk that met another walker head-on: 1 stepping aside to m_vGiveWayPoint, 2 holding there till he has
    // passed, 3 waiting while he steps aside; the phase's deadline, the other's id, the way the walk went when they
    // met, the walking animation to take up again and the walk's rounds of giving way.
    uint8_t m_iGiveWay = 0;
    uint8_t m_iGiveWayRounds = 0;
    int32_t m_iGiveWayTo = -1;
    int32_t m_iGiveWayAnimation = 0;
    uint32_t m_uGiveWayTime = 0;
    Vec3 m_vGiveWayPoint = {};
    Vec3 m_vGiveWayHeading = {};
    uint32_t m_uPressTime = 0;              // since when a character close ahead has stood against the walk
    Vec3 m_vPressPoint = {};                // the walker's feet then
    uint8_t m_bPressArmed = 0;
    uint8_t m_bPathBlocked = 0;            // the last path step stopped for a moving body (said once per stop)
    float m_fCoverTime = 0.0f;             // (kept)
    uint8_t m_bCoverEntered = 1;
    float m_fPeekAmount = 0.0f;            // (kept)
    int32_t m_ePeekStage = 0;              // PeekStage_* (kept)
    // Out of the cover or on the way out: a peek on its way back counts as in.
    bool IsPeekingOut() const { return m_ePeekStage == PeekStage_MovingOut || m_ePeekStage == PeekStage_Peeking; }
    float m_afPeekTime[4] = {};            // (kept)
    int32_t m_ePeekDirection = 0;          // PeekDirection_* (kept)
    float m_fPeekValue = 0.0f;             // (kept)
    CTeamManager* m_pTeam = nullptr;
    CTactic* m_pTactic = nullptr;
    float m_fLastGrenadeTime = 0.0f;       // game seconds
    // The throw the grenade task's first phase solved: its aim point, launch velocity (units/s) and flight time.
    Vec4 m_vGrenadeAim = {}, m_vGrenadeVelocity = {};
    float m_fGrenadeFlightTime = 0.0f;
    int32_t m_eGrenadeSavedAnimation = 0;  // the pawn's animation before the grenade task's
    int32_t m_iGrenadesThrown = 0;
    int32_t m_iKillCount = 0;              // actors this controller's pawn shot dead (0 after Init)
    int32_t m_iHitCount = 0;               // bullet hits of its pawn that left the victim alive
    uint8_t m_bContentShot = 0;            // the pellet being fired is aimed at a damageable content item
    float m_fGrenadeWishRetry = 0.0f;      // game seconds: the least grenade wish looks again from then
    uint8_t m_bCoverTaskFlag = 0;
    uint8_t m_bCrouch = 0;
    void* m_pHeldDoor = nullptr;           // the door the pawn holds open on its path
    int32_t m_iLastRegion = 0;
    uint8_t m_bFiring = 0;
    uint8_t m_bMayFire = 1;
    int32_t m_eFireMode = FireMode_Burst;
    int32_t m_iShotsLeft = 0;
    float m_fShotInterval = 0.1f;
    float m_fFireDelay = 0.0f;             // a shot may go only while it is below 0
    int32_t m_iAmmo = 9;
    int32_t m_iMagazineSize = 9;
    uint8_t m_bReloading = 0;
    uint8_t m_bNoAmmoItemReported = 0;     // the missing ammunition item's message was printed for this weapon
    float m_afTriggerTimers[2] = {};
    float m_fRecoil = 0.0f;
    float m_fRecoilValue = 0.0f;
    float m_fAccuracy = 1.0f;
    int32_t m_iRateOfFire = 0;             // the scripts' and graphs' rate of fire (no fire code reads it)
    float m_fCrouchTime = 0.0f;
    uint8_t m_bRedirectedShot = 0;         // (kept)
    uint8_t m_bRetreatFlag = 0;
    float m_fRetreatTimer = 0.0f;
    int32_t m_eAlertStatus = AlertStatus_Relaxed;
    int32_t m_eMinAlertStatus = AlertStatus_Relaxed;
    float m_fSuspicion = 0.0f;             // 0..30
    float m_fMinSuspicion = 0.0f;          // from the NPC record
    AIEventMemory* m_pEvents = nullptr;    // the last 16 accepted AI events, newest first
    float m_fAlertHoldTime = 0.0f;
    int32_t m_aiUpdateWords[2] = {};
    uint8_t m_bFirstSight = 0;
    uint8_t m_bGotUp = 0;
    int32_t m_iExecutePhase = 0, m_iCoverPhase = 0, m_iStandAimPhase = 0, m_iLookAtPhase = 0,
            m_iSuppressRetreatPhase = 0, m_iRunFromPhase = 0, m_iOnFireAttackPhase = 0, m_iGrenadePhase = 0,
            m_iInvestigatePhase = 0;
    uint8_t m_bInvestigateSound = 0;       // (kept)
    Vec4 m_vInvestigatePoint = {};         // (kept)
    CActor* m_pFactionPawn = nullptr;
    // The step input's: the cover working byte it clears, and the requests to return to after a roll and a vault.
    uint8_t m_bCoverWorking = 0;
    int32_t m_eAfterRollAnimation = AN_Stand;
    int32_t m_eAfterVaultAnimation = AN_Stand;
    uint8_t m_bFireWishTask = 0;           // the Task_Fire in the list is the least-form fire wish's
    uint8_t m_bTriggerSkillReported = 0;   // the out-of-range trigger skill was said for this controller

    // What the game keeps beside the Part's fields: the character pools' state record and the NPC record's two
    // values copied in when a character is lent; the count and last description of the events it filed.
    AIStateRecord* stateRecord = nullptr;
    AIStateRecord ownState = {};
    int32_t npcValue[2] = {};
    int32_t eventsHeard = 0;
    int32_t playerEventsHeard = 0;  // events filed whose maker is the player
    int32_t lastEventDesc = -1;
    // The task runner's statistics of the last frame, and the counts over the controller's life.
    struct {
        int32_t passes;
        int32_t finished;
    } m_TaskStats = {};
    int32_t m_iTasksFinished = 0;
    int32_t m_iThinkFrames = 0;
    int32_t m_iPlayerScanIndex = 0;  // the player-type scan's rotating index
    CoverTaskWork m_CoverWork = {};
};

// The controller classes by factory kind. The faction classes link their pawn through SetFactionPawn; the player's
// event reaction (its head's looks) is its own; the robot's fields and operations follow.
// The end boss's body and head controllers are ai/tactics/boss_body.h and boss_head.h; the gun turret's
// controller is ai/gun_turret.h.
// The player's controller: the AI events that reach her make her head look at them (ai/player_controller.cpp).
class CPlayerController : public CAIController {
public:
    void OnEvent(const AIEvent* event) override;

    int32_t looksTaken = 0;       // events turned into a head look, this level
    int32_t cameraLooksTaken = 0;  // of those, the camera's look events
    uint8_t looksNoted = 0;       // the level's first head look and first camera look were said (bits 0 and 1)
};
class CCindralAIController : public CAIController {};
class CPassengerAIController : public CAIController {};
class CIncidentalAIController : public CAIController {};
class CEngineerAIController : public CAIController {};
// The construction robot: a fixed arm that turns toward the player in its reach, strikes at him and lights him with
// its red beam while lined up (ai/construction_robot.cpp). Angles in degrees, times in game-clock ticks, distances
// in game units. The arm is the character's graph: the update writes its yaw, reach and height blend into behaviour
// variables and requests the strike's states.
enum BotState : int32_t {
    BotState_Start = 0,
    BotState_Aim = 1,
    BotState_WindUp = 2,
    BotState_Strike = 3,
    BotState_Recover = 4,
    BotState_Idle = 5,
};
class CConstructionBotAIController : public CAIController {
public:
    void Init() override;
    void Update() override;
    void Destroy() override;

    // The robot's own steps, in update order (each also called alone by the tests): the player's position and
    // bearing, the hand bone, the state machine at the game-clock tick now, the beam and the arm's step.
    void TrackTarget(const Vec3& pawnPosition, const Vec3& targetPosition);
    void ReadHand();
    void StepState(uint32_t now);
    void UpdateBeam();
    void MoveArm();
    void WriteArmVariables();
    // The player is within the reach range and inside the bearing window.
    bool IsTargetInReach() const;
    // The targets of BotState_Aim from the tracked player.
    void SetAimTargets();
    // |wrap(target yaw - yaw)|.
    float YawError() const;

    int32_t m_eBotState = BotState_Start;
    uint32_t m_uBotTime = 0;
    int32_t m_bBotReady = 0;
    Vec4 m_vTargetPos = {};
    Vec4 m_vTargetDir = {};
    float m_fTargetDist = 0.0f;
    float m_fTargetYaw = 0.0f;
    float m_fTargetHeight = 0.0f;
    Vec4 m_vRestFacing = {};
    float m_fBaseYaw = 0.0f;
    float m_fYaw = 0.0f, m_fYawTarget = 0.0f;
    float m_fReach = 0.0f, m_fReachTarget = 0.0f;
    float m_fHeight = 0.7f, m_fHeightTarget = 0.7f;
    float m_fIdleHeight = 0.7f;
    float m_fIdleReach = 0.0f;
    float m_fStrikeRange = 800.0f;
    float m_fHeightSpan = 500.0f;
    float m_fReachRate = 1.0f / 30.0f;
    float m_fYawRate = 2.0f;
    float m_fHeightRate = 1.0f / 30.0f;
    float m_fYawMax = 70.0f, m_fYawMin = -70.0f;
    float m_fReachRange = 800.0f;
    float m_fGraphFlag = 1.0f;
    int32_t m_iStrikeTime = 200;
    int32_t m_iRecoverTime = 400;
    int16_t m_iHandBone = -1;
    Vec4 m_vHandPos = {};
    Vec4 m_vHandTarget = {};
    float m_fBeamAngle = 45.0f;
    int32_t m_bBeamOn = 0;
    // What the game keeps beside: the states entered and the beam's switches, for the log and the tests.
    int32_t m_iStrikes = 0;
    int32_t m_iBeamSwitches = 0;
};
