#include "render/scene/model_instance.h"

namespace {

class SentinelOnlyTable final : public ModelInstanceTable {
public:
    ModelInstance* Resolve(uint32_t) override { return &m_sentinel; }
    int IsInView(uint32_t) override { return 0; }
    void ComputeMatrix(const ModelInstance&, Matrix4& out) override { Matrix4Identity(out); }
    int GetPartQualityClass(const ModelInstancePart&) override { return 0; }
    int IsAlive(uint32_t) override { return 0; }
    uint32_t GetRuntimeValue(const ModelInstance&) override { return 0; }
    void ForEachLive(void (*)(ModelInstance&, void*), void*) override {}

private:
    ModelInstance m_sentinel;
};

SentinelOnlyTable g_sentinelTable;
ModelInstanceTable* g_table = &g_sentinelTable;

void MarkInstance(ModelInstance& instance, void*) {
    for (int32_t i = 0; i < instance.partCount && instance.parts; ++i) MarkModelPartForSetup(instance.parts[i].render.flags);
    for (int32_t i = 0; i < instance.partCount && instance.drawParts; ++i)
        MarkModelPartForSetup(instance.drawParts[i].render.flags);
}

}  // namespace

ModelInstanceTable& GetModelInstanceTable() { return *g_table; }
void SetModelInstanceTable(ModelInstanceTable* table) { g_table = table ? table : &g_sentinelTable; }

void MarkAllPartsForSetup() { g_table->ForEachLive(MarkInstance, nullptr); }
