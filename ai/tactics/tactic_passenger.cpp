// The passengers' responses to a threat and their flight through the escape query.
#include "ai/tactics/tactic_passenger.h"

#include <cstring>

#include "ai/actors/actor_manager.h"
#include "ai/ai_debug_draw.h"
#include "ai/ai_manager.h"
#include "ai/tactics/controller_debug.h"
#include "ai/tactics/tactic_combat_parts.h"
#include "ai/tactics/tactic_escape.h"
#include "app/core/random.h"

using namespace combat_parts;

namespace {

const int32_t kPassengerDroppedKinds[] = {Task_Investigate, Task_RunToInvestigate, Task_CautiouslyInvestigate,
                                          Task_SWATInvestigate, Task_StandAim, Task_Wait, Task_Talk, Task_Listen};

float NewPleadTime() { return 3.0f + 3.0f * RandomFloat(); }

// The actor's rules decide (no change while dead, rolling or throwing); only while its health lasts.
void Show(CActor* m, int32_t animation) {
    if (m && m->m_fHealth > 0.0f) m->SetAnimation(animation);
}

}  // namespace

const char* CTacticPassenger::ResponseName(int32_t response) {
    static const char* const kNames[] = {"Response_None", "Response_Cower", "Response_Plead", "Response_Flee"};
    return response >= kNone && response <= kFlee ? kNames[response] : "";
}

void CTacticPassenger::Init() {
    CTactic::Init();
    std::memset(responses, 0, sizeof responses);
}

int32_t CTacticPassenger::SlotOf(const CActor* a) const {
    for (int32_t i = 0; i < m_iMemberCount; ++i)
        if (m_apMembers[i] == a) return i;
    return -1;
}

void CTacticPassenger::RemoveMember(CActor* actor) {
    const int32_t k = SlotOf(actor);
    CTactic::RemoveMember(actor);
    if (k < 0 || SlotOf(actor) >= 0) return;
    for (int32_t i = k; i < kMaxMembers - 1; ++i) responses[i] = responses[i + 1];
    responses[kMaxMembers - 1] = {};
}

bool CTacticPassenger::PlayerKnownInRegion(int32_t region) const {
    const CActor* player = GetActorManager()->GetPlayer();
    return player && IsActorKnownInRegion(player, region);
}

void CTacticPassenger::Respond(CActor* threat) {
    if (!threat || m_iMemberCount <= 0 || !threat->IsHumanoid()) return;
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        MemberResponse& r = responses[i];
        const CActor* m = m_apMembers[i];
        if (!m || r.response != kNone || r.threat) continue;
        const float d = Distance(threat->GetPosition(), m->GetPosition());
        if (d <= kCowerRange || !PlayerKnownInRegion(m->m_iRegion)) {
            r.response = kCower;
        } else if (d < kPleadRange) {
            r.response = kPlead;
            r.pleadTime = NewPleadTime();
        } else {
            r.response = r.pleadTime <= 0.0f ? kFlee : kCower;
        }
        r.threat = threat;
    }
}

void CTacticPassenger::RemoveTaskForAll(int32_t kind) {
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CAIController* c = ControllerOf(m_apMembers[i]);
        if (!c || !c->m_bHasCharacter || !Alive(m_apMembers[i])) continue;
        const int k = c->FindTaskIndex(kind);
        if (k >= 0) c->RemoveTaskAt(k);
    }
}

void CTacticPassenger::Flee(int32_t slot, CActor* m) {
    MemberResponse& r = responses[slot];
    if (r.threat && Distance(r.threat->GetPosition(), m->GetPosition()) < kCowerRange) {
        r.response = kPlead;
        r.pleadTime = NewPleadTime();
        return;
    }
    if (r.fleeOrdered) {
        Show(m, AN_Run);
        return;
    }
    if (!m_pTeamManager || !m_pTeamManager->m_pNavMeshBuffers || !r.threat) r.response = kCower;
    const NavDoor* area = nullptr;
    Vec3 p;
    r.fleeOrdered = 1;
    if (r.threat && FindEscapeArea(*m, r.threat->GetPosition(), kFlightDistance, &area) &&
        GetEscapePoint(*m, area, &p)) {
        r.fleePoint = p;
        const Vec4 at = Vec4FromVec3(p);
        Order(this, m, kTagFlight, Task_MoveTo, &at, nullptr, 10, false, 0.0f, AN_Run);
        Show(m, AN_Run);
    } else {
        r.response = kCower;
        r.fleeOrdered = 0;
    }
}

void CTacticPassenger::Update() {
    CTactic::Update();
    for (int32_t kind : kPassengerDroppedKinds) RemoveTaskForAll(kind);
    for (int32_t i = 0; i < m_iMemberCount; ++i) {
        CActor* m = m_apMembers[i];
        if (!m) continue;
        MemberResponse& r = responses[i];
        switch (r.response) {
        case kCower: {
            Show(m, AN_Cower);
            r.fleeOrdered = 0;
            const float d = r.threat ? Distance(r.threat->GetPosition(), m->GetPosition()) : 0.0f;
            if (d > kFleeFrom && d < kPleadRange && PlayerKnownInRegion(m->m_iRegion)) r.response = kFlee;
            break;
        }
        case kPlead:
            Show(m, AN_Plead);
            r.pleadTime -= AIFrameTime;
            r.fleeOrdered = 0;
            if (r.pleadTime <= 0.0f) r.response = kFlee;
            break;
        case kFlee: Flee(i, m); break;
        default: break;
        }
    }
}

void CTacticPassenger::OnTaskFinished(CActor* member, AITask*, int32_t, int32_t tag) {
    const int32_t slot = SlotOf(member);
    if (slot < 0 || tag != kTagFlight) return;
    MemberResponse& r = responses[slot];
    r.threat = nullptr;
    r.response = kNone;
    r.fleeOrdered = 0;
}

void CTacticPassenger::DrawDebug() {
    const int32_t i = SelectedDebugMember(*this);
    if (i >= 0) AIDebugDrawScreenText(60.0f, 150.0f, ResponseName(responses[i].response), 0xFFFFFFFFu);
}
