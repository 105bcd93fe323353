#include "platform/steam/atomic_file.h"

#include "app/core/console.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static std::atomic<AtomicWriteFaultHook> s_faultHook{nullptr};
static std::atomic<uint32_t> s_tempCounter{0};

void SetAtomicWriteFaultHook(AtomicWriteFaultHook hook) { s_faultHook = hook; }

int MakeFolders(const std::string& path) {
    if (path.empty()) return 0;
    std::string partial;
    partial.reserve(path.size());
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
                ConsolePrint("Cannot create folder %s: %s\n", partial.c_str(), strerror(errno));
                return 0;
            }
        }
        if (i < path.size()) partial += path[i];
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

static int WriteAll(int fd, const uint8_t* p, uint32_t size) {
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        p += n;
        size -= uint32_t(n);
    }
    return 1;
}

int WriteFileAtomic(const std::string& path, const void* data, uint32_t size) {
    if (path.empty() || (size > 0 && data == nullptr)) return 0;
    char suffix[48];
    snprintf(suffix, sizeof suffix, ".tmp%d_%u", int(getpid()), unsigned(s_tempCounter.fetch_add(1)));
    std::string temp = path + suffix;

    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        ConsolePrint("Cannot create %s: %s\n", temp.c_str(), strerror(errno));
        return 0;
    }
    int ok = WriteAll(fd, static_cast<const uint8_t*>(data), size);
    if (ok && fsync(fd) != 0) ok = 0;
    if (close(fd) != 0) ok = 0;
    if (!ok) {
        ConsolePrint("Cannot write %s: %s\n", temp.c_str(), strerror(errno));
        unlink(temp.c_str());
        return 0;
    }
    if (AtomicWriteFaultHook hook = s_faultHook.load()) hook(temp.c_str());
    if (rename(temp.c_str(), path.c_str()) != 0) {
        ConsolePrint("Cannot replace %s: %s\n", path.c_str(), strerror(errno));
        unlink(temp.c_str());
        return 0;
    }
    // The rename itself is durable only once the folder entry is on disk.
    std::string folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    if (!folder.empty()) {
        int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            fsync(dfd);
            close(dfd);
        }
    }
    return 1;
}

int ReadWholeFile(const std::string& path, std::string& out, uint32_t maxSize) {
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? -1 : 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > maxSize) {
        close(fd);
        return 0;
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = read(fd, &out[got], out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got != out.size()) {
        out.clear();
        return 0;
    }
    return 1;
}
