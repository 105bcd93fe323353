#include "game/feedback.h"

#include "game/dev_files.h"

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/sync.h"
#include "app/core/thread.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

struct FeedbackSlot {
    std::atomic<int32_t> state{kFeedbackFree};
    std::atomic<int32_t> httpStatus{0};
    std::string url;
    int32_t timeoutMs = kFeedbackDefaultTimeoutMs;
    NamedThreadHandle thread = nullptr;
};

CriticalSection s_lock;
std::string s_endpoint;
int32_t s_timeoutMs = kFeedbackDefaultTimeoutMs;
FeedbackSlot s_slots[kFeedbackSlotCount];
std::once_flag s_curlOnce;
bool s_curlReady = false;

// The transfer library is opened on the first report, not at program start: it and the libraries it needs cost the
// start-up of every run, and most runs send nothing.
struct CurlCalls {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
};
CurlCalls s_curl;

template <typename F>
bool Resolve(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

bool OpenCurl() {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        ConsolePrint("Feedback reports are not sent: %s\n", dlerror());
        return false;
    }
    CurlCalls c;
    if (!Resolve(library, "curl_global_init", c.globalInit) || !Resolve(library, "curl_easy_init", c.easyInit) ||
        !Resolve(library, "curl_easy_setopt", c.easySetopt) || !Resolve(library, "curl_easy_perform", c.easyPerform) ||
        !Resolve(library, "curl_easy_getinfo", c.easyGetinfo) ||
        !Resolve(library, "curl_easy_strerror", c.easyStrerror) ||
        !Resolve(library, "curl_easy_cleanup", c.easyCleanup)) {
        ConsolePrint("Feedback reports are not sent: libcurl.so.4 lacks a call\n");
        dlclose(library);
        return false;
    }
    if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    s_curl = c;
    return true;
}

bool UrlCharsSafe(const char* s) {
    for (; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (c <= 0x20 || c >= 0x7f || c == '?' || c == '#' || c == '"' || c == '<' || c == '>' || c == '\\') return false;
    }
    return true;
}

void AppendEncoded(std::string& out, const char* s) {
    static const char kHex[] = "0123456789ABCDEF";
    for (; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

void AppendPair(std::string& out, const char* key, const char* value) {
    if (!out.empty()) out += '&';
    out += key;
    out += '=';
    AppendEncoded(out, value);
}

void AppendFloat(std::string& out, const char* key, float v) {
    char text[64];
    snprintf(text, sizeof text, "%.2f", double(v));
    AppendPair(out, key, text);
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

uint32_t SendThread(void* argument) {
    FeedbackSlot* slot = static_cast<FeedbackSlot*>(argument);
    int32_t result = kFeedbackFailed;
    CURL* curl = s_curlReady ? s_curl.easyInit() : nullptr;
    if (curl) {
        s_curl.easySetopt(curl, CURLOPT_URL, slot->url.c_str());
        s_curl.easySetopt(curl, CURLOPT_HTTPGET, 1L);
        s_curl.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
        s_curl.easySetopt(curl, CURLOPT_TIMEOUT_MS, long(slot->timeoutMs));
        s_curl.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(slot->timeoutMs));
        s_curl.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        s_curl.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        s_curl.easySetopt(curl, CURLOPT_WRITEFUNCTION, DiscardBody);
        CURLcode rc = s_curl.easyPerform(curl);
        long status = 0;
        s_curl.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        slot->httpStatus = int32_t(status);
        if (rc == CURLE_OK && status >= 200 && status < 300) result = kFeedbackSent;
        else ConsolePrint("Feedback report not sent: %s (HTTP %ld)\n", s_curl.easyStrerror(rc), status);
        s_curl.easyCleanup(curl);
    }
    slot->state = result;
    return 0;
}

int EndpointCommand(const char* args, void*) {
    while (*args == ' ' || *args == '\t') ++args;
    if (strcmp(args, "?") == 0) {
        ConsolePrint("qenta.feedbackendpoint <http(s) URL> | \"\" to switch the feedback report off\n");
        return 1;
    }
    std::string value = args;
    if (value == "\"\"") value.clear();
    if (value.empty() && strlen(args) == 0) {
        ConsolePrint("feedback endpoint: %s\n", GetFeedbackEndpoint().empty() ? "(off)" : GetFeedbackEndpoint().c_str());
        return 1;
    }
    SetFeedbackEndpoint(value.c_str());
    return 1;
}

KSLConsoleCallback s_endpointCommand("qenta.feedbackendpoint", EndpointCommand);

}  // namespace

int SetFeedbackEndpoint(const char* url) {
    ScopedLock lock(s_lock);
    s_endpoint.clear();
    if (!url || !url[0]) return 1;
    size_t scheme = strncmp(url, "http://", 7) == 0 ? 7 : strncmp(url, "https://", 8) == 0 ? 8 : 0;
    if (scheme == 0 || !url[scheme] || url[scheme] == '/' || !UrlCharsSafe(url) || strlen(url) > 1024) {
        ConsolePrint("Feedback endpoint refused: an http:// or https:// URL without query is needed\n");
        return 0;
    }
    s_endpoint = url;
    return 1;
}

std::string GetFeedbackEndpoint() {
    ScopedLock lock(s_lock);
    return s_endpoint;
}

void SetFeedbackTimeoutMs(int32_t ms) {
    ScopedLock lock(s_lock);
    s_timeoutMs = ms < 1 ? 1 : ms;
}

std::string BuildFeedbackQuery(uint32_t id, const float position[3], const float save[3], const char* version) {
    std::string q;
    char text[16];
    snprintf(text, sizeof text, "%u", unsigned(id));
    AppendPair(q, "uid", text);
    AppendFloat(q, "posx", position[0]);
    AppendFloat(q, "posy", position[1]);
    AppendFloat(q, "posz", position[2]);
    AppendFloat(q, "savex", save[0]);
    AppendFloat(q, "savey", save[1]);
    AppendFloat(q, "savez", save[2]);
    AppendPair(q, "ver", version ? version : "");
    return q;
}

int SendFeedbackReport(uint32_t id, const float position[3], const float save[3]) {
    if (!position || !save) return -1;
    std::call_once(s_curlOnce, [] { s_curlReady = OpenCurl(); });
    ScopedLock lock(s_lock);
    if (s_endpoint.empty()) return -1;
    int slotIndex = -1;
    for (int i = 0; i < kFeedbackSlotCount && slotIndex < 0; ++i)
        if (s_slots[i].state == kFeedbackFree) slotIndex = i;
    if (slotIndex < 0) {
        ConsolePrint("Feedback report dropped: every slot is busy\n");
        return -1;
    }
    FeedbackSlot& slot = s_slots[slotIndex];
    if (slot.thread) {
        JoinNamedThread(slot.thread);
        slot.thread = nullptr;
    }
    slot.url = s_endpoint;
    if (slot.url.back() != '/') slot.url += '/';
    slot.url += "Feedback2.php?";
    slot.url += BuildFeedbackQuery(id, position, save, GetDataVersionText());
    slot.timeoutMs = s_timeoutMs;
    slot.httpStatus = 0;
    slot.state = kFeedbackBusy;
    NamedThreadDesc desc = {};
    desc.name = "FeedbackSend";
    desc.function = SendThread;
    desc.argument = &slot;
    desc.priority = kThreadPriorityBelowNormal;
    slot.thread = StartNamedThread(desc);
    if (!slot.thread) {
        slot.state = kFeedbackFree;
        return -1;
    }
    return slotIndex;
}

int FeedbackSlotStatus(int slot) {
    if (slot < 0 || slot >= kFeedbackSlotCount) return -1;
    return s_slots[slot].state;
}

int32_t FeedbackSlotHttpStatus(int slot) {
    if (slot < 0 || slot >= kFeedbackSlotCount) return 0;
    return s_slots[slot].httpStatus;
}

void ReleaseFinishedFeedbackSlots() {
    ScopedLock lock(s_lock);
    for (FeedbackSlot& slot : s_slots) {
        int32_t st = slot.state;
        if (st != kFeedbackSent && st != kFeedbackFailed) continue;
        if (slot.thread) {
            JoinNamedThread(slot.thread);
            slot.thread = nullptr;
        }
        slot.state = kFeedbackFree;
    }
}

void WaitFeedbackReports() {
    ScopedLock lock(s_lock);
    for (FeedbackSlot& slot : s_slots)
        if (slot.thread) {
            JoinNamedThread(slot.thread);
            slot.thread = nullptr;
        }
}

FeedbackTopicTree FeedbackTopics = {0, 1, {}};

const FeedbackTopicNode* FeedbackTopicAt(int node) {
    const int count = FeedbackTopics.count < kFeedbackTopicNodes ? FeedbackTopics.count : kFeedbackTopicNodes;
    return node >= 0 && node < count ? &FeedbackTopics.nodes[node] : nullptr;
}

int SendFeedbackTopic(int node, const float position[3], const float save[3]) {
    const FeedbackTopicNode* n = FeedbackTopicAt(node);
    if (!FeedbackTopics.enabled || !n) return -1;
    return SendFeedbackReport(n->id, position, save);
}
