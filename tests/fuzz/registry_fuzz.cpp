// The settings store. The first byte picks the road: 0 the rest is a settings file to load; 1 and 2 the rest is
// key, name and text split by zero bytes, stored as a text (1) or a dword (2). A value the store takes must come
// back whole from the file it writes.
#include <cstring>
#include <string>

#include "app/registry.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string path = FuzzScratchFolder() + "/registry.txt";
    RegistryStore store;
    const int road = data[0] % 3;
    if (road == 0) {
        FuzzWriteFile(path, data + 1, size - 1);
        if (store.Load(path.c_str()) == 1) {
            ReadStartupSettings(store, &g_StartupSettings);
            ReadInstallSettings(store, &g_InstallSettings);
        }
        return 0;
    }
    const std::string all = FuzzText(data + 1, size - 1);
    const size_t a = all.find('\0'), b = a == std::string::npos ? a : all.find('\0', a + 1);
    if (b == std::string::npos) return 0;
    const std::string key = all.substr(0, a), name = all.substr(a + 1, b - a - 1), text = all.substr(b + 1);
    const uint32_t dword = uint32_t(text.size()) * 2654435761u;
    const int taken = road == 1 ? store.SetString(key.c_str(), name.c_str(), text.c_str())
                                : store.SetDword(key.c_str(), name.c_str(), dword);
    if (!taken) return 0;
    if (store.Save(path.c_str()) != 1) std::abort();
    RegistryStore back;
    if (back.Load(path.c_str()) != 1 || back.Count() != 1) std::abort();
    if (road == 1) {
        char out[kRegistryTextChars] = {};
        if (back.GetString(key.c_str(), name.c_str(), out, sizeof out) != 1 || text.c_str() != std::string(out)) std::abort();
    } else {
        uint32_t out = 0;
        if (back.GetDword(key.c_str(), name.c_str(), &out) != 1 || out != dword) std::abort();
    }
    return 0;
}

void FuzzWriteSeeds(FuzzSeeds& seeds) {
    RegistryStore store;
    WriteStartupSettings(store, DefaultStartupSettings());
    InstallSettings paths = {};
    std::snprintf(paths.basePath, sizeof paths.basePath, "C:\\Games\\\"Qentara\"");
    std::snprintf(paths.name, sizeof paths.name, "Player One");
    WriteInstallSettings(store, paths);
    const std::string path = FuzzScratchFolder() + "/seed.txt";
    if (store.Save(path.c_str()) != 1) std::abort();
    seeds.Add("file", {0}, FuzzReadFile(path));
    const std::string text = std::string(kRegistryVersionKey) + '\0' + "Base Path" + '\0' + "C:\\Games\\\"Q\"";
    seeds.Add("text", {1}, std::vector<uint8_t>(text.begin(), text.end()));
    const std::string dword = std::string(kRegistryStartupKey) + '\0' + "REQW" + '\0';
    seeds.Add("dword", {2}, std::vector<uint8_t>(dword.begin(), dword.end()));
}
