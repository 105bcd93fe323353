#include "world/labels.h"

#include <cstring>
#include <map>
#include <memory>

#include "app/core/file_layer.h"
#include "game/game_flow.h"

namespace {

std::unique_ptr<LabelDisplayType> s_types[kLabelDisplayTypeSlots];
int s_count = 0;
const std::vector<std::string>* s_labels = nullptr;
std::map<std::string, std::string> s_texts;
std::vector<std::string> s_builtLabels;

// Calls each(key, keySize, value, valueSize) for every complete pair of quoted strings.
template <typename Each>
void ForEachQuotedPair(const char* text, size_t size, Each each) {
    int q = 0;
    size_t keyStart = 0, keyEnd = 0, valueStart = 0;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] != '"') continue;
        switch (q) {
        case 0: keyStart = i + 1; break;
        case 1: keyEnd = i; break;
        case 2: valueStart = i + 1; break;
        case 3:
            if (!each(text + keyStart, keyEnd - keyStart, text + valueStart, i - valueStart)) return;
            break;
        }
        q = (q + 1) & 3;
    }
}

void CopyCut(char* out, size_t capacity, const char* from, size_t n) {
    n = std::min(n, capacity - 1);
    std::memcpy(out, from, n);
    out[n] = 0;
}

void MakeDefault() {
    for (auto& t : s_types) t.reset();
    s_types[0] = std::make_unique<LabelDisplayType>();
    s_types[0]->key[0] = 0;
    std::strcpy(s_types[0]->display, "<none>");
    s_count = 1;
}

}  // namespace

int ParseLabelDisplayTypes(const char* text, size_t size) {
    MakeDefault();
    int slot = 1;
    ForEachQuotedPair(text, size, [&](const char* k, size_t kn, const char* v, size_t vn) {
        if (slot >= kLabelDisplayTypeSlots) return false;
        auto e = std::make_unique<LabelDisplayType>();
        CopyCut(e->key, sizeof e->key, k, kn);
        CopyCut(e->display, sizeof e->display, v, vn);
        s_types[slot++] = std::move(e);
        return true;
    });
    s_count = slot;
    return s_count;
}

int ParseLabelTexts(const char* text, size_t size) {
    s_texts.clear();
    int n = 0;
    ForEachQuotedPair(text, size, [&](const char* k, size_t kn, const char* v, size_t vn) {
        s_texts[std::string(k, kn)] = std::string(v, vn);
        ++n;
        return true;
    });
    return n;
}

const char* FindLabelText(const char* key) {
    auto it = key ? s_texts.find(key) : s_texts.end();
    return it == s_texts.end() ? nullptr : it->second.c_str();
}

int BuildLabelTable(const std::vector<std::string>& keys) {
    std::vector<std::string> labels;
    labels.reserve(keys.size());
    for (const std::string& key : keys) {
        const char* text = FindLabelText(key.c_str());
        labels.emplace_back(text ? text : key);
    }
    s_builtLabels = std::move(labels);
    s_labels = &s_builtLabels;
    return int(s_builtLabels.size());
}

int LoadLabelDisplayTypes() {
    std::vector<uint8_t> bytes;
    if (EngineFileReadWhole("flashLabelDisplayTypes.txt", bytes) != 1) {
        MakeDefault();
        return s_count;
    }
    return ParseLabelDisplayTypes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int GetLabelDisplayTypeCount() { return s_count; }

const LabelDisplayType* GetLabelDisplayType(int32_t v) {
    const int32_t index = v >> 24;
    if (v < 0 || index >= s_count) return nullptr;
    return s_types[index].get();
}

const char* GetLabelDisplayName(int32_t v) {
    const LabelDisplayType* t = GetLabelDisplayType(v);
    return t ? t->display : "<none>";
}

void SetLabelTable(const std::vector<std::string>* labels) { s_labels = labels; }

const char* GetLabelText(int32_t id) {
    if (id == 0 || id == -1) return "";
    if (!s_labels) return "<none>";
    if (!(uint32_t(id) & 0x800000u)) return "<old>";
    const uint32_t index = uint32_t(id) & 0x7FFFFFu;
    return index < s_labels->size() ? (*s_labels)[index].c_str() : "<none>";
}

MovieCallHook g_QueueMovieCall = nullptr;

namespace {
void LoadStep(void*) {
    LoadLabelDisplayTypes();
    std::vector<uint8_t> bytes;
    if (EngineFileReadWhole("flashLabelText.txt", bytes) == 1)
        ParseLabelTexts(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    else
        s_texts.clear();
}
}  // namespace

int InstallLabelDisplayTypes() { return RegisterGameFlowStep(kStepsGameInit, LoadStep, nullptr); }
