// The grenade task: aim and solve the throw, wind up through the character's grenade states, let go at the release
// state; the throw itself (a grenade actor launched with the pawn's last carried object); and the least grenade
// wish of a soldier whose tactic gives no grenade task yet.
#include <cmath>
#include <cstring>
#include <cstdio>
#include <vector>

#include "ai/actor_content_objects.h"
#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"
#include "ai/ai_manager.h"
#include "ai/ai_tactic.h"
#include "ai/ai_task_list.h"
#include "ai/grenade_throw.h"
#include "ai/target_list.h"
#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "character/character_controller.h"
#include "game/game_ray_cast.h"
#include "world/game_map.h"

GrenadeTaskCounts g_GrenadeTaskCounts = {};

namespace {

// The soldier's graph: the standing wind-up (from the idle), the aimed release (from the aiming states), and the
// four release states the throw waits for.
constexpr int32_t kRequestGrenadeIdle = 421, kRequestGrenade = 422;
constexpr int32_t kAimingStates[] = {39, 117, 119};
constexpr int32_t kReleaseStates[] = {444, 445, 448, 449};
constexpr int32_t kPeekingStage = PeekStage_Peeking;
// A wind-up the graph never lets go of ends the task rather than holding the trigger for ever.
constexpr float kReleaseWait = 3.0f;
// The wish: one throw in this many seconds at most, at a target seen within the last second.
constexpr float kGrenadeWishInterval = 8.0f;

template <size_t N>
bool InList(int32_t v, const int32_t (&list)[N]) {
    for (int32_t x : list)
        if (x == v) return true;
    return false;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The throw's own way back to what the pawn did before the wind-up: SetAnimation holds AN_Grenade while the task
// runs, so the task that ends it sets the state itself.
void RestoreThrowAnimation(CActor& pawn, int32_t saved) {
    pawn.m_fAnimationTime = AITime;
    pawn.m_eAnimation = saved;
}

// The arc test: chords, what a chord's ray meets, and how near the aim a hit counts as the landing.
constexpr int kArcChords = 8;
constexpr uint32_t kArcFilter = 15;  // what blocks sight: the world's walls, floors, doors and items
constexpr float kLandingReach = 100.0f;
constexpr float kBodyReach = 15.0f;  // a thrown item's half size
// How far from the thrower and his friends the target must stand: half again the hand grenade's blast radius.
constexpr float kFriendSafeDistance = 450.0f;
constexpr float kGravityDown = 980.0f;  // units/s², along +z (down)
// After a wish that gave nothing (no arc, a blocked arc) or a task: the next look at the throw.
constexpr float kWishRetry = 0.5f, kWishAfterTask = 1.0f;

float GroundDistance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

const void* HandBodyOf(const CActor& a) {
    const CharacterController* c = a.GetCharacter();
    return c ? c->GetRagdollBodyOfBone(c->ragdollBones.limbs[CharacterController::RagdollBoneSet::kHand][1]) : nullptr;
}

}  // namespace

bool GrenadeArcIsClear(const Vec3& start, const GrenadeThrow& plan, const Vec3& target, const void* ignoreBody) {
    const Vec3 v = Vec3FromVec4(plan.velocity);
    if (!Finite(start) || !Finite(v) || !Finite(target) || !(plan.time > 0.0f) || !std::isfinite(plan.time)) return false;
    const auto at = [&](float t) {
        return MakeVec3(start.x + v.x * t, start.y + v.y * t, start.z + v.z * t + 0.5f * kGravityDown * t * t);
    };
    // The body is no ray: each chord is cast along its middle and along four lines a body's reach off it (left,
    // right, above, below).
    const float ground = std::hypot(v.x, v.y);
    const Vec3 side = ground > 0.0f ? MakeVec3(-v.y / ground, v.x / ground, 0.0f) : MakeVec3(1.0f, 0.0f, 0.0f);
    const Vec3 offsets[] = {MakeVec3(0, 0, 0), Vec3Scale(side, kBodyReach), Vec3Scale(side, -kBodyReach),
                            MakeVec3(0, 0, -kBodyReach), MakeVec3(0, 0, kBodyReach)};
    Vec3 from = start;
    for (int k = 1; k <= kArcChords; ++k) {
        const Vec3 to = at(plan.time * float(k) / float(kArcChords));
        const Vec3 d = Vec3Sub(to, from);
        const float length = Vec3Length(d);
        if (length > 0.0f) {
            for (const Vec3& o : offsets) {
                GameRayHit hit = {};
                if (GameRayCast(Vec3Add(from, o), Vec3Scale(d, 1.0f / length), length, kArcFilter, &hit, ignoreBody, 1) &&
                    hit.kind != kGameRayHitCharacter && GroundDistance(hit.point, target) > kLandingReach)
                    return false;
            }
        }
        from = to;
    }
    return true;
}

bool CAIController::GetGrenadeTarget(const AITask* task, Vec3& point, bool* orderedPlace) {
    if (orderedPlace) *orderedPlace = false;
    CActor* pawn = m_pPawn;
    const ActorSlotEntry* e = m_pTargets ? m_pTargets->GetCurrent() : nullptr;
    if (e && e->actor && pawn) {
        if (e->timeSinceSeen == 0.0f) {
            point = e->actor->m_vPosition;
            return true;
        }
        bool wide = false;
        const Vec3 seen = Vec3FromVec4(e->seenPosition), aim = Vec3FromVec4(e->aimPoint);
        if (pawn->CanSeePoint(true, &wide, seen)) {
            point = seen;
            return true;
        }
        wide = false;
        if (pawn->CanSeePoint(true, &wide, aim)) {
            point = aim;
            return true;
        }
        // A tactic's order at someone out of his sight: lobbed at the place the order names, where she was last seen
        // (the runner keeps it from his memory of her). The door entry's aimed throw names no one and needs a sight.
        if (task && task->tactic && task->targetActor) {
            point = Vec3FromVec4(task->targetPosition);
            if (orderedPlace) *orderedPlace = true;
            return Finite(point);
        }
        return false;
    }
    if (!task) return false;
    point = Vec3FromVec4(task->targetPosition);
    return Finite(point);
}

int32_t CAIController::DoGrenade(AITask& task, int32_t state) {
    CActor* pawn = m_pPawn;
    if (!pawn) return TaskResult_Failed;
    // The runner's first call (state 0) is followed by a state-1 call in the same frame: the work is done once.
    if (state == 0) return TaskResult_InProgress;
    if (state == 2) {
        // The task's end: the pawn goes back to what it did before the wind-up.
        if (pawn->m_eAnimation == AN_Grenade) RestoreThrowAnimation(*pawn, m_eGrenadeSavedAnimation);
        return TaskResult_Succeeded;
    }
    const auto refuse = [](int32_t result) {
        ++g_GrenadeTaskCounts.refused;
        return result;
    };
    if (pawn->m_iCarriedCount < 1 || !pawn->HasCarriedObject()) return refuse(TaskResult_Failed);
    if (pawn->IsSwimming() || (task.targetActor && task.targetActor->IsSwimming())) return refuse(TaskResult_Aborted);
    CharacterController* c = m_pCharacter;
    if (!c) return refuse(TaskResult_Failed);
    const float range = pawn->GetCarriedRange();
    if (m_iGrenadePhase <= 1) {
        if (!task.continueFlag && m_bInCover) return refuse(TaskResult_Aborted);
        if (m_bInCover && !(m_ePeekStage == kPeekingStage && m_afPeekTime[3] >= 0.5f)) return TaskResult_InProgress;
        Vec3 target;
        bool orderedPlace = false;
        if (!GetGrenadeTarget(&task, target, &orderedPlace)) return refuse(TaskResult_Failed);
        if (orderedPlace)
            ConsolePrint("AI: %s (%d) throws at the ordered place (%.0f, %.0f, %.0f), out of his sight\n",
                         pawn->m_szName, int(pawn->m_iId), double(target.x), double(target.y), double(target.z));
        GrenadeThrow plan{};
        if (!SolveGrenadeThrow(GrenadeReleasePoint(*pawn, target), target, plan, false)) {
            ConsolePrint("AI: %s (%d) finds no arc to (%.0f, %.0f, %.0f)\n", pawn->m_szName, int(pawn->m_iId),
                         double(target.x), double(target.y), double(target.z));
            return refuse(TaskResult_Aborted);
        }
        if (GroundDistance(target, pawn->m_vPosition) < 2.0f * range) return refuse(TaskResult_Aborted);
        m_vGrenadeAim = plan.aim, m_vGrenadeVelocity = plan.velocity, m_fGrenadeFlightTime = plan.time;
        m_eGrenadeSavedAnimation = pawn->m_eAnimation;
        if (pawn->m_eType != ActorType_Player && pawn->m_eAnimation != AN_Grenade) {
            pawn->m_fAnimationTime = AITime;
            const int32_t a = pawn->m_eAnimation;
            if (!pawn->IsDead() && a != AN_Death && a != AN_RollLeft && a != AN_Roll_Right) pawn->SetAnimation(AN_Grenade);
        }
        // The wind-up: the aimed throw from an aiming state, else the standing one.
        SetCharacterState(InList(c->currentState, kAimingStates) ? kRequestGrenade : kRequestGrenadeIdle);
        m_iGrenadePhase = 2;
        return TaskResult_InProgress;
    }
    if (pawn->m_eAnimation != AN_Grenade) return refuse(TaskResult_Aborted);
    if (!InList(c->currentState, kReleaseStates))
        return AITime - pawn->m_fAnimationTime > kReleaseWait ? refuse(TaskResult_Aborted) : TaskResult_InProgress;
    const int32_t before = m_iGrenadesThrown;
    ThrowGrenade(Vec3FromVec4(task.targetPosition), task.targetPosition.w);
    if (task.tactic && m_iGrenadesThrown > before) ++g_GrenadeTaskCounts.ordered;
    RestoreThrowAnimation(*pawn, m_eGrenadeSavedAnimation);
    return TaskResult_Succeeded;
}

bool CAIController::ThrowGrenade(const Vec3& fallback, float) {
    CActor* pawn = m_pPawn;
    if (!pawn) return false;
    Vec3 target;
    if (!GetGrenadeTarget(nullptr, target)) target = fallback;
    const Vec3 grip = pawn->GetGripPosition();
    const Vec3 release = GrenadeReleasePoint(*pawn, target);
    const Vec3 toward = Vec3Sub(target, grip);
    const float length = Vec3Length(toward);
    if (length > 0.0f && std::isfinite(length)) {
        const Vec3 d = Vec3Scale(toward, 1.0f / length);
        pawn->SetLookVector(d);
        pawn->SetTurnDirection(d);
        pawn->SetLookAtDirection(d);
    }
    // Solved again from where the hand lets go now; a miss falls back on the first phase's plan.
    GrenadeThrow plan{};
    if (!Finite(target) || !SolveGrenadeThrow(release, target, plan, false) ||
        GroundDistance(target, pawn->m_vPosition) < 2.0f * pawn->GetCarriedRange())
        plan = GrenadeThrow{m_vGrenadeAim, m_vGrenadeVelocity, m_fGrenadeFlightTime, 0};
    m_fLastGrenadeTime = AITime;
    m_bMayFire = 0;
    m_fFireDelay = 1.0f;
    // A lean through a door for this throw comes back now.
    if (m_ePeekStage == PeekStage_MovingOut && HasTaskKind(Task_GrenadeThroughDoor)) m_ePeekStage = PeekStage_Peeking;
    const uint32_t uid = TakeLastCarriedContent(*pawn);
    if (uid == 0xFFFFFFFFu) return true;
    CGrenade* g = LaunchGrenadeItem(*pawn, uid, release, plan);
    if (!g) {
        // No free slot: nothing thrown, the object stays carried and the throw counts as done.
        pawn->m_auCarriedContent[pawn->m_iCarriedCount++] = uid;
        return true;
    }
    ++m_iGrenadesThrown;
    ++g_GrenadeTaskCounts.thrown;
    const Vec3 v = Vec3FromVec4(plan.velocity);
    ConsolePrint("AI: %s (%d) throws a grenade (item %u) at (%.0f, %.0f, %.0f): %.0f units/s, %.2f s in flight\n",
                 pawn->m_szName, int(pawn->m_iId), unsigned(uid), double(plan.aim.x), double(plan.aim.y),
                 double(plan.aim.z), double(Vec3Length(v)), double(plan.time));
    return true;
}

void CAIController::WishToThrowGrenade() {
    CActor* pawn = m_pPawn;
    if (!pawn || pawn->m_eType == ActorType_Player || !m_pCharacter || pawn->IsDead() || !m_pTargets) return;
    if (HasTaskKind(Task_Grenade) || HasTaskKind(Task_PeekGrenade) || !pawn->HasCarriedObject()) return;
    // The combat tactics choose their members' throws themselves.
    if (IsCombatTactic(m_pTactic)) return;
    if (m_iGrenadesThrown > 0 && AITime - m_fLastGrenadeTime < kGrenadeWishInterval) return;
    const ActorSlotEntry* e = m_pTargets->GetCurrent();
    if (!e || !e->actor || e->actor->IsDead() || e->timeSinceSeen >= 1.0f) return;
    if (GetBehaviourTo(e->actor) != BehaviourToGroup_Hostile) return;
    // Without the combat tactics' grenade choice: a target seen in another region (beyond the wall the fire wish
    // will not shoot through) and beyond twice the throw's least reach gets a grenade.
    if (e->actor->m_iRegion == pawn->m_iRegion) return;
    if (GroundDistance(e->actor->m_vPosition, pawn->m_vPosition) < 2.0f * pawn->GetCarriedRange()) return;
    if (AITime < m_fGrenadeWishRetry) return;
    // A grenade bounces and rolls: none at a target that stands within the blast's reach of the thrower or a friend.
    if (GroundDistance(e->actor->m_vPosition, pawn->m_vPosition) < kFriendSafeDistance) return;
    if (CActorManager* actors = GetActorManager())
        for (CActor& a : actors->Actors())
            if (&a != pawn && &a != e->actor && !a.IsDead() && a.m_eType != ActorType_Grenade &&
                GetBehaviourTo(&a) == BehaviourToGroup_Friend &&
                GroundDistance(e->actor->m_vPosition, a.m_vPosition) < kFriendSafeDistance)
                return;
    m_fGrenadeWishRetry = AITime + kWishRetry;
    // The planner clears only the ceilings: a target seen through a door is thrown at when the arc also passes it.
    const Vec3 grip = GrenadeReleasePoint(*pawn, e->actor->m_vPosition);
    GrenadeThrow plan{};
    if (!SolveGrenadeThrow(grip, e->actor->m_vPosition, plan, false)) return;
    if (!GrenadeArcIsClear(grip, plan, e->actor->m_vPosition, HandBodyOf(*pawn))) {
        ++g_GrenadeTaskCounts.blocked;
        return;
    }
    m_fGrenadeWishRetry = AITime + kWishAfterTask;
    AITask t = {};
    const Vec4 at = Vec4FromVec3(e->actor->m_vPosition, 0.0f);
    MakeAITask(&t, 0, Task_Grenade, &at, kAITaskNoTimeLimit, nullptr, e->actor, 0, false, 5, kAITaskKeepAnimation,
               nullptr);
    AddTask(t, false);
    ++g_GrenadeTaskCounts.tasks;
    ConsolePrint("AI: %s (%d) wants to throw a grenade at %s, %.0f units away in region %d\n", pawn->m_szName,
                 int(pawn->m_iId), e->actor->m_szName,
                 double(GroundDistance(e->actor->m_vPosition, pawn->m_vPosition)), int(e->actor->m_iRegion));
}

// --- The console's grenade orders ---

namespace {

constexpr int32_t kClassThrowable = 6;
// An order whose actor never carries the throwable (no set of the act holds one, the queue refuses it) is dropped.
constexpr float kOrderWait = 10.0f;

struct GrenadeOrder {
    int32_t id;
    float at;
    bool stocked;  // the act's throwables are in the actor's inventory
    bool carryOnly;  // his own choices throw them, not the order
};
std::vector<GrenadeOrder> s_grenadeOrders;

int GrenadeOrderCommand(const char* args, void*) {
    GrenadeOrder o = {-1, 0.0f, false, false};
    char word[16] = "";
    const int n = args ? std::sscanf(args, "%d %f %15s", &o.id, &o.at, word) : 0;
    o.carryOnly = n == 3 && std::strcmp(word, "carry") == 0;
    if (n < 1 || !std::isfinite(o.at) || (n == 3 && !o.carryOnly)) {
        ConsolePrint("qenta.ai_grenade ID [SECONDS [carry]]: when the AI clock reaches SECONDS (at once without) the "
                     "actor of that running id takes the act's first set of throwables and throws one at the player; "
                     "with carry he only carries them and throws when he himself chooses to\n");
        return 1;
    }
    s_grenadeOrders.push_back(o);
    return 1;
}

KSLConsoleCallback& GrenadeOrderCallback() {
    static KSLConsoleCallback command("qenta.ai_grenade", GrenadeOrderCommand);
    return command;
}

// Appends the entries of the act's first inventory set that holds a throwable; false when none does.
bool StockThrowables(CActor& a) {
    const QenMap* map = dynamic_cast<QenMap*>(GetLiveMap());
    const ItemDef* (*item)(int32_t) = g_ActorItemServices.item;
    if (!map || !item || !a.m_bInventoryBuilt) return false;
    for (const QenInventory& set : map->m_inventories) {
        bool throwable = false;
        for (const std::array<uint32_t, 3>& e : set.items) {
            const ItemDef* d = item(int32_t(e[0]));
            throwable = throwable || (d && int32_t(d->words[kItemDefClassWord]) == kClassThrowable);
        }
        if (!throwable) continue;
        for (const std::array<uint32_t, 3>& e : set.items)
            a.m_aInventory.push_back({int32_t(e[0]), e[1] == 0 ? -1 : int32_t(e[1]), int32_t(e[2])});
        return true;
    }
    return false;
}

CActor* PlayerActor(CActorManager& actors) {
    for (CActor& a : actors.Actors())
        if (a.m_eType == ActorType_Player && !a.IsDead()) return &a;
    return nullptr;
}

}  // namespace

int RegisterGrenadeOrderCommand() { return RegisterConsoleHandler(&GrenadeOrderCallback()); }

void RunConsoleGrenadeOrders() {
    CActorManager* actors = GetActorManager();
    for (size_t i = 0; i < s_grenadeOrders.size();) {
        GrenadeOrder& o = s_grenadeOrders[i];
        if (AITime < o.at) {
            ++i;
            continue;
        }
        CActor* a = actors ? actors->FindActorById(o.id) : nullptr;
        CAIController* c = a && !a->IsDead() ? a->m_pController : nullptr;
        CActor* player = actors ? PlayerActor(*actors) : nullptr;
        const char* refused = !c || !c->m_pTasks ? "no living actor with a controller" : !player ? "no player" : nullptr;
        if (!refused && !o.stocked) {
            if (!StockThrowables(*a)) refused = "the act has no set of throwables";
            o.stocked = true;
        }
        if (!refused && AITime > o.at + kOrderWait) refused = "nothing came to throw";
        if (refused) {
            ConsolePrint("AI: qenta.ai_grenade %d: %s\n", int(o.id), refused);
            s_grenadeOrders.erase(s_grenadeOrders.begin() + long(i));
            continue;
        }
        // The carried-object spawner makes the grenade on a later frame; the throw waits for it.
        if (!a->HasCarriedObject() || a->m_iCarriedCount < 1 || c->HasTaskKind(Task_Grenade)) {
            ++i;
            continue;
        }
        if (o.carryOnly) {
            ConsolePrint("AI: %s (%d) carries %d grenade(s) from the console for his own throws\n", a->m_szName,
                         int(a->m_iId), int(a->m_iCarriedCount));
            s_grenadeOrders.erase(s_grenadeOrders.begin() + long(i));
            continue;
        }
        const Vec3 p = player->m_vPosition;
        AITask t = {};
        const Vec4 at = Vec4FromVec3(p, 0.0f);
        MakeAITask(&t, 0, Task_Grenade, &at, kAITaskNoTimeLimit, nullptr, nullptr, 0, true, 5, kAITaskKeepAnimation,
                   nullptr);
        c->AddTask(t, false);
        ++g_GrenadeTaskCounts.tasks;
        ConsolePrint("AI: %s (%d) ordered from the console to throw a grenade at %s at (%.0f, %.0f, %.0f), %.0f units "
                     "away\n",
                     a->m_szName, int(a->m_iId), player->m_szName, double(p.x), double(p.y), double(p.z),
                     double(GroundDistance(p, a->m_vPosition)));
        s_grenadeOrders.erase(s_grenadeOrders.begin() + long(i));
    }
}
