#include "ai/tactics/boss_head.h"

#include "ai/tactics/boss_body.h"
#include "ai/tactics/boss_tuning.h"
#include "character/character_controller.h"
#include "world/game_map.h"
#include "world/map.h"

// The head's pawn and controller as far as the classes and their link go; its fight is its own file's.

namespace {

constexpr const char* kPyraHeadEffectNames[] = {
    "Laser_Charge_Front2", "Laser_Charge_Side", "Laser_Charge_Front", "Laser_Charge_Pinch", "Pyra_Bomb_Blast",
    "Pyra_Bomb_Blast2", "Pyra_Bomb_Blast3", "Sparks_T2RB", "LaserBlast", "Pyra_Laser", "Pyra_Laser_Trail",
    "PYRA_STEAM",
};

}  // namespace

int CPyraHeadPawn::Init(int32_t id) {
    const int r = CActor::Init(id);
    m_aAssetRefs.clear();
    BuildAssetList();
    ActorStatusEffect& shot = m_aStatusEffects[0];
    shot.m_bUseBoneTest = 1;
    shot.m_fBoneDistance = 250.0f;
    shot.m_bImmune = 1;
    shot.m_fScale = 0.1f;
    for (int k : {1, 2, 3, 7, 10, 11}) m_aStatusEffects[k].m_bImmune = 1;
    m_bHintLeft = m_bHintRight = 0;
    // The grenade: the first item of class 14 the head carries.
    m_iGrenadeAssetRef = -1;
    const auto* map = dynamic_cast<const QenMap*>(GetLiveMap());
    for (const ActorInventoryEntry& e : m_aInventory) {
        if (!map || e.m_iItemDef < 0 || size_t(e.m_iItemDef) >= map->m_items.size()) continue;
        const ItemDef& d = map->m_items[size_t(e.m_iItemDef)];
        if (d.words[kItemDefClassWord] != 14) continue;
        m_iGrenadeAssetRef = int32_t(d.words[0]);
        break;
    }
    return r;
}

void CPyraHeadPawn::Update() {
    CActor::Update();
    if (!m_pHeadController || !m_pHeadController->m_pCharacter) return;
    // Stunned (head mode 11) the head takes impacts, scaled down by its difficulty's divisor; else it is immune.
    if (m_pHeadController->m_eMode == 11) {
        const int32_t divisor = PyraHead(m_pHeadController->m_iDifficulty).I(31);
        m_aStatusEffects[0].m_bImmune = 0;
        m_aStatusEffects[0].m_fScale = divisor > 0 ? 1.0f / float(divisor) : 1.0f;
    } else {
        for (int k : {0, 3, 7, 10}) m_aStatusEffects[k].m_bImmune = 1;
    }
}

void CPyraHeadPawn::Render() {
    if (m_pController && m_pController->m_pCharacter) CActor::Render();
}

void CPyraHeadPawn::Release() {
    CActor::Release();
    m_bHintLeft = m_bHintRight = 0;
}

void CPyraHeadPawn::OnContentRemoved(uint32_t uid, int32_t contentIndex) { CActor::OnContentRemoved(uid, contentIndex); }

float CPyraHeadPawn::Damage(float amount, CActor* source) { return CActor::Damage(amount, source); }

void CPyraHeadPawn::CollectAssets(std::vector<int32_t>& assets) {
    CActor::CollectAssets(assets);
    if (m_pController && m_pController->m_pCharacter && !m_bOwnPosition && !IsDead())
        for (int32_t ref : m_aAssetRefs) {
            bool present = false;
            for (int32_t a : assets) present = present || a == ref;
            if (!present) assets.push_back(ref);
        }
    if (m_iGrenadeAssetRef != -1) assets.push_back(m_iGrenadeAssetRef);
}

void CPyraHeadPawn::BuildAssetList() {
    // The effect definitions by name hash are not in the map yet: a name that finds none adds nothing.
    for (const char* name : kPyraHeadEffectNames) (void)name;
}

void CPyraHeadAIController::Init() {
    CAIController::Init();
    m_eMode = 0;
    m_eStartMode = 17;
    m_bAwaitNext = 0;
    m_uModeTime = 0;
    m_iDifficulty = 1;
}

void CPyraHeadAIController::Update() { CAIController::Update(); }

void CPyraHeadAIController::Destroy() {
    CAIController::Destroy();
    FreeEffects();
}

CActor* CPyraHeadAIController::SetPawn(CActor* pawn) {
    CAIController::SetPawn(pawn);
    if (!pawn || pawn->m_eType != ActorType_PyraHead) return pawn;
    static_cast<CPyraHeadPawn*>(pawn)->m_pHeadController = this;
    PyraWeaponSetUp(*pawn);
    return pawn;
}

void CPyraHeadAIController::Command(int32_t command) {
    m_bAwaitNext = 0;
    (void)command;
}

void CPyraHeadAIController::QueueTauntVideo(int32_t content, int32_t material) {
    (void)content;
    (void)material;
}

void CPyraHeadAIController::Reset() {}

void CPyraHeadAIController::FreeEffects() {}

Vec3 CPyraHeadAIController::GetTargetPoint() const {
    const CharacterController* c = m_pPawn ? m_pPawn->GetCharacter() : nullptr;
    const int32_t bone = c ? c->FindBone("Target_Main") : -1;
    if (bone < 0) return m_pPawn ? m_pPawn->m_vPosition : Vec3{};
    const Vec4 p = c->GetBonePosition(bone);
    return MakeVec3(p.x, p.y, p.z);
}

void CPyraHeadAIController::GetTargetPointAndDirection(Vec3& point, Vec3& direction) const {
    point = GetTargetPoint();
    direction = m_pPawn ? MakeVec3(m_pPawn->m_vFacing.x, m_pPawn->m_vFacing.y, 0.0f) : Vec3{};
}
