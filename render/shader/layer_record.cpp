#include "render/shader/layer_record.h"

void InitLayerRecord(KLLayerRecord& record, void* owner) {
    record = KLLayerRecord();
    record.owner = owner;
    for (auto& m : record.multipliers)
        for (float& c : m) c = 1.0f;
    for (auto& group : record.indices)
        for (int32_t& i : group) i = -1;
    record.scale[0] = record.scale[1] = 1.0f;
}
