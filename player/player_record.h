#pragma once
// The one record of everything the game keeps about the player beyond the player actor: the inventory, the water
// powers' state, the held items, objectives and collectables, and the per-frame player state (mode flags, aim,
// remote target, gauges, timers, hints and effect handles). One global instance, built by static initialisation;
// it never owns the actor. Times are game clock ticks (10 ms), positions game units. Main thread.
#include <cstdint>

#include "app/core/engine_array.h"
#include "app/core/maths.h"
#include "game/game_ray_cast.h"
#include "player/player_character_input.h"
#include "player/player_rounds.h"
#include "player/player_services.h"
#include "player/player_vitals.h"
#include "player/player_water_powers.h"

class CActor;
struct ZWContent;

// The grip key her carried weapon is attached at.
inline constexpr int32_t kPlayerWeaponGrip = 4;
struct AimTargetRecord;

// A particle system by {serial, slot}: slot 1..1024, 0 none; live while the slot carries the serial.
struct ParticleHandle {
    int32_t serial;
    int32_t slot;
};

// Tutorial hint bookkeeping: twelve words.
struct TutorialHints {
    int32_t hideTime;
    int32_t missCount;
    int32_t missThreshold;
    int32_t shownStamp;
    int32_t detonateHintEnabled;
    int32_t detonateHintDone;
    int32_t detonateHintTimer;
    int32_t shownCount;
    int32_t chargedHits;
    int32_t learned;
    int32_t learnedUntil;
    int32_t tutorialStage;

    // The hint hides at once (a set hide time becomes now - 1), the misses start again, and the threshold is 8
    // once the hint was shown, else 1.
    void Rearm(uint32_t now);
};
static_assert(sizeof(TutorialHints) == 48);

// The checkpoint words of the current area's objectives, kept in step by the objectives table: the current index
// (-1 none) and the records, each a name and three state words (state, unread flag, cypher state).
struct QenObjectiveRecord {
    char name[64];
    int32_t state[3];
};
struct PlayerObjectiveStates {
    static constexpr int kMaxRecords = 64;
    int32_t currentObjective;
    int32_t count;
    QenObjectiveRecord records[kMaxRecords];
};
// The current area's collectables: records {id, state, next} chained from the head (indices, -1 none).
struct QenCollectableRecord {
    int32_t id;
    int32_t state;
    int32_t next;
};
struct QenCollectableStates {
    static constexpr int kMaxRecords = 256;
    int32_t head;
    int32_t count;
    QenCollectableRecord records[kMaxRecords];
};

struct PickupSoundRecord {
    int32_t content;
    float lifetime;
    int32_t soundSlot;
};

// Content flags the player reads: held by the player, and the held stuck devices that feed ammunition kinds 7, 8.
inline constexpr uint32_t kContentHeldByPlayer = 0x2u;
inline constexpr uint32_t kContentFeedsAmmo7 = 0x400u;
inline constexpr uint32_t kContentFeedsAmmo8 = 0x2000u;

// Interaction target kinds: an item in the map, a special interaction, a door or passage (edge), a person, an
// item carried by another object.
enum TargetKind : int32_t { kTargetItem = 0, kTargetSpecial, kTargetEdge, kTargetPerson, kTargetCarriedItem };

struct TargetEntry {
    int32_t kind;
    int32_t id;
    int32_t extra;
};

// Mode flags (`modeFlags`).
enum PlayerModeFlag : uint32_t {
    kModeWeaponReady = 0x1,
    kModeWeaponRaised = 0x4,
    kModeThrowAim = 0x8,
    kModeThrowPath = 0x10,
    kModeWaterPowers = 0x20,
    kModeRemoteTarget = 0x40,
    kModePotshot = 0x80,
    kModeMask = 0x100,
    kModeTaser = 0x200,
};
// Input flags (`inputFlags`).
enum PlayerInputFlag : uint32_t {
    kInputCharacterBlocked = 0x1,
    kInputNoZept = 0x40,
    kInputNoPistol = 0x80,
};

class Player {
public:
    Player();
    ~Player() = default;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Every member back to its construction value; the actor is dropped (not released) and the water powers keep
    // the object they point at.
    void ResetRecord();
    // fadeLevel down by 0.15, not below 0.01; up by 0.1, not above 1.
    void FadeOut();
    void FadeIn();

    // --- Least forms of the player operations the state machine's guards and callbacks call ---
    // The first inventory entry holding an item of that class (1 the pistol, 10 the ZEPT); -1 none.
    int32_t FindItemOfClass(int32_t itemClass) const;
    int32_t FindItemKind1() const { return FindItemOfClass(1); }
    int32_t FindItemKind10() const { return FindItemOfClass(10); }
    // The item class of an inventory entry; -1 for none.
    int32_t EntryItemClass(int32_t entry) const;
    // --- Ammunition modes ---
    // Whether kind k may be selected with the weapon item's per-kind switches (null: none, never selectable).
    bool IsAmmoModeSelectable(const uint8_t* switches, int32_t kind) const;
    // With the weapon item's switches when the actor carries the pistol (weapon kind 7) and has the item.
    bool IsAmmoModeSelectable(int32_t kind) const;
    // The actor's ammunition fed by a held stuck device, or forced available.
    bool IsCurrentAmmoFedByHeldItem() const;
    // The next kind in cycle order (1..8 wrapping, 4 and 6 passed over); 9 when there is none.
    int32_t GetNextAmmoMode(int32_t backwards = 0) const;
    // Selects the next selectable kind; false when nothing changed.
    bool CycleAmmoMode(int32_t backwards);
    // Kinds 0..8 only: the kind becomes the actor's when selectable and not already current; 1 when it changed.
    int32_t SelectAmmoKind(int32_t kind);
    // After a change of kind: with a content item in hand the cover aim time starts again, else the pistol is
    // holstered (the draw that follows loads the new kind).
    void RequestAmmoSwitch();
    // The fire gate of a held trigger: no venting, the weapon ready, and sticky devices not forced.
    bool CanFire() const;
    // --- The pistol's charge, vent and shot (player_pistol.cpp) ---
    // Venting, the sonic rounds hint and the charge's sounds, vibration and muzzle effects, once a frame.
    void UpdatePistolCharge(float dt);
    // Ends every charge feedback; the charge at the reset is kept in pistolChargeLast.
    void ResetPistolCharge();
    // The overload: 5 s of venting (smoke, flashes, gas cues) in which the pistol cannot fire.
    void VentOverload();
    // The tutorial's charge straight from the ActivateItem input.
    void ChargeFromInput(float seconds);
    // The weapon item's frame in the hand: its position and its forward and up vectors (game units).
    void ItemInHandFrame(Vec3& position, Vec3& forward, Vec3& up) const;
    // The frame of the weapon her weapon grip holds (its attachment bound to its body); false when none is held.
    bool WeaponAtGrip(Vec3& position, Vec3& forward, Vec3& up) const;
    // The same while her character's right hand holds the weapon (its bone and the bound part models there); false
    // when it holds none.
    bool WeaponInHandFrame(Vec3& position, Vec3& forward, Vec3& up) const;
    // The muzzle of a weapon kind in an item frame: position + forward x a + up x b + (up x forward) x c.
    static Vec3 GetMuzzlePoint(const Vec3& position, const Vec3& forward, const Vec3& up, int32_t weaponKind);
    // --- Placed and stuck devices (player_devices.cpp) ---
    void SetItemEquipped(uint32_t uid, bool held);
    // A fired sticky device sticks where it struck: -1 for index -1, else 1.
    int32_t StickDevice(int32_t content, int32_t hitKind, int32_t hitId, int32_t bone, bool kind8);
    // The detonate command: remote-triggered devices and shot items within reach.
    void TriggerDevices();
    void UpdatePlacedDevices(float dt);
    void UpdateHeldItemEvents(float dt);
    void DetonateDevice(int32_t content);
    // Event 1 beep, 2 blast, 3 ping of a held item.
    void TriggerItem(int32_t content, int32_t event);
    void RemoveStuckDevices();
    // A shot item where a shot struck: the first item definition of class 11 asked of the background content queue
    // at point + offset, facing along the offset; a = the struck object (content index or character record), b its
    // body part, ammoKind 8 for a lure. Once made, it is shown, given its lifetime and (with a body) stuck to what the
    // shot struck by its shooter (ShotItemMade). 1 when queued; 0 without a definition of class 11, an asset the
    // queue can make, a region under the point or room in the queue.
    int32_t SpawnShotItem(const Vec3& point, const Vec3& offset, int32_t hitKind, float a, float b, int32_t shooterId,
                          int32_t ammoKind);
    // The queue's report on a shot item: the content index made (-1 nothing was made, result codes 2 to 5) for the
    // player request of that id. The shooter, when it is her actor, sticks it (StickDevice).
    void ShotItemMade(uint32_t requestId, int32_t result, int32_t contentUid);
    // The remote device set's trigger while a device camera holds the view: the device goes off and the view and
    // the play sets come back.
    void TriggerRemoteDevice();
    // --- The taser (player_taser.cpp) ---
    // The taser's victim (nearestAlly) is knocked out; the two effects start between the device and its head.
    void StealthTakedown();
    // Whether the shot may go (1) or is refused (0), spending its round: see the round counter.
    static int SpendRound(PlayerFireState& fire, const WeaponSlotRecord* weapon, Inventory::Entry* magazine,
                          int32_t kind);
    // Asks the round counter about a shot of the actor's ammunition kind, with that kind's definition as the slot's
    // record and the magazine of her weapon entry (the weapon of weapon kind 7); the fire gate takes the answer's
    // changes. 1 when the shot may go; a refused shot of an empty magazine is a dry fire (a console line with the
    // reserve left).
    int SpendPistolRound();
    // The pistol's shot, when the round counter lets it go.
    void FirePistol();
    // The shot's recoil kind by the weapon kind (1, 2, 3; 7 and 8 give 4), posted on the player's controller;
    // none in state 104 ("Water_Manipulate_Idle").
    void RequestRecoil();
    void FirePistolIfAllowed();
    // The fire gate's frame: the refire and reload timers count down (the reload's end clears fireBlock), fireEnable
    // follows the refire timer, the recoil kick decays; while the weapon is ready the aim spread's timers run. The
    // aim, look and weapon-blend steps come with the aim code.
    void UpdateWeaponReady(float dt);
    // The aim spread's timers, run while the weapon is ready: the potshot timer, the idle timer of a potshot (which
    // holds the spread at 1) and the spread's hold timer count down. The spring toward the input's target comes
    // with the aim code.
    void UpdateAimSpread(float dt);
    // Behaviour variable 54: 1, or 0 with an ammunition pick-up in hand; two-handed adds 2 in power modes 1 and 3.
    void SetHoldKind(int32_t twoHanded);
    // Each kind's definition: the pistol's of that kind, else the actor's weapon kind's plain one, else weapon
    // kind 3's plain one; none skip names beginning '<'.
    void UpdateAmmoModeDefs();
    bool IsAmmoModeAvailable(int32_t kind) const { return IsAmmoModeSelectable(kind); }
    // The character's shot class (1, 2, 3, 4 for kinds 1, 2, 3, 7/8; 0 others) and its shot request.
    void RequestShotAnimation();
    // The tuning block's pad vibration preset of the current kind.
    void PlayShotVibration();
    // The shot's jitter: two draws within the kind's spread, widened by the spread spring; the spread angle
    // (degrees) drawn within.
    float RollAimJitter(int32_t kind);
    // The item definition of an ammunition kind's mode; null for a kind without one.
    const ItemDef* AmmoModeDef(int32_t kind) const;
    // The range of that definition (metres) x 100 when positive, else 10000.
    float AmmoModeRange(int32_t kind) const;
    // Raises (1) the water powers while they are enabled, or lowers them (0, or 1 while they are off): the powers
    // bit of the mode flags, the HUD's quick-slot mode and the powers' visuals; raising sets the aim's pitch to the
    // camera's view.
    void SetQuickSlotMode(int32_t raised);
    // The HUD countdown: the game flow's timer record {0, seconds, 1, 1}, its time gone 0; the HUD movie's
    // "StartTimer" when seconds > 0.
    void StartTimer(float seconds);
    void ReleaseTaserEffects();
    // The camera's forward suits her cover: on the covered side of its side and normal, and within the camera's
    // pitch window; true without a character.
    bool IsInCoverAimWindow() const;
    bool IsAimOffOwnCover() const;

    // --- The frame ---
    // The one per-frame step of the player, from the game update's player slot; ticks are elapsed 1/30 s steps.
    void Update(float ticks);
    // The frame's input actions into state-machine requests, the water powers' pressure and the character input.
    void HandleInput(float dt);
    // The character's stick values and one-frame requests of this frame.
    void FillCharacterInput(float moveX, float moveY, float lookX, float lookY, bool extra);
    // The main set's action states into the character's action bytes (not with input flags 0x2 or 0x4).
    void CopyActionStates();
    void ResetIdle();
    // A stacked ceiling of at most 200 units over one of the hand and foot probes.
    bool IsLowCeiling() const;
    // The line 100 up from the head: nothing hit or a hit that is not content blocks; content blocks with a body.
    bool IsHeadLineBlocked() const;
    // The controller's move direction, its perpendicular, the raw vector, the frame, the position (physics units)
    // and the turn direction.
    void FeedController(const Vec3& move, const Vec3& position);
    // The current camera's elevation in degrees.
    float GetCameraAngle() const;

    // --- Vitals and feedback (player_vitals.cpp) ---
    void UpdateWaterMotion(float dt);
    void UpdateCoverAimTime(float dt);
    void UpdateWaterTimers(float dt);
    void UpdateSwimCoverFlag();
    void UpdateDamageOverTime(float dt);
    void UpdateHealthRegen(float dt);
    void UpdateStateVibration();
    void UpdateNearestAlly();
    void UpdateAirGauge(float dt);
    void RestoreCharacterState();
    // The instant part at once; the total over the seconds by UpdateDamageOverTime.
    void ApplyDamage(const PlayerDamage& damage);
    // A consumable's healing (percent): the instant part at once, the restoration over the seconds (none at 0 or
    // less) by UpdateDamageOverTime, in place of any damage or healing still running over time.
    void UseConsumable(float instantPercent, float overTimePercent, float seconds);
    // A hit's kick of the current camera's buffeting: the strength scaled by the camera shown (5 or 15 on the chase
    // camera with and without the weapon raised, 10 on the gun camera, 20 on any other), the impulse turned into
    // the camera's yaw and pitch.
    void AddCameraKick(const Vec3& impulse, float strength);
    // The player actor's death callback: the other owners' voice streams stop, a death past the first checkpoints
    // is an early-stage death, and the game goes to its death state, which restarts play 2 s of game time later.
    static void OnPlayerDeath();
    // Play input back after a script held it: the HUD's interaction mode 3, the movies' play states, the play
    // state of the game and the held actions of the player's sets kept across the switch.
    static void ResumePlayInput();

    // The inventory's reach queries of the frame: called in their place; what they query is not known, so empty.
    void UpdateReachQueries() {}
    // The dive and floating-cover hints of the HUD's tutorial panel.
    void UpdateFloatingCoverHints();
    void SendLookEvent();
    // The selected interaction target of the front buffer: a content item's place is an event of hers for her
    // controller's look (kind 4, code 30); an entry past the buffer's count sends nothing.
    void SendTargetLookEvent();
    // --- Set-up, resets and death (player_resets.cpp) ---
    // Binds a newly spawned actor; with withInventory the character's inventory set is given to it.
    void SetUp(CActor* newActor, bool withInventory);
    void ResetForLevel();
    void Respawn();
    // Before a restart, a load or leaving editor play.
    void ResetForRestart();
    void ResetAfterDeath();
    // The interaction candidates forgotten (the AI's level clear).
    void ResetInteractionState();
    void ReleaseActor();
    // The moment the actor dies; its steps run once a death.
    void OnDeath();
    // --- Lines and modal exit (player_lines.cpp) ---
    void PlayFirstLine();
    void PlayRemoteTargetLine();
    // Picks one of the four random lines with the shared generator; the stream's handle (0 none).
    static int32_t PlayRandomLine();
    static int32_t RaiseHackGame();
    // --- Checkpoint section (player_checkpoint.cpp) ---
    // Allocates, fills and hands over the section (free it with EngineHeapFree); false with buffer null and size 0
    // when the allocation or the inventory block fails.
    bool WriteCheckpointSection(uint8_t** buffer, uint32_t* size) const;
    // Whether the section would be read: the sizes match the area's counts, every index is in range.
    bool CheckCheckpointSection(const uint8_t* words, uint32_t size) const;
    // Checks, then restores; a refused section leaves the record as it was.
    bool ReadCheckpointSection(const uint8_t* words, uint32_t size);
    // --- Breathing mask (player_mask.cpp) ---
    // Automatic mask under water, the air refill from spare tanks, and the mask's indicator.
    void UpdateBreathingMask();
    // A worn mask whose air is used up takes a spare tank: true when one refilled it.
    bool UseSpareAirTank();
    // Under water with the mask off (taken off as she broke the surface a frame before) but not kept off: the
    // automatic mask goes back on now, before the water takes her breath. True when it is on with air in it.
    bool PutOnMaskBeforeDrowning();
    // Mode 0 nothing, 1 the mask, 2 the device; keepOff keeps the automatic mask off until next out of the water.
    void SetEquipmentMode(int32_t mode, bool keepOff);
    void PutOnMask();
    void TakeOffMask();
    // The actor's mask item is found and the actor is under water.
    bool CanWearMask() const;
    // The air in the mask of an actor: hers while worn is her air level, while off the level kept for it; an actor
    // that is not hers wears no mask and answers a full one.
    float MaskOxygen(const CActor* of) const;
    bool IsUnderWater() const;

    // --- Pick-ups and interaction (player_pickups.cpp) ---
    void UseSelectedTarget();
    // One item of a definition: ammunition into the stock, a spare tank, else a background spawn into the hand.
    void GiveItem(int32_t item, int32_t showHud, int32_t collectableId);
    // A placed (or spawned) content item into the inventory: the entry, -1 when refused (the item is then out
    // of play all the same).
    int32_t PickUpContent(int32_t content, int32_t showHud, int32_t collectableId);
    static void PickUpSpawnedItem(int32_t content, uint32_t userWord);
    static void TakeSpawnedItemInHand(int32_t content);
    // Re-equips by item class; entry -1 means every entry.
    void EquipInventoryItems(int32_t entry);
    // The weapon of that entry, when it is placed content, attached at her weapon grip (key 4) through the actor's
    // attachments, unless it is held already; its body is made there first.
    void HoldWeaponAtGrip(int32_t entry);
    void UpdatePickupSounds(float dt);
    void RemovePickupSound(int32_t i);
    void RemoveAllPickupSounds();
    void ReleaseInventoryItem(int32_t content);

    // --- HUD calls and tutorial hints (player_hud.cpp) ---
    void UpdateActiveDeviceMarkers();
    // A sonic round's hit of a kind with the charge it had (0..1).
    void CountSonicHit(int32_t hitKind, float chargeRatio);
    void ResetSonicHint();
    // The tutorial pause (front-end state 20) by the hint's stage.
    void UpdateTutorialPause(float ticks);
    // A character's screen on the device: the device movie shows it with the name ("OpenNPCZept"), the HUD
    // pauses behind it and the front end takes state 24; nothing while the device movie is not loaded.
    void OpenNPCZept(const char* name);
    void ShowCollectablePanel(bool onHud, int32_t id);

    // --- Bubbles, splashes, lights and muzzle effects (player_effects.cpp) ---
    void UpdateBubbles(float dt);
    void StopBubbles();
    void ReleaseBubbles();
    bool IsUnderwaterWithLinkedContent() const;
    void UpdateContacts();
    void UpdateTorch();
    // The pistol's shot starts its muzzle flash: the first set of three effects at the muzzle.
    void StartMuzzleFlash();
    void UpdateMuzzleEffects();
    void ReleaseMuzzleEffects();

    // --- Aim: the aim target, the aim path, the remote target and target acquisition ---
    // The aim point from the default camera and the muzzle, the spread ring, the markers and the lock.
    void UpdateAimTarget();
    // People by hit zone, then damageable objects, then physics objects: the candidate nearest the aim line that
    // passes the candidate test; its point, index and kind.
    bool FindAimTarget(const Vec3& eye, const Vec3& aim, const Vec3& muzzle, const Vec3& reference, Vec4& outPoint,
                       int32_t& outIndex, int32_t& outKind) const;
    // Within 120 of the line and nearer than best, ahead of eye and muzzle, seen from both, 300..5000 from the
    // reference point; its distance from the line.
    bool TestAimCandidate(const Vec3& eye, const Vec3& candidate, const Vec3& muzzle, const Vec3& aim,
                          const Vec3& reference, float best, float& distance, int32_t kind, int32_t id) const;
    // 0 target (red), 1 yellow, 2 green, 3 none (white).
    static int32_t GetAimTargetState(const AimTargetRecord& target);
    // The hit the target record was taken from, when there is one, is the one the marker's animation begins on.
    void UpdateMarkerColours(bool full, const AimTargetRecord& target, const GameRayHit* hit = nullptr);
    // How far the marker's pulse has to go: 1 as it begins, 0 once run (and while there is none).
    float MarkerPulse() const;
    void UpdateMarkerFades(float dt);
    // Throw aim on (yaw from the look heading, pitch 30) and off (the path dropped).
    void SetThrowAimMode(int32_t on);
    // The ballistic path from start with a physics velocity (m/s, z up); a power shot tests filter 17, a throw 4.
    void ComputeAimPath(const Vec3& start, bool powerShot, const Vec3& velocity);
    void UpdatePowerShotAim();
    void UpdateThrowableAim();
    // The remote target in remote-target mode, else the path's end; false without a path.
    bool GetAimTargetPoint(Vec4& out) const;
    void DrawAimPath() const;
    // Remote target mode on and off, the power aim's frame, the stick's steering and the target's following of
    // floor and water, and the throwing hand.
    void SetRemoteTargetMode(int32_t on);
    void UpdatePowerAim(float dt);
    Vec3 SteerRemoteTarget(float dt);
    void FollowRemoteTarget(float dt, float previousZ, const Vec3& direction);
    Vec3 GetAimHandPosition() const;
    // --- Position and view queries (player_queries.cpp) ---
    Vec3 GetLookDirection() const;
    float GetHeading() const;  // radians
    float GetFloorBoundAtPosition() const;
    // No rectangle under the player, the character in water or the actor dead: false; then true unless the camera
    // override shows another camera than the default one.
    bool CanSeekTargets() const;
    int32_t GetAnchor(Vec4& out) const;
    void UpdateCharacterAt(const Vec3& position, float seconds);
    bool CanToggleZept() const;
    bool CanStartZeptHack() const;
    // --- Held items and target lists ---
    void RebuildHeldItems();
    uint32_t HeldItemUid(int32_t i) const;
    int32_t IndexOfHeldItem(const ZWContent* record) const;
    // Flags 0x400 and 0x2000 only: the first held item's content index with the flag; -1 none.
    int32_t FindHeldItemWithFlag(uint32_t flag) const;
    // A device content's place and the horizontal reach of its blast (100 x its item's blast radius + 50); false
    // without the content.
    bool DeviceBlastReach(int32_t content, Vec3& at, float& reach) const;
    ZWContent* GetHeldContent() const;
    int32_t LinkHeldContent(int32_t content);
    // Removes entry i of both buffers (an index outside a buffer leaves it unchanged).
    void RemoveTarget(int32_t i);
    int32_t IndexOfTarget(int32_t id, int32_t kind) const;
    const TargetEntry* TargetAt(int32_t i) const;
    CActor* GetTargetActor(int32_t i) const;
    ZWContent* GetTargetContent(int32_t i) const;
    bool CanTakeTarget(int32_t i) const;

    void* effectNode;
    Inventory inventory;
    PlayerWaterPowers* waterPowers;
    KLTCompactArray heldItems;           // content uids
    KLTArrayOf<PickupSoundRecord> pickupSounds;
    PlayerObjectiveStates objectives;
    QenCollectableStates collectables;
    TutorialHints sonicRoundsHint;
    CActor* actor;
    float lookYaw, lookPitch;
    int32_t deviceEventValue;
    float dotSecondsLeft, dotRate;
    float swimSurfaceTimer;
    float swimCycle;
    float surfaceLookTime, diveLookTime;
    float spareFloatA, spareFloatB;
    TargetEntry targetLists[2][4];
    int32_t targetCounts[2];
    int32_t targetListCurrent;
    int32_t targetSelected;
    int32_t scriptTargetWord;
    int32_t clearedWordA;
    uint32_t modeFlags;
    int32_t clearedWordB;
    uint32_t inputFlags;
    float crosshairX, crosshairY;
    float spreadRadiusX, spreadRadiusY;
    uint32_t markerColours[2];
    float markerFade[2];
    GameRayHit aimHit;
    int32_t markerState;
    int32_t aimRayHit;
    int32_t respawnWord;
    int32_t ammoForcedAvailable;
    int32_t aiming;
    int32_t swimCoverPistol;
    int32_t ammoSwitchRequest;
    int32_t firedThisFrame;
    float weaponBlend[6];
    int32_t weaponReadyMarker;
    int32_t weaponStateWord;  // the actor's weapon state: 1 ready, 2 not
    int32_t maskAutoBlocked;
    int32_t lastDamageTime;
    int32_t bulletHits;       // bullets that hit her since the level began
    int32_t savedLevel;
    float gaugeOverride;
    Vec4 respawnPoint;
    int32_t zeptMode, zeptPreviousMode;
    Vec4 anchorPoint;
    int32_t anchorId;
    int32_t anchorKind;
    int32_t anchorWord;
    Vec4 lockPoint;
    int32_t lockId, lockActive, lockSeen, lockKind;
    float pistolChargeLast, pistolCharge;
    int32_t pistolSound;
    float coverAimTime;
    float aimJitterX, aimJitterY;
    PlayerDoorUse* pendingDoor;  // the door waiting for its connection to clear
    int32_t timedValue;
    float timedValueLeft, timedValueTotal;
    float timedSpare;
    float aimPitch, aimYaw;
    Vec4 aimPath[256];
    int32_t aimPathCount;
    float aimPathLength;
    float aimPathPhase;
    int32_t remoteTargetValid;
    float remoteAngle, remoteHeading;
    float remoteDistance;
    Vec4 remoteTarget;
    float remoteGround, remoteRise;
    int32_t remoteTurnOverride;
    float remoteTurnAngle;
    float braceTimer;
    float countdown;
    int32_t countdownArmed;
    float spread, spreadTarget, spreadVelocity;
    int32_t spreadKick;
    float spreadHoldTimer, aimIdleTimer, potshotTimer;
    float swimAimTimer;
    int32_t inSwimCoverWithWeapon;
    float spareFloatC;
    float idleTimerA, idleTimerB;
    float bubbleTimer, bubbleBurstTimer;
    float spareFloatD;
    int32_t hudWords[12];
    float spareFloats6[6];
    float bubbleSwimRates[4];
    float spareFloats2[2];
    int32_t breathCountBase, breathCountExtra;
    int32_t spareInts2[2];
    ParticleHandle bubbleEmitters[6];
    int32_t bubblesActive;
    int32_t splashEffectLight, splashEffectHeavy;
    // The item definition (its index in the act's item table, -1 none) of each ammunition kind's ammunition mode.
    int32_t ammoModeDefs[9];
    int32_t fireBlock, fireEnable;
    float refireTimer, reloadTimer, recoilKick;
    int32_t fireGateWord;
    int32_t grabCandidate;
    float maskAir;
    int32_t spareAirTanks;
    int32_t resetWord;
    float waterMotionLevel, waterMotionTarget, waterMotionHold;
    int32_t waterMotionFlag;
    float spareFloats5[5];
    float padStrengthA, padStrengthB, padDuration, padDelay;
    int32_t lootPanelOpen, lootPanelContent;
    // The splash ramp of the water-level state (0..1): the water powers' overload shot drops it to 0, the water
    // motion step raises it back to 1 within kSplashRampSeconds; the column effects' size follows it.
    float splashRamp;
    static constexpr float kSplashRampSeconds = 1.0f;
    int32_t flowClearedWord;
    float airGauge, airDrainSeconds, airFillSeconds;
    int32_t sequenceMovedPlayer;
    CActor* nearestAlly;
    ParticleHandle taserEffects[2];
    ParticleHandle pistolEffects[10];
    int32_t overloadArmed, overloaded;
    float overloadTime;
    int32_t ventEndTime;
    int32_t lastStateTime, stateSent;
    int32_t swimRequestFlags[3];
    float fadeLevel;
    // The aim marker's animation: started (the flag), the hit it was last begun on and the seconds it has run.
    int32_t markerAnimation;
    GameRayHit markerAnimationHit;
    float markerAnimationTime;
    uint32_t contactMask;
    int32_t diveHintArmed, diveHintShown, coverHintArmed, coverHintShown;
    int32_t coverHintRect;
    int32_t lastUseInputTime;
    Vec4 cameraForward;

    // The character's input of this frame (the controller reads it at its next step).
    PlayerCharacterInput characterInput;
    struct PlayerControllerFeed {
        Vec3 direction, perpendicular, raw, position;
        uint32_t frame;
        int32_t turn;
    } controllerFeed;
    // What the water powers get of the frame's input: the trigger pressure, the Aiming state, aim started now.
    struct WaterPowerInput {
        float pressure;
        int32_t aimState;
        int32_t aimStarted;
    } waterPowerInput;
    float waterPowerFirstTrigger;
    int32_t interactionMode;  // the HUD's interaction mode word
    int32_t controlSuspended; // the character controller's control-suspended word

    // Usable items left on the body being looted.
    int32_t lootItemCount;
    // This frame's press of the use button went to a door in front of her: the traversal grabs bound to the same
    // button do not see it (a ledge or ladder in reach does not take her off the door she opens).
    int32_t useTookPress;

    // Beside the record: the hold kind the charge callbacks pass on, and the throwable-fired word of the throw.
    int32_t holdKind;
    int32_t throwableFired;
    // Seconds the sonic charge has stood at its cap; past kPistolOverloadSeconds the charge overloads.
    float chargeAtCapTime;
    // What play did with the pistol and the devices, for the shut-down line.
    int32_t shotsFired;
    int32_t devicesDetonated;
    // A shot item asked of the background queue and not yet reported on (1), else 0.
    int32_t shotSpawnPending;
    int32_t shotClipsPlayed;  // shots whose item in hand played its own shot clip

    // Set-up, resets, death and lines: the pistol's item definition (-1 none), the uid of the item in hand (-1
    // none), the death whose steps have run, the one-time lines played (0x1 remote target, 0x2 first line).
    int32_t pistolAsset;
    int32_t handItemUid;
    int32_t deathStepsRun;
    uint32_t dialogueLinesPlayed;

private:
    NoWaterPowers m_noPowers;
};

// The game's one player.
extern Player g_Player;
// The devices' run-time words (events, arming, lifetimes, pings) are forgotten; the player record's reset does it.
void ClearPlayerDeviceWords();
// Shot items asked of the background queue that it has not reported on yet.
int32_t PendingShotItemRequests();
// A device's time left (game ticks, 1/100 s) by content index: a shot item's counts down while the player holds it;
// 0 for a content item that is no device of hers.
int32_t HeldDeviceLifetime(int32_t content);
// "qenta.infiniteammo" and "qenta.bullettrailspacing" (the trail spacing multiplier, 1 at start).
extern int32_t g_InfiniteAmmo;
// The global swim switch (1 under water), set with behaviour variable 39.
extern int32_t g_PlayerSwimSwitch;
// The remote target's distance range (game units) the stick is held within while a power charges.
inline constexpr float kRemoteDistanceMin = 100.0f;
inline constexpr float kRemoteDistanceMax = 1500.0f;
extern float g_BulletTrailSpacing;
// Seconds a full sonic charge is held before it overloads.
inline constexpr float kPistolOverloadSeconds = 1.0f;
// Shots of ammunition kind 3 fired.
extern int32_t g_HeavyShotCount;
