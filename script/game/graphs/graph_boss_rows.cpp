// The end boss's graph rows: the "Pyra Watch" conditions (474-478) and "Pyra Control" actions (464, 465) on the
// body, and the head's "Set Pyra Head Mode", "Set Pyra Head Difficulty" and "Set Pyra Head Video Content" (436,
// 437, 448). Arms are numbered 1..6 in the graphs; field 0 of each row is its element's kind selector.
#include "ai/actors/actor_manager.h"
#include "ai/tactics/boss_body.h"
#include "ai/tactics/boss_head.h"
#include "script/game/graphs/graph_action_fields.h"
#include "script/game/graphs/graph_actions.h"
#include "world/map.h"
#include "world/uid_table.h"

namespace GSActions {

namespace {

// The first live actor of the type whose controller has a character (the body), or any controller (the head).
CActor* FindBossActor(int32_t type, bool needsCharacter) {
    CActorManager* m = GetActorManager();
    for (int i = 0; m && i < CActorManager::kActorCount; ++i) {
        CActor* a = m->LiveActorAt(i);
        if (a && a->m_eType == type && a->m_pController && (!needsCharacter || a->m_pController->m_pCharacter)) return a;
    }
    return nullptr;
}

// An arm number 1..6 of a graph value as its index, -1 for any other value.
int BossArmIndex(float value) {
    int32_t w = 0;
    if (!ToWord(value, &w) || w < 1 || w > kPyraArms) return -1;
    return w - 1;
}

}  // namespace

int PyraBossRow(int row, GSElement* e, ZWMap* map) {
    auto* body = static_cast<CPyraPawn*>(row >= 464 && row <= 478 ? FindBossActor(ActorType_Pyra, true) : nullptr);
    const CPyraAIController* brain = body ? body->m_pPyraController : nullptr;
    switch (row) {
    case 474: return Compare(e, row, 1, 2, body ? body->m_fHealth : 1.0f);
    case 475: {
        const int arm = BossArmIndex(Value(e, row, 1));
        return Compare(e, row, 2, 3, body && arm >= 0 ? body->m_afArmHealth[arm] : 1.0f);
    }
    case 476: return Bool(body && body->m_bProtected);
    case 477: {
        const int arm = BossArmIndex(Value(e, row, 1));
        return Bool(body && arm >= 0 && body->m_afArmHealth[arm] <= 0.0f);
    }
    case 478: return Compare(e, row, 1, 2, brain ? float(brain->m_iPhase) : 0.0f);
    case 464:
        if (body) body->SetProtection(WordValue(e, row, 1) != 0);
        return kTrue;
    case 465: {
        const int arm = BossArmIndex(Value(e, row, 1));
        if (body && arm >= 0) body->DestroyArm(arm);
        return kTrue;
    }
    case 436: case 437: {
        CActor* a = CharacterActorOf(uint32_t(Int(e, row, 1)));
        auto* head = a && a->m_eType == ActorType_PyraHead ? dynamic_cast<CPyraHeadAIController*>(a->m_pController) : nullptr;
        if (!head) return kTrue;
        if (row == 436) {
            head->Command(Int(e, row, 2));
        } else {
            const int32_t v = WordValue(e, row, 2);
            if (v >= 2 && v <= 6) PyraHeadSetDifficulty(*head, v - 1);
        }
        return kTrue;
    }
    case 448: {
        const uint32_t uid = uint32_t(Int(e, row, 1));
        const int content = map && uid != 0 && uid != 0xFFFFFFFFu ? map->FindIndexByUid(kUidContent, uid) : -1;
        CActor* a = FindBossActor(ActorType_PyraHead, false);
        auto* head = a ? dynamic_cast<CPyraHeadAIController*>(a->m_pController) : nullptr;
        if (head && content >= 0) head->QueueTauntVideo(content, WordValue(e, row, 2));
        return kTrue;
    }
    default: return row >= 474 ? kFalse : kTrue;
    }
}

}  // namespace GSActions
