#pragma once
// The player's face blends two expression normal maps (narrow and wide) per face region by
// weights from the facial animation: the facial behaviour drives the bones "Tracking_Sector_1"
// to "Tracking_Sector_14", and the depth translation of each is the weight of one region. Each
// bone becomes a named float controller that the renderer's normal-map blender reads. Only with
// the developer setup flag g_bUseAnimatedNormalMaps.
#include "app/core/maths.h"
#include "render/shader/material.h"

#include <cstdint>

// The facial behaviour record inside a character controller; the character code owns it.
struct FacialBehaviour;

// What the blend controllers read of a facial behaviour record, filled by the character code.
struct FacialControllerServices {
    // Has its behaviour character, its graph and its skeleton.
    int (*hasSkeleton)(const FacialBehaviour* controller);
    // Index of the facial skeleton's first bone of that exact name; -1 when none.
    int32_t (*findBone)(const FacialBehaviour* controller, const char* name);
    // The bone's translation in the current pose, (0, 0, 0.5, 0) while the controller has no pose.
    Vec4 (*boneTranslation)(const FacialBehaviour* controller, int32_t bone);
};
extern FacialControllerServices g_FacialControllerServices;

constexpr int kFacialBlendControllers = 14;
constexpr uint32_t kExpressionMapLoadFlags = 4096;
extern const char* const kExpressionMapNames[3];  // control block, narrow, wide

class QenBlendController : public KLFloatController {
public:
    QenBlendController() = default;
    // Binds the bone of that name when the facial record has its skeleton; unbound otherwise,
    // for good.
    QenBlendController(FacialBehaviour* controller, const char* boneName);

    float Evaluate(int32_t time) const override;
    // The bone's depth translation; 0 unbound; 0.5 while the facial record has no pose.
    float GetValue() const override;
    // The bone name when bound, else "".
    const char* GetName() const override;

    char name[128] = {};
    int32_t boneIndex = -1;
    FacialBehaviour* facialController = nullptr;
    float initialValue = 0.0f;
};

struct FacialBlendSet {
    uint32_t reserved;
    int32_t controlBlockTexture, narrowTexture, wideTexture;
    int32_t playerModelHandle;
    QenBlendController controllers[kFacialBlendControllers];
    KLFloatController* controllerList[kFacialBlendControllers];
};
FacialBlendSet& GetFacialBlendSet();

// With g_bUseAnimatedNormalMaps: loads the three expression-map textures (game initialisation).
void LoadExpressionMaps();
// Builds the 14 controllers over the player's facial record and fills the pointer list.
void SetupFacialBlendControllers(FacialBlendSet& set, FacialBehaviour* playerFace);
// With g_bUseAnimatedNormalMaps: the controllers, then the blend on the player's model instance.
void AttachFacialBlend(FacialBlendSet& set, int32_t playerModelHandle, FacialBehaviour* playerFace);

// The animation steps of the player character's set-up, for the game flow's player set-up to call
// once the player's model instance and character controller exist: the facial blend, then the
// character effect trackers (with the player's model handle as their first context value).
void SetupPlayerCharacterEffects(int32_t playerModelHandle, FacialBehaviour* playerFace);
// Registers the game-initialisation step that loads the expression maps; 1 on success.
int RegisterFacialBlendSteps();
