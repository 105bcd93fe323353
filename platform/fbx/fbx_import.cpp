#include "platform/fbx/fbx_import.h"

#include "app/core/console.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace {

using ImportCall = bool (*)(const char* path, FbxMeshScene* out);

// The importer and the libraries it needs are opened on the first import, not at program start: most runs import
// nothing. The module lies next to the program, else where the build put it.
ImportCall OpenImporter() {
    std::string candidates[2];
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, size_t(n));
        candidates[0] = dir.substr(0, dir.find_last_of('/') + 1) + QENTARA_FBX_MODULE_NAME;
    }
    candidates[1] = QENTARA_FBX_MODULE_PATH;
    std::string why;
    for (const std::string& path : candidates) {
        if (path.empty() || access(path.c_str(), R_OK) != 0) continue;
        if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (auto call = reinterpret_cast<ImportCall>(dlsym(module, "QentaraFbxImportMeshScene"))) return call;
            dlclose(module);
            why = path + " has no import call";
        } else {
            why = dlerror();
        }
    }
    ConsolePrint("FBX import is not available: %s\n", why.empty() ? QENTARA_FBX_MODULE_NAME " not found" : why.c_str());
    return nullptr;
}

}  // namespace

bool FbxImportMeshScene(const char* path, FbxMeshScene& out) {
    out = FbxMeshScene{};
    if (!path) return false;
    static const ImportCall import = OpenImporter();
    return import && import(path, &out);
}
