#include "ai/ai_tactic.h"

#include <strings.h>

#include <cstring>

#include "ai/actors/actor.h"
#include "ai/actors/actor_manager.h"
#include "ai/actors/ai_controller.h"

AITacticManagerHooks g_AITacticManagerHooks = {};

namespace {

bool IsAlive(const CActor* actor) { return actor->m_bActive && !actor->IsDead(); }

}  // namespace

void CTactic::Init() {
    std::memset(m_apMembers, 0, sizeof m_apMembers);
    m_iMemberCount = 0;
    m_iTag = 0;
}

void CTactic::Update() {
    // Walk down: a removal moves the later members down one place.
    for (int32_t i = m_iMemberCount - 1; i >= 0; --i) {
        CActor* member = m_apMembers[i];
        if (member && !member->m_bActive) RemoveMember(member);
    }
}

void CTactic::RemoveAllMembers() {
    while (m_iMemberCount > 0) {
        const int32_t before = m_iMemberCount;
        RemoveMember(m_apMembers[m_iMemberCount - 1]);
        // A member RemoveMember refuses (null, the player's actor) is dropped from the list all the same.
        if (m_iMemberCount == before) --m_iMemberCount;
    }
    m_iMemberCount = 0;
}

bool CTactic::HasMember(const CActor* actor) const {
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (m_apMembers[i] == actor) return true;
    return false;
}

void CTactic::AddMember(CActor* actor) {
    if (!actor) return;
    CAIController* controller = actor->m_pController;
    if (HasMember(actor)) {
        if (controller && !controller->m_pTactic) controller->SetTactic(this);
        return;
    }
    for (int32_t i = m_iMemberCount - 1; i >= 0; --i) {
        CActor* member = m_apMembers[i];
        if (member && member != actor && strcasecmp(member->m_szName, actor->m_szName) == 0) RemoveMember(member);
    }
    if (!actor->m_bActive || m_iMemberCount >= kMaxMembers) return;
    if (controller && controller->m_pTactic) {
        controller->m_pTactic->RemoveMember(actor);
    } else {
        AITacticTable& table = GetTacticTable();
        for (int32_t i = 0; i < table.count && i < kTacticTableSize; ++i)
            if (table.entries[i]) table.entries[i]->RemoveMember(actor);
    }
    if (HasMember(actor) || m_iMemberCount >= kMaxMembers) return;
    m_apMembers[m_iMemberCount++] = actor;
    if (controller) controller->SetTactic(this);
}

void CTactic::RemoveMember(CActor* actor) {
    if (!actor || actor->m_eType == ActorType_Player) return;
    CAIController* controller = actor->m_pController;
    for (int32_t i = 0; i < m_iMemberCount;) {
        if (m_apMembers[i] != actor) {
            ++i;
            continue;
        }
        if (controller) controller->RemoveTasksOfTactic(this);
        std::memmove(&m_apMembers[i], &m_apMembers[i + 1], sizeof(CActor*) * size_t(m_iMemberCount - i - 1));
        m_apMembers[--m_iMemberCount] = nullptr;
    }
    if (!controller) return;
    if (controller->m_pTactic && !controller->m_pTactic->CanRelease(controller->m_pPawn)) return;
    controller->m_pTactic = nullptr;
}

bool CTactic::CanRelease(CActor*) { return true; }

CActor* CTactic::FirstMember() {
    for (m_iIterIndex = 0; m_iIterIndex < kMaxMembers; ++m_iIterIndex)
        if (m_apMembers[m_iIterIndex]) return m_apMembers[m_iIterIndex];
    return nullptr;
}

CActor* CTactic::NextMember() {
    for (++m_iIterIndex; m_iIterIndex < kMaxMembers; ++m_iIterIndex)
        if (m_apMembers[m_iIterIndex]) return m_apMembers[m_iIterIndex];
    m_iIterIndex = kMaxMembers;
    return nullptr;
}

CActor* CTactic::GetMember(int32_t i) const { return i >= 0 && i < m_iMemberCount ? m_apMembers[i] : nullptr; }

int32_t CTactic::CountLivingMembers() const {
    int32_t n = 0;
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (m_apMembers[i] && IsAlive(m_apMembers[i])) ++n;
    return n;
}

int32_t CTactic::CountEmbodiedMembers() const {
    int32_t n = 0;
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (m_apMembers[i] && m_apMembers[i]->m_pController && m_apMembers[i]->m_pController->m_bHasCharacter) ++n;
    return n;
}

void CTactic::OnTaskFinished(CActor*, AITask*, int32_t, int32_t) {}

void CTactic::OnTeamEvent(const TeamEvent&) {}

const char* CTactic::GetName(int32_t which) {
    m_szName[0] = '\0';
    if (which == 0) {
        std::strncpy(m_szName, TacticName(GetKind()), kNameBytes - 1);
        m_szName[kNameBytes - 1] = '\0';
    }
    return m_szName;
}

int32_t CTactic::FindNearestMember(CActor* const* members, int32_t count, const Vec4& point, float minDistance,
                                   bool carriersOnly) {
    int32_t best = -1;
    float bestDistance = 1e10f;
    for (int32_t i = 0; members && i < count && i < kMaxMembers; ++i) {
        const CActor* m = members[i];
        if (!m || !m->m_pController || !IsAlive(m)) continue;
        if (carriersOnly && m->m_iCarriedCount <= 0) continue;
        const float dx = m->m_vPosition.x - point.x, dy = m->m_vPosition.y - point.y,
                    dz = m->m_vPosition.z - point.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d < minDistance || d >= bestDistance) continue;
        best = i;
        bestDistance = d;
    }
    return best;
}

bool CAIController::SetTactic(CTactic* tactic) {
    if (m_pTactic && !m_pTactic->CanRelease(m_pPawn)) return false;
    m_pTactic = tactic;
    return true;
}
