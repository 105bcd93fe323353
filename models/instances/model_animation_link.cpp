#include "models/instances/model_animation_link.h"

#include "models/instances/model_instance_table.h"
#include "render/services/model_animation.h"

namespace {

uint32_t HandleOfRecord(const ModelInstance& instance) {
    return uint32_t(PlainHandleFromRecord(static_cast<const ModelInstanceRecord*>(&instance)));
}

void ClearRecordFlags(uint32_t handle, uint32_t bits) {
    ModelInstanceRecord* r = ResolveModelInstance(ModelInstanceHandle(handle));
    if (r) ClearModelFlags(r, bits);
}

}  // namespace

void InstallModelAnimationLink() {
    g_ModelAnimationServices.handleOf = HandleOfRecord;
    g_ModelAnimationServices.clearFlags = ClearRecordFlags;
}
