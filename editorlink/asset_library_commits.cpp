// Asset library commits (chain position 13): asset groups (uid table 39) and their assets (40), textures, the
// per-asset values the editor sets, cuboids and detail-map entries, the area asset-group bitmap and the character
// joints (55), all map-wide, and the selected area's selection sets (31). The groups' assets and textures live in
// the map and its data store, where the model and sound code read them.
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>

#include "app/core/console.h"
#include "editorlink/commit_records.h"
#include "editorlink/library_commits.h"
#include "world/sections/map_data_store.h"
#include "world/sections/word_stream.h"
#include "world/uid_table.h"

using namespace commit_records;

namespace {

// The editor installation's asset root in front of the default group's file names: the data folder itself.
constexpr const char* kDefaultAssetRoot = "";
// Asset word 73, the first of its ten sound references, among the words from 65 on (`ZWAssetExtra::words`).
constexpr int kAssetDoorSoundWord = 73 - 65;

struct AssetRef {
    int group = -1, index = -1;
    ZWAsset* asset = nullptr;
    ZWAssetExtra* extra = nullptr;
};

int GroupOf(ZWMap& map, uint32_t uid) {
    const ZWMapDataStore* store = map.m_mapDataStore;
    const int g = map.FindIndexByUid(kUidAssetGroup, uid);
    return store && g >= 0 && g < store->assetGroupCount && g < kZWAssetGroups ? g : -1;
}

AssetRef AssetOf(ZWMap& map, uint32_t groupUid, uint32_t assetUid) {
    AssetRef r;
    r.group = GroupOf(map, groupUid);
    const int i = map.FindIndexByUid(kUidAsset, assetUid);
    ZWAssetGroup* g = map.GetAssetGroup(r.group);
    if (!g || i < 0 || size_t(i) >= map.m_mapDataStore->assetExtras[r.group].size()) return {};
    ZWAssetExtra* x = &map.m_mapDataStore->assetExtras[r.group][size_t(i)];
    if (x->editor.uid != assetUid || !g->GetAsset(i)) return {};
    r.index = i, r.asset = g->GetAsset(i), r.extra = x;
    return r;
}

void AddGroup(ZWMap& map, const ZWCommit& c) {
    if (!c.Has(36)) return;
    ZWMapDataStore* store = ZWGetMapDataStore(map);
    if (!store) return;
    if (store->assetGroupCount <= 0) ZWAddDefaultAssetGroup(map, kDefaultAssetRoot);
    const std::string name = FieldText(c, 0, 32);
    if (strcasecmp(name.c_str(), "default") == 0) return;
    const uint32_t uid = c.Word(32);
    if (!RealUid(uid) || map.FindIndexByUid(kUidAssetGroup, uid) >= 0) {
        ++map.m_duplicateAdds;
        return;
    }
    const int g = ZWAddAssetGroup(map, name.c_str());
    if (g < 0) {
        ConsolePrint("Editor link: the map holds %d asset groups, no more\n", kZWAssetGroups);
        return;
    }
    map.GetAssetGroup(g)->uid = uid;
    UidTableAdd(kUidAssetGroup, uid, g);
}

void AddAsset(ZWMap& map, const ZWCommit& c, int g) {
    if (!c.Has(268)) return;
    const std::string name = FieldText(c, 4, 256);
    if (!SafeName(name, "asset name")) return;
    const uint32_t uid = name[0] == '<' ? 0u : c.Word(264);
    if (uid && (!RealUid(uid) || map.FindIndexByUid(kUidAsset, uid) >= 0)) {
        ++map.m_duplicateAdds;
        return;
    }
    const int i = ZWAddAssetToGroup(map, g, name.c_str(), int32_t(c.Word(260)));
    if (i < 0) return;
    map.m_mapDataStore->assetExtras[g][size_t(i)].editor.uid = uid;
    if (uid) UidTableAdd(kUidAsset, uid, i);
}

// 0x4000032f: renaming to "<deleted..." drops the group's trailing deleted assets and the asset's uid.
void RenameAsset(ZWMap& map, const ZWCommit& c, uint32_t kind, AssetRef& a) {
    if (!c.Has(9)) return;
    const std::string name = FieldText(c, 8, 256);
    if (!SafeName(name, "asset name")) return;
    ZWSetName(a.asset->name, sizeof a.asset->name, std::strrchr(name.c_str(), '\\') ? std::strrchr(name.c_str(), '\\') + 1 : name.c_str());
    ZWSetName(a.extra->path, sizeof a.extra->path, name.c_str());
    if (kind != 0x4000032fu || name.compare(0, 8, "<deleted") != 0) return;
    UidTableRemoveAndReindex(kUidAsset, a.extra->editor.uid, -1, 0);
    a.extra->editor.uid = 0;
    ZWAssetGroup* g = map.GetAssetGroup(a.group);
    std::vector<ZWAssetExtra>& extras = map.m_mapDataStore->assetExtras[a.group];
    int n = g->assets.Count();
    while (n > 0 && size_t(n) == extras.size() && std::strncmp(extras.back().path, "<deleted", 8) == 0) {
        extras.pop_back();
        --n;
    }
    ZWSetListCount(g->assets, uint32_t(n));
}

// The cuboid of a part whose centre lies within a squared distance below 0.1 of the point; -1 none.
int FindCuboid(const std::vector<std::array<float, 8>>& list, const ZWCommit& c, uint32_t at) {
    const float p[3] = {c.Float(at), c.Float(at + 4), c.Float(at + 8)};
    for (size_t k = 0; k < list.size(); ++k) {
        float d = 0;
        for (int j = 0; j < 3; ++j) {
            const float centre = 0.5f * (list[k][size_t(j)] + list[k][size_t(4 + j)]);
            d += (centre - p[j]) * (centre - p[j]);
        }
        if (d < 0.1f) return int(k);
    }
    return -1;
}

std::array<float, 8> Cuboid(const ZWCommit& c, uint32_t at) {
    std::array<float, 8> b;
    for (uint32_t k = 0; k < 8; ++k) b[k] = c.Float(at + 4 * k);
    b[3] = 0.0f;
    return b;
}

// Set Asset info: the payload each revision carries.
void SetInfo(const ZWCommit& c, uint32_t kind, AssetRef& a) {
    struct Form {
        uint32_t kind, size;
        bool info5, bounds, info6, info7, info89, info10;
    };
    constexpr Form kForms[] = {
        {0x400002e4u, 28, false, false, false, false, false, false},
        {0x4000033au, 32, true, false, false, false, false, false},
        {0x40000368u, 48, true, true, false, false, false, false},
        {0x40000373u, 48, true, true, true, false, false, false},
        {0x40000384u, 52, true, false, false, true, false, false},
        {0x400003ccu, 60, true, false, false, false, true, false},
        {0x400003d2u, 64, true, true, true, true, true, true},
    };
    const Form* f = nullptr;
    for (const Form& form : kForms)
        if (form.kind == kind) f = &form;
    if (!f || !c.Has(f->size)) return;
    ZWAssetEditorValues& v = a.extra->editor;
    if (int32_t(c.Word(8)) != a.asset->kind) ZWSetAssetKind(*a.asset, *a.extra, int32_t(c.Word(8)));
    for (int k = 0; k < 4; ++k) v.info[k] = c.Word(12 + 4 * uint32_t(k));
    std::memcpy(&a.asset->mass, &v.info[1], 4);
    if (f->info5) v.info[4] = c.Word(28);
    if (f->bounds)
        for (int k = 0; k < 4; ++k) v.bounds[k] = c.Word(32 + 4 * uint32_t(k));
    if (f->info6) v.info[5] = c.Word(44);
    if (f->info7) v.info[6] = c.Word(48);
    if (f->info89) {
        v.info[7] = c.Word(52);
        if (c.Word(56) >= 1 && c.Word(56) <= 8) v.info[8] = c.Word(56);
    }
    if (f->info10) v.info[9] = c.Word(60);
    if (c.Has(68)) v.info[10] = c.Word(64);
    v.word17 = c.Has(76) ? c.Word(72) : 0;
}

void AssetKinds(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    if (!c.Has(8) || c.Word(4) == 0) return;
    AssetRef a = AssetOf(map, c.Word(0), c.Word(4));
    if (!a.asset) return;
    ZWAssetEditorValues& v = a.extra->editor;
    switch (kind) {
    case 0x4000011bu: if (c.Has(12)) ZWSetAssetKind(*a.asset, *a.extra, int32_t(c.Word(8))); break;
    case 0x40000120u: case 0x4000032fu: RenameAsset(map, c, kind, a); break;
    case 0x40000229u: if (c.Has(12)) v.soundType = c.Word(8); break;
    case 0x4000022eu:  // the words at 8, 12, 16, 20 are transmission values 3, 4, 1, 2
        if (c.Has(24)) {
            const float t[4] = {c.Float(16), c.Float(20), c.Float(8), c.Float(12)};
            ZWSetAssetTransmission(*a.extra, t);
        }
        break;
    // The door sound words 1-10 are the asset's ten sound references (asset words 73..82), which the marking of
    // the sounds an area uses counts.
    case 0x400002a7u:
        if (c.Has(24))
            for (const auto& [word, at] : {std::pair{1, 8u}, std::pair{4, 12u}, std::pair{7, 16u}, std::pair{8, 20u}})
                a.extra->words[kAssetDoorSoundWord + word - 1] = c.Word(at);
        break;
    case 0x40000351u:
        if (c.Has(48))
            for (int k = 0; k < 10; ++k) a.extra->words[kAssetDoorSoundWord + k] = c.Word(8 + 4 * uint32_t(k));
        break;
    case 0x400002bcu: if (c.Has(12)) v.materialType = c.Word(8); break;
    case 0x4000038bu:
        if (c.Has(24))
            for (int k = 0; k < 4; ++k) v.extent[k] = c.Float(8 + 4 * uint32_t(k));
        break;
    case 0x400002a8u: case 0x400002a9u: case 0x400002aau: {
        const uint32_t part = c.Word(8);
        const uint32_t need = kind == 0x400002a8u ? 44 : kind == 0x400002a9u ? 60 : 24;
        if (!c.Has(need) || part >= uint32_t(kZWAssetPartSlots)) return;
        std::vector<std::array<float, 8>>& list = v.cuboids[part];
        if (kind == 0x400002a8u) {
            if (list.size() < size_t(kZWSoundListCap)) list.push_back(Cuboid(c, 12));
            return;
        }
        const int k = FindCuboid(list, c, 12);
        if (k < 0) return;
        if (kind == 0x400002a9u) list[size_t(k)] = Cuboid(c, 28);
        else list.erase(list.begin() + k);
        break;
    }
    default: SetInfo(c, kind, a); break;
    }
}

void GroupKinds(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    if (kind == 0x40000117u) return AddGroup(map, c);
    if (kind == 0x4000011fu) {  // Set Area Asset Group Bitmap: only an area of the map's slots
        const uint32_t area = c.Word(0);
        if (!c.Has(20) || area >= uint32_t(kZWMaxAreas)) return;
        for (int k = 0; k < kZWAssetGroups / 32; ++k) map.m_areaAssetGroups[area][k] = c.Word(4 + 4 * uint32_t(k));
        map.m_areaAssetGroups[area][0] |= 1u;
        return;
    }
    const int g = GroupOf(map, kind == 0x40000118u ? c.Word(32) : c.Word(0));
    ZWAssetGroup* group = map.GetAssetGroup(g);
    if (!group) return;
    ZWMapDataStore& store = *map.m_mapDataStore;
    switch (kind) {
    case 0x40000118u: if (c.Has(36)) ZWSetName(group->name, sizeof group->name, FieldText(c, 0, 32).c_str()); break;
    case 0x4000011au: AddAsset(map, c, g); break;
    case 0x4000021fu: {  // Add Texture to Group
        if (!c.Has(268)) return;
        const std::string name = FieldText(c, 4, 256);
        if (!SafeName(name, "texture name")) return;
        ZWTextureEntry t;
        ZWSetName(t.path, sizeof t.path, name.c_str());
        t.value = c.Word(260);
        t.uid = c.Word(264);
        store.textures[g].push_back(t);
        break;
    }
    case 0x400002acu: if (c.Has(8)) group->platforms = c.Word(4); break;
    case 0x400002f3u:  // Purge: the assets' uids leave their table with them
        if (!c.Has(4)) return;
        for (const ZWAssetExtra& x : store.assetExtras[g])
            if (x.editor.uid) UidTableRemoveAndReindex(kUidAsset, x.editor.uid, -1, 0);
        store.assetExtras[g].clear();
        store.textures[g].clear();
        ZWSetListCount(group->assets, 0);
        group->activeAssets.Clear();
        break;
    case 0x40000408u: {  // Update detail map info: the asset by index, the entry keyed by A and B
        if (!c.Has(64)) return;
        const uint32_t index = c.Word(4);
        if (index >= store.assetExtras[g].size()) return;
        std::vector<ZWDetailMapEntry>& list = store.assetExtras[g][index].editor.detailMap;
        ZWDetailMapEntry e;
        for (int k = 0; k < 3; ++k) e.keys[k] = uint8_t(c.Word(12 + 4 * uint32_t(k)));
        for (int k = 0; k < 10; ++k) e.words[k] = c.Word(24 + 4 * uint32_t(k));
        for (ZWDetailMapEntry& old : list)
            if (old.keys[0] == e.keys[0] && old.keys[1] == e.keys[1]) {
                old = e;
                return;
            }
        if (list.size() < size_t(kZWSoundListCap)) list.push_back(e);
        break;
    }
    default: break;  // the kinds without an effect
    }
}

// Character joints: uid, word J, skeleton, bone, the matrix, the name: the joint record's own layout.
void Joints(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    if (!c.Has(81)) return;
    KLTArrayOf<ZWParamBlock>& joints = map.m_paramBlocks;
    const uint32_t uid = c.Word(0);
    const int i = map.FindIndexByUid(kUidParamBlock, uid);
    ZWParamBlock fresh = {};
    fresh.uid = uid;
    for (int k = 0; k < 3; ++k) fresh.values[k] = c.Word(4 + 4 * uint32_t(k));
    for (int k = 0; k < 16; ++k) fresh.data[k] = c.Word(16 + 4 * uint32_t(k));
    ZWSetName(fresh.name, sizeof fresh.name, FieldText(c, 80, 64).c_str());
    if (kind == 0x400003d3u) {
        if (!RealUid(uid) || i >= 0) {
            ++map.m_duplicateAdds;
            return;
        }
        if (joints.PushBack(fresh) < 0) return;
        UidTableAdd(kUidParamBlock, uid, joints.Count() - 1);
        return;
    }
    ZWParamBlock* j = joints.At(i);
    if (!j) return;
    if (int32_t(fresh.values[1]) == -1) {  // a skeleton of -1 deletes the joint
        UidTableRemoveAndReindex(kUidParamBlock, uid, -1, 1);
        joints.RemoveAt(i);
        return;
    }
    *j = fresh;
}

// Selection sets of the selected area: add (named "<unnamed>"), delete, rename, and an item of a uid table given
// the set's uid in its selection field (a set that does not exist is never named).
void SelectionSets(ZWMap& map, const ZWCommit& c, uint32_t kind) {
    const uint32_t uid = c.Word(0);
    switch (kind & 0x7FFFu) {
    case 0x3e0:
        if (!c.Has(4)) return;
        if (!RealUid(uid) || map.AddSelectionSet(uid) < 0) ++map.m_duplicateAdds;
        break;
    case 0x3e1: if (c.Has(4) && RealUid(uid)) map.DeleteSelectionSet(map.FindIndexByUid(kUidSelectionSet, uid)); break;
    case 0x3e2:
        if (c.Has(5) && RealUid(uid))
            map.RenameSelectionSet(map.FindIndexByUid(kUidSelectionSet, uid), FieldText(c, 4, c.size - 4).c_str());
        break;
    case 0x3e3: {
        if (!c.Has(12) || !RealUid(c.Word(8)) || map.FindIndexByUid(kUidSelectionSet, c.Word(8)) < 0) return;
        if (uint32_t* field = map.SelectionFieldOf(int(c.Word(4)), uid)) *field = c.Word(8);
        break;
    }
    default: break;
    }
}

}  // namespace

void ApplyAssetLibraryCommit(ZWMap& map, const ZWCommit& c, uint32_t* kindWord) {
    const uint32_t kind = *kindWord;
    if ((kind >> 28) != 4) return;
    void (*family)(ZWMap&, const ZWCommit&, uint32_t) = nullptr;
    switch (kind & 0x7FFFu) {
    case 0x117: case 0x118: case 0x119: case 0x11a: case 0x11d: case 0x11e: case 0x11f: case 0x21f: case 0x2ac:
    case 0x2f3: case 0x408: case 0x38f: case 0x393: case 0x394: case 0x398: case 0x3ef: case 0x3fb: case 0x409:
        family = GroupKinds;
        break;
    case 0x11b: case 0x120: case 0x32f: case 0x229: case 0x22e: case 0x2a7: case 0x351: case 0x2bc: case 0x38b:
    case 0x2e4: case 0x33a: case 0x368: case 0x373: case 0x384: case 0x3cc: case 0x3d2: case 0x2a8: case 0x2a9:
    case 0x2aa:
        family = AssetKinds;
        break;
    case 0x3d3: case 0x3d4: family = Joints; break;
    case 0x3e0: case 0x3e1: case 0x3e2: case 0x3e3: family = SelectionSets; break;
    default: return;
    }
    *kindWord = 0;
    family(map, c, kind);
}
