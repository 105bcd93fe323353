#include "anim/facial_blend.h"

#include "anim/position_trackers.h"
#include "game/dev_files.h"
#include "game/game_flow.h"
#include "models/instances/model_parts.h"
#include "render/texture_table.h"

#include <cstdio>
#include <cstring>

FacialControllerServices g_FacialControllerServices = {};

const char* const kExpressionMapNames[3] = {
    "expressionmaps\\x360\\mr_face_control_block",
    "expressionmaps\\x360\\mr_face_narrow_nrm",
    "expressionmaps\\x360\\mr_face_wide_nrm",
};

namespace {

FacialBlendSet s_set = {};

// What a facial record without a pose reports for every bone.
constexpr Vec4 kNoPoseTranslation = {0.0f, 0.0f, 0.5f, 0.0f};

Vec4 BoneTranslation(const FacialBehaviour* controller, int32_t bone) {
    if (!g_FacialControllerServices.boneTranslation) return kNoPoseTranslation;
    return g_FacialControllerServices.boneTranslation(controller, bone);
}

void LoadExpressionMapsStep(void*) { LoadExpressionMaps(); }

}  // namespace

QenBlendController::QenBlendController(FacialBehaviour* controller, const char* boneName)
    : facialController(controller) {
    std::snprintf(name, sizeof(name), "%s", boneName ? boneName : "");
    const FacialControllerServices& s = g_FacialControllerServices;
    const bool ready = controller && s.hasSkeleton && s.hasSkeleton(controller);
    boneIndex = ready && s.findBone ? s.findBone(controller, name) : -1;
    initialValue = ready && boneIndex >= 0 ? BoneTranslation(controller, boneIndex).y : 0.0f;
}

float QenBlendController::Evaluate(int32_t) const { return GetValue(); }

float QenBlendController::GetValue() const {
    if (boneIndex == -1 || !facialController) return 0.0f;
    return BoneTranslation(facialController, boneIndex).z;
}

const char* QenBlendController::GetName() const { return boneIndex != -1 && facialController ? name : ""; }

FacialBlendSet& GetFacialBlendSet() { return s_set; }

void LoadExpressionMaps() {
    if (!g_bUseAnimatedNormalMaps) return;
    s_set.controlBlockTexture = KLTextureManager::LoadTexture(kExpressionMapNames[0], nullptr, kExpressionMapLoadFlags);
    s_set.narrowTexture = KLTextureManager::LoadTexture(kExpressionMapNames[1], nullptr, kExpressionMapLoadFlags);
    s_set.wideTexture = KLTextureManager::LoadTexture(kExpressionMapNames[2], nullptr, kExpressionMapLoadFlags);
}

void SetupFacialBlendControllers(FacialBlendSet& set, FacialBehaviour* playerFace) {
    for (int i = 0; i < kFacialBlendControllers; ++i) {
        char bone[32];
        std::snprintf(bone, sizeof(bone), "Tracking_Sector_%d", i + 1);
        set.controllers[i] = QenBlendController(playerFace, bone);
        set.controllerList[i] = &set.controllers[i];
    }
}

void AttachFacialBlend(FacialBlendSet& set, int32_t playerModelHandle, FacialBehaviour* playerFace) {
    if (!g_bUseAnimatedNormalMaps) return;
    set.playerModelHandle = playerModelHandle;
    SetupFacialBlendControllers(set, playerFace);
    AttachNormalMapBlender(playerModelHandle, set.narrowTexture, set.wideTexture, set.controlBlockTexture,
                           set.controllerList, kFacialBlendControllers);
}

void SetupPlayerCharacterEffects(int32_t playerModelHandle, FacialBehaviour* playerFace) {
    AttachFacialBlend(s_set, playerModelHandle, playerFace);
    InitCharacterEffectTrackers(&GetCharacterTrackerManager(), uintptr_t(playerModelHandle), 0, 0, 0);
}

int RegisterFacialBlendSteps() { return RegisterGameFlowStep(kStepsGameInit, LoadExpressionMapsStep, nullptr); }
