#include "app/core/host_file.h"

#include "app/core/console.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<HostFileWriteFaultHook> s_faultHook{nullptr};
std::atomic<uint32_t> s_tempCounter{0};

// Reads to the end of the file rather than to the size fstat gave: a file may grow while it is read,
// and the system's own files (/proc) report no size at all.
template <class Buffer>
int ReadInto(const char* path, Buffer& out, uint64_t maxSize) {
    out.clear();
    if (!path) {
        errno = ENOENT;
        return -1;
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? -1 : 0;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) error = errno;
    else if (!S_ISREG(st.st_mode)) error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (uint64_t(st.st_size) > maxSize) error = EFBIG;
    size_t got = 0;
    if (!error) out.resize(size_t(st.st_size));
    while (!error) {
        if (got < out.size()) {
            const ssize_t n = read(fd, &out[got], out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            got += size_t(n);
            continue;
        }
        char more[4096];
        const ssize_t n = read(fd, more, sizeof more);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if (uint64_t(got) + uint64_t(n) > maxSize) {
            error = EFBIG;
            break;
        }
        out.resize(got + size_t(n));
        std::memcpy(&out[got], more, size_t(n));
        got += size_t(n);
    }
    close(fd);
    if (error) {
        out.clear();
        errno = error;
        return 0;
    }
    out.resize(got);
    return 1;
}

int WriteAll(int fd, const uint8_t* p, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        p += n;
        size -= size_t(n);
    }
    return 1;
}

// The rename is durable only once the folder's entry is on disk.
void FlushFolderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const std::string folder = !slash ? std::string(".") : slash == path ? std::string("/") : std::string(path, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

int ReadHostFile(const char* path, std::vector<uint8_t>& out, uint64_t maxSize) { return ReadInto(path, out, maxSize); }

int ReadHostFile(const char* path, std::string& out, uint64_t maxSize) { return ReadInto(path, out, maxSize); }

void SetHostFileWriteFaultHook(HostFileWriteFaultHook hook) { s_faultHook = hook; }

int WriteHostFileAtomic(const char* path, const void* data, size_t size, uint32_t mode) {
    if (!path || !*path || (size > 0 && !data)) {
        ConsolePrint("WriteHostFileAtomic: no file name or no bytes\n");
        return 0;
    }
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp%d_%u", int(getpid()), unsigned(s_tempCounter.fetch_add(1)));
    const std::string temp = std::string(path) + suffix;

    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_t(mode & 07777));
    if (fd < 0) {
        ConsolePrint("Cannot create %s: %s\n", temp.c_str(), std::strerror(errno));
        return 0;
    }
    int ok = WriteAll(fd, static_cast<const uint8_t*>(data), size);
    if (ok && fsync(fd) != 0) ok = 0;
    int error = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = 0;
        error = errno;
    }
    if (!ok) {
        ConsolePrint("Cannot write %s: %s\n", temp.c_str(), std::strerror(error));
        unlink(temp.c_str());
        return 0;
    }
    if (HostFileWriteFaultHook hook = s_faultHook.load()) hook(temp.c_str());
    if (rename(temp.c_str(), path) != 0) {
        ConsolePrint("Cannot replace %s: %s\n", path, std::strerror(errno));
        unlink(temp.c_str());
        return 0;
    }
    FlushFolderOf(path);
    return 1;
}

int MakeHostFolders(const char* path) {
    if (!path || !*path) return 0;
    std::string partial;
    const size_t length = std::strlen(path);
    partial.reserve(length);
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || (path[i] == '/' && i > 0)) {
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
                ConsolePrint("Cannot create folder %s: %s\n", partial.c_str(), std::strerror(errno));
                return 0;
            }
        }
        if (i < length) partial += path[i];
    }
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
