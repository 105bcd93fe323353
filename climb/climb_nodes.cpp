#include "climb/climb_nodes.h"

#include "hkAbi/hkABIBehavUtils.h"
#include "hkAbi/sense_modifiers.h"

Vec4 GeneratorWorldOrigin(const BhvContext& c, const BhvGeneratorOutput& o) {
    const BhvQsTransform t = hkABIBehavUtils::getWorldFromModel(c, o);
    return Vec4{t.translation.x, t.translation.y, t.translation.z, 0.0f};
}

bool InAnyState(const BhvContext& c, std::initializer_list<int32_t> states) {
    return hkABIBehavUtils::isInAnyState(c, states.begin(), int32_t(states.size()));
}

void HoldSensedTarget(hkABISenseBaseModifier* sensor) {
    sensor->senseTarget->setHeld(true);
    sensor->setHoldMode(hkABISenseBaseModifier::kHoldReportSensed);
}
