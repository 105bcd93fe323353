#pragma once
// A model-instance table standing in for the model runtime's.
#include <deque>
#include <memory>
#include <vector>

#include "render/scene/model_instance.h"

// The model runtime's table, as far as the batch path asks it: handles 1..n, anything else the sentinel.
class TestModelTable final : public ModelInstanceTable {
public:
    struct Entry {
        std::unique_ptr<ModelInstance> instance;
        std::unique_ptr<ModelInstancePart[]> parts;
        Matrix4 world;
        int inView = 1;
        int alive = 1;
        int quality = 0;
    };

    ModelInstance* Resolve(uint32_t handle) override {
        Entry* e = Find(handle);
        return e ? e->instance.get() : &m_sentinel;
    }
    int IsInView(uint32_t handle) override { return Find(handle) ? Find(handle)->inView : 0; }
    void ComputeMatrix(const ModelInstance& instance, Matrix4& out) override {
        for (Entry& e : entries)
            if (e.instance.get() == &instance) {
                out = e.world;
                return;
            }
        Matrix4Identity(out);
    }
    int GetPartQualityClass(const ModelInstancePart& part) override {
        for (Entry& e : entries)
            if (&part >= e.parts.get() && &part < e.parts.get() + e.instance->partCount) return e.quality;
        return 0;
    }
    int IsAlive(uint32_t handle) override { return Find(handle) ? Find(handle)->alive : 0; }
    uint32_t GetRuntimeValue(const ModelInstance&) override { return 7; }
    void ForEachLive(void (*visit)(ModelInstance&, void*), void* user) override {
        for (Entry& e : entries)
            if (e.alive) visit(*e.instance, user);
    }

    // A renderable instance placed at x; its parts are set up from the given part data.
    uint32_t Add(const std::vector<const ModelPartRecord*>& parts, float x = 0.0f) {
        Entry e;
        e.instance = std::make_unique<ModelInstance>();
        e.instance->flags = kInstanceRenderable;
        e.instance->partCount = int32_t(parts.size());
        e.parts = std::make_unique<ModelInstancePart[]>(parts.size());
        for (size_t i = 0; i < parts.size(); ++i) e.parts[i].data = parts[i];
        e.instance->parts = e.parts.get();
        for (int i = 0; i < 3; ++i) {
            e.instance->boxMin[i] = -1.0f;
            e.instance->boxMax[i] = 1.0f;
        }
        Matrix4Identity(e.world);
        e.world.m[3][0] = x;
        entries.push_back(std::move(e));
        return uint32_t(entries.size());
    }
    Entry* Find(uint32_t handle) { return handle >= 1 && handle <= entries.size() ? &entries[handle - 1] : nullptr; }

    std::deque<Entry> entries;

private:
    ModelInstance m_sentinel;
};

