#include "app/core/file_layer.h"

#include "app/core/console.h"
#include "app/core/hash.h"
#include "app/core/pack_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

std::atomic<int> PackMode{0};
std::atomic<FileReadProgressFn> FileReadProgressHook{nullptr};
std::atomic<uint32_t> FileReadProgressMode{0};
CriticalSection PackfileReadLock;
CriticalSection FileReadLock;

namespace {

// The one-file gate; the open-file state below belongs to whoever holds it.
Semaphore g_fileGate(1, 1);

struct OpenFileState {
    bool open = false;
    std::shared_ptr<PackFile> pack;  // keeps its pack alive across a remount
    PackIndexEntry entry{};
    int fd = -1;
    uint32_t size = 0;
    uint32_t pos = 0;
};
OpenFileState g_open;

// Guards the mounted packs and the folders.
CriticalSection g_mountLock;
std::vector<std::shared_ptr<PackFile>> g_packs;  // in search order
std::string g_dataRoot;
std::string g_developerFolder;

std::atomic<bool> g_releaseSwitch{false};
std::atomic<bool> g_developerOverride{false};

const char* const kPatchPacks[] = {"Patch2.dat", "Patch.dat"};

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir whose name equals component without regard to case and is of the wanted
// kind; the smallest such name when several differ only in case, so the choice is stable.
bool FindComponentNoCase(const std::string& dir, const std::string& component, bool wantFile, std::string& found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool any = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, component.c_str()) != 0) continue;
        const std::string path = dir + e->d_name;
        if (wantFile ? !IsRegularFile(path) : !IsDirectory(path)) continue;
        if (!any || found > e->d_name) found = e->d_name;
        any = true;
    }
    closedir(d);
    return any;
}

std::shared_ptr<PackFile> FindInPacks(uint32_t hash, const PackIndexEntry*& entry) {
    ScopedLock lock(g_mountLock);
    for (const auto& pack : g_packs)
        if ((entry = pack->Find(hash))) return pack;
    entry = nullptr;
    return nullptr;
}

void ResetOpenFile() {
    if (g_open.fd >= 0) close(g_open.fd);
    g_open = OpenFileState();
}

uint32_t OpenPacked(uint32_t hash, bool& found) {
    const PackIndexEntry* entry = nullptr;
    std::shared_ptr<PackFile> pack = FindInPacks(hash, entry);
    found = pack != nullptr;
    if (!pack || entry->size == 0) return 0;
    g_open.open = true;
    g_open.pack = std::move(pack);
    g_open.entry = *entry;
    g_open.size = entry->size;
    return entry->size;
}

uint32_t OpenLoose(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ConsolePrint("EngineFileOpen: cannot open %s (%s)", path.c_str(), strerror(errno));
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || uint64_t(st.st_size) > 0xFFFFFFFFu) {
        ConsolePrint("EngineFileOpen: %s is unreadable or larger than 4 GiB", path.c_str());
        close(fd);
        return 0;
    }
    if (st.st_size == 0) {
        close(fd);
        return 0;
    }
    g_open.open = true;
    g_open.fd = fd;
    g_open.size = uint32_t(st.st_size);
    return g_open.size;
}

// Runs with the gate held.
uint32_t OpenLocked(const char* path) {
    if (!path || !*path) return 0;
    std::string developer, root;
    {
        ScopedLock lock(g_mountLock);
        developer = g_developerFolder;
        root = g_dataRoot;
    }
    std::string loose;
    if (!developer.empty() && ResolveLoosePath(developer, path, loose)) return OpenLoose(loose);
    bool found = false;
    const uint32_t size = OpenPacked(HashFileName(path), found);
    if (found) return size;
    if (ResolveLoosePath(root, path, loose)) return OpenLoose(loose);
    return 0;
}

// The patch of a main pack: its name with the extension replaced by ".pat".
std::string PatchName(const std::string& main) {
    const size_t sep = main.find_last_of("\\/");
    const size_t dot = main.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return main + ".pat";
    return main.substr(0, dot) + ".pat";
}

}  // namespace

bool ResolveLoosePath(const std::string& folder, const char* name, std::string& out) {
    if (!name || !*name) return false;
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string base;
    if (path[0] == '/') {
        base = "/";
    } else if (!folder.empty()) {
        base = folder;
        if (base.back() != '/') base += '/';
    }
    const std::string exact = base + path;
    if (IsRegularFile(exact)) {
        out = exact;
        return true;
    }
    std::vector<std::string> components;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string c = path.substr(start, end - start);
        if (!c.empty() && c != ".") components.push_back(std::move(c));
        start = end + 1;
    }
    if (components.empty()) return false;
    std::string current = base;
    for (size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size();
        const std::string direct = current + components[i];
        std::string match;
        if (last ? IsRegularFile(direct) : IsDirectory(direct)) {
            match = components[i];
        } else if (!FindComponentNoCase(current, components[i], last, match)) {
            return false;
        }
        current += match;
        if (!last) current += '/';
    }
    out = current;
    return true;
}

uint32_t EngineFileOpen(const char* path) {
    g_fileGate.Wait();
    const uint32_t size = OpenLocked(path);
    if (size == 0) {
        ResetOpenFile();
        g_fileGate.Release();
    }
    return size;
}

uint32_t OpenPackFileByHash(uint32_t nameHash) {
    g_fileGate.Wait();
    bool found = false;
    const uint32_t size = OpenPacked(nameHash, found);
    if (size == 0) {
        ResetOpenFile();
        g_fileGate.Release();
    }
    return size;
}

uint32_t EngineFileRead(void* buffer, uint32_t n) {
    if (!g_open.open) {
        ConsolePrint("EngineFileRead: no file is open");
        return 0;
    }
    const uint32_t remaining = g_open.size - g_open.pos;
    const uint32_t want = (n == 0 || n > remaining) ? remaining : n;
    if (want && !buffer) {
        ConsolePrint("EngineFileRead: null buffer");
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < want) {
        const uint32_t chunk = std::min(want - done, kFileReadChunk);
        uint32_t got = 0;
        if (g_open.pack) {
            got = g_open.pack->Read(g_open.entry, g_open.pos, out + done, chunk);
        } else {
            while (got < chunk) {
                ssize_t r = read(g_open.fd, out + done + got, chunk - got);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                got += uint32_t(r);
            }
        }
        done += got;
        g_open.pos += got;
        if (got) {
            FileReadProgressFn hook = FileReadProgressHook.load();
            if (hook && (FileReadProgressMode.load() & kFileReadProgressBytes)) hook(got);
        }
        if (got < chunk) break;
    }
    return done;
}

int EngineFileReadWhole(const char* path, std::vector<uint8_t>& out) {
    out.clear();
    const uint32_t size = EngineFileOpen(path);
    if (size == 0) return -1;
    out.resize(size);
    const uint32_t got = EngineFileRead(out.data(), size);
    EngineFileClose();
    if (got == size) return 1;
    out.clear();
    return 0;
}

void EngineFileClose() {
    // A close without an open would release the gate and let two files be open at once.
    if (!g_open.open) {
        ConsolePrint("EngineFileClose: no file is open");
        return;
    }
    ResetOpenFile();
    g_fileGate.Release();
}

bool EngineFileExists(const char* path) {
    if (!path || !*path) return false;
    std::string developer, root, loose;
    {
        ScopedLock lock(g_mountLock);
        developer = g_developerFolder;
        root = g_dataRoot;
    }
    if (!developer.empty() && ResolveLoosePath(developer, path, loose)) return true;
    const PackIndexEntry* entry = nullptr;
    if (FindInPacks(HashFileName(path), entry)) return true;
    return ResolveLoosePath(root, path, loose);
}

int64_t FindPackedFile(uint32_t nameHash) {
    const PackIndexEntry* entry = nullptr;
    if (!FindInPacks(nameHash, entry)) return -1;
    return entry->offset;
}

void UnmountPacks() {
    ScopedLock lock(g_mountLock);
    g_packs.clear();
    PackMode = 0;
    g_bDebugOutputPackMounted = false;
}

int MountMainPack(const char* name) {
    ScopedLock lock(g_mountLock);
    UnmountPacks();
    if (!name || !*name) return 1;

    auto main = std::make_shared<PackFile>();
    std::string path;
    int mode = 0, rc = -1;
    if (ResolveLoosePath(g_dataRoot, name, path)) {
        mode = 1;
        rc = main->OpenFile(path.c_str());
    } else if (ResolveLoosePath(g_dataRoot, (std::string(name) + ".zpack").c_str(), path)) {
        mode = 2;
        rc = main->OpenZpackFile(path.c_str());
    }
    if (rc == -1) {
        ConsolePrint("MountMainPack: main pack %s not found", name);
        return -1;
    }
    if (rc != 1) {
        ConsolePrint("MountMainPack: refused, %s", main->LastError());
        return 0;
    }

    std::vector<std::shared_ptr<PackFile>> packs;
    const std::string patch = PatchName(name);
    const char* patches[] = {kPatchPacks[0], kPatchPacks[1], patch.c_str()};
    for (const char* p : patches) {
        if (!ResolveLoosePath(g_dataRoot, p, path)) continue;
        auto pack = std::make_shared<PackFile>();
        if (pack->OpenFile(path.c_str()) != 1) {
            ConsolePrint("MountMainPack: refused, %s", pack->LastError());
            return 0;
        }
        packs.push_back(std::move(pack));
    }
    packs.push_back(std::move(main));
    for (const auto& p : packs) ConsolePrint("Mounted pack %s (%u files)", p->Name(), p->EntryCount());
    g_packs = std::move(packs);
    PackMode = mode;
    g_bDebugOutputPackMounted = true;
    return 1;
}

void SetDataRoot(const char* folder) {
    ScopedLock lock(g_mountLock);
    g_dataRoot = folder ? folder : "";
}

std::string GetDataRoot() {
    ScopedLock lock(g_mountLock);
    return g_dataRoot;
}

void SetDeveloperFolder(const char* folder) {
    ScopedLock lock(g_mountLock);
    g_developerFolder = folder ? folder : "";
}

std::string GetDeveloperFolder() {
    ScopedLock lock(g_mountLock);
    return g_developerFolder;
}

void SetReleaseSwitch(bool on) { g_releaseSwitch = on; }
void SetDeveloperOverride(bool on) { g_developerOverride = on; }
bool IsReleaseMode() { return g_releaseSwitch || (PackMode != 0 && !g_developerOverride); }
