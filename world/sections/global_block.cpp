// The global block: asset groups, two 1024-entry tables, sound groups, map-wide record lists
// and the sign-text keys.
#include <cstring>

#include "app/core/console.h"
#include "app/core/hash.h"
#include "world/sections/map_data.h"
#include "world/sections/map_data_store.h"
#include "world/sections/sound_tables.h"
#include "world/sections/word_stream.h"

namespace {

// Sections of the global block read into the map's own records; the others are kept as bytes.
bool IsTypedGlobalSection(int s) { return s == 7 || s == 8 || s == 15 || s == 16; }

// Edge-reference records: record word of each file word. Word 5 is the presence word, word 7
// is not in the file.
constexpr uint8_t kDirtSettingFields[92] = {
    0,  1,  2,  3,  4,  6,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70,
    71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 81};

void WriteTypedGlobalSection(ZWWordWriter& w, ZWMap& map, int s) {
    switch (s) {
    case 7: {
        uint32_t n = map.m_dirtSettings.Count() > 0 ? uint32_t(map.m_dirtSettings.Count()) : 0;
        w.U32(n);
        for (uint32_t i = 0; i < n; ++i) {
            const ZWDirtSetting& d = *map.m_dirtSettings.At(int(i));
            w.U32(d.words[0]);
            char name[16];
            std::memcpy(name, &d.words[1], sizeof name);
            name[15] = 0;
            w.Name(name, sizeof name);
            for (int k = 5; k < 92; ++k) w.U32(d.words[kDirtSettingFields[k]]);
        }
        break;
    }
    case 8: {
        uint32_t n = map.m_particleSystemDefs.Count() > 0 ? uint32_t(map.m_particleSystemDefs.Count()) : 0;
        w.U32(n);
        for (uint32_t i = 0; i < n; ++i) {
            const ZWParticleSystemDef& d = *map.m_particleSystemDefs.At(int(i));
            w.U32(d.words[0]);
            w.U32(0);
            w.Words(d.words + 1, 8);
            w.U32(0);
            w.Words(d.words + 9, 145);
            w.Name(d.name, sizeof d.name);
        }
        break;
    }
    case 15: {
        uint32_t n = map.m_speakerNames.Count() > 0 ? uint32_t(map.m_speakerNames.Count()) : 0;
        w.U32(n);
        for (uint32_t i = 0; i < n; ++i) w.PaddedBytes(map.m_speakerNames.At(int(i))->name, kZWNameLength);
        break;
    }
    case 16: {
        uint32_t n = map.m_paramBlocks.Count() > 0 ? uint32_t(map.m_paramBlocks.Count()) : 0;
        w.U32(n);
        for (uint32_t i = 0; i < n; ++i) {
            const ZWParamBlock& p = *map.m_paramBlocks.At(int(i));
            w.U32(p.uid);
            w.Words(p.values, 3);
            w.Words(p.data, 16);
            w.Name(p.name[0] ? p.name : "<no name>", sizeof p.name);
        }
        break;
    }
    default: break;
    }
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

void DefaultAssetWords(uint32_t words[35]) {
    std::memset(words, 0, 35 * 4);
    for (int i = 27; i <= 30; ++i) words[i] = FloatAsWord(1.0f);  // asset words 92..95
    words[31] = FloatAsWord(800.0f);
    words[33] = FloatAsWord(20000.0f);
}

class GlobalReader {
public:
    GlobalReader(ZWWordReader& r, ZWMap* map) : m_r(r), m_map(map) {
        m_store = map ? ZWGetMapDataStore(*map) : nullptr;
        if (map && !m_store) r.Fail();
    }

    void Run() {
        AssetGroups();
        Table(0);
        SoundGroups();
        Table(1);
        for (int s = 5; s <= 16 && m_r.Ok(); ++s) {
            if (IsTypedGlobalSection(s)) Typed(s);
            else ZWReadSoundTable(m_r, m_map, s);
        }
        SignKeys();
    }

private:
    void AssetGroups() {
        size_t at = m_r.Offset();
        uint32_t groups = m_r.U32();
        if (groups > uint32_t(kZWAssetGroups)) {
            m_r.FailAt(at);
            return;
        }
        if (!m_r.CheckCount(groups, 10)) return;
        if (m_store) m_store->assetGroupCount = int32_t(groups);
        // The block holds every asset group: those past its count, left by an earlier act, go.
        for (int g = int(groups); m_map && g < kZWAssetGroups; ++g) {
            ZWAssetGroup* group = m_map->GetAssetGroup(g);
            std::memset(group->name, 0, sizeof group->name);
            ZWSetListCount(group->assets, 0);
            if (m_store) {
                m_store->assetExtras[g].clear();
                m_store->textures[g].clear();
            }
        }
        for (uint32_t g = 0; g < groups && m_r.Ok(); ++g) {
            size_t countAt = m_r.Offset();
            uint32_t assets = m_r.U32(), textures = m_r.U32();
            if (int32_t(assets) < 0 || int32_t(textures) < 0) m_r.FailAt(countAt);
            char name[32];
            m_r.Name(name, 32);
            if (!m_r.CheckCount(assets, 102) || !m_r.CheckCount(textures, 65)) return;
            ZWAssetGroup* group = m_map ? m_map->GetAssetGroup(int(g)) : nullptr;
            std::vector<ZWAssetExtra>* extras = m_store ? &m_store->assetExtras[g] : nullptr;
            if (group) {
                std::memcpy(group->name, name, sizeof name);
                int old = group->assets.Count() > 0 ? group->assets.Count() : 0;
                if (int(assets) != old && !ZWSetListCount(group->assets, assets)) {
                    ConsolePrint("Map data: out of memory for %u assets\n", assets);
                    m_r.Fail();
                    return;
                }
                size_t before = extras->size();
                extras->resize(assets);
                for (size_t i = before; i < assets; ++i) DefaultAssetWords((*extras)[i].words);
            }
            for (uint32_t i = 0; i < assets && m_r.Ok(); ++i) Asset(group, extras ? &(*extras)[i] : nullptr, int(i));
            std::vector<ZWTextureEntry> entries(m_store ? textures : 0);
            for (uint32_t t = 0; t < textures && m_r.Ok(); ++t) {
                char path[256];
                m_r.Name(path, 256);
                uint32_t value = m_r.U32();
                if (m_store) {
                    std::memcpy(entries[t].path, path, sizeof path);
                    entries[t].value = value;
                }
            }
            if (m_store && m_r.Ok()) m_store->textures[g] = std::move(entries);
        }
    }

    void Asset(ZWAssetGroup* group, ZWAssetExtra* extra, int index) {
        char path[256];
        m_r.Name(path, 256);
        uint32_t words[36];
        m_r.Words(words, 36);  // asset words 64..99
        uint32_t mask = m_r.U32();
        std::vector<uint32_t> parts[kZWAssetPartSlots];
        for (int m = 0; m < kZWAssetPartSlots && m_r.Ok(); ++m) {
            if (!(mask & (1u << m))) continue;
            uint32_t n = m_r.Count(9);
            parts[m].resize(size_t(n) * 9);
            m_r.Words(parts[m].data(), parts[m].size());
        }
        if (mask >> kZWAssetPartSlots) m_r.Fail();
        uint32_t records = m_r.Count(13);
        std::vector<uint32_t> rec44(size_t(records) * 13);
        for (uint32_t k = 0; k < records && m_r.Ok(); ++k) {
            uint32_t* e = &rec44[size_t(k) * 13];
            m_r.Words(e, 13);
            e[0] = uint32_t(int32_t(int8_t(e[0] & 0xFFu)));
            e[1] = uint32_t(int32_t(int8_t(e[1] & 0xFFu)));
            e[2] &= 0xFFFFu;
        }
        if (!group || !extra || !m_r.Ok()) return;
        ZWAsset* asset = group->assets.At(index);
        if (!asset) return;
        asset->kind = int32_t(words[0]);
        asset->flags = words[1];
        asset->secondFlags = words[3];
        ZWSetName(asset->name, sizeof asset->name, BaseName(path));
        std::memcpy(extra->path, path, sizeof path);
        uint32_t small = extra->words[32];
        std::memcpy(extra->words, words + 1, 35 * 4);
        // Words 73..82, the setting block, are the door parameters (the first is the opening speed).
        std::memcpy(asset->doorParams, words + 9, sizeof asset->doorParams);
        if (words[33] < 1 || words[33] > 8) extra->words[32] = small;
        uint32_t flags = words[1];
        if (flags & 0x400u) extra->words[34] = (flags & 0x80000u) ? 3 : 1;
        else if (flags & 0x800u) extra->words[34] = 2;
        for (int m = 0; m < kZWAssetPartSlots; ++m) {
            if (!(mask & (1u << m))) continue;
            // An entry's flags are its ninth word, written again as its fourth; its eighth word is not read, so
            // an entry the asset already had keeps its own.
            const std::vector<uint32_t>& old = extra->parts[m];
            for (size_t k = 0; k + 9 <= parts[m].size(); k += 9) {
                parts[m][k + 3] = parts[m][k + 8];
                parts[m][k + 7] = k + 9 <= old.size() ? old[k + 7] : 0;
            }
            extra->parts[m] = std::move(parts[m]);
        }
        extra->records44 = std::move(rec44);
    }

    void Table(int t) {
        const uint8_t* bytes = m_r.PaddedBytes(16384);
        if (!bytes || !m_store) return;
        std::vector<uint32_t>& table = m_store->tables[t];
        table.resize(4096);
        for (int i = 0; i < 4096; ++i) table[size_t(i)] = LoadLE32(bytes + 4 * i);
        for (int i = 0; i < 4096; i += 4) table[size_t(i)] |= 1u;
    }

    void SoundGroups() {
        size_t at = m_r.Offset();
        uint32_t groups = m_r.U32();
        if (groups > uint32_t(kZWSoundGroups)) {
            m_r.FailAt(at);
            return;
        }
        if (!m_r.CheckCount(groups, 11)) return;
        if (m_map) m_map->m_soundGroupCount = int32_t(groups);
        for (uint32_t g = 0; g < groups && m_r.Ok(); ++g) {
            uint32_t counts[2];
            counts[0] = m_r.U32(), counts[1] = m_r.U32();
            char name[32];
            m_r.Name(name, 32);
            uint32_t value = m_r.U32();
            if (!m_r.CheckCount(uint64_t(counts[0]) + counts[1], 67)) return;
            std::vector<ZWSoundEntry> lists[2];
            for (int l = 0; l < 2; ++l) {
                for (uint32_t i = 0; i < counts[l] && m_r.Ok(); ++i) {
                    char path[256];
                    m_r.Name(path, 256);
                    ZWSoundEntry e;
                    e.flags = m_r.U32();
                    e.values[0] = m_r.U32(), e.values[1] = m_r.U32();
                    const char* base = BaseName(path);
                    if (l == 0) {
                        e.hash = HashFileName(base);
                        e.flags |= 0x100u | (base[0] == '<' ? 0x200u : 0u);
                        // The name stays beside its hash, so that the entry is written as it was read ("Hash" for
                        // one that came by hash alone).
                        if (std::strcmp(base, "Hash") != 0) ZWSetName(e.name, sizeof e.name, base);
                    } else {
                        ZWSetName(e.name, sizeof e.name, base);
                    }
                    if (m_store) lists[l].push_back(e);
                }
            }
            if (!m_map || !m_r.Ok()) continue;
            ZWSoundGroup& group = m_map->m_soundGroups[g];
            std::memcpy(group.name, name, sizeof name);
            group.value = value;
            m_store->sounds[g][0] = std::move(lists[0]);
            m_store->sounds[g][1] = std::move(lists[1]);
        }
    }


    void Typed(int s) {
        switch (s) {
        case 7: DirtSettings(); break;
        case 8: ParticleDefs(); break;
        case 15: SpeakerNames(); break;
        case 16: ParamBlocks(); break;
        default: m_r.Fail(); break;
        }
    }

    // Sizes a map-wide list to n; false (and failed) when memory runs out.
    template <class T>
    bool SizeList(KLTArrayOf<T>& list, uint32_t n) {
        if (!n) {
            list.Clear();
            return true;
        }
        if (ZWSetListCount(list, n)) return true;
        ConsolePrint("Map data: out of memory for %u map-wide records\n", n);
        m_r.Fail();
        return false;
    }

    void DirtSettings() {
        uint32_t n = m_r.Count(92);
        if (!m_r.Ok() || (m_map && !SizeList(m_map->m_dirtSettings, n))) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            uint32_t file[92];
            file[0] = m_r.U32();
            char name[16] = {};
            m_r.Name(name, sizeof name);
            std::memcpy(&file[1], name, sizeof name);
            m_r.Words(file + 5, 87);
            ZWDirtSetting* d = m_map && m_r.Ok() ? m_map->m_dirtSettings.At(int(i)) : nullptr;
            if (!d) continue;
            for (int k = 0; k < 92; ++k) d->words[kDirtSettingFields[k]] = file[k];
            d->words[5] = 1;
            UidTableAdd(kUidDirtSettings, file[0], int(i));
        }
    }

    void ParticleDefs() {
        uint32_t n = m_r.Count(164);
        if (!m_r.Ok() || (m_map && !SizeList(m_map->m_particleSystemDefs, n))) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            uint32_t words[154];
            words[0] = m_r.U32();
            m_r.U32();  // reserved
            m_r.Words(words + 1, 8);
            m_r.U32();  // reserved
            m_r.Words(words + 9, 145);
            char name[kZWNameLength] = {};
            m_r.Name(name, sizeof name);
            ZWParticleSystemDef* d = m_map && m_r.Ok() ? m_map->m_particleSystemDefs.At(int(i)) : nullptr;
            if (!d) continue;
            std::memcpy(d->words, words, sizeof words);
            std::memcpy(d->name, name, sizeof name);
            d->nameHash = HashFileName(d->name);
        }
    }

    void SpeakerNames() {
        uint32_t n = m_r.Count(8);
        if (!m_r.Ok() || (m_map && !SizeList(m_map->m_speakerNames, n))) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            const uint8_t* name = m_r.PaddedBytes(kZWNameLength);
            ZWName32* e = m_map && name ? m_map->m_speakerNames.At(int(i)) : nullptr;
            if (e) std::memcpy(e->name, name, kZWNameLength);
        }
    }

    void ParamBlocks() {
        uint32_t n = m_r.Count(36);
        if (!m_r.Ok() || (m_map && !SizeList(m_map->m_paramBlocks, n))) return;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            uint32_t words[20];
            m_r.Words(words, 20);
            const uint8_t* name = m_r.PaddedBytes(64);
            ZWParamBlock* p = m_map && name ? m_map->m_paramBlocks.At(int(i)) : nullptr;
            if (!p) continue;
            p->uid = words[0];
            std::memcpy(p->values, words + 1, sizeof p->values);
            std::memcpy(p->data, words + 4, sizeof p->data);
            // The name is cut to 63 characters.
            std::memcpy(p->name, name, sizeof p->name);
            p->name[sizeof p->name - 1] = 0;
            UidTableAdd(kUidParamBlock, p->uid, int(i));
        }
    }

    void SignKeys() {
        uint32_t n = m_r.Count(16);
        std::vector<std::string> keys;
        for (uint32_t i = 0; i < n && m_r.Ok(); ++i) {
            char key[64];
            m_r.Name(key, 64);
            ZWSanitiseName(key, sizeof key);
            if (m_store) keys.emplace_back(key);
        }
        if (m_store && m_r.Ok()) m_store->signKeys = std::move(keys);
    }

    ZWWordReader& m_r;
    ZWMap* m_map;
    ZWMapDataStore* m_store = nullptr;
};

void WriteGlobal(ZWWordWriter& w, ZWMap& map) {
    ZWMapDataStore* store = map.m_mapDataStore;
    int groups = store ? store->assetGroupCount : 0;
    for (int g = 0; g < kZWAssetGroups; ++g)
        if (map.m_assetGroups[g].name[0] || map.m_assetGroups[g].assets.Count() > 0) groups = std::max(groups, g + 1);
    w.U32(uint32_t(groups));
    for (int g = 0; g < groups; ++g) {
        ZWAssetGroup& group = map.m_assetGroups[g];
        int assets = group.assets.Count() > 0 ? group.assets.Count() : 0;
        const std::vector<ZWTextureEntry>* textures = store ? &store->textures[g] : nullptr;
        w.U32(uint32_t(assets));
        w.U32(textures ? uint32_t(textures->size()) : 0);
        w.Name(group.name, 32);
        for (int i = 0; i < assets; ++i) {
            const ZWAsset& asset = *group.assets.At(i);
            const ZWAssetExtra* extra =
                store && size_t(i) < store->assetExtras[g].size() ? &store->assetExtras[g][size_t(i)] : nullptr;
            w.Name(extra && extra->path[0] ? extra->path : asset.name, extra && extra->path[0] ? 256 : 32);
            if (!(extra && extra->path[0])) w.PaddedBytes(nullptr, 224);
            w.U32(uint32_t(asset.kind));
            w.U32(asset.flags);
            uint32_t words[35];
            if (extra) std::memcpy(words, extra->words, sizeof words);
            else DefaultAssetWords(words);
            words[2] = asset.secondFlags;
            // The mode as the reader stores it.
            if (asset.flags & 0x400u) words[34] = (asset.flags & 0x80000u) ? 3 : 1;
            else if (asset.flags & 0x800u) words[34] = 2;
            w.Words(words + 1, 34);  // asset words 66..99
            uint32_t mask = 0;
            for (int m = 0; extra && m < kZWAssetPartSlots; ++m)
                if (!extra->parts[m].empty()) mask |= 1u << m;
            w.U32(mask);
            for (int m = 0; m < kZWAssetPartSlots; ++m) {
                if (!(mask & (1u << m))) continue;
                w.U32(uint32_t(extra->parts[m].size() / 9));
                w.Words(extra->parts[m].data(), extra->parts[m].size() / 9 * 9);
            }
            size_t records = extra ? extra->records44.size() / 13 : 0;
            w.U32(uint32_t(records));
            if (records) w.Words(extra->records44.data(), records * 13);
        }
        if (textures)
            for (const ZWTextureEntry& t : *textures) {
                w.Name(t.path, 256);
                w.U32(t.value);
            }
    }
    for (int t = 0; t < 2; ++t) {
        if (t == 1) {
            int sounds = map.m_soundGroupCount < 0 ? 0 : std::min(map.m_soundGroupCount, kZWSoundGroups);
            w.U32(uint32_t(sounds));
            for (int g = 0; g < sounds; ++g) {
                const std::vector<ZWSoundEntry>* lists = store ? store->sounds[g] : nullptr;
                w.U32(lists ? uint32_t(lists[0].size()) : 0);
                w.U32(lists ? uint32_t(lists[1].size()) : 0);
                w.Name(map.m_soundGroups[g].name, 32);
                w.U32(map.m_soundGroups[g].value);
                for (int l = 0; lists && l < 2; ++l)
                    for (const ZWSoundEntry& e : lists[l]) {
                        // A bank sound addressed by hash alone, whose name is not known, is written as "Hash".
                        w.Name(l == 0 && !e.name[0] ? "Hash" : e.name, 256);
                        w.U32(e.flags);
                        w.Words(e.values, 2);
                    }
            }
        }
        // Entries are written as the reader stores them: bit 0 of each first word set.
        const std::vector<uint32_t>* table = store ? &store->tables[t] : nullptr;
        bool have = table && table->size() == 4096;
        for (int i = 0; i < 4096; ++i) w.U32((have ? (*table)[size_t(i)] : 0u) | ((i & 3) == 0 ? 1u : 0u));
    }
    for (int s = 5; s <= 16; ++s) {
        if (IsTypedGlobalSection(s)) WriteTypedGlobalSection(w, map, s);
        else ZWWriteSoundTable(w, map, s);
    }
    w.U32(store ? uint32_t(store->signKeys.size()) : 0);
    if (store)
        for (const std::string& k : store->signKeys) w.Name(k.c_str(), 64);
    map.WriteGameGlobalSections(w);
}

}  // namespace

void ZWSanitiseName(char* text, size_t size) {
    if (!text || !size || std::strncmp(text, "subtitle", 8) == 0) return;
    for (size_t i = 0; i < size && text[i]; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        bool digit = c >= '0' && c <= '9';
        if (!((c >= 'A' && c <= 'Z') || digit) || (i == 0 && digit)) c = '_';
        text[i] = c;
    }
}

int ZWMakeInventoryTextureNames(const char* assetName, char* first, char* second, size_t size) {
    if (!assetName || !first || !second || size < 2) return 0;
    const char* slash = std::strrchr(assetName, '\\');
    if (!slash) return 0;
    // The base name is cut so that the suffix always fits; both names differ in the last digit.
    const char* suffix = "_inv1";
    size_t room = size - 1 - std::strlen(suffix);
    size_t n = strnlen(slash + 1, room);
    std::memcpy(first, slash + 1, n);
    std::memcpy(first + n, suffix, std::strlen(suffix) + 1);
    std::memcpy(second, first, n + std::strlen(suffix) + 1);
    second[n + std::strlen(suffix) - 1] = '2';
    return 1;
}

ZWMapDataStatus ZWReadGlobalBlock(ZWMap* map, ZWMap& game, const uint8_t* data, size_t size, size_t base) {
    ZWMapDataStatus st;
    ZWWordReader r(data, size, base);
    GlobalReader reader(r, map);
    reader.Run();
    // The game map's sections follow the base sections.
    if (r.Ok()) game.ReadGameGlobalSections(r, map != nullptr);
    if (!r.Ok()) {
        st.code = kZWMapDataCorrupt;
        st.offset = r.FailOffset();
        return st;
    }
    st.consumed = r.Pos();
    return st;
}

ZWMapDataStatus ZWLoadGlobalData(ZWMap& map, const uint8_t* data, size_t size) {
    ZWMapDataStatus st = ZWReadGlobalBlock(nullptr, map, data, size, 0);
    if (st.code == kZWMapDataOk) st = ZWReadGlobalBlock(&map, map, data, size, 0);
    if (st.code != kZWMapDataOk)
        ConsolePrint("%s (at byte offset %zu of the global block)\n", ZWMapDataMessage(st.code), st.offset);
    return st;
}

size_t ZWGetGlobalDataSize(ZWMap& map) {
    ZWWordWriter w;
    WriteGlobal(w, map);
    return w.Size();
}

size_t ZWSaveGlobalData(ZWMap& map, uint8_t* out, size_t capacity) {
    if (!out) return 0;
    ZWWordWriter w(out, capacity);
    WriteGlobal(w, map);
    return w.Ok() ? w.Size() : 0;
}
