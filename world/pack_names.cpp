#include "world/pack_names.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "app/core/console.h"

bool ZWIsSafePackfileName(const char* name) {
    if (!name) return false;
    const char* reason = nullptr;
    if (name[0] == '\\' || name[0] == '/') reason = "a rooted path";
    else if (std::isalpha(uint8_t(name[0])) && name[1] == ':') reason = "a drive letter";
    else if (std::strstr(name, "..")) reason = "\"..\"";
    if (!reason) return true;
    ConsolePrint("packfile: the name \"%s\" is refused: it holds %s\n", name, reason);
    return false;
}
