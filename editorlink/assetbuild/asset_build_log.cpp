#include "editorlink/assetbuild/asset_build_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
struct LogChannel {
    char text[kZWAssetLogSize] = {};
    size_t length = 0;
    char handOut[kZWAssetLogSize] = {};
};
std::mutex g_lock;
LogChannel g_channels[2];
}  // namespace

void AssetBuildLog(int channel, const char* format, ...) {
    if (channel < 0 || channel > 1) return;
    std::lock_guard<std::mutex> lock(g_lock);
    LogChannel& c = g_channels[channel];
    if (c.length > kZWAssetLogLimit) return;
    // Room for the newline and the terminator.
    const size_t room = kZWAssetLogSize - c.length - 1;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(c.text + c.length, room, format, args);
    va_end(args);
    if (n < 0) {
        c.text[c.length] = 0;
        return;
    }
    c.length += size_t(n) < room ? size_t(n) : room - 1;
    c.text[c.length++] = '\n';
    c.text[c.length] = 0;
}

void ClearAssetBuildLog() {
    std::lock_guard<std::mutex> lock(g_lock);
    for (LogChannel& c : g_channels) {
        c.length = 0;
        c.text[0] = 0;
    }
}

extern "C" int ZWAssetBuildHasString(int channel, char* buffer) {
    if (channel < 0 || channel > 1) {
        if (buffer) buffer[0] = 0;
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_lock);
    LogChannel& c = g_channels[channel];
    std::memcpy(c.handOut, c.text, c.length + 1);
    c.length = 0;
    c.text[0] = 0;
    if (buffer) std::memcpy(buffer, c.handOut, std::strlen(c.handOut) + 1);
    return static_cast<unsigned char>(c.handOut[0]);
}
