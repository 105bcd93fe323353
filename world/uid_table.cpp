#include "world/uid_table.h"

#include <atomic>
#include <cstring>

#include "app/core/console.h"

namespace {

struct UidTriplesBucket {
    KLTArrayOf<uint32_t> words;  // uid, area, index, ...
};

// The buckets of a table, and what has been put in them: clears and whole-table walks visit the
// listed buckets only, and dropping an area no triple was added for since it was last dropped
// visits none.
struct UidTableOfTriples {
    UidTriplesBucket buckets[kUidTableBuckets];
    uint16_t listed[kUidTableBuckets];  // buckets given a triple since they were last found empty
    uint8_t isListed[kUidTableBuckets];
    int32_t listedCount;
    uint32_t areasAdded[kUidTableBuckets / 32];  // areas 0..1023 given a triple since last dropped
};
static_assert(kUidTableBuckets <= 65536, "bucket numbers are kept in 16 bits");

UidTableOfTriples g_uidTables[kUidTableCount];
int32_t g_uidTableArea = -1;
// The last lookup's table and uid, stored by whichever thread looks up (the AI's workers beside the frame).
std::atomic<int> g_uidLastTable{0};
std::atomic<uint32_t> g_uidLastUid{0};

bool AreaBitKept(int32_t area) { return area >= 0 && area < kUidTableBuckets; }

bool ValidTable(int table) { return table >= 0 && table < kUidTableCount; }

KLTArrayOf<uint32_t>& BucketOf(int table, uint32_t uid) { return g_uidTables[table].buckets[UidBucket(uid)].words; }

int TripleCount(const KLTArrayOf<uint32_t>& b) { return b.Count() > 0 ? b.Count() / 3 : 0; }

uint32_t* Triple(KLTArrayOf<uint32_t>& b, int t) { return b.begin() + 3 * t; }

// Last-first search; -1 when none.
int FindTriple(KLTArrayOf<uint32_t>& b, uint32_t uid, int32_t area, bool anyArea) {
    for (int t = TripleCount(b) - 1; t >= 0; --t) {
        const uint32_t* w = Triple(b, t);
        if (w[0] == uid && (anyArea || int32_t(w[1]) == area)) return t;
    }
    return -1;
}

void RemoveTripleAt(KLTArrayOf<uint32_t>& b, int t) {
    int last = TripleCount(b) - 1;
    uint32_t* w = Triple(b, t);
    const uint32_t* l = Triple(b, last);
    w[0] = l[0];
    w[1] = l[1];
    w[2] = l[2];
    b.Resize(3 * last);
}

// Calls visit(bucket words) for every listed bucket of the table; buckets found empty afterwards
// leave the list.
template <class Visit>
void ForEachListedBucket(UidTableOfTriples& t, Visit visit) {
    for (int i = 0; i < t.listedCount;) {
        const int b = t.listed[i];
        KLTArrayOf<uint32_t>& words = t.buckets[b].words;
        visit(words);
        if (TripleCount(words) > 0) {
            ++i;
            continue;
        }
        t.isListed[b] = 0;
        t.listed[i] = t.listed[--t.listedCount];
    }
}

void Record(int table, uint32_t uid) {
    g_uidLastTable.store(table, std::memory_order_relaxed);
    g_uidLastUid.store(uid, std::memory_order_relaxed);
}

}  // namespace

int32_t UidTableGetArea() { return g_uidTableArea; }
void UidTableSetArea(int32_t area) { g_uidTableArea = area; }
int UidTableLastTable() { return g_uidLastTable.load(std::memory_order_relaxed); }
uint32_t UidTableLastUid() { return g_uidLastUid.load(std::memory_order_relaxed); }

int UidTableFind(int table, int32_t area, uint32_t uid) {
    if (!ValidTable(table)) return -1;
    Record(table, uid);
    KLTArrayOf<uint32_t>& b = BucketOf(table, uid);
    int t = FindTriple(b, uid, area, area == -1);
    return t < 0 ? -1 : int32_t(Triple(b, t)[2]);
}

int UidTableAdd(int table, uint32_t uid, int32_t index) {
    if (!ValidTable(table)) return 0;
    Record(table, uid);
    UidTableOfTriples& t = g_uidTables[table];
    const int bucket = UidBucket(uid);
    KLTArrayOf<uint32_t>& b = t.buckets[bucket].words;
    int old = b.Count() > 0 ? b.Count() : 0;
    uint32_t* w = b.Resize(old + 3);
    if (!w) {
        ConsolePrint("UidTableAdd: out of memory in table %d for uid 0x%x\n", table, uid);
        return 0;
    }
    if (!t.isListed[bucket]) {
        t.isListed[bucket] = 1;
        t.listed[t.listedCount++] = uint16_t(bucket);
    }
    if (AreaBitKept(g_uidTableArea)) t.areasAdded[g_uidTableArea >> 5] |= 1u << (g_uidTableArea & 31);
    w[0] = uid;
    w[1] = uint32_t(g_uidTableArea);
    w[2] = uint32_t(index);
    return 1;
}

int UidTableRemove(int table, uint32_t uid, uint32_t movedUid) {
    if (!ValidTable(table)) return 0;
    Record(table, uid);
    KLTArrayOf<uint32_t>& b = BucketOf(table, uid);
    int t = FindTriple(b, uid, g_uidTableArea, false);
    if (t < 0) return -1;
    if (movedUid != uid) {
        KLTArrayOf<uint32_t>& mb = BucketOf(table, movedUid);
        int m = FindTriple(mb, movedUid, g_uidTableArea, false);
        if (m >= 0) Triple(mb, m)[2] = Triple(b, t)[2];
    }
    RemoveTripleAt(b, t);
    return 1;
}

int UidTableRemoveAndReindex(int table, uint32_t uid, int32_t area, int adjust) {
    if (!ValidTable(table)) return 0;
    Record(table, uid);
    KLTArrayOf<uint32_t>& b = BucketOf(table, uid);
    int t = FindTriple(b, uid, area, area == -1);
    if (t < 0) return -1;
    int32_t removed = int32_t(Triple(b, t)[2]);
    RemoveTripleAt(b, t);
    if (!adjust) return 1;
    ForEachListedBucket(g_uidTables[table], [&](KLTArrayOf<uint32_t>& words) {
        for (int k = 0; k < TripleCount(words); ++k) {
            uint32_t* w = Triple(words, k);
            if ((area == -1 || int32_t(w[1]) == area) && int32_t(w[2]) > removed) w[2] -= 1;
        }
    });
    return 1;
}

void UidTableDropArea(int table, int32_t area) {
    if (!ValidTable(table)) return;
    UidTableOfTriples& t = g_uidTables[table];
    if (AreaBitKept(area)) {
        uint32_t& bits = t.areasAdded[area >> 5];
        const uint32_t bit = 1u << (area & 31);
        if (!(bits & bit)) return;
        bits &= ~bit;
    }
    ForEachListedBucket(t, [&](KLTArrayOf<uint32_t>& words) {
        int n = TripleCount(words);
        int kept = 0;
        for (int k = 0; k < n; ++k) {
            uint32_t* w = Triple(words, k);
            if (int32_t(w[1]) == area) continue;
            uint32_t* d = Triple(words, kept++);
            if (d != w) d[0] = w[0], d[1] = w[1], d[2] = w[2];
        }
        if (kept != n) words.Resize(3 * kept);
    });
}

void UidTableClearAll() {
    for (UidTableOfTriples& t : g_uidTables) {
        if (t.listedCount == 0) continue;
        for (int i = 0; i < t.listedCount; ++i) {
            t.buckets[t.listed[i]].words.Clear();
            t.isListed[t.listed[i]] = 0;
        }
        t.listedCount = 0;
        std::memset(t.areasAdded, 0, sizeof t.areasAdded);
    }
}

int UidTableTripleCount(int table) {
    if (!ValidTable(table)) return 0;
    int n = 0;
    ForEachListedBucket(g_uidTables[table], [&](KLTArrayOf<uint32_t>& words) { n += TripleCount(words); });
    return n;
}
