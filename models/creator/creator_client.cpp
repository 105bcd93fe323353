#include "models/creator/creator_client.h"

#include "app/core/console.h"
#include "app/core/console_handler.h"
#include "app/core/engine_locks.h"
#include "models/instances/model_instance_table.h"
#include "world/map.h"
#include "world/map_streaming.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct CreatorClient {
    CriticalSection lock;  // the lists; never held while a creator runs
    std::vector<CharacterCreator*> live;
    // Every creator made; a deleted one stays allocated until the uninstall, so a builder pass that took it before
    // the delete never runs on freed memory.
    std::vector<std::unique_ptr<CharacterCreator>> made;
    std::shared_ptr<CreatorAssetSet> kit = std::make_shared<CreatorAssetSet>();
    uint32_t nextOwner = 1;
};
// Never destroyed: a builder thread still running at exit finds the lists in place.
CreatorClient& ClientState() {
    static CreatorClient* client = new CreatorClient;
    return *client;
}
CreatorClient& g_client = ClientState();

// The next blank-separated word of a line; empty at its end.
std::string NextWord(const char*& p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
    return std::string(start, size_t(p - start));
}

bool ParseInt(const std::string& word, int32_t& out) {
    if (word.empty() || word.size() > 16) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(word.c_str(), &end, 0);
    if (errno || !end || *end || v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
}

bool ParseFloat(const std::string& word, float& out) {
    if (word.empty() || word.size() > 32) return false;
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (!end || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

CharacterCreator* Current() {
    ScopedLock lock(g_client.lock);
    return g_client.live.empty() ? nullptr : g_client.live.back();
}

void ProcessClientBuild(void* build) {
    if (build == &g_client) RunCreatorClientPass();
}

// The body instance the client owes every creator before its base build: made once the instance table exists.
void GiveBodies() {
    ScopedLock lock(g_client.lock);
    for (CharacterCreator* c : g_client.live)
        if (c->BodyInstance() <= 0 && GetModelInstanceTableCapacity() > 0) {
            ScopedLock frame(GlobalFrameLock);
            c->SetBodyInstance(CreateModelInstance());
        }
}

void InitCharacterMapData(ZWMap& map) { RegisterCreatorClient(map); }

int CreatorConsoleCommand(const char* args, void*) { return RunCreatorCommandLine(args); }

KSLConsoleCallback g_creatorCommand("qenta.creator", CreatorConsoleCommand);

}  // namespace

bool ParseCreatorLine(const char* line, CreatorRequest& out, std::string& error) {
    out = CreatorRequest{};
    const char* p = line ? line : "";
    const std::string verb = NextWord(p);
    auto rest = [&]() {
        const char* q = p;
        return NextWord(q).empty();
    };
    if (verb == "new") {
        out.kind = CreatorRequestKind::New;
        const std::string x = NextWord(p);
        if (!x.empty()) {
            const std::string y = NextWord(p), z = NextWord(p);
            if (!ParseFloat(x, out.position[0]) || !ParseFloat(y, out.position[1]) || !ParseFloat(z, out.position[2])) {
                error = "new takes no position or three numbers";
                return false;
            }
            out.hasPosition = true;
        }
    } else if (verb == "set") {
        out.kind = CreatorRequestKind::Set;
        const std::string name = NextWord(p), value = NextWord(p);
        out.choice = FindCreatorChoice(name.c_str());
        if (!out.choice) {
            error = "no choice named \"" + name + "\"";
            return false;
        }
        if (!ParseInt(value, out.value) || out.value < out.choice->low || out.value > out.choice->high) {
            error = "choice " + name + " takes " + std::to_string(out.choice->low) + " to " +
                    std::to_string(out.choice->high);
            return false;
        }
    } else if (verb == "slider") {
        out.kind = CreatorRequestKind::Slider;
        const std::string which = NextWord(p), value = NextWord(p);
        if (which == "fat") {
            out.slider = kCreatorFaceSliders;
        } else if (which == "tall") {
            out.slider = kCreatorFaceSliders + 1;
        } else if (!ParseInt(which, out.slider) || out.slider < 0 || out.slider >= kCreatorFaceSliders) {
            error = "slider takes 0 to 29, fat or tall";
            return false;
        }
        if (!ParseFloat(value, out.sliderValue) || out.sliderValue < 0.0f || out.sliderValue > 1.0f) {
            error = "a slider takes 0 to 1";
            return false;
        }
    } else if (verb == "post") {
        out.kind = CreatorRequestKind::Post;
        for (std::string w = NextWord(p); !w.empty(); w = NextWord(p)) {
            int32_t code = 0;
            if (out.codeCount >= kCreatorPostMax || !ParseInt(w, code) || code < 1 || code > 28) {
                error = "post takes 1 to 16 command codes of 1 to 28";
                return false;
            }
            out.codes[out.codeCount++] = code;
        }
        if (out.codeCount == 0) {
            error = "post takes 1 to 16 command codes of 1 to 28";
            return false;
        }
    } else if (verb == "preset") {
        out.kind = CreatorRequestKind::Preset;
        out.presetName = NextWord(p);
        out.presetHair = NextWord(p);
        if (!IsSafeCreatorPresetName(out.presetName) || (!out.presetHair.empty() && !IsSafeCreatorPresetName(out.presetHair))) {
            error = "a preset or hair name is 1 to 67 letters, digits, '_' or '-'";
            return false;
        }
    } else if (verb == "show") {
        out.kind = CreatorRequestKind::Show;
    } else if (verb == "hide") {
        out.kind = CreatorRequestKind::Hide;
    } else if (verb == "delete") {
        out.kind = CreatorRequestKind::Delete;
    } else {
        error = "commands: new [x y z], set <choice> <value>, slider <0..29|fat|tall> <0..1>, post <code>..., "
                "preset <name> [hair], show, hide, delete";
        return false;
    }
    if (!rest()) {
        error = "words left over after " + verb;
        return false;
    }
    return true;
}

int RunCreatorCommandLine(const char* line) {
    CreatorRequest r;
    std::string error;
    if (!ParseCreatorLine(line, r, error)) {
        ConsolePrint("qenta.creator: %s\n", error.c_str());
        return 0;
    }
    if (r.kind == CreatorRequestKind::New) {
        ScopedLock lock(g_client.lock);
        if (int(g_client.made.size()) >= kCreatorClientMax) {
            ConsolePrint("qenta.creator: %d creators made already\n", kCreatorClientMax);
            return 0;
        }
        g_client.made.push_back(std::make_unique<CharacterCreator>(g_client.nextOwner++, 0, g_client.kit));
        CharacterCreator* c = g_client.made.back().get();
        if (r.hasPosition) c->SetPosition(r.position[0], r.position[1], r.position[2]);
        c->Post(kCreatorBuildBaseCharacter);
        g_client.live.push_back(c);
        if (GetModelInstanceTableCapacity() > 0) {
            ScopedLock frame(GlobalFrameLock);
            c->SetBodyInstance(CreateModelInstance());
        }
        ConsolePrint("qenta.creator: creator %u made\n", c->OwnerWord());
        return 1;
    }
    CharacterCreator* c = Current();
    if (!c) {
        ConsolePrint("qenta.creator: no creator; \"new\" makes one\n");
        return 0;
    }
    switch (r.kind) {
    case CreatorRequestKind::Set: {
        CreatorChoices choices = c->GetChoices();
        choices.*(r.choice->field) = r.value;
        c->SetChoices(choices);
        break;
    }
    case CreatorRequestKind::Slider: {
        CreatorChoices choices = c->GetChoices();
        if (r.slider < kCreatorFaceSliders)
            choices.faceSliders[r.slider] = r.sliderValue;
        else
            choices.bodySliders[r.slider - kCreatorFaceSliders] = r.sliderValue;
        c->SetChoices(choices);
        break;
    }
    case CreatorRequestKind::Post:
        for (int i = 0; i < r.codeCount; ++i) c->Post(r.codes[i]);
        break;
    case CreatorRequestKind::Delete: {
        ScopedLock lock(g_client.lock);
        for (size_t i = 0; i < g_client.live.size(); ++i)
            if (g_client.live[i] == c) g_client.live.erase(g_client.live.begin() + std::ptrdiff_t(i));
        while (c->QueuedCount()) c->PopCommand();
        // The instances stay until shut-down (a builder pass may still hold the creator); the figure goes.
        ShowCreatorFigure(*c, false);
        break;
    }
    case CreatorRequestKind::Preset: {
        CreatorChoices choices = c->GetChoices();
        if (!SetCreatorPresetNames(choices, r.presetName, r.presetHair)) return 0;
        c->SetChoices(choices);
        c->Post(kCreatorLoadPresetHead);
        break;
    }
    case CreatorRequestKind::Show:
    case CreatorRequestKind::Hide:
        ShowCreatorFigure(*c, r.kind == CreatorRequestKind::Show);
        break;
    case CreatorRequestKind::New:
        break;
    }
    return 1;
}

void RunCreatorClientPass() {
    std::vector<CharacterCreator*> live;
    {
        ScopedLock lock(g_client.lock);
        live = g_client.live;
    }
    for (CharacterCreator* c : live) c->Update();
}

void RegisterCreatorClient(ZWMap& map) {
    GiveBodies();
    map.RegisterCharacterBuild(&g_client);
}

void InstallCharacterCreator() {
    g_ZWStreamingHooks.processCharacterBuild = ProcessClientBuild;
    g_ZWStreamingHooks.initCharacterMapData = InitCharacterMapData;
    InstallCreatorAssembly();
    (void)g_creatorCommand;
}

void UninstallCharacterCreator() {
    g_ZWStreamingHooks.processCharacterBuild = nullptr;
    g_ZWStreamingHooks.initCharacterMapData = nullptr;
    CharacterCreator::SetCommandTable({});
    ScopedLock lock(g_client.lock);
    g_client.live.clear();
    g_client.made.clear();
    g_client.kit = std::make_shared<CreatorAssetSet>();
    g_client.nextOwner = 1;
}

int CreatorClientCount() {
    ScopedLock lock(g_client.lock);
    return int(g_client.live.size());
}

CharacterCreator* CreatorClientAt(int index) {
    ScopedLock lock(g_client.lock);
    return index >= 0 && size_t(index) < g_client.live.size() ? g_client.live[size_t(index)] : nullptr;
}
