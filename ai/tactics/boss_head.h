#pragma once
// The end boss's head (actor type 14) and its controller (kind 11): a machine on a rail with a cannon, a weak
// point and a screen, steered by level scripts through a small command set. Main thread.
#include <cstdint>
#include <vector>

#include "ai/actors/actor.h"
#include "ai/actors/ai_controller.h"
#include "app/core/maths.h"

class CPyraHeadAIController;

class CPyraHeadPawn : public CActor {
public:
    int Init(int32_t id) override;
    void Update() override;
    void Render() override;
    void RenderAlternate() override {}
    void Release() override;
    void OnContentRemoved(uint32_t uid, int32_t contentIndex) override;
    float Damage(float amount, CActor* source) override;
    void CollectAssets(std::vector<int32_t>& assets) override;
    void BuildAssetList();

    CPyraHeadAIController* m_pHeadController = nullptr;
    std::vector<int32_t> m_aAssetRefs;  // packed asset references
    int32_t m_bHintLeft = 0, m_bHintRight = 0;
    int32_t m_iGrenadeAssetRef = -1;  // the first inventory item of class 14, -1 none
};

class CPyraHeadAIController : public CAIController {
public:
    void Init() override;
    void Update() override;
    void Destroy() override;
    CActor* SetPawn(CActor* pawn) override;

    // Script commands 0..3 (track, shut down, stun, search); a value of 4 or more only clears m_bAwaitNext.
    void Command(int32_t command);
    void QueueTauntVideo(int32_t content, int32_t material);
    void Reset();
    void FreeEffects();
    // The "Target_Main" bone in game space; the pawn's position while the head has no character.
    Vec3 GetTargetPoint() const;
    void GetTargetPointAndDirection(Vec3& point, Vec3& direction) const;
    CPyraHeadPawn* Pawn() const { return static_cast<CPyraHeadPawn*>(m_pPawn); }

    int32_t m_eMode = 0;
    int32_t m_eStartMode = 17;
    int32_t m_bAwaitNext = 0;
    uint32_t m_uModeTime = 0;
    int32_t m_iDifficulty = 1;  // 1..5, the PyraHeadSettings record
};
