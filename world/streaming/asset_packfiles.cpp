#include "world/streaming/asset_packfiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "world/map.h"
#include "world/regions/asset_packs.h"
#include "world/map_records.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/streaming/region_packfiles.h"

int (*g_ZWInstanceTableCounts)(ZWInstanceTableCounts& out) = nullptr;

const char* ZWAssetKindSuffix(int kind) {
    switch (kind) {
    case 1:
    case 3:
    case 4:
        return "_01";
    case 2:
        return "_f";
    case 6:
        return "_s";
    case 7:
        return "_l";
    default:
        return "";
    }
}

void ZWAssetVariantName(const char* name, int kind, char* out, size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "%s%s", name ? name : "", ZWAssetKindSuffix(kind));
    if (out[0]) std::snprintf(out + std::strlen(out), size - std::strlen(out), ".ght");
}

void ZWAssetPackfileName(const char* name, char* out, size_t size) {
    char hex[16];
    const uint32_t h = HashFileName(name ? name : "");
    std::snprintf(hex, sizeof hex, "%08x", h);
    std::snprintf(out, size, "packFiles2\\%.2s\\%s.pcpack", hex, hex);
}

namespace {

int32_t LocateName(const char* name) {
    char file[64];
    ZWAssetPackfileName(name, file, sizeof file);
    const int64_t offset = FindPackedFile(HashFileName(file));
    return offset < 0 || offset > INT32_MAX ? -1 : int32_t(offset);
}

int AssetCountOf(const ZWAssetGroup& g) { return g.assets.Count() > 0 ? g.assets.Count() : 0; }

std::vector<ZWTextureEntry>* TexturesOf(ZWMap& map, int group) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    return store && group >= 0 && group < kZWAssetGroups ? &store->textures[group] : nullptr;
}

// The content items whose models went with their packfile: the unload (main thread) adds them, the load (builder
// thread) marks them back, the main thread takes them.
struct WaitingContent {
    ZWMap* map;
    int content, row, index;
    bool back;
};
struct WaitingContentList {
    std::mutex lock;
    std::vector<WaitingContent> items;
};
WaitingContentList g_waitingContent;

void SetActive(ZWAssetGroup& g, int asset, bool on) {
    if (asset < 0 || asset >= AssetCountOf(g)) return;
    const int words = (AssetCountOf(g) + 31) / 32;
    if (g.activeAssets.Count() < words && !g.activeAssets.Resize(words)) return;
    uint32_t* word = g.activeAssets.At(asset / 32);
    if (!word) return;
    if (on) *word |= 1u << (asset % 32);
    else *word &= ~(1u << (asset % 32));
}

}  // namespace

void ZWMapLocateAssetPackfiles(ZWMap& map) {
    if (PackMode.load() == 0) return;
    for (int g = 0; g < kZWAssetGroups; ++g) {
        ZWAssetGroup* group = map.GetAssetGroup(g);
        for (int i = 0; group && i < AssetCountOf(*group); ++i) {
            ZWAsset* asset = group->GetAsset(i);
            char name[sizeof asset->name + 8];
            ZWAssetVariantName(asset->name, asset->kind, name, sizeof name);
            asset->packfileOffset = LocateName(name);
        }
        if (std::vector<ZWTextureEntry>* textures = TexturesOf(map, g))
            for (ZWTextureEntry& t : *textures) t.packfileOffset = LocateName(t.path);
    }
}

int ZWCountActiveAssets(ZWMap& map, int group) {
    const ZWAssetGroup* g = group >= 0 && group < kZWAssetGroups ? map.GetAssetGroup(group) : nullptr;
    if (!g) return 0;
    const int assets = AssetCountOf(*g);
    int count = 0;
    for (int i = 0; i < assets; ++i) {
        const uint32_t* word = g->activeAssets.At(i / 32);
        if (word && (*word >> (i % 32) & 1u)) ++count;
    }
    return count;
}

int ZWRegionPlainRectCount(ZWMap& map, int region) {
    int count = 0;
    const int rects = map.GetRectCount();
    for (int i = 0; i < rects; ++i) {
        const ZWRect* r = map.GetRect(i);
        if (r && r->region == region && (r->flags & 3u) == 0) ++count;
    }
    return count;
}

int ZWRegionWallPieceCount(ZWMap& map, int region) {
    int count = 0;
    const int edges = map.GetEdgeCount();
    for (int i = 0; i < edges; ++i) {
        const ZWEdge* e = map.GetEdge(i);
        const ZWRect* r = e ? map.GetRect(e->rectIndex) : nullptr;
        if (!r || r->region != region) continue;
        // Height 0 reaches the rectangle's top.
        const float height = e->height != 0.0f ? e->height : r->top - r->base - e->baseOffset;
        if (std::fabs(height) >= 1.0f) ++count;  // heights grow downwards: a wall's is negative
    }
    return count;
}

int ZWMapCanCreateRegionModels(ZWMap& map, int region, int* needed) {
    int count = 0;
    if (region != -2 && region != -1000) {
        const ZWRegion* r = map.GetRegion(region);
        count = 200 + ZWRegionWallPieceCount(map, region) + 2 * ZWRegionPlainRectCount(map, region);
        if (r) count += (r->content.Count() > 0 ? r->content.Count() : 0) +
                        (r->connectedContent.Count() > 0 ? r->connectedContent.Count() : 0);
    }
    if (needed) *needed = count;
    ZWInstanceTableCounts t;
    t.capacity = 4000;
    if (g_ZWInstanceTableCounts) g_ZWInstanceTableCounts(t);
    const int live = t.highWater - t.freeCount;
    if (map.m_modelCreationBlock == 0 && live <= t.capacity - count) return 1;
    map.m_regionModelStatus |= kZWRegionModelsWaitForRoom;
    return 0;
}

int ZWMapPackfileCount(ZWMap& map, int row) {
    const ZWAssetGroup* g = row >= 0 && row < kZWAssetGroups ? map.GetAssetGroup(row) : nullptr;
    if (!g) return 0;
    const std::vector<ZWTextureEntry>* textures = TexturesOf(map, row);
    return 1 + AssetCountOf(*g) + (textures ? int(textures->size()) : 0);
}

int ZWMapPackfileEntry(ZWMap& map, int row, int index, char* name, size_t size, int* wholeFile, int* kind) {
    auto none = [&]() {
        if (name && size) std::snprintf(name, size, "<none>");
        return 0;
    };
    if (wholeFile) *wholeFile = 1;
    if (kind) *kind = 0;
    const ZWAssetGroup* g = row >= 0 && row < kZWAssetGroups ? map.GetAssetGroup(row) : nullptr;
    if (!g || index <= 0 || !name || size == 0) return none();
    const int assets = AssetCountOf(*g);
    char source[300];
    int32_t offset = 0;
    if (index <= assets) {
        const ZWAsset* asset = g->GetAsset(index - 1);
        ZWAssetVariantName(asset->name, asset->kind, source, sizeof source);
        offset = asset->packfileOffset;
        if (kind) *kind = asset->kind;
    } else {
        const std::vector<ZWTextureEntry>* textures = TexturesOf(map, row);
        const size_t t = size_t(index - assets - 1);
        if (!textures || t >= textures->size()) return none();
        std::snprintf(source, sizeof source, "%s", (*textures)[t].path);
        offset = (*textures)[t].packfileOffset;
    }
    if (offset < 0 || !source[0]) return none();
    // The file layer opens ".pcPack" in place of the four-character extension.
    char file[64];
    ZWAssetPackfileName(source, file, sizeof file);
    std::snprintf(name, size, "%.*s.dat", int(std::strlen(file) - 7), file);
    return 1;
}

int ZWMapLoadPackfile(ZWMap& map, ZWPackfileTables& tables, int row, int index) {
    char name[96];
    int wholeFile = 1, kind = 0;
    if (!ZWMapPackfileEntry(map, row, index, name, sizeof name, &wholeFile, &kind)) return 0;
    if (!tables.LoadPackfile(row, index, name, ZWMapPackfileCount(map, row), wholeFile, kind)) return 0;
    {
        ScopedLock lock(tables.Lock());
        if (ZWAssetGroup* g = map.GetAssetGroup(row)) SetActive(*g, index - 1, true);
    }
    // Runs on the builder thread: the waiting items of the packfile are only marked here.
    std::lock_guard<std::mutex> waiting(g_waitingContent.lock);
    for (WaitingContent& w : g_waitingContent.items)
        if (w.map == &map && w.row == row && w.index == index) w.back = true;
    return 1;
}

void ZWMapUnloadPackfile(ZWMap& map, ZWPackfileTables& tables, int row, int index) {
    if (!tables.IsLoaded(row, index)) return;
    // The models made of the packfile's asset go before it does: its items wait for it to come back.
    std::vector<int> released;
    map.ReleaseAssetContentModels(row, index - 1, &released);
    if (!released.empty()) {
        std::lock_guard<std::mutex> waiting(g_waitingContent.lock);
        for (int content : released) g_waitingContent.items.push_back({&map, content, row, index, false});
    }
    ScopedLock lock(tables.Lock());
    tables.UnloadPackfile(row, index);
    if (ZWAssetGroup* g = map.GetAssetGroup(row)) SetActive(*g, index - 1, false);
}

int ZWTakeReturnedPackfileContent(ZWMap& map, std::vector<int>& out) {
    std::lock_guard<std::mutex> waiting(g_waitingContent.lock);
    std::vector<WaitingContent>& items = g_waitingContent.items;
    int n = 0;
    for (size_t i = 0; i < items.size();) {
        if (items[i].map == &map && items[i].back) {
            out.push_back(items[i].content);
            items.erase(items.begin() + std::ptrdiff_t(i));
            ++n;
        } else {
            ++i;
        }
    }
    return n;
}

void ZWForgetPackfileContent(ZWMap& map) {
    std::lock_guard<std::mutex> waiting(g_waitingContent.lock);
    std::vector<WaitingContent>& items = g_waitingContent.items;
    items.erase(std::remove_if(items.begin(), items.end(), [&](const WaitingContent& w) { return w.map == &map; }),
                items.end());
}

int ZWPackfileContentWaiting(ZWMap& map) {
    std::lock_guard<std::mutex> waiting(g_waitingContent.lock);
    return int(std::count_if(g_waitingContent.items.begin(), g_waitingContent.items.end(),
                             [&](const WaitingContent& w) { return w.map == &map; }));
}

int ZWLoadActFileAndLocatePackfiles(const char* fileName, int32_t requestedArea) {
    const int result = ZWLoadActFile(fileName, requestedArea);
    if (result == 1)
        if (ZWMap* map = GetLiveMap()) {
            ZWMapLocateAssetPackfiles(*map);
            ZWChooseAssetPackMode(*map);
        }
    return result;
}
