#pragma once
// Acts and chapters: which act file a chapter loads, the act being played, chapter select.
#include <cstddef>
#include <cstdint>

// Chapters are numbered act * 10 + sub-chapter from 20 on (20 = act 2); below 20 every
// chapter lives in act 1.
extern int32_t ChapterNumber;       // 40 and 41 are the challenge rooms
extern int32_t ChapterSelectValue;  // chosen by chapter select; cleared by init and update
extern int32_t ChapterSelectFlag;   // non-zero while the game was started from chapter select
// Area index handed to the map's act loader, or -1 for all areas.
extern int32_t RequestedActArea;
extern int32_t CurrentActIndex;     // act - 1; -1 before the first act starts
extern int32_t ActOpen;
extern int32_t MapDataLoaded;
extern int32_t MapLoadActivating;

// The act a chapter belongs to (1 below chapter 20).
int ActOfChapter(int32_t chapter);
// "Act1.dat" or "Act%d.dat" for a chapter; the text is cut to size. Returns the act.
int MakeActFileName(int32_t chapter, char* out, int size);

// Loads an act file into the map: (file name, requested area) -> 1, or 0 with the game
// message set. Installed by the world map; while none is installed, the load only records
// the request.
using ActMapLoader = int (*)(const char* fileName, int32_t requestedArea);
void SetActMapLoader(ActMapLoader loader);
// Builds the act file name of the chapter, sets RequestedActArea and runs the loader.
int LoadActMapData(int32_t chapter, int32_t requestedArea);
const char* LastActFileName();
// A document beside the last act's map data: "Act1.dat" with "Objectives.xml" is "Act1Objectives.xml"; false
// without an act or when it does not fit.
bool ActDocumentPath(const char* suffix, char* out, size_t size);
// The index of the act's per-map tables: the current act's, else the chapter's act (0-based).
int32_t CurrentActMapIndex();

// The statistics of an act: told when act n (1-based) starts and when the open act ends. Null entries do nothing.
struct ActHooks {
    void (*started)(int32_t act);
    void (*ended)();
    int32_t (*openAct)();  // the scoring system's open act (0-based), -1 while none is open
};
extern ActHooks g_ActHooks;

// Starts act n (1-based): the act opens and becomes current. 0 for n below 1.
int StartAct(int32_t act);
// Ends the current act; 0 when none is open.
int EndAct();
// n of a map trigger named "Act<n>" (decimal digits only, n from 1), else 0.
int32_t ActTriggerNumber(const char* name);
// Play reached the trigger of act n: while act n is the open act it ends (2), otherwise act n starts (1); 0 for n
// below 1. Without openAct the game flow's own act decides.
int OnActTrigger(int32_t act);
// The act (1-based) its trigger ended last, 0 when none since the last start: the score screen does not end it again.
int32_t ActEndedByTrigger();
void ClearActEndedByTrigger();
// Chapter select: records the chapter and asks the front end to start it (state 54).
int SelectChapter(int32_t chapter);
