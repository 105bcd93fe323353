#pragma once
// CActor: the root of every agent the AI knows (the player's pawn, the NPC pawns, bullets and grenades). An actor
// is a passive record: its controller decides, the actor keeps position, facing, look, aim and move vectors, its
// animation state, health, breath, weapon and ammunition state and its per-damage-kind status records. Actors live
// in the actor table (ai/actors/actor_manager.h) and are created and removed only there. Game units (up is -z).
#include <atomic>
#include <cstdint>
#include <vector>

#include "ai/actors/ai_controller.h"
#include "ai/actors/ai_enums.h"
#include "app/core/maths.h"
#include "app/core/random.h"
#include "render/light_record.h"

struct CharacterController;
struct GameRayHit;
struct AIEvent;
struct AreaTrigger;
class CActor;
class CBullet;
struct CarriedLight;
struct QenFlashLightDef;
class KLPositionTracker;

// The character the player's pawn drives (its controller is the player code's, not an AI controller).
struct ActorCharacterRecord {
    CharacterController* controller;
};

// A start request an actor keeps until its character can play it: a behaviour request name.
struct ActorStartRequest {
    int32_t pending;
    int32_t flag;
    int32_t value;
    char name[48];
};

// One record per damage kind.
struct ActorStatusEffect {
    Vec3 m_vSourcePosition;
    float m_fLevel;
    int32_t m_bOn;
    int32_t m_iCountdown;
    int32_t m_iInterval;
    int32_t m_iState;
    int32_t m_iLastFrame;
    float m_fStrength;
    int32_t m_bExposed;
    int32_t m_bUseBoneTest;
    float m_fBoneDistance;
    int32_t m_bImmune;
    float m_fScale;
    int32_t m_iSourceId;
};
constexpr int kActorStatusKinds = 12;

struct ActorInventoryEntry {
    int32_t m_iItemDef;  // index in the act's item table
    int32_t m_iCount;    // -1 unlimited
    int32_t m_iExtra;
};

// An object held at one of the actor's grips: its placement relative to the grip (three axis rows and a position
// row, game units; zero for an object attached whole), the grip key of the character's grip entry (0 right hand,
// 1 left hand ...) or a map attachment key, the map content uid, the grip's bone (-1 when bound through
// AttachObject) and the character's held handle (0 while the body is not bound).
struct ActorAttachment {
    float m_afLocalPlacement[16];
    int32_t m_iGripKey;
    uint32_t m_uContent;
    int32_t m_iGripBone;
    int32_t m_hHeld;
};

// Milliseconds a new actor waits between two shocks of electrified water.
constexpr uint32_t kActorShockInterval = 1000;
// A standing actor's head above its place (game units; up is -z).
constexpr float kActorHeadHeight = 170.0f;

// The kinds of damage an actor takes (0..11 have a status record each; 12 none). Kind 0 is an impact speed (blasts
// and impacts): nothing below 100, (min(speed, 7000) / 7000) squared of health; 7 takes the whole health, 8 a full
// 1.0, 5, 6, 9 and 11 nothing; the others are taken as given. A body killed by fire or electricity smokes.
enum ActorDamageKind : int32_t {
    kDamageImpact = 0,
    kDamageFire = 1,
    kDamageDirect = 2,
    kDamageElectric = 3,
    kDamageSonic = 5,
    kDamageKill = 7,
    kDamageFull = 8,
    kDamageElectricWater = 10,
    kDamageShock = 12,
};
constexpr int kActorDamageKinds = 13;
inline bool IsElectricDamage(int32_t kind) {
    return kind == kDamageElectric || kind == kDamageElectricWater || kind == kDamageShock;
}
inline bool IsSmokingDamage(int32_t kind) { return kind == kDamageFire || IsElectricDamage(kind); }

// A bullet's hit classes: 13 plain (by the hit zone's weight), 14 sonic (stuns), 15 heavy (no armour), 16 sticky
// devices (stun only), 17 the fine rounds.
enum BulletHitClass : int32_t {
    kHitClassPlain = 13,
    kHitClassSonic = 14,
    kHitClassHeavy = 15,
    kHitClassDevice = 16,
    kHitClassFine = 17,
};

// This frame's combat events, set by the damage code and cleared by their readers (the score and the music).
extern uint32_t CombatEventFlags;
// The global switch under which the player never counts as dead: a 32-bit word, 0 or 1.
extern int32_t PlayerInvulnerable;

class CActor {
public:
    CActor();
    virtual ~CActor();
    CActor(const CActor&) = default;
    CActor& operator=(const CActor&) = default;

    // The virtual operations in their fixed order.
    virtual int Init(int32_t id);
    virtual void Update();
    virtual void Render();
    virtual void RenderAlternate() {}
    virtual void Release();
    virtual bool IsExpired() const { return false; }
    virtual bool ResetMotion();
    virtual void Shutdown();
    virtual void OnActorContact(CActor* other);
    virtual void SetPosition(const Vec3& position, bool teleport);
    virtual void SetPosition(float x, float y, float z, bool teleport);
    virtual void SetFacing(const Vec3& facing, bool alsoLookAndAim, bool turnBody);
    virtual void SetFacing(float x, float y, float z, bool alsoLookAndAim, bool turnBody);
    virtual void SetLookVector(const Vec3& v) { m_vLook = v; }
    virtual void SetLookVector(float x, float y, float z) { m_vLook.x = x, m_vLook.y = y, m_vLook.z = z; }
    virtual void SetAimVector(const Vec3& v) { m_vAim = v; }
    virtual void SetAimVector(float x, float y, float z) { m_vAim.x = x, m_vAim.y = y, m_vAim.z = z; }
    virtual void SetByteParam(uint8_t v) { m_bByteParam = v; }
    virtual void SetLookAtBlend(float v) { m_fLookAtBlend = v; }
    virtual void SetValueC(float v) { m_fValueC = v; }
    virtual void SetMoveDirection(const Vec3& v, bool alsoTurnAndLook);
    virtual void SetMoveDirection(float x, float y, float z, bool alsoTurnAndLook);
    virtual void SetTurnDirection(const Vec3& v) { m_vTurnDirection = v; }
    virtual void SetTurnDirection(float x, float y, float z) {
        m_vTurnDirection.x = x, m_vTurnDirection.y = y, m_vTurnDirection.z = z;
    }
    virtual void SetLookAtDirection(const Vec3& v) { m_vLookAtDirection = v; }
    virtual void SetLookAtDirection(float x, float y, float z) {
        m_vLookAtDirection.x = x, m_vLookAtDirection.y = y, m_vLookAtDirection.z = z;
    }
    virtual void SetLookAtBlendTarget(float v) { m_fLookAtBlendTarget = v; }
    virtual void SetWeightA(float v) { m_fWeightA = v; }
    virtual void SetWeightB(float v) { m_fWeightB = v; }
    virtual void SetDistanceA(float v) { m_fDistanceA = v; }
    virtual void SetDistanceB(float v) { m_fDistanceB = v; }
    virtual void SetPitchTarget(float v) { m_fPitchTarget = v; }
    virtual void OnContentRemoved(uint32_t uid, int32_t contentIndex);
    // The health change itself (every damage entry ends here): nothing for a dead actor, one under scripted control
    // or an amount of 0; else the health change (negative when health was lost). The source may be null.
    virtual float Damage(float amount, CActor* source);
    virtual void CollectAssets(std::vector<int32_t>& assets);
    // A bullet's damage at the hit bone (key, -1 none): the same health change unless a class weighs its bones
    // itself (the end boss's body).
    virtual float DamageAtBone(float amount, int32_t bone, CActor* source) { (void)bone; return Damage(amount, source); }

    // Game units; the game's followers keep it where the actor's body stands.
    void GetPosition(Vec3& out) const { out = m_vPosition; }
    Vec3 GetPosition() const { return m_vPosition; }
    bool IsHumanoid() const;
    bool IsCharacterActor() const;
    // Health at or below 0, except the player's while PlayerInvulnerable is on.
    bool IsDead() const;
    bool IsCountdownActive() const { return m_fCountdown > 0.0f; }
    bool IsNotHostileToPlayer() const;
    int32_t RaiseCountdown(float seconds);
    bool IsExposedToKinds() const;
    bool IsExposedToKind2() const;
    void AddBreath(float delta);
    void AddBreathReserve(float delta);
    void SetStatusEffect(int kind, float level);
    void RecordExposure(int kind, const Vec3& position, float strength, int32_t sourceId, int32_t frame);
    void ClearExposures();
    // The actor's handle: its controller's NPC record; the player's pawn, driven through its character record,
    // answers its own NPC record. -1 none.
    int32_t GetHandle() const;
    // A controller drives the actor: an AI controller, or for the player's pawn the player's character record.
    bool HasController() const { return m_pController || character; }
    // The behaviour character the actor drives: its controller's, or the player's through its record; null none.
    CharacterController* GetCharacter() const;
    // The point lies in the AI confinement trigger (flag 0x800) that holds the actor, the last such among the active
    // regions' triggers, or no such trigger holds it; true for the player, an actor without a character and while no
    // region is active. Main thread: the triggers' flag words and the actor's place are the update's (a worker's
    // search reads a copy, TakeCoverAskerSnapshot).
    bool IsInSameZoneVolume(const Vec3& p) const;
    // That trigger; null none (and for the player, an actor without a character, no active region). Main thread.
    const AreaTrigger* ConfinementTrigger() const;

    CAIController* m_pController = nullptr;
    int32_t m_iRegion = -1;
    uint8_t m_bRegionChanged = 1;
    uint8_t m_bActive = 1;
    int32_t m_eType = ActorType_Player;
    int32_t m_iId = 0;
    // The actor's own random numbers: seeded from its id and the level's seed when it joins the table, drawn
    // while the AI updates it (RandomStreamScope), so that its draws do not move with other actors' or systems'.
    RandomGenerator m_Random;
    int32_t m_hModel = -1;
    uint8_t m_bOwnPosition = 1;
    uint8_t m_bSequenceFlagA = 0, m_bSequenceFlagB = 0;
    Vec3 m_vPosition = {};
    Vec3 m_vGroundPoint = {};
    Vec3 m_vFacing = {};
    Vec3 m_vLook = {};
    Vec3 m_vAim = {};
    Vec3 m_vMoveDirection = {};
    Vec3 m_vTurnDirection = {};
    Vec3 m_vLookAtDirection = {};
    Vec3 m_vPreviousView = {};  // the view direction its last body update recorded
    Vec3 m_vVelocity = {};  // game units a frame
    Vec3 m_vPlacedPosition = {};
    float m_fContactSide = 0.5f;
    float m_fWeightA = 1.0f, m_fWeightB = 1.0f;
    float m_fValueC = 0.0f;
    float m_fPawnConstant = 0.0f;
    float m_fAnimationTime = 0.0f;
    Vec3 m_vStoredPosition = {};
    float m_fDistanceA = 0.0f, m_fDistanceB = 0.0f;
    char m_szName[64] = {};
    int32_t m_eAnimation = AN_Stand;
    int32_t m_ePreviousAnimation = AN_Stand;
    int32_t m_eMoveAnimation = AN_Walk2;
    float m_fLookAtBlend = 1.0f;
    uint8_t m_bByteParam = 0;
    float m_fLookAtBlendTarget = 1.0f;
    uint8_t m_bGroundStale = 1;
    uint8_t m_bSaveFlag = 0;
    float m_fPitch = 0.0f, m_fPitchTarget = 0.0f, m_fPitchPause = 0.0f;
    // Written by the actor update, read by the physics step's input build on a worker; copies take its value.
    struct SharedFloat {
        std::atomic<float> v{0.0f};
        SharedFloat() = default;
        SharedFloat(const SharedFloat& o) : v(o.load()) {}
        SharedFloat& operator=(const SharedFloat& o) { store(o.load()); return *this; }
        SharedFloat& operator=(float f) { store(f); return *this; }
        float load() const { return v.load(std::memory_order_relaxed); }
        void store(float f) { v.store(f, std::memory_order_relaxed); }
    };
    SharedFloat m_fTimeUnderWater;
    float m_fNpcSettingA = 1.0f, m_fNpcSettingB = 1.0f;
    float m_fNpcSettingC = 0.0f, m_fNpcSettingD = 0.0f, m_fNpcSettingE = 0.0f;
    uint8_t m_bSaveBit = 0;
    uint8_t m_bRespawnEnabled = 0;
    uint8_t m_bRespawnFlagA = 0, m_bRespawnFlagB = 0, m_bRespawnUnlimited = 0, m_bRespawnFlagC = 0;
    float m_fRespawnDelay = 2.0f;
    int32_t m_iRespawnsLeft = 2;
    uint8_t m_bAwaitingRespawn = 0;
    float m_fCountdown = 0.0f;
    float m_fUpdateTimerA = 0.0f;
    int32_t m_iEffectKey = 0, m_hEffect = 0;
    float m_fNpcRandomValue = 0.0f;
    int32_t m_iUpdateWordA = 0;
    float m_fUpdateTimerB = 0.0f, m_fUpdateValueC = 0.0f;
    uint8_t m_bNpcCombatFlag = 0;
    int32_t m_iPendingReaction = -1;
    int32_t m_iActiveRequest = 0;
    int32_t m_bScriptControlled = 0;
    int32_t m_iCharacterFlag2 = 1;
    int32_t m_iPendingWeaponKind = 0;
    int32_t m_iWeaponKind = 0;
    int32_t m_iItemAmmoKind = 0;
    int32_t m_iAmmoKind = 0;
    int32_t m_iMuzzleFlashEffect = -1;
    int32_t m_iWeaponWord = -1;
    int32_t m_iContentLink = -1;
    uint32_t m_uMuzzleFlashContent = 0;
    float m_fMuzzleFlashTime = 0.0f;
    int32_t m_iMuzzleLight = -1;
    uint32_t m_uHeldContent = 0, m_uHeldContent2 = 0;
    int32_t m_iWeaponState = -1;
    uint32_t m_auCarriedContent[5] = {};
    int32_t m_aiCarriedEntry[5] = {};
    int32_t m_iCarriedCount = 0;
    int32_t m_bContentLinkPending = 0;
    int32_t m_iCartridgeItem = -1, m_iMagazineItem = -1;
    std::vector<int32_t> m_aAmmoAssets;
    int32_t m_bInventoryChanged = 0;
    std::vector<ActorAttachment> m_aAttachments;
    struct HitZone {
        int32_t boneKey;
        float weight;
    };
    std::vector<HitZone> m_aHitZones;
    Vec3 m_vBoundsHalfSize = {};
    Vec3 m_vBoundsCentre = {};
    int32_t m_bBoundsValid = 0;
    float m_fHealth = 1.0f;  // 0..1
    float m_fHealthAtUpdate = 1.0f;  // the health at the start of its last actor update
    uint8_t m_bBulletHitFlag = 0;
    float m_fBreath = 1.0f;  // 0..1
    float m_fBreathReserve = 0.0f;
    float m_afInjury[2] = {};
    uint32_t m_uLastDrownDamageTime = 0;
    int32_t m_iUpdateWordB = 0;
    ActorStatusEffect m_aStatusEffects[kActorStatusKinds] = {};
    int32_t m_iHitReaction = 0;
    int32_t m_iHitDirection = 0;
    int32_t m_iReactionState = 0;
    std::vector<float> m_aRagdollPose;  // 12 floats a bone
    float m_RagdollPoseHeader[12] = {};
    int32_t m_iDeathKind = 0;
    int32_t m_iCorpseState = 0;
    int32_t m_iLastHitFrame = 0;
    float m_fWaterLevel = 0.0f, m_fWaterRate = 0.0f, m_fAccumulator = 0.0f;
    void (*m_pfnHealthCallback)(void* data) = nullptr;
    void* m_pCallbackData = nullptr;
    int32_t m_bBubbleEffectsStarted = 0;
    struct EffectHandle {
        int32_t key, handle;
    } m_aBubbleEffects[4] = {};
    KLPositionTracker* m_apBubbleTrackers[4] = {};  // on the bubbling bones' ragdoll bodies
    int32_t m_bInventoryBuilt = 0;
    int32_t m_bLooted = 0;
    std::vector<ActorInventoryEntry> m_aInventory;
    // The rounds in the weapon's magazine and the inventory entry of the weapon (-1 none).
    int32_t m_iMagazineRounds = 0;
    int32_t m_iWeaponEntry = -1;
    // The light it carries (ai/actors/carried_light.h); null none. The actor owns it: a copy of the actor carries
    // none, and an actor assigned another keeps its own.
    struct OwnedCarriedLight {
        CarriedLight* light = nullptr;
        OwnedCarriedLight() = default;
        OwnedCarriedLight(const OwnedCarriedLight&) {}
        OwnedCarriedLight& operator=(const OwnedCarriedLight&) { return *this; }
        OwnedCarriedLight& operator=(CarriedLight* l) {
            light = l;
            return *this;
        }
        operator CarriedLight*() const { return light; }
        CarriedLight* operator->() const { return light; }
    } m_pCarriedLight;
    // The light pair of the second held object (a torch, a mask's glow): lit while that object is held, placed
    // and coloured with it.
    struct LightRig {
        Vec4 orientation = {0.0f, 0.0f, 0.0f, 1.0f};
        KLLight lights[2];
        int32_t flashing = 0;  // the mask indicator's low-air flashing
    } m_LightRig;
    // Both rig lights enabled and in the active-light list (on) or disabled and out of it (off); the orientation
    // back to the identity when off.
    void SetLightRigActive(bool on);

    // What the game already keeps of an actor beyond the fields above.
    int32_t handle = -1;       // the NPC record the actor was made for; -1 none
    uint32_t uid = 0;          // the map uid of the character definition it was made from; 0 none
    uint32_t modelHandle = 0;  // the model shown for the actor (posed from its character); 0 none
    ActorCharacterRecord* character = nullptr;  // the player's pawn: the character it drives
    // What the player code reads: the content item in hand and the carried item in hand (-1 none), attachments by
    // key (4 weapon, 5 hand, 7 head; uid 0 none), the interaction word and the torch.
    int32_t contentIndex = -1;
    int32_t heldItem = -1;
    uint32_t attachments[8] = {};
    int32_t interaction = 0;
    int32_t torchOn = 0;
    // The breathing mask's item (its content uid; 0 or -1 none) and the value its removal sets to (0, 0, 0, 1).
    int32_t maskUid = 0;
    Vec4 maskValue = {};
    uint32_t lastHitTime = 0;  // the game tick of its last hit (0 never)
    int32_t present = 0;       // placed in the level
    int32_t viewCheck = 0;     // a character is lent only while the actor is out of view
    float timeUnseen = 0.0f;   // seconds
    int32_t holdValue = 0;     // the three stay zero while a dead body may change pools
    int32_t holdFlag = 0;
    float delay = 0.0f;
    int32_t usableItems = 0;  // inventory items another character could use
    ActorStartRequest startRequest = {};
    int32_t fromContent = 0;  // spawned from a map content record
    int32_t sequenceControl = 0;
    uint8_t hidden[2] = {};
    int32_t waterInteraction = 0;
    int32_t requestedAnimation = -1;  // -1 none
    int32_t forwardedAnimation = -1;  // the request its character was last given
    // A shock from electrified water: where it came from, the milliseconds another must wait (from the last one's
    // time, 0 never), the strongest shock not yet taken, its flag and timer. The water's arcs write them.
    Vec3 shockSource = {};
    uint32_t shockInterval = kActorShockInterval;
    uint32_t lastShockTime = 0;
    float pendingShock = 0.0f;
    int32_t shocked = 0;
    float shockTimer = 0.0f;
    // A takedown's marks: the stun kind (9 the taser's) and the AI clock's seconds at the knock-out (0 none).
    int32_t stunKind = 0;
    float knockOutTime = 0.0f;
    // The actor's own death callback, set by its owner (the player set-up); it runs once when health falls to 0,
    // after the actors' common death hook. Null none.
    void (*deathCallback)(CActor& actor) = nullptr;
    // Non-zero: drowning takes no health from the actor (the graphs' "Drown Damage Enable" with 0 sets it).
    int32_t noDrownDamage = 0;
    // Written by the step input of an NPC's character: the cover peek it allowed, and the move stick (x, y).
    uint8_t coverPeek = 0;
    float lastMoveStick[2] = {};

    int GetVectorPairIfSet(Vec3& centre, Vec3& half) const {
        if (!m_bBoundsValid) return 0;
        centre = m_vBoundsCentre;
        half = m_vBoundsHalfSize;
        return 1;
    }
    // The inventory (ai/actors/actor_inventory.cpp): entries of item definitions of the act's item table built from
    // the actor's NPC record, their stock, and the rounds in the weapon's magazine.
    int BuildInventory();
    void ClearInventory();
    static bool IsUsableItem(int32_t itemDef);
    int32_t GetEntryCount(int32_t entry) const;
    int32_t UseInventoryEntry(int32_t entry, int32_t amount);
    int32_t GetInventoryItem(int32_t n, int32_t* count, int32_t* extra, bool consume);
    int CountUsableInventory() const;
    int32_t CountEntriesOfClass(int32_t itemClass) const;
    int32_t FindEntryOfClass(int32_t n, int32_t itemClass) const;
    bool HasClass8Kind2Item() const;
    void MarkInventoryChanged();
    // The asset of the second held object (m_iWeaponState): an NPC's only while his NPC record lets him hold one
    // (bit 1 of its state flags); false when it was not stored.
    bool SetWeaponState(int32_t asset);
    // The weapon the inventory arms the actor with: the first class-1 entry with stock sets the weapon and
    // ammunition kinds and fills the magazine; false when there is none.
    bool ArmFromInventory();
    // The rounds one trigger pull spends (the firing code's entry point); the rounds left.
    int32_t CountShot(int32_t rounds = 1);
    // Fills the magazine from the inventory's stock of the weapon's ammunition: the rounds loaded (0 when the
    // magazine was full or nothing is in stock).
    int32_t ReloadFromInventory();
    // The magazine capacity of the actor's weapon (0 none).
    int32_t GetMagazineSize() const;
    // Hit zones (ai/actor_attach.cpp for those that read the character).
    int SetHitZoneWeight(int32_t boneKey, float weight);
    float GetHitZoneWeight(int32_t boneKey) const;
    void RemoveHitZone(int32_t boneKey);
    bool HasHitZone(int32_t boneKey) const;
    // Attachment look-ups and the list's release without character calls.
    int32_t FindAttachedObject(int32_t key) const;
    int32_t FindAttachmentOfUid(uint32_t uid) const;
    void FreeAttachments() { m_aAttachments.clear(); }
    // Weapons (ai/actor_weapon.cpp): the ammunition kind and its cartridge and magazine item types, the range, the
    // shot's flash, light and particles at the muzzle and the light's release.
    void SelectAmmoType(int32_t kind);
    float GetWeaponRange() const;
    void ShowMuzzleFlash(const Vec3& muzzle, const Vec3& aim, const Vec3& frameA, const Vec3& frameB);
    void ReleaseMuzzleLight();
    // The flash's time and its light, once a frame of the actor update.
    void UpdateMuzzleFlash(float seconds);
    // Attachments (ai/actor_attach.cpp): grips, held bodies, hit zones read from the character.
    void SetUpGrips();
    int AttachBody(int32_t gripKey, uint32_t uid, void* body);
    int AttachObject(int32_t gripKey, uint32_t uid);
    void DetachObject(int32_t index);
    int DetachByKey(int32_t key);
    void RebindAttachments();
    void BuildHitZones();
    int32_t FindNearestHitZone(const Vec3& point, float* distance) const;
    // The content link: the map content record the actor uses or holds (null none), held at grip 1 for the ZEPT and
    // grip 0 else; its release; the release of one content wherever the actor has it; the carried and held content
    // moved with the actor each frame; the carried objects' presence and throw range.
    struct ZWContent* GetContentRecord() const;
    // The linked record when the actor stands at it rather than holding it (not its held weapon, second object or a
    // carried object, and no link change pending): a mounted weapon; null otherwise.
    const struct ZWContent* GetMountedContent() const;
    int LinkContent(int32_t contentIndex, bool force);
    int32_t ReleaseContentLink();
    void ReleaseContent(int32_t contentIndex);
    void UpdateCarriedPositions();
    // The linked item in an NPC's hand touches its current target: the target's contact reaction runs when its
    // ragdoll body nearest the item's model centre lies within the model's radius and 50 of it, the target ahead.
    void CheckHeldItemContact();
    bool HasCarriedObject() const;
    float GetCarriedRange() const;
    // Content objects of the stocked class-6 entries (grenades) asked of the background content queue, at most 5
    // carried; the number requested, 0 while a request of the actor is still running or the queue is busy
    // (ai/actor_carried_objects.cpp).
    int SpawnCarriedObjects();
    // Health falls by amount; a death from a smoking kind of damage starts the corpse smoke. A hit on the player
    // is reported to the HUD: from the damage's position when it has one, and along its direction with the
    // attacker (null none) when it has one. Returns the health change: negative when health was lost, 0 when the
    // hit was ignored (a dead actor, an amount that is not positive).
    float TakeDamage(float amount, int32_t damageKind, const CActor* source = nullptr, const Vec3* position = nullptr,
                     const Vec3* direction = nullptr);
    // A bullet's hit on the actor's body (ai/actor_damage.cpp): the damage by hit class (BulletHitClass) and the
    // hit zone of the bone key, the difficulty's factor, speech, scoring, events and the health change.
    void TakeBulletHit(CBullet& bullet, int32_t boneKey, float damage, int32_t hitClass, CActor* shooter);
    // Once an actor update (ai/actor_damage.cpp): the twelve status records' exposures switch their effects on or
    // off, and the effects that are on deal their periodic damage.
    void UpdateStatusEffects(float frameTime);
    // A physical impact of that speed on a non-player humanoid that is alive with its ragdoll active: nothing below
    // speed 10, else clamp(speed, 0, 40) x 0.025 x 0.25 of health. The health change as TakeDamage answers it; 0
    // for any other actor.
    float ApplyImpactDamage(float speed);
    // A water wave picked the actor up: a hostile soldier counts as swept off its feet for the player's score
    // (ai/actor_collision_damage.cpp), and the actor's next update stuns it.
    void NoteSweptOffFeet();
    // Set by the water's knock-down notice, taken by the actor's next update (ai/actor_update.cpp).
    int32_t m_bPickedUpByWater = 0;
    // A moving content item struck the actor (ai/actor_collision_damage.cpp): point in game units, direction the
    // unit push into the actor (game axes), speed the item's speed into it (metres a second) and its mass (kg, 0
    // for none). The health lost.
    float TakeCollisionDamage(const Vec3& point, const Vec3& direction, float speed, float mass, int32_t content);
    // Health moves by delta within 0..1 (a fall to 0 is a death); a loss stamps the hit time.
    void ChangeHealth(float delta, uint32_t now);
    // ChangeHealth with the kind of damage the death hooks are told (-1 none).
    void ApplyHealthChange(float delta, uint32_t now, int32_t damageKind);
    // The two injury values soak up part of a bullet's damage before it lands: zone -1 (no character), 0 or 1;
    // amount becomes what is left. Other zones change nothing.
    void AbsorbDamage(int zone, float& amount);
    // A carried light's on flag is cleared when health is exactly 0.
    void SwitchOffLightIfDead();
    // The carried light (ai/actors/carried_light.cpp): replaced by one of the act's flash-light preset, or by the
    // default (the head's source, cone 45, radii 500 and 2200, white, to be lit); freed. The on flag as the sequence
    // keys and graph actions set it: nothing for an actor without a light.
    void SetupCarriedLight(const QenFlashLightDef& preset);
    void SetupDefaultCarriedLight();
    // The default light made a machine's own: its source mode, switch, single colour (light and specular) and radii.
    void SetupMachineCarriedLight(int32_t mode, int32_t on, const Vec3& colour, float inner, float outer);
    void ReleaseCarriedLight();
    void SetCarriedLightOn(int32_t on);
    bool IsCarriedLightOn() const;
    // Once an actor update (ai/carried_light_update.cpp): the light follows its source, is cut short by walls,
    // fades in and out and goes out with its dead owner.
    void UpdateCarriedLight();
    // The diving mask's indicator on the content item: its colour by the air level (the full-air colour while spare
    // tanks are left), the light rig placed at the item and coloured, the mask model's glow part tinted. Nothing for
    // a negative content index or while "qenta.maskglowpart" is -1.
    void UpdateHeldLight(int32_t content, float air, int32_t flags);
    // The character exists (ai/actor_attach.cpp, from the body's set-up): the soldiers' and engineers' carried light
    // from their record's flash-light preset ("NPC Default" for a record naming none; the default light from the
    // weapon without either) and their respawn points' timers restarted.
    void OnCharacterReady();
    // Burning by status record 1: never for incidental pawns, nor for the player under scripted control; state 1
    // while its countdown is above half its interval, any state above 2. A dead actor is on fire while the record
    // is exposed, counting down or in a state.
    bool IsFireStrong() const;
    bool IsOnFire() const;
    // Puts out the map's fires burning on this actor (its controller's handle).
    void PutOutFires() const;
    void ResetVelocity();

    // --- The body in the world (ai/actor_health.cpp): water, fatal falls, drowning, swim bubbles ---
    // Height of the actor's head (170 above its place) above the water surface, negative under water; 0 outside
    // every region or without a map.
    float GetWaterDepth() const;
    // m_fWaterLevel from the character's wet share and water height; m_fWaterRate from status record 9.
    void UpdateWaterLevel();
    // Kills an actor whose character falls (proxy vertical speed below -30 m/s) or is stuck in a fall state.
    void CheckFatalFall();
    // Breath, reserve and drowning damage of a humanoid for one frame of frameTime seconds.
    void UpdateDrowning(float frameTime);
    void StartBubbleEffects();
    void ReleaseBubbleEffects();
    void UpdateSwimBubbles();

    // The bullet of the actor's weapon and ammunition kind from the muzzle along direction to the hit the shooter
    // found (ai/actors/actor_bullets.cpp); false when the direction is not a unit vector or the numbers are not
    // finite. A shooter with flight values of its own (the end boss and its head, from their tuning records) hands
    // them in: speed, water speed (units a second) and water acceleration.
    struct BulletFlight {
        float speed, waterSpeed, waterAcceleration;
    };
    bool FireBullet(const Vec3& muzzle, const Vec3& start, const Vec3& direction, const GameRayHit& hit,
                    const BulletFlight* flight = nullptr);
    // The spent cartridge of weapon kinds 5 to 7: a small debris body thrown out of the right side of the weapon at
    // weaponPoint (where the shooter holds it, outside his proxy); false for none.
    bool EjectCartridge(const Vec3& weaponPoint);
    // The emptied magazine of a reload (weapon kind 7 with its magazine item): a debris body dropped from the weapon's
    // side (ai/actor_magazine.cpp); false for none.
    bool DropMagazine();
    // Line of sight from the eyes to a content item of the live map, within 0.84 rad of the actor's forward unless
    // the ray meets the item itself (ai/content_shot.cpp).
    bool CanSeeContent(int32_t contentIndex) const;

    // Placement (ai/actors/actor_placement.cpp): the floor under the actor from the map's rectangles, and its
    // region, recomputed from its position; SetPosition runs both and places the body.
    Vec3 GetGroundPoint();
    void UpdateGroundAndRegion();
    // The point the actor sees and aims from: its character's head body, else its position.
    Vec3 GetViewOrigin() const;
    void FreeRagdollPose() { m_aRagdollPose.clear(); }
    // A dead body's pose kept as its character is released (ai/actor_ragdoll_pose.cpp): only a body lying in its
    // ragdoll with no respawn left, of the soldiers', passengers' and engineers' kinds; true when kept.
    bool StoreRagdollPose();
    // The character placed lying in the kept pose where the body lay, its behaviour started again from there; the
    // pose is freed. False (the pose freed too) when none is kept or it does not fit the character.
    bool ResetCharacterAtPose();

    // The body (ai/actor_body.cpp: the character's bones, its behaviour graph and the physics rays). Game units.
    Vec3 GetHeadPosition() const;
    Vec3 GetForward() const;
    Vec3 GetViewDirection() const;
    Vec3 GetGripPosition() const;
    Vec3 GetSecondGripPosition() const;
    Vec3 GetBonePosition(int32_t bone) const;
    // The index among the character's ragdoll bodies of the one nearest the point (the later of equals), with its
    // distance in *distance (may be null); -1 without a character or bodies.
    int32_t FindNearestRagdollBody(const Vec3& point, float* distance) const;
    // The eye point: the head minus 5 x forward, 15 higher.
    Vec3 GetEyePoint() const;
    // Between the feet (the ground point when that is within 20 of them).
    Vec3 GetFootPosition();
    bool IsSwimming() const;
    void UpdateBounds();
    // One step of the head's sweep while the controller runs a Task_Scan: the pitch (degrees, about the vertical)
    // follows its target at a rate the suspicion sets, pausing 0.2 s at each target reached, and turns the look
    // from the body's forward; without a scan it is 0. dt: the frame's seconds.
    void UpdatePitch(float dt);
    // Applies an animation request by the actor's rules (remaps, locks while knocked down, dead, rolling).
    void SetAnimation(int32_t state);
    // After a hit of the kind along direction d: m_iHitReaction, m_iHitDirection and the knock-down state.
    void ChooseHitReaction(int32_t hitKind, const Vec3& d, bool forced);
    int32_t ChooseDeathVariant();
    // A ray from the eye to the point through the physics world (filter 11, its own body passed through);
    // with the cone test the point must also lie within 0.84 rad of the forward vector (1.2 with *wide set on
    // entry; *wide comes back true when only the widened band held it). A point that is not finite is refused.
    bool CanSeePoint(bool coneTest, bool* wide, const Vec3& point);
    // The same toward a point on the target's body: a ray that meets the target's own body (a grenade's: the item it
    // flies as) has reached it.
    bool CanSeePoint(bool coneTest, bool* wide, const Vec3& point, const CActor* target);
};

// The pawn classes the table creates by type; their own state arrives with their Parts of the game. The end
// boss's body and head are ai/tactics/boss_body.h and boss_head.h, made through g_AIClassFactory.
class CPlayerPawn : public CActor {
public:
    int Init(int32_t id) override;
};
class CCindralPawn : public CActor {
public:
    int Init(int32_t id) override;
};
class CPassengerPawn : public CActor {
public:
    int Init(int32_t id) override;
};
// Background people: the Cindral defaults; nothing rendered and no contact reaction (they are never bumped).
class CIncidentalPawn : public CActor {
public:
    int Init(int32_t id) override;
    void Render() override {}
    void OnActorContact(CActor*) override {}
};
// Engineers: the Cindral defaults; the render step submits nothing (no muzzle-flash model is ever shown).
class CEngineerPawn : public CActor {
public:
    int Init(int32_t id) override;
    void Render() override {}
};
// The construction robot's body (ai/actors/construction_bot_pawn.cpp): whatever it touches is thrown into ragdoll,
// hurt and stunned. Its controller is kept beside m_pController when the table binds it.
class CConstructionBotPawn : public CActor {
public:
    int Init(int32_t id) override;
    void OnActorContact(CActor* other) override;
    // The second link to its controller, kept beside m_pController when that is bound: the controller when it is
    // of the robot's kind, else none.
    void BindBotController(CAIController* controller);

    CConstructionBotAIController* m_pBotController = nullptr;
};
// Health a construction robot's touch takes (a tunable game value).
extern float RobotContactDamage;
// A gun turret: an actor that is no humanoid, mounted where its NPC record places it; its controller (null: no
// turret behaviour) aims and fires it (ai/gun_turret.h). It owns two map contents, the head and the base, asked of
// the background content queue by its update and kept placed on it; their asset references (group << 16 | asset
// index) are -1 when there is none or the queue gave up on them, their content indices -1 while not created.
class CGunTurretPawn : public CActor {
public:
    int Init(int32_t id) override;
    // The head or base leaving the map is forgotten, so the next update asks for it again.
    void OnContentRemoved(uint32_t uid, int32_t contentIndex) override;
    void CollectAssets(std::vector<int32_t>& assets) override;

    CAIController* m_pTurretController = nullptr;
    int32_t m_hHeadAsset = -1;
    int32_t m_hBaseAsset = -1;
    int32_t m_iHeadContent = -1;
    int32_t m_iBaseContent = -1;
};
// A thrown grenade: the actor that follows its content item (the body the physics flies) and counts the fuse down;
// when the fuse runs out the item takes one point of damage and the damageable content sets off its explosion. The
// actor itself never damages, sounds or shows anything. The bullet is ai/actors/actor_bullets.h.
class CGrenade : public CActor {
public:
    int Init(int32_t id) override;
    void Update() override;
    void Render() override {}
    void Release() override;
    bool IsExpired() const override { return m_fFuse < 0.0f; }
    void OnContentRemoved(uint32_t, int32_t) override {}
    // Launches the item of the uid from the start at the velocity (units a second) and arms the fuse: the flight
    // time plus 1 to 2 s. An unknown or empty uid leaves the grenade unbound; an item without a body keeps the
    // fuse of 2 s. (ai/grenade_throw.cpp: it needs the physics and the player.)
    void Throw(const uint32_t* uid, const Vec3& start, const Vec3& aim, float flightTime, const Vec3& velocity,
               float value, bool launcher);
    // The thrower is kept by id, so a thrower removed in flight is no source, never a dangling pointer.
    void SetThrower(const CActor* thrower) { m_iThrowerId = thrower ? thrower->m_iId : -1; }
    CActor* Thrower() const;

    int32_t m_iThrowerId = -1;
    float m_fFuse = 2.0f;
    float m_fThrowValue = 0.0f;
    Vec3 m_vThrowTarget = {};
    int32_t m_uThrownContent = -1;
    int32_t m_iDetonations = 0;
};

// What a grenade needs of the damageable content above the AI (gameplay fills both at its install; null: the item
// neither joins nor explodes). `armExplosive` registers the item (content index) as an explosive of health 1 (the
// launcher's kind is its asset's, a hand grenade's kind 3) and brings it into play; false when it cannot join. `detonate` hands the item one point
// of damage at the grenade's position from the thrower (may be null).
struct GrenadeHooks {
    bool (*armExplosive)(int32_t content, bool launcher);
    void (*detonate)(const Vec3& at, int32_t content, CActor* thrower);
};
extern GrenadeHooks g_GrenadeHooks;
// The content index of a live-map item by uid (the current area), or -1.
int32_t ContentIndexOfUid(uint32_t uid);

// The gameplay item table's look-ups an actor's inventory and weapon read: the definition at an index of the act's
// item table, the weapon (class 1) definition of an ammunition and weapon kind (the inventory's ammunition item:
// magazine size, range; ammunition kind 9 any) and the first definition of a class. Each null, or a miss, is null.
struct ItemDef;
struct ActorItemServices {
    const ItemDef* (*item)(int32_t index);
    const ItemDef* (*findAmmoItem)(int32_t ammoKind, int32_t weaponKind);
    const ItemDef* (*findFirstItemOfClass)(int32_t itemClass);
};
extern ActorItemServices g_ActorItemServices;
const ItemDef* FindActorAmmoItem(int32_t ammoKind, int32_t weaponKind);
// Whether a map content record is a weapon pickup (its asset's item definition of class 1): false for null, for a
// record without an item asset and while the item table is not reachable.
bool IsAmmoItemPickup(const struct ZWContent* content);
// Whether the actor's map content record (what it holds by its content link; the player's content in hand) is a
// weapon pickup; false for null.
bool IsAmmoPickupTarget(const CActor* target);

// What the actors' owners above the actor layer do around a character: each null does nothing.
struct ActorHooks {
    void (*died)(CActor& actor, int32_t damageKind);
    // A hit on the player from a world point, and one along a world direction with its attacker.
    void (*playerHitFromPosition)(const Vec3& position);
    void (*playerHitAlongDirection)(const Vec3& direction, const CActor* source);
    // The player's hit flash on the HUD, its strength the struck zone's weight.
    void (*playerHitEffect)(float strength);
    // Whether the actor's character is in its ragdoll; null: never.
    int (*ragdollActive)(const CActor& actor);
    // The actor's body placed at a game position facing along a direction, and turned to face along one.
    void (*placeBody)(CActor& actor, const Vec3& position, const Vec3& facing);
    void (*turnBody)(CActor& actor, const Vec3& facing);
    // Another humanoid's body touched the actor's: the bump state (369) unless a sequence controls its character.
    void (*bodyBumped)(CActor& actor);
    // The actor is shut down: its grip lets go of the linked content, its attachments go and its muzzle light and
    // bubble effects are released.
    void (*shutdownContents)(CActor& actor);
    // The actor's render step: its muzzle-flash object submitted for drawing while the flash lasts.
    void (*renderContents)(CActor& actor);
    // A soldier drowned (after its achievement): the score's drown kill.
    void (*drownKill)(CActor& actor);
    // The point the actor's character sees from (the body of its second tracked bone, the head); false when the
    // character has no body there.
    bool (*viewBone)(const CActor& actor, Vec3* out);
};
extern ActorHooks g_ActorHooks;

// What the damage code needs of the systems above the actor layer; each null does nothing (no camera: no facing
// rule; no hit zones: a bone test finds none).
enum ActorScoreEvent : int32_t {
    kActorScoreKillOfKind = 0,   // value: the score code (26 explosion, 27 fire, 28 electricity)
    kActorScoreExplosionKill,    // a kill by a kind-7 blast
    kActorScoreShockKill,        // a kill by the takedown's shock (kind 12)
    kActorScoreStunnedKill,      // the player's bullet killed a stunned soldier
    kActorScoreHeadshotKill,
    kActorScoreKill,             // value: the bullet's distance to the victim
    kActorScoreStunHeadshot,
    kActorScoreElectrocuted,     // a living enemy in electric damage (each id once)
    kActorScoreHit,              // the player's bullet hit a non-player character
    kActorScoreSwept,            // a hostile soldier swept off its feet by the water (each id once)
    kActorScoreImpactCombo,      // value: the combo points an impact earned (the score's kind 29)
    kActorScoreContentImpactCombo,  // value: the combo points a content item's strike earned (kind 30)
    kActorScoreMedal,            // value: the collectable id of a medal the kill earns, its panel shown at once
};
struct ActorDamageHooks {
    // The shown camera's viewing direction (look-at point minus position, game axes); 0 when there is none.
    int (*cameraView)(Vec3& out);
    // A speech cue on the actor; with onlyWhenFree, only while its "On Fire" line is free to play.
    void (*speak)(const CActor& actor, const char* cue, int onlyWhenFree);
    void (*score)(int32_t event, const CActor& victim, float value);
    // The AI's body operations (ai/): the hit zone nearest a point, the hit reaction, a bullet's hit.
    int32_t (*nearestHitZone)(const CActor& actor, const Vec3& point, float* distance);
    void (*hitReaction)(CActor& actor, int32_t hitKind, const Vec3& direction, int forced);
    // Whether the actor's character is the player's water power's current target (the one it holds, else its
    // candidate); null: no actor is.
    int (*waterPowerTarget)(const CActor& actor);
};
extern ActorDamageHooks g_ActorDamageHooks;
// An event to every other actor whose controller is on the actor's team (nothing without a team).
void SendEventToTeamMates(const CActor& actor, const AIEvent* event);

// The body's step of the actor update (health, water level, fall, drowning, bubbles), from the AI above the actor
// layer; null: nothing.
using ActorBodyStepHook = void (*)(CActor& actor);
extern ActorBodyStepHook g_ActorBodyStep;
