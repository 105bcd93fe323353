#include "game/acts.h"

#include "game/game_flow.h"

#include "app/core/console.h"

#include <cstdio>
#include <cstring>

int32_t ChapterNumber = 0;
int32_t ChapterSelectValue = 0;
int32_t ChapterSelectFlag = 0;
int32_t RequestedActArea = -1;
int32_t CurrentActIndex = -1;
int32_t ActOpen = 0;
int32_t MapDataLoaded = 0;
int32_t MapLoadActivating = 0;

static ActMapLoader s_loader = nullptr;
static char s_lastActFile[32] = "";

int ActOfChapter(int32_t chapter) { return chapter >= 20 ? chapter / 10 : 1; }

int MakeActFileName(int32_t chapter, char* out, int size) {
    int act = ActOfChapter(chapter);
    if (out && size > 0) {
        if (act == 1) snprintf(out, size_t(size), "Act1.dat");
        else snprintf(out, size_t(size), "Act%d.dat", act);
    }
    return act;
}

void SetActMapLoader(ActMapLoader loader) { s_loader = loader; }

const char* LastActFileName() { return s_lastActFile; }

bool ActDocumentPath(const char* suffix, char* out, size_t size) {
    if (!s_lastActFile[0] || !out || !size) return false;
    const char* dot = std::strrchr(s_lastActFile, '.');
    const int stem = dot ? int(dot - s_lastActFile) : int(std::strlen(s_lastActFile));
    const int n = std::snprintf(out, size, "%.*s%s", stem, s_lastActFile, suffix ? suffix : "");
    return n > 0 && size_t(n) < size;
}

int32_t CurrentActMapIndex() { return CurrentActIndex >= 0 ? CurrentActIndex : ActOfChapter(ChapterNumber) - 1; }

int LoadActMapData(int32_t chapter, int32_t requestedArea) {
    MakeActFileName(chapter, s_lastActFile, int(sizeof s_lastActFile));
    RequestedActArea = requestedArea;
    MapDataLoaded = 0;
    if (!s_loader) return 1;
    MapLoadActivating = 1;
    int ok = s_loader(s_lastActFile, requestedArea);
    MapLoadActivating = 0;
    if (ok != 1) {
        ConsolePrint("Act load of %s failed\n", s_lastActFile);
        return 0;
    }
    MapDataLoaded = 1;
    ConsolePrint("%s loaded\n", s_lastActFile);
    return 1;
}

ActHooks g_ActHooks;

namespace {
int32_t s_actEndedByTrigger = 0;
}  // namespace

int StartAct(int32_t act) {
    if (act < 1) {
        ConsolePrint("StartAct: no act %d\n", act);
        return 0;
    }
    s_actEndedByTrigger = 0;
    CurrentActIndex = act - 1;
    ActOpen = 1;
    if (g_ActHooks.started) g_ActHooks.started(act);
    return 1;
}

int EndAct() {
    if (!ActOpen) return 0;
    ActOpen = 0;
    if (g_ActHooks.ended) g_ActHooks.ended();
    return 1;
}

int32_t ActTriggerNumber(const char* name) {
    if (!name || std::strncmp(name, "Act", 3) != 0 || !name[3]) return 0;
    int64_t n = 0;
    for (const char* c = name + 3; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        n = n * 10 + (*c - '0');
        if (n > INT32_MAX) return 0;
    }
    return int32_t(n);
}

int OnActTrigger(int32_t act) {
    if (act < 1) return 0;
    const int32_t open = g_ActHooks.openAct ? g_ActHooks.openAct() : ActOpen ? CurrentActIndex : -1;
    if (open == act - 1) {
        ActOpen = 0;
        if (g_ActHooks.ended) g_ActHooks.ended();
        s_actEndedByTrigger = act;
        ConsolePrint("Act: trigger \"Act%d\" reached again: act %d ends\n", int(act), int(act));
        return 2;
    }
    StartAct(act);
    ConsolePrint("Act: trigger \"Act%d\" reached: act %d begins\n", int(act), int(act));
    return 1;
}

int32_t ActEndedByTrigger() { return s_actEndedByTrigger; }
void ClearActEndedByTrigger() { s_actEndedByTrigger = 0; }

int SelectChapter(int32_t chapter) {
    if (chapter < 0) {
        ConsolePrint("SelectChapter: no chapter %d\n", chapter);
        return 0;
    }
    ChapterSelectValue = chapter;
    ChapterSelectFlag = 1;
    FrontEndState = kStateChapterStart;
    return 1;
}
