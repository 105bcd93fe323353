#pragma once
// A tactic: the plan that a group of up to 16 NPC members follows. It hands tagged AI tasks to its members'
// controllers and hears back each result with the task's tag (OnTaskFinished). The 13 kinds derive from CTactic
// (ai/tactics/) and are made only by CTacticManager::CreateTactic from their class pools: zero-filled storage, no
// destructor on release. The base operations are defined in ai/ai_tactic.cpp; the per-kind overrides with the kinds.
//
// The 21 virtual operations are in slot order (0 Init ... 20 GetName). A member's controller points to its tactic
// (m_pTactic); a member belongs to one tactic at a time.
#include <cstdint>

#include "ai/actors/ai_enums.h"
#include "app/core/maths.h"

class CActor;
class CAIController;
class CTeamManager;
struct AITask;
struct TeamEvent;

class CTactic {
public:
    static constexpr int kMaxMembers = 16;
    static constexpr int kNameBytes = 256;
    static constexpr int kSlotCount = 21;

    virtual ~CTactic() = default;

    // 0: clears the members, their count and the tag.
    virtual void Init();
    // 1: every member no longer active leaves (slot 6).
    virtual void Update();
    // 2: slot 6 for every member, then no members.
    virtual void RemoveAllMembers();
    // 3, 4: nothing in the base.
    virtual void Prepare() {}
    virtual void DrawDebug() {}
    // 5: joins the actor (it leaves its previous tactic, or every tactic of the table when it has none); at most 16,
    // active actors only. Members of the same name (case-insensitive) are replaced.
    virtual void AddMember(CActor* actor);
    // 6: drops the actor and its tasks of this tactic; its controller's tactic is cleared unless that tactic refuses
    // to let the pawn go. Nothing for null or the player's actor.
    virtual void RemoveMember(CActor* actor);
    // 7
    virtual void SetTag(int32_t tag) { m_iTag = tag; }
    // 8: whether a member's controller may leave this tactic; the base lets it go.
    virtual bool CanRelease(CActor* pawn);
    // 9, 10: the cursor over the 16 member slots; null at the end.
    virtual CActor* FirstMember();
    virtual CActor* NextMember();
    // 11: member i for 0 <= i < count, else null. 12: the count.
    virtual CActor* GetMember(int32_t i) const;
    virtual int32_t GetMemberCount() const { return m_iMemberCount; }
    // 13: members active and alive. 14: members whose controller has a character.
    virtual int32_t CountLivingMembers() const;
    virtual int32_t CountEmbodiedMembers() const;
    // 15: the Tactic_* kind; the base is Tactic_None.
    virtual int32_t GetKind() const { return Tactic_None; }
    // 16, 17
    virtual void SetTeamManager(CTeamManager* team) { m_pTeamManager = team; }
    virtual CTeamManager* GetTeamManager() const { return m_pTeamManager; }
    // 18: a task this tactic gave has ended (TaskResult_*) with the task's tag; the base ignores it.
    virtual void OnTaskFinished(CActor* member, AITask* task, int32_t result, int32_t tag);
    // 19: a team event passed on by the team manager; the base ignores it.
    virtual void OnTeamEvent(const TeamEvent& event);
    // A member's map region changed (its controller's region-change notice); the base ignores it.
    virtual void OnMemberRegionChanged(CActor* member, int32_t region) {
        (void)member;
        (void)region;
    }
    // 20: with 0 the kind's name ("Tactic_Guard" ...), with any other value an empty text; in m_szName.
    virtual const char* GetName(int32_t which);

    // Over a member list (a tactic's or a team manager's): the index of the member nearest to the point among those
    // with a controller that count as alive, at least minDistance away, and with carriersOnly carrying an object;
    // -1 when none.
    static int32_t FindNearestMember(CActor* const* members, int32_t count, const Vec4& point, float minDistance,
                                     bool carriersOnly);
    bool HasMember(const CActor* actor) const;

    CActor* m_apMembers[kMaxMembers] = {};  // packed: 0..m_iMemberCount-1
    int32_t m_iMemberCount = 0;
    int32_t m_iTag = 0;
    CTeamManager* m_pTeamManager = nullptr;
    char m_szName[kNameBytes] = {};
    int32_t m_iIterIndex = 0;
};

// Combat, RangedCombat, WaterCombat and Capture.
inline bool IsCombatTactic(const CTactic* tactic) {
    if (!tactic) return false;
    const int32_t kind = tactic->GetKind();
    return kind == Tactic_Combat || kind == Tactic_RangedCombat || kind == Tactic_WaterCombat || kind == Tactic_Capture;
}

// The tactic table: 270 entries, packed in creation order, and the count. Its storage is the AI manager's (reset at
// level set-up and clear); the tactic manager (ai/tactics/tactic_manager.h) creates, updates and releases its
// tactics.
constexpr int kTacticTableSize = 270;
struct AITacticTable {
    CTactic* entries[kTacticTableSize];
    int32_t count;
};
AITacticTable& GetTacticTable();

// The tactic manager's passes, which the AI manager runs without seeing the tactic classes: the per-step update
// (the "AIUpdate:TacticManager" pass), the release of every tactic at level clear (AIEndLevel, AIShutdown) and the
// search tactic's member target, which the NPC input's strafe look reads.
// Filled at start-up by InstallTacticManager (ai/tactics/tactic_manager.cpp). Null: the pass does nothing and the
// level clear forgets the table's entries.
struct AITacticManagerHooks {
    void (*update)();
    void (*releaseAll)();
    // A search tactic's member target (the member's search point or exit, -1 none or not a search).
    int32_t (*searchMemberTarget)(const CTactic& search, const CActor& member);
};
extern AITacticManagerHooks g_AITacticManagerHooks;
