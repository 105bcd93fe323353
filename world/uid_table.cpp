#include "world/uid_table.h"

#include "app/core/console.h"

namespace {

struct UidTriplesBucket {
    KLTArrayOf<uint32_t> words;  // uid, area, index, ...
};

UidTriplesBucket g_uidTables[kUidTableCount][kUidTableBuckets];
int32_t g_uidTableArea = -1;
int g_uidLastTable = 0;
uint32_t g_uidLastUid = 0;

bool ValidTable(int table) { return table >= 0 && table < kUidTableCount; }

KLTArrayOf<uint32_t>& BucketOf(int table, uint32_t uid) { return g_uidTables[table][UidBucket(uid)].words; }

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

void Record(int table, uint32_t uid) {
    g_uidLastTable = table;
    g_uidLastUid = uid;
}

}  // namespace

int32_t UidTableGetArea() { return g_uidTableArea; }
void UidTableSetArea(int32_t area) { g_uidTableArea = area; }
int UidTableLastTable() { return g_uidLastTable; }
uint32_t UidTableLastUid() { return g_uidLastUid; }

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
    KLTArrayOf<uint32_t>& b = BucketOf(table, uid);
    int old = b.Count() > 0 ? b.Count() : 0;
    uint32_t* w = b.Resize(old + 3);
    if (!w) {
        ConsolePrint("UidTableAdd: out of memory in table %d for uid 0x%x\n", table, uid);
        return 0;
    }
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
    for (UidTriplesBucket& bucket : g_uidTables[table]) {
        for (int k = 0; k < TripleCount(bucket.words); ++k) {
            uint32_t* w = Triple(bucket.words, k);
            if ((area == -1 || int32_t(w[1]) == area) && int32_t(w[2]) > removed) w[2] -= 1;
        }
    }
    return 1;
}

void UidTableDropArea(int table, int32_t area) {
    if (!ValidTable(table)) return;
    for (UidTriplesBucket& bucket : g_uidTables[table]) {
        int n = TripleCount(bucket.words);
        int kept = 0;
        for (int k = 0; k < n; ++k) {
            uint32_t* w = Triple(bucket.words, k);
            if (int32_t(w[1]) == area) continue;
            uint32_t* d = Triple(bucket.words, kept++);
            if (d != w) d[0] = w[0], d[1] = w[1], d[2] = w[2];
        }
        if (kept != n) bucket.words.Resize(3 * kept);
    }
}

void UidTableClearAll() {
    for (auto& table : g_uidTables)
        for (UidTriplesBucket& bucket : table) bucket.words.Clear();
}

int UidTableTripleCount(int table) {
    if (!ValidTable(table)) return 0;
    int n = 0;
    for (UidTriplesBucket& bucket : g_uidTables[table]) n += TripleCount(bucket.words);
    return n;
}
