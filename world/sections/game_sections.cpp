// The game sections of the map data: the per-area block's P1..P14 behind the base sections and
// the global block's Q1..Q5 behind its base sections. Each reader parses into a scratch copy of
// the records, checking every count against the words that remain, and changes the map only
// when applying a block that the walk has found sound.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "app/core/console.h"
#include "game/acts.h"
#include "world/game_map.h"
#include "world/sections/item_section.h"
#include "world/sections/word_stream.h"

namespace {

// A name field of fieldBytes copied bounded: cut to fieldBytes - 1 characters, terminated.
void ReadCutName(ZWWordReader& r, char* out, size_t fieldBytes) {
    const uint8_t* p = r.PaddedBytes(fieldBytes);
    std::memset(out, 0, fieldBytes);
    if (!p) return;
    size_t n = strnlen(reinterpret_cast<const char*>(p), fieldBytes - 1);
    std::memcpy(out, p, n);
}

void ReadRaw(ZWWordReader& r, void* out, size_t bytes) {
    const uint8_t* p = r.PaddedBytes(bytes);
    if (p) std::memcpy(out, p, bytes);
    else std::memset(out, 0, bytes);
}

// A list of uids: a count, then the uids.
void ReadUidList(ZWWordReader& r, std::vector<uint32_t>& out) {
    uint32_t n = r.Count(1);
    out.assign(n, 0);
    r.Words(out.data(), n);
}
void WriteUidList(ZWWordWriter& w, const std::vector<uint32_t>& list) {
    w.U32(uint32_t(list.size()));
    w.Words(list.data(), list.size());
}

// Everything the per-area game sections hold, parsed before the map is touched.
struct AreaSections {
    QenAreaGameData area;
    QenPlayerSettings player;
    std::vector<ZWPreset> presets;
    uint32_t bossPhases[5][28];
    uint32_t bossDamage[16];
    uint32_t turret[48];
    uint32_t bossHead[6][32];
    uint32_t cameras[9][32];
    float spray[52];
    uint32_t score[34];
};

void ReadTeams(ZWWordReader& r, AreaSections& s) {
    uint32_t n = r.Count(18);
    s.area.teams.resize(n);
    for (QenTeamRecord& t : s.area.teams) {
        if (!r.Ok()) break;
        ReadCutName(r, t.name, sizeof t.name);
        t.uid = r.U32();
        t.value1 = r.I32();
        t.kind = r.I32();
        r.Words(t.values, 4);
        ReadUidList(r, t.npcs);
        ReadUidList(r, t.patrolZones);
        ReadUidList(r, t.attackZones);
    }
}
void WriteTeams(ZWWordWriter& w, const QenAreaGameData* a) {
    w.U32(a ? uint32_t(a->teams.size()) : 0);
    if (!a) return;
    for (const QenTeamRecord& t : a->teams) {
        w.Name(t.name, sizeof t.name);
        w.U32(t.uid);
        w.I32(t.value1);
        w.I32(t.kind);
        w.Words(t.values, 4);
        WriteUidList(w, t.npcs);
        WriteUidList(w, t.patrolZones);
        WriteUidList(w, t.attackZones);
    }
}

// Stored order of a water power record's 37 words.
constexpr int kWaterPowerWordOrder[37] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                          19, 20, 21, 22, 23, 24, 25, 28, 29, 30, 31, 32, 26, 27, 33, 34, 35, 36};
constexpr float kDifficultyDefaults[3][5] = {
    {1.2f, 0.8f, 1.5f, 0.9f, 0.9f}, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {0.8f, 1.2f, 0.5f, 1.1f, 1.1f}};

template <class Op>
void PlayerWords(QenPlayerSettings& p, Op op) {
    for (int i = 0; i < 5; ++i) op(p.drown[i]);
    for (int i = 0; i < 9; ++i) op(p.fear[i]);
    for (int i = 0; i < 6; ++i) op(p.generic[i]);
    for (int i = 0; i < 8; ++i) op(p.waterPowersConfig[i]);
    for (auto& power : p.waterPowers)
        for (auto& record : power)
            for (int k : kWaterPowerWordOrder) op(record[k]);
    for (auto& weapon : p.weapons)
        for (int i = 0; i < 12; ++i) op(weapon[i]);
    for (auto& set : p.difficulty)
        for (int i = 0; i < 7; ++i) op(set[i]);
}

void ReadPlayer(ZWWordReader& r, QenPlayerSettings& p) {
    if (!r.CheckCount(652, 1)) return;
    PlayerWords(p, [&](uint32_t& w) { w = r.U32(); });
    for (int s = 0; s < 3; ++s) {
        bool zero = true;
        for (int i = 0; i < 5; ++i) zero = zero && WordAsFloat(p.difficulty[s][i]) == 0.0f;
        if (!zero) continue;
        std::memset(p.difficulty[s], 0, sizeof p.difficulty[s]);
        for (int i = 0; i < 5; ++i) p.difficulty[s][i] = FloatAsWord(kDifficultyDefaults[s][i]);
    }
}
void WritePlayer(ZWWordWriter& w, QenPlayerSettings p) {
    PlayerWords(p, [&](uint32_t& v) { w.U32(v); });
}

void ReadDebris(ZWWordReader& r, AreaSections& s) {
    uint32_t n = r.Count(20);
    s.area.debris.resize(n);
    for (QenDebrisGroup& g : s.area.debris) {
        if (!r.Ok()) break;
        g.uid = r.U32();
        ReadRaw(r, g.name, sizeof g.name);
        g.a = r.U32();
        g.b = r.U32();
        g.status = 0;
        uint32_t m = r.Count(7);
        g.entries.resize(m);
        for (QenDebrisEntry& e : g.entries) {
            uint32_t f[7];
            r.Words(f, 7);
            e.e[0] = f[0], e.e[1] = f[1], e.e[3] = f[2], e.e[4] = f[3], e.e[2] = f[4], e.e[5] = f[5], e.e[6] = f[6];
        }
    }
}
void WriteDebris(ZWWordWriter& w, const QenAreaGameData* a) {
    w.U32(a ? uint32_t(a->debris.size()) : 0);
    if (!a) return;
    for (const QenDebrisGroup& g : a->debris) {
        w.U32(g.uid);
        w.PaddedBytes(g.name, sizeof g.name);
        w.U32(g.a);
        w.U32(g.b);
        w.U32(uint32_t(g.entries.size()));
        for (const QenDebrisEntry& e : g.entries) {
            const uint32_t f[7] = {e.e[0], e.e[1], e.e[3], e.e[4], e.e[2], e.e[5], e.e[6]};
            w.Words(f, 7);
        }
    }
}

// One event: its actions, its four words, then the words the rest of its chain occupies.
int32_t ReadEvent(ZWWordReader& r, ZWPresetEvent& e) {
    uint32_t n = r.Count(3);
    e.actions.resize(n);
    for (ZWPresetAction& a : e.actions) {
        a.action = r.U32();
        a.param1 = r.U32();
        a.param2 = r.U32();
    }
    e.kind = r.I32();
    e.value1 = r.F32();
    e.value2 = r.U32();
    e.value3 = r.U32();
    return r.I32();
}

void ReadPresets(ZWWordReader& r, AreaSections& s) {
    uint32_t n = r.Count(11);
    s.presets.resize(n);
    for (ZWPreset& p : s.presets) {
        if (!r.Ok()) break;
        uint32_t slots = r.Count(2);
        p.slots.resize(slots);
        for (ZWPresetSlot& slot : p.slots) {
            slot.targetKind = r.U32();
            slot.key = r.U32();
        }
        uint32_t chains = r.Count(6);
        p.events.resize(chains);
        for (ZWPresetEvent& head : p.events) {
            ZWPresetEvent* e = &head;
            // Each event takes at least six words, so the walk ends with the words.
            while (r.Ok() && ReadEvent(r, *e) > 0 && r.Ok()) {
                e->next = std::make_unique<ZWPresetEvent>();
                e = e->next.get();
            }
        }
        for (auto& v : p.vectors)
            for (float& x : v) x = r.F32();
        p.SortEvents();
    }
}
void WritePresets(ZWWordWriter& w, const std::vector<ZWPreset>& presets) {
    w.U32(uint32_t(presets.size()));
    for (const ZWPreset& p : presets) {
        w.U32(uint32_t(p.slots.size()));
        for (const ZWPresetSlot& slot : p.slots) {
            w.U32(slot.targetKind);
            w.U32(slot.key);
        }
        w.U32(uint32_t(p.events.size()));
        for (const ZWPresetEvent& head : p.events) {
            uint32_t rest = 0;
            for (const ZWPresetEvent* e = head.next.get(); e; e = e->next.get())
                rest += 3u * uint32_t(e->actions.size()) + 6u;
            for (const ZWPresetEvent* e = &head; e; e = e->next.get()) {
                w.U32(uint32_t(e->actions.size()));
                for (const ZWPresetAction& a : e->actions) {
                    w.U32(a.action);
                    w.U32(a.param1);
                    w.U32(a.param2);
                }
                w.I32(e->kind);
                w.F32(e->value1);
                w.U32(e->value2);
                w.U32(e->value3);
                w.U32(rest);
                if (e->next) rest -= 3u * uint32_t(e->next->actions.size()) + 6u;
            }
        }
        // The vectors as they are held (they were once written as fixed axes and lost).
        for (const auto& v : p.vectors)
            for (float x : v) w.F32(x);
    }
}

void ReadLinks(ZWWordReader& r, AreaSections& s) {
    uint32_t n = r.Count(1);
    s.area.presetLinks.resize(n);
    for (std::vector<uint32_t>& list : s.area.presetLinks) {
        uint32_t m = r.Count(2);
        list.assign(size_t(m) * 2, 0);
        r.Words(list.data(), list.size());
    }
}
void WriteLinks(ZWWordWriter& w, const QenAreaGameData* a) {
    w.U32(a ? uint32_t(a->presetLinks.size()) : 0);
    if (!a) return;
    for (const std::vector<uint32_t>& list : a->presetLinks) {
        w.U32(uint32_t(list.size() / 2));
        w.Words(list.data(), list.size() / 2 * 2);
    }
}

template <class Op>
void BossWords(uint32_t (&phases)[5][28], uint32_t (&damage)[16], Op op) {
    for (auto& ph : phases)
        for (int i = 0; i < 20; ++i) op(ph[i]);
    for (int i = 0; i < 6; ++i) op(damage[i]);
    for (auto& ph : phases) op(ph[20]), op(ph[21]);
    for (int i = 6; i < 11; ++i) op(damage[i]);
}

void ReadTexts(ZWWordReader& r, AreaSections& s) {
    uint32_t n = r.Count(18);
    s.area.texts.resize(n);
    for (QenTextEntry& t : s.area.texts) {
        t.uid = r.U32();
        t.orderKey = r.I32();
        t.type = r.I32();
        t.valueA = r.U32();
        t.ownerUid = r.U32();
        t.valueB = r.U32();
        ReadCutName(r, t.name, sizeof t.name);
        r.Words(t.values, 4);
        t.owner = -1;
    }
}
void WriteTexts(ZWWordWriter& w, const QenAreaGameData* a) {
    w.U32(a ? uint32_t(a->texts.size()) : 0);
    if (!a) return;
    for (const QenTextEntry& t : a->texts) {
        w.U32(t.uid);
        w.I32(t.orderKey);
        w.I32(t.type);
        w.U32(t.valueA);
        w.U32(t.ownerUid);
        w.U32(t.valueB);
        w.Name(t.name, sizeof t.name);
        w.Words(t.values, 4);
    }
}

void ReadItemTexts(ZWWordReader& r, AreaSections& s) {
    uint32_t n = r.Count(229);
    s.area.itemTexts.resize(n);
    for (QenItemTextEntry& t : s.area.itemTexts) {
        t.uid = r.U32();
        t.valueA = r.U32();
        t.valueB = r.U32();
        uint32_t halves = r.U32();
        t.halves[0] = halves & 0xFFFFu;
        t.halves[1] = halves >> 16;
        t.ownerUid = r.U32();
        for (auto& text : t.texts) ReadRaw(r, text, sizeof text);
        t.owner = -1;
    }
}

// Text 1 as written: text 0 with its last six characters (its "_TITLE") replaced by "_BODY".
// A text 0 shorter than six characters has no such ending; text 1 is then written as held.
void BodyText(const QenItemTextEntry& t, const char* text0, char out[kQenItemTextBytes]) {
    size_t n = strnlen(text0, kQenItemTextBytes);
    std::memset(out, 0, kQenItemTextBytes);
    if (n < 6) {
        std::memcpy(out, t.texts[1], kQenItemTextBytes);
        return;
    }
    std::memcpy(out, text0, n - 6);
    std::memcpy(out + n - 6, "_BODY", 5);
}

void WriteItemTexts(ZWWordWriter& w, const QenAreaGameData* a) {
    w.U32(a ? uint32_t(a->itemTexts.size()) : 0);
    if (!a) return;
    const int count = int(a->itemTexts.size());
    for (const QenItemTextEntry& t : a->itemTexts) {
        const QenItemTextEntry* owner = t.owner >= 0 && t.owner < count ? &a->itemTexts[size_t(t.owner)] : nullptr;
        w.U32(t.uid);
        w.U32(owner ? owner->valueA : t.valueA);
        w.U32(t.valueB);
        w.U32((t.halves[0] & 0xFFFFu) | t.halves[1] << 16);
        w.U32(t.ownerUid);
        w.PaddedBytes(t.texts[0], kQenItemTextBytes);
        char body[kQenItemTextBytes];
        BodyText(t, t.texts[0], body);
        w.PaddedBytes(body, kQenItemTextBytes);
        for (int k = 2; k < kQenItemTextCount; ++k)
            w.PaddedBytes(k == 4 && owner ? owner->texts[4] : t.texts[k], kQenItemTextBytes);
    }
}

template <class Op>
void ScoreWords(uint32_t (&score)[34], Op op) {
    for (int i = 0; i < 8; ++i) op(score[i]);
    op(score[0]);
    for (int i = 8; i < 25; ++i) op(score[i]);
}

void ReadKeyedSounds(ZWWordReader& r, AreaSections& s) {
    uint32_t n = r.Count(4);
    s.area.keyedSounds.resize(n);
    for (QenKeyedSound& k : s.area.keyedSounds) {
        r.Words(k.words, 3);
        uint32_t m = r.Count(1);
        k.keys.clear();
        for (uint32_t i = 0; i < m && r.Ok(); ++i) {
            uint32_t key = r.U32();
            if (std::find(k.keys.begin(), k.keys.end(), key) == k.keys.end()) k.keys.push_back(key);
        }
    }
}
void WriteKeyedSounds(ZWWordWriter& w, const QenAreaGameData* a) {
    w.U32(a ? uint32_t(a->keyedSounds.size()) : 0);
    if (!a) return;
    for (const QenKeyedSound& k : a->keyedSounds) {
        w.Words(k.words, 3);
        WriteUidList(w, k.keys);
    }
}

}  // namespace

int QenMap::ReadGameAreaSections(ZWWordReader& r, bool apply) {
    const int area = m_currentArea;
    if (apply && (area < 0 || area >= kZWMaxAreas)) {
        r.Fail();
        return 1;
    }
    std::unique_ptr<AreaSections> s(new (std::nothrow) AreaSections);
    if (!s) {
        ConsolePrint("Map data: out of memory for the game sections\n");
        r.Fail();
        return 1;
    }
    s->player = m_player;
    std::memcpy(s->bossPhases, m_bossPhases, sizeof m_bossPhases);
    std::memcpy(s->bossDamage, m_bossDamage, sizeof m_bossDamage);
    std::memcpy(s->turret, m_turret, sizeof m_turret);
    std::memcpy(s->bossHead, m_bossHead, sizeof m_bossHead);
    std::memcpy(s->cameras, m_cameraSettings, sizeof m_cameraSettings);
    std::memcpy(s->score, m_score, sizeof m_score);

    ReadTeams(r, *s);
    ReadPlayer(r, s->player);
    ReadDebris(r, *s);
    ReadPresets(r, *s);
    ReadLinks(r, *s);
    if (r.CheckCount(121, 1)) BossWords(s->bossPhases, s->bossDamage, [&](uint32_t& w) { w = r.U32(); });
    r.Words(s->turret, 19);
    for (auto& head : s->bossHead) r.Words(head, 32);
    for (auto& camera : s->cameras) r.Words(camera, 6);
    // The water spray settings are read back (they were once skipped and lost on a reload).
    for (float& v : s->spray) v = r.F32();
    ReadTexts(r, *s);
    ReadItemTexts(r, *s);
    if (r.CheckCount(26, 1)) ScoreWords(s->score, [&](uint32_t& w) { w = r.U32(); });
    ReadKeyedSounds(r, *s);
    if (!apply || !r.Ok()) return 1;

    // Only the area play starts in (the requested one, else the first) makes the AI's team managers: a whole act
    // loads every area, and each would release the teams of the one before.
    const bool teamsOfPlay = MapLoadActivating && area == (RequestedActArea >= 0 ? RequestedActArea : 0);
    if (teamsOfPlay && g_QenMapGameServices.aiShutdown) g_QenMapGameServices.aiShutdown();
    QenAreaGameData* a = Area(area);
    if (!a) {
        r.Fail();
        return 1;
    }
    MarkAreaUsed(area);
    *a = std::move(s->area);
    for (size_t i = 0; i < a->teams.size(); ++i) {
        UidTableAdd(kUidTeam, a->teams[i].uid, int(i));
        if (teamsOfPlay && a->teams[i].name[0] != '<' && g_QenMapGameServices.createTeamManager)
            g_QenMapGameServices.createTeamManager(a->teams[i].kind, int(i));
    }
    UidTableDropArea(kUidDebrisGroup, area);
    for (size_t i = 0; i < a->debris.size(); ++i) UidTableAdd(kUidDebrisGroup, a->debris[i].uid, int(i));
    for (size_t i = 0; i < a->texts.size(); ++i) UidTableAdd(kUidGameText, a->texts[i].uid, int(i));
    for (size_t i = 0; i < a->itemTexts.size(); ++i) UidTableAdd(kUidGameItemText, a->itemTexts[i].uid, int(i));
    m_player = s->player;
    m_presets = std::move(s->presets);
    std::memcpy(m_bossPhases, s->bossPhases, sizeof m_bossPhases);
    std::memcpy(m_bossDamage, s->bossDamage, sizeof m_bossDamage);
    std::memcpy(m_turret, s->turret, sizeof m_turret);
    std::memcpy(m_bossHead, s->bossHead, sizeof m_bossHead);
    std::memcpy(m_cameraSettings, s->cameras, sizeof m_cameraSettings);
    std::memcpy(m_waterSpray, s->spray, sizeof m_waterSpray);
    std::memcpy(m_score, s->score, sizeof m_score);
    return 1;
}

void QenMap::WriteGameAreaSections(ZWWordWriter& w) {
    RebuildPresetLinks();
    QenAreaGameData* a = CurrentGameArea();
    WriteTeams(w, a);
    WritePlayer(w, m_player);
    WriteDebris(w, a);
    WritePresets(w, m_presets);
    WriteLinks(w, a);
    // The link lists are rebuilt for every write and freed once written.
    if (a) std::vector<std::vector<uint32_t>>().swap(a->presetLinks);
    BossWords(m_bossPhases, m_bossDamage, [&](uint32_t& v) { w.U32(v); });
    w.Words(m_turret, 19);
    for (const auto& head : m_bossHead) w.Words(head, 32);
    for (const auto& camera : m_cameraSettings) w.Words(camera, 6);
    for (float v : m_waterSpray) w.F32(v);
    WriteTexts(w, a);
    WriteItemTexts(w, a);
    ScoreWords(m_score, [&](uint32_t& v) { w.U32(v); });
    WriteKeyedSounds(w, a);
}

// ---- the global block's game sections ----

namespace {

// File words of an NPC definition, by the record word each stores.
constexpr int kNpcFileToRecord[74] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    38, 39, 40, 43, 44, 45, 42, 41, 46, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 68,
    69, 70, 71, 72, 73, 74, 75, 77, 78, 79, 80, 76, 81, 82, 102, 103, 104, 105, 106, 47, 48, 49, 50, 51};
// Record words a definition takes from its template.
bool TakenFromTemplate(int k) {
    return (k >= 11 && k <= 17) || (k >= 19 && k <= 25) || k == 38 || k == 39 || (k >= 42 && k <= 45) || k == 51 ||
           (k >= 52 && k <= 62) || (k >= 70 && k <= 80) || (k >= 102 && k <= 106);
}
bool IsNoUid(uint32_t uid) { return uid == 0 || uid == 1 || uid == 0xFFFFFFFFu; }
// The first speech set whose name is the record name (32 bytes, not always terminated); -1 when none.
int32_t SpeechSetNamed(const KLTArrayOf<ZWCueList>& sets, const char* name) {
    const size_t n = strnlen(name, 32);
    if (n == 0) return -1;
    for (int i = 0; i < sets.Count(); ++i) {
        const ZWCueList* set = sets.At(i);
        if (set && n < sizeof set->name && strnlen(set->name, sizeof set->name) == n && std::memcmp(set->name, name, n) == 0)
            return int32_t(i);
    }
    return -1;
}

struct GlobalSections {
    std::vector<ItemDef> items;
    std::vector<QenCharacterDef> npcs;
    std::vector<QenInventory> inventories;
    std::vector<QenFlashLightDef> lights;
    float npcSettings[7];
};

// Length word of a flash light's texture name: 0 for none or the default, else the name
// length plus 4 cut down to a multiple of 4.
uint32_t TextureFieldBytes(const std::string& t) {
    if (t.empty() || t == "<Default>") return 0;
    return uint32_t(t.size() + 4) & ~3u;
}

}  // namespace

int QenMap::ReadGameGlobalSections(ZWWordReader& r, bool apply) {
    GlobalSections s;
    std::string damage;
    // The dry pass finds a damaged section first and says what it is; the apply pass then never runs.
    if (!ReadItemSection(r, s.items, &damage) && !apply && !damage.empty()) ConsolePrint("%s\n", damage.c_str());

    uint32_t n = r.Count(74);
    s.npcs.resize(n);
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        QenCharacterDef& d = s.npcs[i];
        // A definition read while the load is not the activating one keeps its name. A new one has no name to
        // keep and takes the file's (left empty, a save would lose it); the file's record carries no shoe material,
        // so a new one names none.
        const bool held = i < m_npcs.size();
        if (held) d = m_npcs[i];
        else d.words[kQenNpcShoeWord] = d.words[kQenNpcSpeechSetWord] = 0xFFFFFFFFu;
        const bool takeName = MapLoadActivating || !held;
        uint32_t f[74];
        r.Words(f, 74);
        for (int k = 0; k < 74; ++k) {
            int word = kNpcFileToRecord[k];
            if (word >= 2 && word <= 9 && !takeName) continue;
            d.words[word] = f[k];
        }
        if (takeName) {
            reinterpret_cast<char*>(d.words + 2)[31] = 0;
            d.nameStatus = 0;
        }
        d.index = int32_t(i);
    }

    n = r.Count(9);
    s.inventories.resize(n);
    for (QenInventory& inv : s.inventories) {
        uint32_t m = r.U32();
        ReadCutName(r, inv.name, sizeof inv.name);
        if (!r.CheckCount(m, 3)) break;
        inv.items.resize(m);
        for (auto& item : inv.items) r.Words(item.data(), 3);
    }

    n = r.Count(15);
    s.lights.resize(n);
    for (QenFlashLightDef& l : s.lights) {
        ReadCutName(r, l.name, sizeof l.name);
        size_t lenAt = r.Offset();
        uint32_t len = r.U32();
        if (len & 3u) r.FailAt(lenAt);
        const uint8_t* text = r.PaddedBytes(len);
        if (text) l.texture.assign(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), len));
        l.mode = r.I32();
        l.colour = r.U32() | 0xFF000000u;
        l.f0 = r.F32();
        l.f1 = r.F32();
        l.f2 = r.F32();
        l.flag = r.I32();
        if (!(l.f0 > 0.0f)) l.f0 = 1.0f;
    }
    for (float& v : s.npcSettings) v = r.F32();
    if (!apply || !r.Ok()) return 1;

    m_items = std::move(s.items);
    // Templates: definitions whose template is known take its shared values.
    UidTableDropArea(kUidGameMapWide, m_currentArea);
    for (size_t i = 0; i < s.npcs.size(); ++i) UidTableAdd(kUidGameMapWide, s.npcs[i].Uid(), int(i));
    for (QenCharacterDef& d : s.npcs) {
        if (IsNoUid(d.TemplateUid())) continue;
        int t = UidTableFind(kUidGameMapWide, -1, d.TemplateUid());
        if (t < 0 || size_t(t) >= s.npcs.size() || &s.npcs[size_t(t)] == &d) continue;
        for (int k = 0; k < 108; ++k)
            if (TakenFromTemplate(k)) d.words[k] = s.npcs[size_t(t)].words[k];
    }
    // The file's record carries no speech set: one without speaks the set of its name, else its template's. The
    // speech sets are read before these sections.
    for (QenCharacterDef& d : s.npcs) {
        if (int32_t(d.words[kQenNpcSpeechSetWord]) >= 0) continue;
        int32_t set = SpeechSetNamed(m_soundTables.cueLists, d.Name());
        const int t = IsNoUid(d.TemplateUid()) ? -1 : UidTableFind(kUidGameMapWide, -1, d.TemplateUid());
        if (set < 0 && t >= 0 && size_t(t) < s.npcs.size()) set = SpeechSetNamed(m_soundTables.cueLists, s.npcs[size_t(t)].Name());
        d.words[kQenNpcSpeechSetWord] = uint32_t(set);
    }
    m_npcs = std::move(s.npcs);
    m_inventories = std::move(s.inventories);
    for (QenFlashLightDef& l : s.lights)
        if (!l.texture.empty() && l.texture != "<Default>" && g_QenMapGameServices.loadTexture)
            l.textureHandle = g_QenMapGameServices.loadTexture(l.texture.c_str());
    m_flashLights = std::move(s.lights);
    std::memcpy(m_npcSettings, s.npcSettings, sizeof m_npcSettings);
    return 1;
}

bool QenMap::IsNpcWritten(int i) {
    if (i < 0 || size_t(i) >= m_npcs.size()) return false;
    if (!(m_filterNpcs && m_filterInitialOnly)) return true;
    if (m_npcs[size_t(i)].TemplateUid() == 0) return true;
    if (m_currentArea < 0) return false;
    for (const ZWListSet& set : m_stateBlocks[m_currentArea]) {
        if (strncasecmp(set.name, "Initial", sizeof set.name) != 0) continue;
        for (int k = 0; k < 2; ++k)
            for (const uint32_t& uid : set.values[k])
                if (UidTableFind(kUidGameMapWide, -1, uid) == i) return true;
        return false;
    }
    return false;
}

void QenMap::WriteGameGlobalSections(ZWWordWriter& w) {
    WriteItemSection(w, m_items);
    uint32_t written = 0;
    for (size_t i = 0; i < m_npcs.size(); ++i) written += IsNpcWritten(int(i)) ? 1 : 0;
    w.U32(written);
    for (size_t i = 0; i < m_npcs.size(); ++i) {
        if (!IsNpcWritten(int(i))) continue;
        uint32_t f[74];
        QenCharacterDef d = m_npcs[i];
        reinterpret_cast<char*>(d.words + 2)[31] = 0;
        for (int k = 0; k < 74; ++k) f[k] = d.words[kNpcFileToRecord[k]];
        w.Words(f, 74);
    }
    w.U32(uint32_t(m_inventories.size()));
    for (const QenInventory& inv : m_inventories) {
        w.U32(uint32_t(inv.items.size()));
        w.Name(inv.name, sizeof inv.name);
        for (const auto& item : inv.items) w.Words(item.data(), 3);
    }
    w.U32(uint32_t(m_flashLights.size()));
    for (const QenFlashLightDef& l : m_flashLights) {
        w.Name(l.name, sizeof l.name);
        uint32_t len = TextureFieldBytes(l.texture);
        w.U32(len);
        if (len) {
            std::vector<char> field(len, 0);
            std::memcpy(field.data(), l.texture.data(), std::min<size_t>(l.texture.size(), len - 1));
            w.PaddedBytes(field.data(), len);
        }
        w.I32(l.mode);
        w.U32(l.colour | 0xFF000000u);
        w.F32(l.f0);
        w.F32(l.f1);
        w.F32(l.f2);
        w.I32(l.flag);
    }
    for (float v : m_npcSettings) w.F32(v);
}
