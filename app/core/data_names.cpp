#include "app/core/data_names.h"

#include <cctype>
#include <cstdint>
#include <cstring>

int IsSafeDataName(const char* name, const char** reason) {
    const char* why = nullptr;
    if (!name || !*name) why = "no name";
    else if (name[0] == '\\' || name[0] == '/') why = "a rooted path";
    else if (std::isalpha(uint8_t(name[0])) && name[1] == ':') why = "a drive letter";
    else if (std::strstr(name, "..")) why = "\"..\"";
    if (reason) *reason = why ? why : "";
    return why ? 0 : 1;
}
