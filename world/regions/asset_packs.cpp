// Asset pack loading and the unload bookkeeping of the map's assets.
#include "world/regions/asset_packs.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "app/core/byte_io.h"
#include "app/core/console.h"
#include "app/core/file_layer.h"
#include "app/core/hash.h"
#include "app/core/sync.h"
#include "world/map.h"
#include "world/pack_names.h"
#include "world/regions/asset_set_hooks.h"
#include "world/sections/map_data_store.h"

ZWAssetPackHooksTable g_ZWAssetPackHooks = {};

namespace {

// Held around changes of the map's animation list (the animation system reads it).
CriticalSection g_animationListLock;

constexpr uint32_t kNoRemembered = ~0u;
constexpr int kCandidateSet = 1;

bool GroupOk(int group) { return group >= 0 && group < kZWAssetGroups; }

bool TestBit(const uint32_t* bits, int i) { return i >= 0 && i < kZWAssetGroupBits && (bits[i >> 5] >> (i & 31) & 1u); }
void SetBit(uint32_t* bits, int i, bool on) {
    if (i < 0 || i >= kZWAssetGroupBits) return;
    if (on) bits[i >> 5] |= 1u << (i & 31);
    else bits[i >> 5] &= ~(1u << (i & 31));
}

bool SetHas(const IdBitSet& set, uint32_t id) {
    const uint32_t bit = (id >> 16) * uint32_t(kZWAssetGroupBits) + (id & 0xFFFFu);
    return (id & 0xFFFFu) < uint32_t(kZWAssetGroupBits) && (id >> 16) < uint32_t(kZWAssetGroups) &&
           (set.bits[bit >> 5] >> (bit & 31) & 1u);
}
void SetInsert(IdBitSet& set, uint32_t id) {
    if ((id & 0xFFFFu) >= uint32_t(kZWAssetGroupBits) || (id >> 16) >= uint32_t(kZWAssetGroups)) return;
    const uint32_t bit = (id >> 16) * uint32_t(kZWAssetGroupBits) + (id & 0xFFFFu);
    if (set.bits[bit >> 5] >> (bit & 31) & 1u) return;
    set.bits[bit >> 5] |= 1u << (bit & 31);
    set.inserted.PushBack(id);
    ++set.count;
}

int AssetCount(ZWMap& map, int group) {
    ZWAssetGroup* g = map.GetAssetGroup(group);
    return g && g->assets.Count() > 0 ? g->assets.Count() : 0;
}

const std::vector<ZWTextureEntry>* Extras(ZWMap& map, int group) {
    return map.m_mapDataStore && GroupOk(group) ? &map.m_mapDataStore->textures[group] : nullptr;
}

// Sizes the group's runtime records to its assets and points every asset's variant table at its own.
ZWAssetGroupPacks* GroupPacks(ZWMap& map, int group) {
    ZWAssetPackState* state = GroupOk(group) ? ZWGetAssetPackState(map) : nullptr;
    if (!state) return nullptr;
    ZWAssetGroupPacks& g = state->groups[group];
    const size_t assets = size_t(AssetCount(map, group));
    if (g.assets.size() != assets) {
        const size_t before = g.assets.size();
        g.assets.resize(assets);
        for (size_t i = before; i < assets; ++i) {
            g.assets[i] = {};
            g.assets[i].ownIndex = -1;
        }
    }
    ZWAssetGroup* ag = map.GetAssetGroup(group);
    for (size_t i = 0; i < assets; ++i) {
        ZWAsset* a = ag->GetAsset(int(i));
        a->variants = g.assets[i].table;
        a->variantWidth = kZWAssetVariants;
        if (a->variantCount <= 0 || a->variantCount > kZWAssetVariants) a->variantCount = kZWAssetVariants;
    }
    const std::vector<ZWTextureEntry>* extras = Extras(map, group);
    g.extraTextures.resize(extras ? extras->size() : 0, 0);
    return &g;
}

void FormatName(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void FormatName(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(out, size, format, args);
    va_end(args);
    if (n < 0 || size_t(n) >= size) out[0] = 0;  // a name that does not fit names no file
}

// The hashed file of a mode-2 name: "packFiles2\%.2s\%08x.dat".
void HashedPackName(const char* name, char* out, size_t size) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", HashFileName(name));
    FormatName(out, size, "packFiles2\\%.2s\\%s.dat", hex, hex);
}

const char* KindSuffix(int kind) {
    switch (kind) {
    case 1: case 3: case 4: return "_01";
    case 2: return "_f";
    case 6: return "_s";
    case 7: return "_l";
    default: return "";
    }
}

void ModelName(const ZWAsset& asset, int partSet, int variant, char* out, size_t size) {
    out[0] = 0;
    if (g_ZWAssetPackHooks.buildModelName) g_ZWAssetPackHooks.buildModelName(asset, partSet, variant, out, size);
    out[size - 1] = 0;
}

bool InstanceVariant(int kind, int variant) {
    return kind == 8 || kind == 5 || (kind == 2 && variant >= 2 && variant <= 7);
}

void AppendAnimationObject(ZWAssetPackState& state, uint32_t object) {
    if (!object) return;
    ScopedLock lock(g_animationListLock);
    state.animationObjects.push_back(object);
}

// Steps 5 and 6 of a load: the skeleton and animation entries, each bound to the instance in the slot its
// owner model entry was found for.
void BindSkeletonsAndAnimations(ZWMap& map, ZWAssetPackState& state, int group, ZWAssetPack& pack) {
    ZWAssetGroupPacks& g = state.groups[group];
    ZWAssetGroup* ag = map.GetAssetGroup(group);
    for (uint32_t pass = kZWAssetPackEntrySkeleton; pass <= kZWAssetPackEntryAnimation; ++pass) {
        std::vector<int> animationsOf(g.assets.size() * kZWAssetPartSets * kZWAssetVariants, 0);
        for (size_t e = 0; e < pack.entries.size(); ++e) {
            const ZWAssetPackEntry& entry = pack.entries[e];
            if (entry.kind != pass || entry.owner >= pack.remembered.size()) continue;
            const uint32_t r = pack.remembered[entry.owner];
            if (r == kNoRemembered) continue;
            const int asset = int(r & 0xFFFFu), p = int(r >> 24), v = int((r >> 16) & 0xFFu);
            if (asset < 0 || size_t(asset) >= g.assets.size() || p >= kZWAssetPartSets || v >= kZWAssetVariants)
                continue;
            ZWAssetRuntime& rt = g.assets[size_t(asset)];
            const int32_t handle = rt.table[p * kZWAssetVariants + v];
            if (!(rt.instanceMask[p] >> v & 1u) || handle <= 0) continue;
            const uint8_t* data = pack.bytes.data() + entry.offset;
            if (pass == kZWAssetPackEntrySkeleton) {
                if (g_ZWAssetPackHooks.attachSkeleton)
                    AppendAnimationObject(state, g_ZWAssetPackHooks.attachSkeleton(handle, data, entry.size));
                continue;
            }
            int& count = animationsOf[(size_t(asset) * kZWAssetPartSets + size_t(p)) * kZWAssetVariants + size_t(v)];
            if (count >= kZWCoreModelAnimations) continue;
            // The last 28 characters of the asset's name and the entry's number.
            const char* name = ag->GetAsset(asset)->name;
            const size_t length = strnlen(name, kZWNameLength);
            char animName[32];
            std::snprintf(animName, sizeof animName, "%.28s%3.3u", name + (length > 28 ? length - 28 : 0),
                          unsigned(e % 1000));
            if (!g_ZWAssetPackHooks.addAnimation) continue;
            const uint32_t object = g_ZWAssetPackHooks.addAnimation(handle, animName, data, entry.size);
            if (!object) continue;
            ++count;
            AppendAnimationObject(state, object);
        }
    }
}

// Step 4's animation copy: kind 5 without a shared animation whose flags ask for one.
void CopyAssetAnimation(const ZWAsset& asset, ZWAssetRuntime& rt, const ZWAssetPack& pack, uint32_t modelEntry) {
    const uint32_t low = asset.flags & 3u;
    const bool wants = low == 1 || ((low == 2 || low == 3) && (asset.flags & 0xCu) == 0xCu);
    if (asset.kind != 5 || (asset.flags & 0x80000u) || !wants) return;
    int32_t handle = 0;
    if (rt.instanceMask[1] & 1u) handle = rt.table[kZWAssetVariants];
    else if (rt.instanceMask[0] & 1u) handle = rt.table[0];
    if (handle <= 0) return;
    rt.animation.clear();
    for (const ZWAssetPackEntry& e : pack.entries)
        if (e.kind == kZWAssetPackEntryAnimation && e.owner == modelEntry)
            rt.animation.insert(rt.animation.end(), pack.bytes.begin() + e.offset, pack.bytes.begin() + e.offset + e.size);
    if (!rt.animation.empty() && g_ZWAssetPackHooks.buildAnimationState)
        g_ZWAssetPackHooks.buildAnimationState(handle, rt.animation.data(), uint32_t(rt.animation.size()));
}

}  // namespace

int ZWParseAssetPack(const uint8_t* data, size_t size, std::vector<ZWAssetPackEntry>& out, std::string& error) {
    out.clear();
    ByteReader r(data, size);
    uint32_t magic = 0, count = 0;
    if (!r.U32(magic) || !r.U32(count)) {
        error = "shorter than its header";
        return 0;
    }
    if (magic != kZWAssetPackMagic) {
        error = "not an asset pack (bad magic)";
        return 0;
    }
    if (count > kZWAssetPackMaxEntries || count > r.Remaining() / 16) {
        error = "more entries than the file holds";
        return 0;
    }
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ZWAssetPackEntry e = {};
        uint32_t length = 0;
        if (!r.U32(e.kind) || !r.U32(e.owner) || !r.U32(length)) {
            error = "an entry header runs past the end";
            return 0;
        }
        if (e.kind > kZWAssetPackEntryAnimation) {
            error = "an entry of unknown kind";
            return 0;
        }
        if (e.kind != kZWAssetPackEntryModel && e.owner >= i) {
            error = "a skeleton or animation entry without an earlier model entry";
            return 0;
        }
        if (length == 0 || length > kZWAssetPackNameMax || !r.ReadBytes(e.name, length)) {
            error = "an entry name is empty, too long or past the end";
            return 0;
        }
        if (std::memchr(e.name, 0, length)) {
            error = "an entry name holds a zero byte";
            return 0;
        }
        if (!r.U32(e.size) || e.size > r.Remaining()) {
            error = "entry data runs past the end";
            return 0;
        }
        e.offset = uint32_t(r.Pos());
        r.Skip(e.size);
        const size_t pad = (4 - (r.Pos() & 3)) & 3;
        if (pad && !r.Skip(pad)) {
            error = "entry padding runs past the end";
            return 0;
        }
        out.push_back(e);
    }
    for (uint32_t e = 0; e < count; ++e)
        if (out[e].kind != kZWAssetPackEntryModel && out[out[e].owner].kind != kZWAssetPackEntryModel) {
            error = "a skeleton or animation entry owned by an entry that is no model";
            out.clear();
            return 0;
        }
    return 1;
}

std::vector<uint8_t> ZWWriteAssetPack(const std::vector<ZWAssetPackSourceEntry>& entries) {
    if (entries.size() > kZWAssetPackMaxEntries) return {};
    ByteWriter w;
    w.U32(kZWAssetPackMagic);
    w.U32(uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZWAssetPackSourceEntry& e = entries[i];
        if (e.name.empty() || e.name.size() > kZWAssetPackNameMax || e.name.find('\0') != std::string::npos ||
            e.kind > kZWAssetPackEntryAnimation)
            return {};
        if (e.kind != kZWAssetPackEntryModel && (e.owner >= i || entries[e.owner].kind != kZWAssetPackEntryModel))
            return {};
        if (e.data.size() > 0x7FFFFFFFu) return {};
        w.U32(e.kind);
        w.U32(e.kind == kZWAssetPackEntryModel ? 0 : e.owner);
        w.U32(uint32_t(e.name.size()));
        w.Bytes(e.name.data(), e.name.size());
        w.U32(uint32_t(e.data.size()));
        w.Bytes(e.data.data(), e.data.size());
        w.Zeros((4 - (w.Size() & 3)) & 3);
    }
    return std::move(w.Bytes());
}

ZWAssetPack* ZWAssetPackState::Slot(int group, int slot) const {
    if (!GroupOk(group) || slot < 0 || size_t(slot) >= groups[group].slots.size()) return nullptr;
    return groups[group].slots[size_t(slot)].get();
}

int ZWAssetPackState::LoadPackFile(int group, int slot, const char* fileName, int slotCount, int /*perAsset*/,
                                   int /*kind*/) {
    if (!GroupOk(group) || slot < 0 || slot >= slotCount || slotCount > kZWAssetGroupBits || !fileName) return 0;
    if (!ZWIsSafePackfileName(fileName)) return 0;
    ZWAssetGroupPacks& g = groups[group];
    if (g.slots.size() < size_t(slotCount)) g.slots.resize(size_t(slotCount));
    std::vector<uint8_t> bytes;
    const int read = EngineFileReadWhole(fileName, bytes);
    if (read != 1) {
        ConsolePrint("Asset pack %s: %s; its assets stay unloaded\n", fileName,
                     read == -1 ? "missing" : "could not be read");
        return 0;
    }
    auto pack = std::unique_ptr<ZWAssetPack>(new (std::nothrow) ZWAssetPack);
    if (!pack) return 0;
    std::string error;
    if (!ZWParseAssetPack(bytes.data(), bytes.size(), pack->entries, error)) {
        ConsolePrint("Asset pack %s: %s; its assets stay unloaded\n", fileName, error.c_str());
        return 0;
    }
    pack->bytes = std::move(bytes);
    pack->remembered.assign(pack->entries.size(), kNoRemembered);
    if (!g.slots[size_t(slot)]) ++livePacks;
    g.slots[size_t(slot)] = std::move(pack);
    return 1;
}

uint32_t ZWAssetPackState::FindPackEntry(int group, int slot, const char* name) const {
    const ZWAssetPack* pack = Slot(group, slot);
    if (!pack || !name || !name[0]) return 0;
    for (size_t e = 0; e < pack->entries.size() && e < 0xFFFFu; ++e) {
        const ZWAssetPackEntry& entry = pack->entries[e];
        if (entry.kind == kZWAssetPackEntryModel && entry.size > 0 && strcasecmp(entry.name, name) == 0)
            return (uint32_t(slot) << 16) | uint32_t(e + 1);
    }
    return 0;
}

const ZWAssetPackEntry* ZWAssetPackState::Entry(int group, uint32_t handle, const uint8_t** data) const {
    const ZWAssetPack* pack = Slot(group, int(handle >> 16));
    const uint32_t e = (handle & 0xFFFFu);
    if (!pack || e == 0 || e > pack->entries.size()) return nullptr;
    if (data) *data = pack->bytes.data() + pack->entries[e - 1].offset;
    return &pack->entries[e - 1];
}

void ZWAssetPackState::NotifyPackUnloaded(int group, int index) {
    // Only a pack that is loaded is unloaded (and said so): the group packs' callers report slot 0 for every asset.
    if (!GroupOk(group) || index < 0 || size_t(index) >= groups[group].slots.size()) return;
    if (!groups[group].slots[size_t(index)]) return;
    ConsolePrint("Unloading packfile %d %d.\n", group, index);
    --livePacks;
    groups[group].slots[size_t(index)].reset();
}

ZWAssetPackState* ZWGetAssetPackState(ZWMap& map) {
    if (!map.m_assetPacks) map.m_assetPacks = new (std::nothrow) ZWAssetPackState;
    return map.m_assetPacks;
}

void ZWFreeAssetPackState(ZWMap& map) {
    if (!map.m_assetPacks) return;
    for (int g = 0; g < kZWAssetGroups; ++g)
        for (int i = 0; i < kZWAssetGroupBits; ++i)
            if (TestBit(map.m_assetPacks->groups[g].loaded, i)) map.UnloadAssetPack(g, i);
    for (int g = 0; g < kZWAssetGroups; ++g)
        if (ZWAssetGroup* ag = map.GetAssetGroup(g))
            for (int i = 0; i < ag->assets.Count() && size_t(i) < map.m_assetPacks->groups[g].assets.size(); ++i)
                if (ag->GetAsset(i)->variants == map.m_assetPacks->groups[g].assets[size_t(i)].table)
                    ag->GetAsset(i)->variants = nullptr;
    delete map.m_assetPacks;
    map.m_assetPacks = nullptr;
}

int ZWAssetGroupExtraCount(ZWMap& map, int group) {
    const std::vector<ZWTextureEntry>* extras = Extras(map, group);
    return extras ? int(std::min<size_t>(extras->size(), kZWAssetGroupBits)) : 0;
}

const char* ZWAssetGroupExtraName(ZWMap& map, int group, int i) {
    const std::vector<ZWTextureEntry>* extras = Extras(map, group);
    return extras && i >= 0 && size_t(i) < extras->size() ? (*extras)[size_t(i)].path : nullptr;
}

int32_t ZWAssetGroupExtraTexture(ZWMap& map, int group, int i) {
    ZWAssetPackState* s = map.m_assetPacks;
    if (!s || !GroupOk(group) || i < 0 || size_t(i) >= s->groups[group].extraTextures.size()) return 0;
    return s->groups[group].extraTextures[size_t(i)];
}

int ZWIsAssetPackLoaded(ZWMap& map, int group, int index) {
    return map.m_assetPacks && GroupOk(group) && TestBit(map.m_assetPacks->groups[group].loaded, index) ? 1 : 0;
}

int ZWIsAssetPackSettled(ZWMap& map, int group, int index) {
    if (!map.m_assetPacks || !GroupOk(group)) return 0;
    const ZWAssetGroupPacks& g = map.m_assetPacks->groups[group];
    return TestBit(g.loaded, index) || TestBit(g.failed, index) ? 1 : 0;
}

int32_t ZWGetAssetSlot(ZWMap& map, int group, int asset, int partSet, int variant) {
    ZWAssetPackState* s = map.m_assetPacks;
    if (!s || !GroupOk(group) || asset < 0 || size_t(asset) >= s->groups[group].assets.size() || partSet < 0 ||
        partSet >= kZWAssetPartSets || variant < 0 || variant >= kZWAssetVariants)
        return 0;
    return s->groups[group].assets[size_t(asset)].table[partSet * kZWAssetVariants + variant];
}

int ZWGetAssetPackedBox(ZWMap& map, int group, int asset, int variant, Vec3& minimum, Vec3& maximum) {
    const ZWAssetPackState* s = map.m_assetPacks;
    if (!s || !GroupOk(group) || asset < 0 || size_t(asset) >= s->groups[group].assets.size() || variant < 0 ||
        variant >= kZWAssetVariants)
        return 0;
    const ZWAssetRuntime& rt = s->groups[group].assets[size_t(asset)];
    if (!(rt.packedBoxMask >> variant & 1u)) return 0;
    const float* b = rt.packedBox[variant];
    minimum = MakeVec3(b[0], b[1], b[2]);
    maximum = MakeVec3(b[3], b[4], b[5]);
    return 1;
}

int ZWAssetPackPath(ZWMap& map, int group, int index, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    ZWAssetGroup* ag = map.GetAssetGroup(group);
    if (!ag || index < 0) return 0;
    const int assets = AssetCount(map, group), extras = ZWAssetGroupExtraCount(map, group);
    const uint32_t mode = map.m_services.packMode;
    if (mode == 1) {
        char name[kZWNameLength + 1] = {};
        std::memcpy(name, ag->name, kZWNameLength);
        if (!name[0] || !ZWIsSafePackfileName(name)) return 0;
        for (char* c = name; *c; ++c)
            if (*c == ' ') *c = '_';
        FormatName(out, size, "packFiles\\%s.dat", name);
    } else if (mode == 2) {
        if (index >= assets + extras) return 0;
        char name[300] = {};
        if (index >= assets) {
            std::snprintf(name, sizeof name, "%s", ZWAssetGroupExtraName(map, group, index - assets));
        } else {
            const ZWAsset* a = ag->GetAsset(index);
            if (a->name[0] == '<') return 0;
            const char* suffix = KindSuffix(a->kind);
            if (a->name[0]) std::snprintf(name, sizeof name, "%.*s%s.ght", int(kZWNameLength), a->name, suffix);
        }
        HashedPackName(name, out, size);
    } else {
        return 0;
    }
    return out[0] && ZWIsSafePackfileName(out) ? 1 : 0;
}

ZWAssetPackCounts ZWCountAssetPacks(ZWMap& map) {
    ZWAssetPackCounts c = {};
    const ZWAssetPackState* s = map.m_assetPacks;
    if (!s) return c;
    c.packs = s->livePacks;
    for (const ZWAssetGroupPacks& g : s->groups) {
        for (const ZWAssetRuntime& rt : g.assets)
            for (int p = 0; p < kZWAssetPartSets; ++p) c.models += __builtin_popcount(rt.instanceMask[p]);
        for (int32_t t : g.extraTextures) c.textures += t != 0;
        for (uint32_t w : g.loaded) c.loadedAssets += __builtin_popcount(w);
    }
    return c;
}

void ZWMap::LoadAssetPack(int group, int index) {
    ZWAssetGroup* ag = GetAssetGroup(group);
    ZWAssetGroupPacks* g = ag ? GroupPacks(*this, group) : nullptr;
    ZWAssetPackState* state = m_assetPacks;
    if (!g || !state || index < 0) return;
    const uint32_t mode = m_services.packMode;
    const int assets = AssetCount(*this, group), extras = ZWAssetGroupExtraCount(*this, group);
    if (assets + extras > kZWAssetGroupBits) return;
    int first = index, last = index, kind = 0;
    if (mode == 1) {
        first = 0;
        last = assets + extras - 1;
    } else if (mode == 2) {
        if (index >= assets + extras) return;
        kind = index < assets ? ag->GetAsset(index)->kind : int((*Extras(*this, group))[size_t(index - assets)].value);
    } else {
        return;
    }
    if (last < first) return;
    char file[300];
    if (!ZWAssetPackPath(*this, group, index, file, sizeof file)) return;
    if (TestBit(g->loaded, first)) return;
    const int slot = mode == 1 ? 0 : index;
    const int slotCount = mode == 1 ? 1 : assets + extras;
    if (!state->LoadPackFile(group, slot, file, slotCount, mode == 2, kind)) {
        for (int i = first; i <= last; ++i) {
            SetBit(g->failed, i, true);
            g->failedStep[i] = state->step;
        }
        return;
    }
    ZWAssetPack* pack = state->Slot(group, slot);
    for (int i = first; i <= last; ++i) {
        SetBit(g->failed, i, false);
        // A group pack read again (its first asset was unloaded) leaves the assets still loaded as they are,
        // so their models are not made twice.
        if (TestBit(g->loaded, i)) continue;
        if (i < assets) {
            ZWAsset* a = ag->GetAsset(i);
            if (a->name[0] == '<') continue;
            ZWAssetRuntime& rt = g->assets[size_t(i)];
            uint32_t variant0Entry = kNoRemembered;
            for (int v = 0; v < kZWAssetVariants; ++v)
                for (int p = 0; p < kZWAssetPartSets; ++p) {
                    char name[300];
                    ModelName(*a, p, v, name, sizeof name);
                    const uint32_t handle = state->FindPackEntry(group, slot, name);
                    int32_t value = 0;
                    if (handle) {
                        const uint32_t entry = (handle & 0xFFFFu) - 1;
                        pack->remembered[entry] = (uint32_t(p << 8 | v) << 16) | uint32_t(i);
                        if (p == 0 && v == 0) variant0Entry = entry;
                        const ZWAssetPackEntry& e = pack->entries[entry];
                        Vec3 lo, hi;
                        if (p == 0 && g_ZWAssetPackHooks.packedModelBox &&
                            g_ZWAssetPackHooks.packedModelBox(pack->bytes.data() + e.offset, e.size, lo, hi)) {
                            const float box[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
                            std::memcpy(rt.packedBox[v], box, sizeof box);
                            rt.packedBoxMask |= uint16_t(1u << v);
                        }
                        if (InstanceVariant(a->kind, v)) {
                            if (g_ZWAssetPackHooks.createModelInstance)
                                value = g_ZWAssetPackHooks.createModelInstance(pack->bytes.data() + e.offset, e.size,
                                                                               e.name);
                            if (value > 0) rt.instanceMask[p] |= uint16_t(1u << v);
                            else value = 0;
                        } else {
                            if (g_ZWAssetPackHooks.bindModelTextures)
                                g_ZWAssetPackHooks.bindModelTextures(pack->bytes.data() + e.offset, e.size);
                            value = int32_t(handle);
                        }
                    }
                    // A slot that already holds an instance keeps it (a second pack naming the same variant).
                    if (!(rt.instanceMask[p] >> v & 1u) || value) rt.table[p * kZWAssetVariants + v] = value;
                }
            rt.ownIndex = i;
            CopyAssetAnimation(*a, rt, *pack, variant0Entry);
        } else {
            // An extra entry: the texture of its name without a three-letter extension.
            const char* name = ZWAssetGroupExtraName(*this, group, i - assets);
            char key[260] = {};
            std::snprintf(key, sizeof key, "%s", name ? name : "");
            const size_t n = strlen(key);
            if (n >= 4 && key[n - 4] == '.') key[n - 4] = 0;
            g->extraTextures[size_t(i - assets)] =
                key[0] && g_ZWAssetPackHooks.findTextureByKey ? g_ZWAssetPackHooks.findTextureByKey(HashFileName(key)) : 0;
        }
    }
    BindSkeletonsAndAnimations(*this, *state, group, *pack);
    if (mode == 2) {
        SetBit(g->loaded, index, true);
    } else {
        for (int i = first; i <= last; ++i)
            if (i >= assets || ag->GetAsset(i)->name[0] != '<') SetBit(g->loaded, i, true);
    }
}

int ZWMap::GetAssetPreviewModel(int group, int index) {
    ZWAssetGroup* ag = GetAssetGroup(group);
    ZWAsset* a = ag ? ag->GetAsset(index) : nullptr;
    if (!a) return 0;
    char name[300];
    ModelName(*a, 0, 0, name, sizeof name);
    return 0;
}

void ZWMap::MarkMapWideAssetIds(IdBitSet& set) {
    // Particle-system definitions: words 0 and 1 are the asset references, word 2 the marker.
    for (const ZWParticleSystemDef& def : m_particleSystemDefs)
        if (int32_t(def.words[2]) < 0)
            for (int w = 0; w < 2; ++w) SetInsert(set, def.words[w]);
    // Map-wide edge-reference records: words 1..3 the references, word 5 the in-use word.
    for (const ZWDirtSetting& d : m_dirtSettings) {
        if (!d.words[5]) continue;
        for (int w = 1; w <= 3; ++w) {
            const uint32_t ref = d.words[w];
            if (ref == 0xFFFFFFFFu) continue;
            const ZWAssetGroup* g = ref < 0x800000u ? GetAssetGroup(int(ref >> 16)) : nullptr;
            SetInsert(set, g ? uint32_t(int32_t(ref) + g->baseIndex) : ref);
        }
    }
}

void ZWMap::CollectUnloadCandidates() {
    ZWAssetPackState* state = ZWGetAssetPackState(*this);
    if (!state) return;
    IdBitSet& candidates = m_idSets[kCandidateSet];
    const IdBitSet& wanted = m_idSets[0];
    candidates.count = 0;
    std::memset(candidates.bits, 0, sizeof candidates.bits);
    candidates.inserted.Clear();
    state->candidateWord = 0;
    for (int g = 0; g < kZWAssetGroups; ++g) {
        const int n = std::min(AssetCount(*this, g) + ZWAssetGroupExtraCount(*this, g), kZWAssetGroupBits);
        for (int i = 0; i < n; ++i) {
            const uint32_t id = uint32_t(g) << 16 | uint32_t(i);
            if (TestBit(state->groups[g].loaded, i) && !SetHas(wanted, id)) SetInsert(candidates, id);
        }
    }
    state->releaseList.Clear();
    for (size_t k = state->loadedFiles.size(); k-- > 0;) {
        const ZWAssetPackState::File& f = state->loadedFiles[k];
        const bool requested = std::any_of(state->fileRequests.begin(), state->fileRequests.end(),
                                           [&](const ZWAssetPackState::File& q) { return q.hash == f.hash; });
        if (requested) continue;
        if (f.value > 0) state->releaseList.PushBack(f.value);
        state->loadedFiles.erase(state->loadedFiles.begin() + std::ptrdiff_t(k));
    }
}

void ZWMap::UnloadAssetPack(int group, int index) {
    ZWAssetPackState* state = m_assetPacks;
    ZWAssetGroup* ag = GetAssetGroup(group);
    if (!state || !ag || index < 0 || index >= kZWAssetGroupBits) return;
    ZWAssetGroupPacks& g = state->groups[group];
    if (!TestBit(g.loaded, index)) return;
    SetBit(g.loaded, index, false);
    const int assets = std::min(AssetCount(*this, group), int(g.assets.size()));
    const int extras = int(g.extraTextures.size());
    const uint32_t mode = m_services.packMode;
    int reported = index;
    if (index < assets) {
        const int from = mode == 1 ? 0 : index, to = mode == 1 ? assets - 1 : index;
        for (int i = from; i <= to; ++i) {
            ZWAssetRuntime& rt = g.assets[size_t(i)];
            if (rt.ownIndex != index) continue;
            const ZWAsset* a = ag->GetAsset(i);
            const int range = a->kind == 5 ? 16 : a->kind == 2 ? 8 : kZWAssetVariants;
            const int variants = std::min(a->variantCount > 0 ? a->variantCount : kZWAssetVariants, kZWAssetVariants);
            for (int p = 0; p < kZWAssetPartSets; ++p)
                for (int v = 0; v < variants && v < range; ++v) {
                    const int32_t h = rt.table[p * kZWAssetVariants + v];
                    if (h > 0 && (rt.instanceMask[p] >> v & 1u) && g_ZWAssetPackHooks.deleteModelInstance)
                        g_ZWAssetPackHooks.deleteModelInstance(h);
                }
            std::memset(rt.table, 0, sizeof rt.table);
            rt.instanceMask[0] = rt.instanceMask[1] = 0;
            rt.packedBoxMask = 0;
            rt.ownIndex = -1;
            rt.animation.clear();
            rt.animation.shrink_to_fit();
            if (g_ZWAssetPackHooks.resetAssetAnimation) g_ZWAssetPackHooks.resetAssetAnimation(*this, group, i);
        }
    } else if (index - assets < extras) {
        g.extraTextures[size_t(index - assets)] = 0;
    }
    if (mode == 1) {
        bool anyLoaded = false;
        for (int i = 0; i < assets && !anyLoaded; ++i) anyLoaded = TestBit(g.loaded, i);
        if (!anyLoaded) {
            std::fill(g.extraTextures.begin(), g.extraTextures.end(), 0);
            reported = 0;
        }
    }
    state->NotifyPackUnloaded(group, reported);
}

void ZWMap::UpdateAssetPacks(const IdBitSet& wanted) {
    ZWAssetPackState* state = ZWGetAssetPackState(*this);
    if (!state) return;
    ++state->step;
    const uint32_t mode = m_services.packMode;
    if (mode == 1 || mode == 2) {
        const int n = wanted.inserted.Count();
        for (int k = 0; k < n; ++k) {
            const uint32_t id = *wanted.inserted.At(k);
            const int group = int(id >> 16), index = int(id & 0xFFFFu);
            if (!GroupOk(group) || index >= kZWAssetGroupBits) continue;
            const ZWAssetGroupPacks& g = state->groups[group];
            const int first = mode == 1 ? 0 : index;
            if (TestBit(g.loaded, first) || TestBit(g.loaded, index)) continue;
            if (TestBit(g.failed, first) && state->step - g.failedStep[first] < kZWAssetPackRetrySteps) continue;
            LoadAssetPack(group, index);
        }
    }
    CollectUnloadCandidates();
    const IdBitSet& candidates = m_idSets[kCandidateSet];
    for (int k = 0; k < candidates.inserted.Count(); ++k) {
        const uint32_t id = *candidates.inserted.At(k);
        UnloadAssetPack(int(id >> 16), int(id & 0xFFFFu));
    }
}

void InstallAssetPackHooks() {
    g_ZWAssetSetHooks.markMapWideAssetIds = [](ZWMap& map, IdBitSet& set) { map.MarkMapWideAssetIds(set); };
    g_ZWAssetSetHooks.updateAssetPacks = [](ZWMap& map, const IdBitSet& wanted) { map.UpdateAssetPacks(wanted); };
}

void ZWChooseAssetPackMode(ZWMap& map) {
    if (map.m_services.packMode != 0 || PackMode.load() == 0) return;
    for (uint32_t mode = 1; mode <= 2; ++mode) {
        map.m_services.packMode = mode;
        for (int g = 0; g < kZWAssetGroups; ++g) {
            const int n = mode == 1 ? 1 : AssetCount(map, g) + ZWAssetGroupExtraCount(map, g);
            for (int i = 0; i < n && AssetCount(map, g) > 0; ++i) {
                char file[300];
                if (ZWAssetPackPath(map, g, i, file, sizeof file) && EngineFileExists(file)) return;
            }
        }
    }
    map.m_services.packMode = 0;
}
