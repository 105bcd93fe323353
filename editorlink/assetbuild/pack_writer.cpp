#include "editorlink/assetbuild/pack_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <sys/time.h>
#include <thread>

#include "app/core/byte_io.h"
#include "app/core/host_file.h"
#include "editorlink/assetbuild/asset_build_log.h"

namespace {

const ZWPackTargetInfo kTargets[kZWPackTargets] = {
    {".pcPack", ".ngm", ".nmp", 1, 4, 0, 0},     {".x360Pack", ".x2m", ".xmp", 5, 4, 0, 0},
    {".ps3Pack", ".p3m", ".p3t", 3, 4, 0, 0},    {".ps2Pack", ".p2m", ".mip", 2, 16, 12, 0},
    {".pspPack", ".ppm", ".pmp", 6, 4, 0, 0},    {".wiiPack", ".gcm", ".gmp", 7, 32, 28, 16},
};
const char* const kPlatformNames[8] = {"PC", "NextGenPC", "PS2", "PS3", "Xbox", "Xbox360", "PSP", "GC/Wii"};
const int kPlatformTargets[8] = {0, 0, 3, 2, 3, 1, 4, 5};

// Files read into a pack are at most this large.
constexpr uint64_t kMaxPackedFile = 256u << 20;

ZWAssetBuildLists g_lists;
std::string g_root;
bool g_copySwitch = false;

uint32_t Align(uint64_t n, uint32_t a) { return uint32_t((n + a - 1) / a * a); }
uint32_t Kilo(uint64_t n) { return uint32_t((n + 1023) / 1024); }

std::string WithoutLast(const std::string& s, size_t n) { return s.size() >= n ? s.substr(0, s.size() - n) : ""; }
std::string Folder(const std::string& name) {
    const size_t slash = name.rfind('\\');
    return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}
std::string FileName(const std::string& name) {
    const size_t slash = name.rfind('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// 1 and the bytes; 0 when the file cannot be read.
int ReadData(const std::string& name, std::vector<uint8_t>& out) {
    return ReadHostFile(AssetHostPath(name).c_str(), out, kMaxPackedFile) == 1 ? 1 : 0;
}
bool Exists(const std::string& name) { return access(AssetHostPath(name).c_str(), F_OK) == 0; }

// The first file of the folder (in name order) that begins with prefix and ends with suffix.
std::string FirstMatch(const std::string& folder, const std::string& prefix, const std::string& suffix) {
    std::vector<std::string> names;
    const std::string host = AssetHostPath(folder.empty() ? "." : folder);
    if (DIR* d = opendir(host.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() >= prefix.size() + suffix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
                n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(n);
        }
        closedir(d);
    }
    if (names.empty()) return "";
    std::sort(names.begin(), names.end());
    return folder + names.front();
}

struct Block {
    int model;
    std::vector<uint8_t> data;  // zero-padded to its aligned size
};

void Entry(ByteWriter& w, const ZWPackTargetInfo& t, const std::string& name, const std::vector<uint8_t>* data) {
    const uint32_t d = data ? Align(data->size(), t.alignment) : 0;
    w.U32(d);
    char field[256] = {};
    std::strncpy(field, name.c_str(), sizeof field - 1);
    w.Bytes(field, sizeof field);
    w.Zeros(t.entryPadding);
    if (data) {
        w.Bytes(data->data(), data->size());
        w.Zeros(d - data->size());
    }
}

void Section(ByteWriter& w, const ZWPackTargetInfo& t, int target, const std::vector<Block>& blocks) {
    for (const Block& b : blocks) w.U32(uint32_t(b.model));
    for (const Block& b : blocks) w.U32(uint32_t(b.data.size()));
    const uint32_t pad = target == 3 ? 16 : target == 5 ? 32 : 0;
    if (pad) w.Zeros(Align(8 * blocks.size(), pad) - 8 * blocks.size());
    for (const Block& b : blocks) w.Bytes(b.data.data(), b.data.size());
    (void)t;
}

bool ReadBlock(const std::string& name, uint32_t alignment, int model, std::vector<Block>& out) {
    std::vector<uint8_t> bytes;
    if (!ReadData(name, bytes)) return false;
    bytes.resize(Align(bytes.size(), alignment), 0);
    out.push_back({model, std::move(bytes)});
    return true;
}

// 1 written; 0 after ten refused opens.
int WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    int fd = -1;
    for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (fd < 0) return 0;
    size_t at = 0;
    bool ok = true;
    while (at < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) {
            ok = false;
            break;
        }
        at += size_t(n);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    return ok ? 1 : -1;
}

std::string Blanks(std::string s) {
    std::replace(s.begin(), s.end(), ' ', '_');
    return s;
}

std::string TempPath(const std::string& packName, int target) {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm utc{};
    const time_t now = tv.tv_sec;
    gmtime_r(&now, &utc);
    const long stamp = utc.tm_sec * 1000L + utc.tm_min * 500L + utc.tm_hour * 60L + long(tv.tv_usec / 1000);
    return g_root + Blanks("packFiles2\\tmp\\" + std::to_string(stamp) + packName + kTargets[target].packExtension);
}

std::vector<uint8_t> BuildPack(int target, std::vector<uint32_t>& sizes) {
    const ZWPackTargetInfo& t = kTargets[target];
    const ZWAssetBuildLists& lists = g_lists;
    const size_t m = std::min(lists.models.size(), size_t(kZWPackModelsMax));
    std::vector<int> kinds(m, 0);
    uint32_t found = 0;
    std::vector<Block> skeletons, animations;
    for (size_t l = 0; l < m; ++l) {
        const std::string& name = lists.models[l].name;
        if (name.empty() || name[0] == '<') continue;
        const size_t dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name + "." : name.substr(0, dot + 1);
        if (Exists(stem + "mopp")) kinds[l] = 1, ++found;
        if (Exists(stem + "hull")) kinds[l] = 2, ++found;
        const std::string animFolder = Folder(name) + "animation\\";
        const std::string base = WithoutLast(FileName(name), 4);
        if (skeletons.size() >= size_t(kZWPackSkeletonsMax) ||
            !ReadBlock(animFolder + base + ".csf", t.alignment, int(l), skeletons))
            continue;
        for (int n = 1; animations.size() < size_t(kZWBuildListEntries); ++n) {
            char number[8];
            std::snprintf(number, sizeof number, "_%03d", n % 1000);
            const std::string match = FirstMatch(animFolder, base + number, ".bca");
            if (n > 999 || match.empty() || !ReadBlock(match, t.alignment, int(l), animations)) break;
        }
    }

    ByteWriter w;
    w.U32(kZWPackMagic);
    w.U32(uint32_t(lists.textures.size()));
    w.U32(uint32_t(m) | (found << 16));
    w.U32(uint32_t(skeletons.size()) | uint32_t(animations.size()) << 16);
    w.Zeros(t.extraHeader);
    for (const ZWBuildTexture& tex : lists.textures) {
        std::string suffix;
        if (target == 3) suffix = tex.type == 1 ? "-env" : tex.type == 2 ? "-bump" : "";
        const std::string name = WithoutLast(FileName(tex.path), 4) + suffix;
        const std::string dataPath = WithoutLast(tex.path, 4) + suffix + t.textureExtension;
        std::vector<uint8_t> data;
        const bool read = ReadData(dataPath, data);
        if (!read) {
            AssetBuildLog(1, "*Error* reading texture %s used in", dataPath.c_str());
            for (int user : tex.users)
                AssetBuildLog(1, "       %s",
                              user >= 0 && size_t(user) < lists.models.size() ? lists.models[size_t(user)].name.c_str()
                                                                               : "<texture asset>");
        }
        Entry(w, t, name, read ? &data : nullptr);
    }
    const size_t texturesEnd = w.Size();
    for (size_t l = 0; l < m; ++l) {
        const ZWBuildModel& model = lists.models[l];
        if (!model.name.empty() && model.name[0] == '<') {
            Entry(w, t, model.name, nullptr);
            continue;
        }
        const std::string dataPath = WithoutLast(model.name, 4) + t.modelExtension;
        std::vector<uint8_t> data;
        const bool read = ReadData(dataPath, data);
        if (!read && model.required) AssetBuildLog(1, "*Error* reading GHT %s", dataPath.c_str());
        if (read && data.empty() && model.required) AssetBuildLog(1, "*Error* zero length GHT %s", dataPath.c_str());
        Entry(w, t, model.name, read ? &data : nullptr);
    }
    const size_t modelsEnd = w.Size();
    if (found) {
        for (int i = 0; i < 64; ++i) w.U32(size_t(i) < m ? uint32_t(kinds[size_t(i)]) : 0u);
        for (size_t l = 0; l < m; ++l) {
            if (!kinds[l]) continue;
            const std::string& name = lists.models[l].name;
            const std::string path = name.substr(0, name.rfind('.') + 1) + (kinds[l] == 1 ? "mopp" : "hull");
            std::vector<uint8_t> data;
            if (!ReadData(path, data)) data.clear();
            const size_t record = (data.size() + 67) & ~size_t(63);
            w.U32(uint32_t(data.size()));
            w.Bytes(data.data(), data.size());
            w.Zeros(record - 4 - data.size());
            if (!data.empty())
                AssetBuildLog(1, " > PhysRep %s added (%d bytes - type %d)", path.c_str(), int(data.size()), kinds[l]);
        }
    }
    if (!skeletons.empty()) {
        Section(w, t, target, skeletons);
        if (!animations.empty()) Section(w, t, target, animations);
    }
    sizes = {uint32_t(w.Size()), uint32_t(modelsEnd - texturesEnd), uint32_t(m), uint32_t(texturesEnd),
             uint32_t(w.Size() - modelsEnd), uint32_t(lists.textures.size())};
    return std::move(w.Bytes());
}

}  // namespace

const ZWPackTargetInfo* PackTargetInfo(int target) {
    return target >= 0 && target < kZWPackTargets ? &kTargets[target] : nullptr;
}
const char* AssetPlatformName(int platform) { return platform >= 0 && platform < 8 ? kPlatformNames[platform] : ""; }
int AssetPlatformTarget(int platform) { return platform >= 0 && platform < 8 ? kPlatformTargets[platform] : -1; }

void ZWAssetBuildLists::Clear() {
    models.clear();
    textures.clear();
}

int ZWAssetBuildLists::AddModel(const std::string& name, int required) {
    if (models.size() >= size_t(kZWBuildListEntries) || name.size() > 255) return 0;
    models.push_back({name, required});
    return 1;
}

int ZWAssetBuildLists::AddTexture(const std::string& path, int type) {
    for (size_t i = 0; i < textures.size(); ++i)
        if (strcasecmp(textures[i].path.c_str(), path.c_str()) == 0) return int(i);
    if (textures.size() >= size_t(kZWBuildListEntries) || path.size() > 255) return -1;
    textures.push_back({path, type, {}});
    return int(textures.size() - 1);
}

void ZWAssetBuildLists::AddUser(int texture, int model) {
    if (texture < 0 || size_t(texture) >= textures.size()) return;
    std::vector<int>& users = textures[size_t(texture)].users;
    if (users.size() < size_t(kZWTextureUsersMax)) users.push_back(model);
}

ZWAssetBuildLists& AssetBuildLists() { return g_lists; }
void SetAssetRoot(const std::string& root) { g_root = root; }
const std::string& AssetRoot() { return g_root; }
void SetPackCopySwitch() { g_copySwitch = true; }

std::string AssetHostPath(const std::string& name) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path[0] != '/' && !g_root.empty() && path.compare(0, g_root.size(), g_root) != 0)
        path = g_root + path;
    return path;
}

std::string PackFinalPath(const std::string& packName, int target) {
    const ZWPackTargetInfo* t = PackTargetInfo(target);
    return g_root + Blanks("packFiles2\\" + packName.substr(0, 2) + "\\" + packName + (t ? t->packExtension : ""));
}

void WritePackFiles(const char* packName, uint32_t targetMask, bool explicitName) {
    const std::string name = packName ? packName : "";
    if (explicitName && name.size() < 4) return;
    if (!explicitName) {
        // A plain name: no folder parts of its own.
        if (name.size() < 2 || name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) {
            AssetBuildLog(1, "*Error* pack name %s refused", name.c_str());
            return;
        }
        const std::string folder = AssetHostPath(g_root + "packFiles2\\");
        if (!MakeHostFolders((folder + name.substr(0, 2)).c_str()) || !MakeHostFolders((folder + "tmp").c_str()))
            return;
    }
    for (int target = 0; target < kZWPackTargets; ++target) {
        if (!(targetMask & (1u << target))) continue;
        const ZWPackTargetInfo& t = kTargets[target];
        const std::string finalPath = explicitName ? WithoutLast(name, 4) + t.packExtension : PackFinalPath(name, target);
        const std::string writePath = explicitName ? finalPath : TempPath(name, target);
        std::vector<uint32_t> sizes;
        const std::vector<uint8_t> bytes = BuildPack(target, sizes);
        const int written = WriteFile(AssetHostPath(writePath), bytes);
        if (written == 0) {
            AssetBuildLog(1, "Unable to open pack temp file %s", writePath.c_str());
            return;
        }
        if (written < 0) {
            AssetBuildLog(1, "*Error* writing pack file %s", writePath.c_str());
            unlink(AssetHostPath(writePath).c_str());
            continue;
        }
        if (!explicitName) {
            if (target == 0 && g_copySwitch && !g_root.empty()) {
                std::string relative = finalPath.substr(g_root.size());
                std::replace(relative.begin(), relative.end(), '\\', '/');
                const size_t slash = relative.rfind('/');
                if (MakeHostFolders(relative.substr(0, slash).c_str()))
                    WriteHostFileAtomic(relative.c_str(), bytes.data(), bytes.size());
            }
            if (std::rename(AssetHostPath(writePath).c_str(), AssetHostPath(finalPath).c_str()) != 0) {
                AssetBuildLog(1, "[***] Failed to rename tmp packfile (%s)", finalPath.c_str());
                unlink(AssetHostPath(writePath).c_str());
                continue;
            }
        }
        AssetBuildLog(1, "*** Pack file created %s %dk (%d models - %dk, %d textures - %dk, anims - %dk)",
                      explicitName ? name.c_str() : finalPath.c_str(), int(Kilo(sizes[0])), int(sizes[2]),
                      int(Kilo(sizes[1])), int(sizes[5]), int(Kilo(sizes[3])), int(Kilo(sizes[4])));
    }
}
