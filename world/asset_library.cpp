// The asset and sound libraries' group and entry operations that the level editor's commits use.
#include <cstring>
#include <string>
#include <strings.h>

#include "app/core/hash.h"
#include "world/map.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"
#include "world/uid_table.h"

namespace {

void DefaultWords(uint32_t words[35]) {
    std::memset(words, 0, 35 * 4);
    const float one = 1.0f, b = 800.0f, d = 20000.0f;
    for (int i = 27; i <= 30; ++i) std::memcpy(&words[i], &one, 4);
    std::memcpy(&words[31], &b, 4);
    std::memcpy(&words[33], &d, 4);
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

}  // namespace

void ZWSetAssetTransmission(ZWAssetExtra& extra, const float values[4]) {
    for (int k = 0; k < 4; ++k) {
        extra.editor.transmission[k] = values[k];
        std::memcpy(&extra.words[4 + k], &values[k], 4);
    }
}

void ZWSetAssetKind(ZWAsset& asset, ZWAssetExtra& extra, int kind) {
    asset.kind = kind;
    float t[4];
    std::memcpy(t, extra.editor.transmission, sizeof t);
    if ((kind == 5 || kind == 6) && t[0] == -15.0f && t[1] == -35.0f && t[2] == 4000.0f && t[3] == 12000.0f)
        t[0] = t[1] = 0.0f;
    ZWSetAssetTransmission(extra, t);
}

int ZWAddAssetToGroup(ZWMap& map, int group, const char* path, int kind) {
    ZWAssetGroup* g = map.GetAssetGroup(group);
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!g || !store) return -1;
    std::vector<ZWAssetExtra>& extras = store->assetExtras[group];
    // The per-kind lists are built again from the assets.
    g->activeAssets.Clear();
    for (const ZWAssetExtra& x : extras)
        if (strcasecmp(x.path, path) == 0) return -1;
    if (g->assets.Count() < 0 || size_t(g->assets.Count()) != extras.size()) return -1;
    ZWAsset* a = g->assets.PushBack();
    if (!a) return -1;
    std::memset(static_cast<void*>(a), 0, sizeof *a);
    ZWSetName(a->name, sizeof a->name, BaseName(path));
    a->packfileOffset = -1;
    ZWAssetExtra extra;
    ZWSetName(extra.path, sizeof extra.path, path);
    DefaultWords(extra.words);
    extra.words[1] = 0xFFFFFFFFu;  // no impact surface
    ZWSetAssetKind(*a, extra, kind);
    extras.push_back(std::move(extra));
    if (store->assetGroupCount <= group) store->assetGroupCount = group + 1;
    return g->assets.Count() - 1;
}

int ZWAddAssetGroup(ZWMap& map, const char* name) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store || store->assetGroupCount < 0 || store->assetGroupCount >= kZWAssetGroups) return -1;
    const int g = store->assetGroupCount;
    ZWAssetGroup* group = map.GetAssetGroup(g);
    group->uid = 0;
    ZWSetName(group->name, sizeof group->name, name);
    ZWSetListCount(group->assets, 0);
    group->activeAssets.Clear();
    store->assetExtras[g].clear();
    store->textures[g].clear();
    store->assetGroupCount = g + 1;
    return g;
}

int ZWAddDefaultAssetGroup(ZWMap& map, const char* assetRoot) {
    const int g = ZWAddAssetGroup(map, "default");
    if (g < 0) return -1;
    map.GetAssetGroup(g)->uid = 1;
    UidTableAdd(kUidAssetGroup, 1, g);
    struct Plain {
        const char* name;
        int kind;
        uint32_t flags;
    };
    const Plain plain[] = {{"floor", 4, 0}, {"ceiling", 3, 0}, {"wall", 1, 0}, {"door", 2, 1}, {"stair", 7, 0}};
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    std::string root = assetRoot ? assetRoot : "";
    uint32_t uid = 2;
    for (const Plain& p : plain) {
        const int i = ZWAddAssetToGroup(map, g, (root + "models\\plain\\" + p.name).c_str(), p.kind);
        if (i < 0) continue;
        map.GetAssetGroup(g)->GetAsset(i)->flags = p.flags;
        store->assetExtras[g][size_t(i)].editor.uid = uid++;
    }
    ZWTextureEntry dirt;
    ZWSetName(dirt.path, sizeof dirt.path, (root + "models\\plain\\DefaultDirt.tga").c_str());
    dirt.value = 7;
    dirt.uid = 7;
    store->textures[g].push_back(dirt);
    return g;
}

int ZWAddSoundGroup(ZWMap& map, const char* name) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store || map.m_soundGroupCount < 0 || map.m_soundGroupCount >= kZWSoundGroups) return -1;
    const int g = map.m_soundGroupCount++;
    ZWSoundGroup& group = map.m_soundGroups[g];
    group = {};
    ZWSetName(group.name, sizeof group.name, name ? name : "");
    store->sounds[g][0].clear();
    store->sounds[g][1].clear();
    return g;
}

namespace {

int AddSoundEntry(ZWMap& map, int group, const char* path, int list) {
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store || !path || group < 0 || group >= map.m_soundGroupCount || group >= kZWSoundGroups) return -1;
    std::vector<ZWSoundEntry>& entries = store->sounds[group][list];
    if (entries.size() >= 0xFFFFu) return -1;
    ZWSoundEntry e;
    const char* base = BaseName(path);
    if (list == 1) {
        ZWSetName(e.name, sizeof e.name, base);
    } else {
        e.hash = HashFileName(base);
        e.flags = 0x100u | (base[0] == '<' ? 0x200u : 0u);
    }
    entries.push_back(e);
    return int(entries.size()) - 1;
}

}  // namespace

int ZWAddSoundToGroup(ZWMap& map, int group, const char* path) { return AddSoundEntry(map, group, path, 0); }
int ZWAddStreamToGroup(ZWMap& map, int group, const char* path) { return AddSoundEntry(map, group, path, 1); }
