#pragma once
// The camera transition: a modifier fragment that blends a camera's view in from the view of the
// camera shown before it, by a critically damped progress that keeps up with a moving driving view;
// a blend whose straight path crosses the map's walls becomes a cut. Also the dolly-zoom step, which
// keeps the width seen at the look-at point while the field of view changes. dt counts frames of
// 1/30 s.
#include <cstdint>

#include "camera/camera_object.h"

class ZWMap;

class QenCameraTransition : public ZWCameraFragment {
public:
    static constexpr int kFragmentId = 10;

    explicit QenCameraTransition(ZWMap* worldMap = nullptr) : ZWCameraFragment(kFragmentId, kModifier), map(worldMap) {}

    // rate: of the spring (omega = rate x 100 per second). A start while blending starts again.
    void Start(const ZWCameraView& from, float rate);
    void Cancel() { active = 0; }
    void Update(float dt, ZWCameraView& view) override;
    int IsFinished() override { return 0; }

    ZWMap* map;
    ZWCameraView startView = {};
    float progress = 0.0f;
    float progressVelocity = 0.0f;
    float blendRate = 0.0f;
    int32_t active = 0;

protected:
    // The free fraction of the map's wall ray from a to b (1 when free).
    virtual float MapCastRay(const Vec3& from, const Vec3& to);
};

struct DollyZoomState {
    float distance;      // eye to target at the reference
    float referenceFov;  // radians
    float width;         // seen at the target's distance
    int32_t measure;     // take the reference from the view on the next step
};
// Puts the eye on the look line so that the width seen at the target stays as measured.
void DollyZoomApply(DollyZoomState& state, ZWCameraView& view);
void DollyZoomUpdateWidth(DollyZoomState& state);
