#include "app/single_instance.h"

#include "app/core/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int g_fd = -1;
char g_path[512] = "";
}

int AcquireSingleInstance(const char* folder) {
    if (g_fd >= 0) return 1;
    std::string dir;
    if (folder && *folder) {
        dir = folder;
    } else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') {
        dir = run;
    } else {
        dir = "/tmp/qentara-" + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
    }
    std::snprintf(g_path, sizeof g_path, "%s/VLLauncherAppMutex.lock", dir.c_str());
    int fd = open(g_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        ConsolePrint("Cannot create the instance lock %s: %s\n", g_path, std::strerror(errno));
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return 0;
        ConsolePrint("Cannot lock %s: %s\n", g_path, std::strerror(err));
        return -1;
    }
    g_fd = fd;
    return 1;
}

void ReleaseSingleInstance() {
    if (g_fd < 0) return;
    flock(g_fd, LOCK_UN);
    close(g_fd);
    g_fd = -1;
}

const char* SingleInstanceLockPath() { return g_path; }
