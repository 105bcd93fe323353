#pragma once
// A generated act behind the streaming step, with a packfile store, region model builds and mesher
// jobs made of engine-heap blocks, so live counts show what streaming gives back. Each region of
// the act wants two packfiles of row 0, one of them shared with the next region.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/core/engine_heap.h"
#include "world/map.h"
#include "world/sections/demo_act.h"
#include "world/streaming/model_builder_thread.h"
#include "world/streaming/packfile_streaming.h"

namespace streaming_test {

constexpr int kRowEntries = 64;
constexpr uint32_t kPackfileWords = 256;

struct Store {
    std::mutex mutex;
    std::map<uint32_t, uint32_t*> loaded;  // key -> block of kPackfileWords words
    std::map<uint32_t, int> readers;
    std::set<int> builtRegions;
    std::map<int, void*> regionModels;  // region -> its "models"
    std::set<int> unloadedSet;
    std::atomic<int> loads{0}, unloads{0}, unloadsWhileRead{0}, badReads{0};
    std::atomic<int> jobsInFlight{0};
    std::atomic<uint64_t> freeMemory{uint64_t(1) << 40};
    std::atomic<int> unloadedRegions{0};
};
inline Store* g_store = nullptr;

inline int Load(ZWMap&, int row, int index) {
    uint32_t* block = static_cast<uint32_t*>(EngineHeapAlloc(kPackfileWords * 4));
    if (!block) return 0;
    for (uint32_t i = 0; i < kPackfileWords; ++i) block[i] = ZWPackfileKey(row, index) ^ i;
    std::lock_guard<std::mutex> lock(g_store->mutex);
    uint32_t*& slot = g_store->loaded[ZWPackfileKey(row, index)];
    EngineHeapFree(slot);
    slot = block;
    g_store->loads.fetch_add(1);
    return 1;
}

inline void Unload(ZWMap&, int row, int index) {
    std::lock_guard<std::mutex> lock(g_store->mutex);
    auto it = g_store->loaded.find(ZWPackfileKey(row, index));
    if (it == g_store->loaded.end()) return;
    if (g_store->readers[it->first] > 0) g_store->unloadsWhileRead.fetch_add(1);
    EngineHeapFree(it->second);
    g_store->loaded.erase(it);
    g_store->unloads.fetch_add(1);
}

inline int IsLoaded(ZWMap&, int row, int index) {
    std::lock_guard<std::mutex> lock(g_store->mutex);
    return g_store->loaded.count(ZWPackfileKey(row, index)) ? 1 : 0;
}

inline void ForEachLoaded(ZWMap&, void (*visit)(void*, uint32_t), void* user) {
    std::vector<uint32_t> keys;
    {
        std::lock_guard<std::mutex> lock(g_store->mutex);
        for (auto& e : g_store->loaded) keys.push_back(e.first);
    }
    for (uint32_t k : keys) visit(user, k);
}

// Region model creation as the streaming step sees it: a queued build completes at once.
inline void QueueBuild(ZWMap& map, int region) {
    ZWRegion* r = map.GetRegion(region);
    std::lock_guard<std::mutex> lock(g_store->mutex);
    void*& models = g_store->regionModels[region];
    if (!models) models = EngineHeapAlloc(64);
    g_store->builtRegions.insert(region);
    r->loaded = 1;
}

inline void UnloadModels(ZWMap&, int region) {
    std::lock_guard<std::mutex> lock(g_store->mutex);
    auto it = g_store->regionModels.find(region);
    if (it != g_store->regionModels.end()) {
        EngineHeapFree(it->second);
        g_store->regionModels.erase(it);
    }
    g_store->unloadedSet.insert(region);
    g_store->unloadedRegions.fetch_add(1);
}

// Mesher jobs: submitted on the main thread (which counts them in flight), run on a worker that
// reads the packfile's block without any lock, as a job reads asset pieces.
class JobWorker {
public:
    JobWorker() : m_thread([this] { Run(); }) {}
    ~JobWorker() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void Submit(uint32_t key) {
        g_store->jobsInFlight.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(key);
        }
        m_cv.notify_one();
    }

private:
    void Run() {
        for (;;) {
            uint32_t key;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [this] { return m_quit || !m_queue.empty(); });
                if (m_queue.empty()) return;
                key = m_queue.front();
                m_queue.pop_front();
            }
            const uint32_t* block = nullptr;
            {
                std::lock_guard<std::mutex> lock(g_store->mutex);
                auto it = g_store->loaded.find(key);
                if (it != g_store->loaded.end()) block = it->second;
                ++g_store->readers[key];
            }
            uint32_t bad = block ? 0 : 1;
            for (int pass = 0; block && pass < 20; ++pass) {
                for (uint32_t i = 0; i < kPackfileWords; ++i) bad |= block[i] ^ (key ^ i);
                std::this_thread::yield();
            }
            if (bad) g_store->badReads.fetch_add(1);
            {
                std::lock_guard<std::mutex> lock(g_store->mutex);
                --g_store->readers[key];
            }
            g_store->jobsInFlight.fetch_sub(1);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<uint32_t> m_queue;
    bool m_quit = false;
    std::thread m_thread;
};

class StreamingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_store = &store;
        g_ZWPackfileServices = {};
        g_ZWPackfileServices.loadPackfile = Load;
        g_ZWPackfileServices.unloadPackfile = Unload;
        g_ZWPackfileServices.isPackfileLoaded = IsLoaded;
        g_ZWPackfileServices.rowEntryCount = [](ZWMap&, int row) { return row == 0 ? kRowEntries : 0; };
        g_ZWPackfileServices.hasPackfile = [](ZWMap&, int, int index) { return index == 13 ? 0 : 1; };
        g_ZWPackfileServices.forEachLoadedPackfile = ForEachLoaded;
        g_ZWPackfileServices.jobsInFlight = [] { return g_store->jobsInFlight.load(); };
        g_ZWPackfileServices.freePhysicalMemory = [] { return g_store->freeMemory.load(); };
        g_ZWStreamingHooks.queueBuildRequest = QueueBuild;
        InstallPackfileStreaming();
        // The stand-in models go with the region, after the streaming's own step.
        g_ZWStreamingHooks.regionUnloaded = [](ZWMap& m, int region) {
            DropResidentRegion(m, region);
            UnloadModels(m, region);
        };
        map.reset(new ZWMap);
        ASSERT_EQ(ZWBuildRandomAct(*map, 23, 1, 10), 1);
        map->SelectArea(-1);
        map->SelectArea(0);
        regions = map->GetRegionCount();
        ASSERT_GE(regions, 4);
        for (int r = 0; r < regions; ++r) SetRegionPackfiles(r);
        map->m_streaming.idlePassThreshold = 4;
        map->m_modelBuilder.firstPassDelayMs = 0;
        map->m_modelBuilder.passDelayMs = 1;
    }

    void TearDown() override {
        map.reset();
        UninstallModelBuilderThread();
        UninstallPackfileStreaming();
        g_ZWStreamingHooks = {};
        g_ZWPackfileServices = {};
        for (auto& e : store.loaded) EngineHeapFree(e.second);
        for (auto& e : store.regionModels) EngineHeapFree(e.second);
        g_store = nullptr;
    }

    // Region r, staged, uses assets r and r + 1 of group 0: packfiles r + 1 and r + 2 of row 0.
    void SetRegionPackfiles(int r) {
        ZWRegion* region = map->GetRegion(r);
        region->treeWord = 1;
        region->resourceIds.Clear();
        region->resourceIds.PushBack(uint32_t(r));
        region->resourceIds.PushBack(uint32_t(r + 1));
    }
    static std::set<uint32_t> PackfilesOf(const std::vector<int>& wanted) {
        std::set<uint32_t> keys;
        for (int r : wanted) {
            keys.insert(ZWPackfileKey(0, r + 1));
            keys.insert(ZWPackfileKey(0, r + 2));
        }
        keys.erase(ZWPackfileKey(0, 13));  // the index without a packfile
        return keys;
    }
    std::set<uint32_t> LoadedKeys() {
        std::lock_guard<std::mutex> lock(store.mutex);
        std::set<uint32_t> keys;
        for (auto& e : store.loaded) keys.insert(e.first);
        return keys;
    }
    void StartBuilder() {
        InstallModelBuilderThread();
        ASSERT_EQ(map->StartModelBuilder(), 1);
    }

    // Runs streaming updates (as the game update does) until the condition holds, submitting a job
    // for each loaded wanted region every third update; false after 10 s.
    template <class Done>
    bool UpdateUntil(const std::vector<int>& wanted, Done done, JobWorker* jobs = nullptr) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int update = 0; std::chrono::steady_clock::now() < until; ++update) {
            map->UpdatePackfiles(int(wanted.size()), wanted.data());
            if (jobs && update % 3 == 0)
                for (int r : wanted)
                    if (map->GetRegion(r)->loaded) jobs->Submit(ZWPackfileKey(0, r + 1));
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    bool Settled(const std::vector<int>& wanted) {
        for (int r : wanted)
            if (!map->GetRegion(r)->loaded) return false;
        return LoadedKeys() == PackfilesOf(wanted);
    }

    Store store;
    std::unique_ptr<ZWMap> map;
    int regions = 0;
};

}  // namespace streaming_test
