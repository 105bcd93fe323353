#include "platform/steam/steam_platform.h"

#include "app/core/host_file.h"
#include "platform/steam/steam_internal.h"

#include "app/core/byte_io.h"
#include "app/core/console.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

int32_t PlatformInUse = 0;

namespace {

constexpr uint32_t kStatsMagic = 0x31545351;  // "QST1"
constexpr uint32_t kStatsVersion = 1;
constexpr uint32_t kUserMagic = 0x31535551;   // "QUS1"

struct AchievementRecord {
    char name[kSteamMaxStatNameLength + 1];
    uint8_t achieved;
    uint32_t unlockTime;
};

struct StatRecord {
    char name[kSteamMaxStatNameLength + 1];
    int32_t value;
};

CriticalSection s_lock;
std::string s_folder;
bool s_running = false;
uint64_t s_userId = 0;
char s_userName[64] = "Player";

AchievementRecord s_achievements[kSteamMaxAchievements];
int s_achievementCount = 0;
StatRecord s_stats[kSteamMaxStats];
int s_statCount = 0;

bool NameValid(const char* name) {
    if (!name || !name[0]) return false;
    size_t n = strnlen(name, kSteamMaxStatNameLength + 1);
    return n <= size_t(kSteamMaxStatNameLength);
}

// Index of the record named name among the first count, -1 when there is none.
template <class Record>
int FindNamed(const Record* table, int count, const char* name) {
    for (int i = 0; i < count; ++i)
        if (strcmp(table[i].name, name) == 0) return i;
    return -1;
}

int FindAchievement(const char* name) { return FindNamed(s_achievements, s_achievementCount, name); }
int FindStat(const char* name) { return FindNamed(s_stats, s_statCount, name); }

// Index of the record named name, added zeroed when missing; -1, reported, when the table is full.
template <class Record, int N>
int FindOrAddNamed(Record (&table)[N], int& count, const char* name, const char* tableName) {
    int i = FindNamed(table, count, name);
    if (i >= 0) return i;
    if (count >= N) {
        ConsolePrint("Steam: %s table full, \"%s\" not set\n", tableName, name);
        return -1;
    }
    i = count++;
    memset(&table[i], 0, sizeof table[i]);
    snprintf(table[i].name, sizeof table[i].name, "%s", name);
    return i;
}

bool ReadName(ByteReader& r, char* out, uint32_t capacity) {
    uint32_t len = 0;
    if (!r.U32(len) || len == 0 || len >= capacity) return false;
    if (!r.ReadBytes(out, len)) return false;
    out[len] = 0;
    return strlen(out) == len;
}

void WriteName(ByteWriter& w, const char* name) {
    uint32_t len = uint32_t(strlen(name));
    w.U32(len);
    w.Bytes(name, len);
}

// Reads "stats.dat"; a damaged file is reported and leaves the tables empty.
void LoadStatsLocked() {
    s_achievementCount = 0;
    s_statCount = 0;
    std::string bytes;
    int rc = ReadHostFile((s_folder + "/stats.dat").c_str(), bytes, 16u * 1024u * 1024u);
    if (rc == -1) return;
    ByteReader r(bytes.data(), bytes.size());
    uint32_t magic = 0, version = 0, count = 0;
    bool ok = rc == 1 && r.U32(magic) && magic == kStatsMagic && r.U32(version) && version == kStatsVersion &&
              r.U32(count) && count <= uint32_t(kSteamMaxAchievements);
    for (uint32_t i = 0; ok && i < count; ++i) {
        AchievementRecord& a = s_achievements[i];
        ok = ReadName(r, a.name, sizeof a.name) && r.U8(a.achieved) && r.U32(a.unlockTime);
    }
    uint32_t statCount = 0;
    ok = ok && r.U32(statCount) && statCount <= uint32_t(kSteamMaxStats);
    for (uint32_t i = 0; ok && i < statCount; ++i) {
        StatRecord& s = s_stats[i];
        ok = ReadName(r, s.name, sizeof s.name) && r.I32(s.value);
    }
    if (!ok || r.Remaining() != 0) {
        ConsolePrint("Steam: statistics file %s/stats.dat is damaged; starting with none\n", s_folder.c_str());
        return;
    }
    s_achievementCount = int(count);
    s_statCount = int(statCount);
}

void LoadOrMakeUserLocked() {
    const char* login = getenv("USER");
    if (login && login[0]) snprintf(s_userName, sizeof s_userName, "%s", login);
    std::string path = s_folder + "/user.dat";
    std::string bytes;
    if (ReadHostFile(path.c_str(), bytes, 64) == 1) {
        ByteReader r(bytes.data(), bytes.size());
        uint32_t magic = 0;
        uint64_t id = 0;
        if (r.U32(magic) && magic == kUserMagic && r.U64(id) && id != 0) {
            s_userId = id;
            return;
        }
    }
    std::random_device rd;
    uint64_t id = (uint64_t(rd()) << 32) ^ rd() ^
                  uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    s_userId = id ? id : 1;
    ByteWriter w;
    w.U32(kUserMagic);
    w.U64(s_userId);
    WriteHostFileAtomic(path.c_str(), w.Bytes().data(), w.Size(), kSteamFileMode);
}

std::string DefaultFolder() {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/qentara";
    const char* home = getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/qentara";
    return std::string();
}

}  // namespace

CriticalSection& SteamLock() { return s_lock; }
const std::string& SteamFolderLocked() { return s_folder; }

uint32_t SteamHashBytes(const void* data, size_t size, uint32_t seed) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t h = seed;
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

int SteamInit(const char* folder) {
    ScopedLock lock(s_lock);
    if (s_running) return 1;
    std::string root = folder && folder[0] ? std::string(folder) : DefaultFolder();
    if (root.empty()) {
        ConsolePrint("Steam: no user data folder (neither XDG_DATA_HOME nor HOME is set)\n");
        return 0;
    }
    if (!MakeHostFolders(root.c_str()) || !MakeHostFolders((root + "/remote").c_str()) ||
        !MakeHostFolders((root + "/leaderboards").c_str())) {
        ConsolePrint("Steam: cannot use the data folder %s\n", root.c_str());
        return 0;
    }
    s_folder = root;
    s_running = true;
    LoadOrMakeUserLocked();
    LoadStatsLocked();
    SteamLeaderboardsReset();
    return 1;
}

void SteamShutdown() {
    ScopedLock lock(s_lock);
    if (!s_running) return;
    SteamLeaderboardsReset();
    s_running = false;
    s_folder.clear();
    s_achievementCount = 0;
    s_statCount = 0;
}

bool SteamIsRunning() {
    ScopedLock lock(s_lock);
    return s_running;
}

const char* SteamDataFolder() {
    ScopedLock lock(s_lock);
    return s_folder.c_str();
}

uint64_t SteamUserId() {
    ScopedLock lock(s_lock);
    return s_running ? s_userId : 0;
}

const char* SteamUserName() { return s_userName; }

// --- Statistics and achievements ---------------------------------------------------------

int SteamSetAchievement(const char* name) {
    ScopedLock lock(s_lock);
    if (!s_running || !NameValid(name)) return 0;
    int i = FindOrAddNamed(s_achievements, s_achievementCount, name, "achievement");
    if (i < 0) return 0;
    if (!s_achievements[i].achieved) {
        s_achievements[i].achieved = 1;
        s_achievements[i].unlockTime = uint32_t(time(nullptr));
    }
    return 1;
}

int SteamGetAchievement(const char* name) {
    ScopedLock lock(s_lock);
    if (!s_running || !NameValid(name)) return -1;
    int i = FindAchievement(name);
    return i < 0 ? -1 : (s_achievements[i].achieved ? 1 : 0);
}

int SteamClearAchievement(const char* name) {
    ScopedLock lock(s_lock);
    if (!s_running || !NameValid(name)) return 0;
    int i = FindAchievement(name);
    if (i < 0) return 0;
    s_achievements[i].achieved = 0;
    s_achievements[i].unlockTime = 0;
    return 1;
}

int SteamAchievedCount() {
    ScopedLock lock(s_lock);
    int n = 0;
    for (int i = 0; i < s_achievementCount; ++i) n += s_achievements[i].achieved ? 1 : 0;
    return n;
}

int SteamSetStat(const char* name, int32_t value) {
    ScopedLock lock(s_lock);
    if (!s_running || !NameValid(name)) return 0;
    int i = FindOrAddNamed(s_stats, s_statCount, name, "statistics");
    if (i < 0) return 0;
    s_stats[i].value = value;
    return 1;
}

int SteamGetStat(const char* name, int32_t* value) {
    ScopedLock lock(s_lock);
    if (value) *value = 0;
    if (!s_running || !NameValid(name)) return -1;
    int i = FindStat(name);
    if (i < 0) return -1;
    if (value) *value = s_stats[i].value;
    return 1;
}

int SteamStoreStats() {
    ScopedLock lock(s_lock);
    if (!s_running) return 0;
    ByteWriter w;
    w.U32(kStatsMagic);
    w.U32(kStatsVersion);
    w.U32(uint32_t(s_achievementCount));
    for (int i = 0; i < s_achievementCount; ++i) {
        WriteName(w, s_achievements[i].name);
        w.U8(s_achievements[i].achieved);
        w.U32(s_achievements[i].unlockTime);
    }
    w.U32(uint32_t(s_statCount));
    for (int i = 0; i < s_statCount; ++i) {
        WriteName(w, s_stats[i].name);
        w.I32(s_stats[i].value);
    }
    return WriteHostFileAtomic((s_folder + "/stats.dat").c_str(), w.Bytes().data(), w.Size(), kSteamFileMode);
}

// --- Remote storage -----------------------------------------------------------------------

bool SteamRemoteFileNameValid(const char* name) {
    if (!name || !name[0] || name[0] == '.') return false;
    size_t n = strnlen(name, kSteamMaxRemoteFileNameLength + 1);
    if (n > size_t(kSteamMaxRemoteFileNameLength)) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.';
        if (!ok) return false;
    }
    // Temporaries of atomic writes carry ".tmp" and must never be addressed by name.
    return strstr(name, ".tmp") == nullptr;
}

static bool RemotePathLocked(const char* name, std::string& path) {
    if (!s_running) {
        ConsolePrint("Steam: remote storage is not available\n");
        return false;
    }
    if (!SteamRemoteFileNameValid(name)) {
        ConsolePrint("Steam: bad remote file name\n");
        return false;
    }
    path = s_folder + "/remote/" + name;
    return true;
}

int SteamRemoteFileWrite(const char* name, const void* data, uint32_t size) {
    ScopedLock lock(s_lock);
    std::string path;
    if (!RemotePathLocked(name, path)) return 0;
    if (size > kSteamMaxRemoteFileSize || (size > 0 && !data)) {
        ConsolePrint("Steam: remote file %s refused (%u bytes)\n", name, unsigned(size));
        return 0;
    }
    return WriteHostFileAtomic(path.c_str(), data, size, kSteamFileMode);
}

int64_t SteamRemoteFileSize(const char* name) {
    ScopedLock lock(s_lock);
    std::string path;
    if (!RemotePathLocked(name, path)) return -1;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

int64_t SteamRemoteFileRead(const char* name, void* buffer, uint32_t capacity) {
    ScopedLock lock(s_lock);
    std::string path, bytes;
    if (!RemotePathLocked(name, path)) return -1;
    if (ReadHostFile(path.c_str(), bytes, kSteamMaxRemoteFileSize) != 1) return -1;
    uint32_t n = bytes.size() < capacity ? uint32_t(bytes.size()) : capacity;
    if (n > 0) {
        if (!buffer) return -1;
        memcpy(buffer, bytes.data(), n);
    }
    return int64_t(n);
}

bool SteamRemoteFileExists(const char* name) { return SteamRemoteFileSize(name) >= 0; }

int SteamRemoteFileDelete(const char* name) {
    ScopedLock lock(s_lock);
    std::string path;
    if (!RemotePathLocked(name, path)) return 0;
    if (unlink(path.c_str()) == 0) return 1;
    return errno == ENOENT ? -1 : 0;
}
