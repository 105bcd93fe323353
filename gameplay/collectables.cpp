#include "gameplay/collectables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/core/byte_io.h"
#include "app/core/console.h"

QenCollectableHooks g_QenCollectableHooks;

namespace {

constexpr struct {
    const char* name;
    uint32_t type;
} kTypeNames[] = {{"JOURNAL", kCollectableJournal}, {"EMAIL", kCollectableEmail},   {"EBOOK", kCollectableEbook},
                  {"FACTFILE", kCollectableFactFile}, {"ITEM", kCollectableItem}, {"MEDAL", kCollectableMedal}};

void CopyText(char (&to)[CollectableRecord::kTextBytes], const char* from) {
    std::snprintf(to, sizeof to, "%s", from ? from : "");
}

void InitRecord(CollectableRecord& r) {
    std::memset(&r, 0, sizeof r);
    r.group = -1;
    r.sequence = -1;
}

bool NameIs(KSLXmlElement e, const char* name) { return strcasecmp(e.Name(), name) == 0; }

int32_t Decimal(const char* text) {
    int v = 0;
    return std::sscanf(text, "%d", &v) == 1 ? int32_t(v) : 0;
}

// The record's children; an unknown "type" ends the reading with the fields read so far.
void ReadRecord(KSLXmlElement element, CollectableRecord& r) {
    if (KSLXmlElement t = XmlFindChild(element, "type")) {
        uint32_t type = 0;
        for (const auto& n : kTypeNames)
            if (std::strcmp(t.Text(), n.name) == 0) type = n.type;
        if (!type) return;
        r.type = type;
    }
    if (KSLXmlElement e = XmlFindChild(element, "owner")) CopyText(r.owner, e.Text());
    if (KSLXmlElement e = XmlFindChild(element, "id")) r.id = Decimal(e.Text());
    if (KSLXmlElement e = XmlFindChild(element, "score")) r.score = Decimal(e.Text());
    // The map data's flag bits; the demo act's tools write them beside the record.
    if (KSLXmlElement e = XmlFindChild(element, "flags")) r.flags = uint32_t(Decimal(e.Text()));
    if (KSLXmlElement a = XmlFindChild(element, "asset")) {
        KSLXmlElement g = XmlFindChild(a, "group"), n = XmlFindChild(a, "name");
        if (g && n) CopyText(r.assetGroup, g.Text()), CopyText(r.assetName, n.Text());
    }
    if (KSLXmlElement e = XmlFindChild(element, "title")) CopyText(r.title, e.Text());
    if (KSLXmlElement e = XmlFindChild(element, "body")) CopyText(r.body, e.Text());
    const bool email = r.type == kCollectableEmail, ebook = r.type == kCollectableEbook;
    if (email || ebook) {
        if (KSLXmlElement e = XmlFindChild(element, email ? "from" : "author")) CopyText(r.from, e.Text());
        if (KSLXmlElement e = XmlFindChild(element, email ? "to" : "page")) CopyText(r.to, e.Text());
    }
}

bool Counts(const CollectableRecord& r) { return (r.flags & 1u) && r.memberCount == 0; }
bool IsStory(const CollectableRecord& r) { return r.type != 0 && r.type != kCollectableMedal; }

}  // namespace

QenCollectables& QenCollectables::Get() {
    static QenCollectables instance;
    return instance;
}

void QenCollectables::ProcessDocument(KSLXmlElement first) {
    std::vector<CollectableRecord>& table = Table();
    for (KSLXmlElement e = first; e; e = e.NextSibling()) {
        table.emplace_back();
        InitRecord(table.back());
        ReadRecord(e, table.back());
        if (!NameIs(e, "collectable_group")) continue;
        const int32_t group = int32_t(table.size() - 1);
        KSLXmlElement m = XmlFindChild(e, "collectable");
        int refused = 0;
        for (; m; m = m.NextSibling()) {
            if (!NameIs(m, "collectable")) continue;
            if (table[size_t(group)].memberCount >= CollectableRecord::kMaxMembers) {
                ++refused;
                continue;
            }
            CollectableRecord r;
            InitRecord(r);
            r.type = table[size_t(group)].type;
            std::memcpy(r.owner, table[size_t(group)].owner, sizeof r.owner);
            ReadRecord(m, r);
            r.group = group;
            table.push_back(r);
            CollectableRecord& g = table[size_t(group)];
            g.members[g.memberCount++] = int32_t(table.size() - 1);
        }
        if (refused)
            ConsolePrint("Collectables: group %d holds %d members; %d more refused\n", int(table[size_t(group)].id),
                         CollectableRecord::kMaxMembers, refused);
    }
}

void QenCollectables::ClearMaps() {
    ClearTables();
    m_found.clear();
    m_panelQueue.clear();
    m_counter = 0;
    m_sortedCount = 0;
    std::memset(m_counts, 0, sizeof m_counts);
}

int32_t QenCollectables::FindIndex(int32_t id) const {
    const std::vector<CollectableRecord>* t = CurrentTable();
    if (!t) return -1;
    for (size_t i = 0; i < t->size(); ++i)
        if ((*t)[i].id == id) return int32_t(i);
    return -1;
}

CollectableRecord* QenCollectables::FindById(int32_t id, int32_t* index) {
    const int32_t i = FindIndex(id);
    if (index) *index = i;
    return GetRecord(i);
}

bool QenCollectables::IsCollected(int32_t id) const {
    const CollectableRecord* r = GetRecord(FindIndex(id));
    return r && r->state != 0;
}

void QenCollectables::Collect(int32_t id) {
    CollectableRecord* r = FindById(id);
    if (!r) return;
    if (r->score > 0 && g_QenCollectableHooks.score) g_QenCollectableHooks.score(*r);
    r->state = kCollectableCollected;
    r->sequence = m_counter++;
    if ((r->flags & 1u) && std::find(m_found.begin(), m_found.end(), id) == m_found.end()) m_found.push_back(id);
    // The group chain; a chain that loops (bad data) stops after as many steps as there are records.
    std::vector<CollectableRecord>& t = Table();
    int32_t g = r->group;
    for (size_t steps = 0; g >= 0 && size_t(g) < t.size() && steps < t.size(); ++steps) {
        t[size_t(g)].state = kCollectableGroupStarted;
        t[size_t(g)].sequence = m_counter++;
        g = t[size_t(g)].group;
    }
    const uint32_t type = r->type;
    CompletionCheck();
    if (type == kCollectableMedal && g_QenCollectableHooks.medalSound) g_QenCollectableHooks.medalSound();
}

void QenCollectables::CompletionCheck() {
    const std::vector<CollectableRecord>& t = Table();
    bool any = false, outsideSet = false;
    int total[6] = {}, got[6] = {};  // type 16, flag 0x10, 2, 4, 8, story
    int medals = 0, medalsGot = 0;
    static constexpr uint32_t kSetFlag[5] = {0, 0x10, 0x2, 0x4, 0x8};
    for (const CollectableRecord& r : t) {
        if (!Counts(r)) continue;
        any = true;
        const bool c = r.state != 0;
        if (c && IsStory(r) && !(r.flags & 0x10u)) outsideSet = true;
        const bool in[6] = {r.type == kCollectableItem, bool(r.flags & kSetFlag[1]), bool(r.flags & kSetFlag[2]),
                            bool(r.flags & kSetFlag[3]), bool(r.flags & kSetFlag[4]), IsStory(r)};
        for (int k = 0; k < 6; ++k)
            if (in[k]) ++total[k], got[k] += c;
        if (r.type == kCollectableMedal) ++medals, medalsGot += c;
    }
    if (!any) return;
    if (outsideSet) Award(6037, 1);
    static constexpr int32_t kSetAward[5] = {6041, 6019, 6020, 6021, 6029};
    for (int k = 0; k < 5; ++k)
        if (total[k] && got[k] == total[k]) Award(kSetAward[k], 1);
    const auto unlock = [](const char* name) {
        if (g_QenCollectableHooks.unlockAchievement) g_QenCollectableHooks.unlockAchievement(name);
    };
    if (total[5] && got[5] == total[5]) unlock("Private Eye");
    if (medals && medalsGot == medals) unlock("Celebrated");
    if (medals && medalsGot >= (medals + 1) / 2) unlock("Honour");
}

void QenCollectables::Award(int32_t id, int32_t panelMode) {
    if (FindIndex(id) < 0 || IsCollected(id)) return;
    Collect(id);
    if (panelMode == 2) m_panelQueue.push_back(id);
    else if (id >= 1 && g_QenCollectableHooks.showPanel) g_QenCollectableHooks.showPanel(panelMode, id);
}

void QenCollectables::CollectOwnedBy(const char* owner) {
    if (!owner) return;
    // Collect may grow nothing, but it can award others; walk by index.
    for (int32_t i = 0; i < GetCount(); ++i) {
        const CollectableRecord* r = GetRecord(i);
        if (r && r->memberCount == 0 && r->state == 0 && std::strcmp(r->owner, owner) == 0) Collect(r->id);
    }
}

int QenCollectables::ShowNextQueuedPanel() {
    if (m_panelQueue.empty()) return 0;
    const int32_t id = m_panelQueue.back();
    m_panelQueue.pop_back();
    if (id >= 1) {
        if (g_QenCollectableHooks.showPanel) g_QenCollectableHooks.showPanel(0, id);
        m_panelQueue.clear();
    }
    return 1;
}

void QenCollectables::RevealFound(const std::vector<int32_t>& foundIds) {
    std::vector<CollectableRecord>& t = Table();
    for (CollectableRecord& r : t) {
        if (r.state != 0 || std::find(foundIds.begin(), foundIds.end(), r.id) == foundIds.end()) continue;
        r.state = kCollectableKnown;
        if (r.group >= 0 && size_t(r.group) < t.size() && t[size_t(r.group)].state == 0)
            t[size_t(r.group)].state = kCollectableKnown;
    }
}

void QenCollectables::MarkKnown(int32_t index) {
    std::vector<CollectableRecord>& t = Table();
    // Members by an explicit stack: bad data could make a member list loop.
    std::vector<int32_t> stack{index};
    for (size_t steps = 0; !stack.empty() && steps <= t.size(); ++steps) {
        const int32_t i = stack.back();
        stack.pop_back();
        if (i < 0 || size_t(i) >= t.size() || t[size_t(i)].state == 0) continue;
        CollectableRecord& r = t[size_t(i)];
        r.state = kCollectableKnown;
        for (int m = 0; m < r.memberCount && m < CollectableRecord::kMaxMembers; ++m) stack.push_back(r.members[m]);
        if (i == index && r.group >= 0 && size_t(r.group) < t.size()) t[size_t(r.group)].state = kCollectableKnown;
    }
}

void QenCollectables::CollectAll() {
    for (CollectableRecord& r : Table()) r.state = kCollectableCollected;
}

void QenCollectables::Reset() {
    for (CollectableRecord& r : Table()) r.state = 0, r.sequence = -1;
    m_counter = 0;
    m_panelQueue.clear();
}

int QenCollectables::Sort(uint32_t typeMask, const char* owner, bool byFlag) {
    m_sortedCount = 0;
    const std::vector<CollectableRecord>* t = CurrentTable();
    if (!t) return 0;
    for (size_t i = 0; i < t->size() && m_sortedCount < kMaxSorted; ++i) {
        const CollectableRecord& r = (*t)[i];
        if (r.group != -1 || !(r.type & typeMask)) continue;
        if (owner && *owner && std::strcmp(r.owner, owner) != 0) continue;
        if (byFlag ? !(r.flags & 1u) : r.state == 0) continue;
        m_sorted[m_sortedCount++] = int32_t(i);
    }
    std::sort(m_sorted, m_sorted + m_sortedCount, [t](int32_t a, int32_t b) {
        const CollectableRecord &x = (*t)[size_t(a)], &y = (*t)[size_t(b)];
        if (x.state != y.state) return x.state > y.state;
        if (x.sequence != y.sequence) return x.sequence > y.sequence;
        return x.id < y.id;
    });
    return m_sortedCount;
}

const CollectableRecord& QenCollectables::Sorted(int position) const {
    if (position < 0 || position >= m_sortedCount) return m_empty;
    const CollectableRecord* r = GetRecord(m_sorted[position]);
    return r ? *r : m_empty;
}

int QenCollectables::JournalCount() const {
    int n = 0;
    for (int32_t i = 0; i < GetCount(); ++i) n += GetRecord(i)->group == -1 && GetRecord(i)->type == kCollectableJournal;
    return n;
}

const CollectableRecord* QenCollectables::Journal(int n) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        const CollectableRecord* r = GetRecord(i);
        if (r->group == -1 && r->type == kCollectableJournal && n-- == 0) return r;
    }
    return nullptr;
}

int QenCollectables::FlaggedCount(uint32_t typeMask) const {
    int n = 0;
    for (int32_t i = 0; i < GetCount(); ++i) n += (GetRecord(i)->flags & 1u) && (GetRecord(i)->type & typeMask);
    return n;
}

int QenCollectables::FlaggedCollected(uint32_t typeMask) const {
    int n = 0;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const CollectableRecord* r = GetRecord(i);
        n += (r->flags & 1u) && (r->type & typeMask) && r->state != 0;
    }
    return n;
}

void QenCollectables::CountCollection(int32_t kind) {
    if (kind >= 0 && kind < 32) ++m_counts[kind];
}

int32_t QenCollectables::CollectionCount(int32_t kind) const { return kind >= 0 && kind < 32 ? m_counts[kind] : 0; }

// Section: u32 record count R, u32 counter, R x {id, state, sequence}, u32 found count F, F ids.
void QenCollectables::WriteSection(std::vector<uint8_t>& out) const {
    ByteWriter w;
    const std::vector<CollectableRecord>* t = CurrentTable();
    const uint32_t n = t ? uint32_t(t->size()) : 0;
    w.U32(n);
    w.U32(uint32_t(m_counter));
    for (uint32_t i = 0; i < n; ++i) {
        w.U32(uint32_t((*t)[i].id));
        w.U32(uint32_t((*t)[i].state));
        w.U32(uint32_t((*t)[i].sequence));
    }
    w.U32(uint32_t(m_found.size()));
    for (int32_t id : m_found) w.U32(uint32_t(id));
    out = std::move(w.Bytes());
}

int QenCollectables::CheckSection(const uint8_t* data, uint32_t size) {
    ByteReader r(data, size);
    uint32_t n = 0, counter = 0, f = 0;
    if (!r.U32(n) || !r.U32(counter) || n > r.Remaining() / 12 || !r.Skip(size_t(n) * 12) || !r.U32(f) ||
        f != r.Remaining() / 4 || r.Remaining() % 4) {
        ConsolePrint("Collectables: checkpoint section of %u bytes refused\n", size);
        return 0;
    }
    return 1;
}

void QenCollectables::ReadSection(const uint8_t* data, uint32_t size) {
    if (!CheckSection(data, size)) return;
    ByteReader r(data, size);
    uint32_t n = 0, counter = 0, f = 0;
    r.U32(n), r.U32(counter);
    m_counter = int32_t(counter);
    std::vector<CollectableRecord>& t = Table();
    for (CollectableRecord& c : t) c.state = 0, c.sequence = -1;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t id = 0, state = 0, sequence = -1;
        r.I32(id), r.I32(state), r.I32(sequence);
        // Records the map no longer has are passed over.
        if (CollectableRecord* c = FindById(id)) c->state = state, c->sequence = sequence;
    }
    r.U32(f);
    m_found.clear();
    for (uint32_t i = 0; i < f; ++i) {
        int32_t id = 0;
        r.I32(id);
        if (std::find(m_found.begin(), m_found.end(), id) == m_found.end()) m_found.push_back(id);
    }
}
