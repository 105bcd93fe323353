#pragma once
// The bridge from the graph runner to the game: the element types carried out here (Achievement
// Watch 16, Objective Control 72, Player Security Level 78, Achievement Control 81, Exit Game 82),
// the routing of every other type with a handler to its family, the family handlers the script
// object routines name, and the named-sound list the sound elements keep. Handlers give 1 (true or
// done), 2 (false) or 0 (nothing fires yet). Main thread only; the named-sound list has its own lock.
#include <cstdint>

class CActor;
struct GSElement;
class ZWMap;

// The owners of graph rows above scripting, filled at start-up (the character rows are the AI brain's, carried out
// directly: graph_character_rows.h). Each takes the row, the element and the map
// and gives the row's code; while an entry is null the row changes nothing and gives its failure code
// (2 for watches, 1 for controls; comparing watches compare their default).
struct GSActionOwners {
    // Gameplay: damageable content, inventory, collectables, scoring, explosions, infection, saves.
    int (*gameplayRow)(int row, GSElement* e, ZWMap* map);
    // Front end: hacking and block games, the ZEPT highlight, the security camera, the HUD timer,
    // the cypher, frequency-key and NPC device screens.
    int (*frontEndRow)(int row, GSElement* e, ZWMap* map);
    // Objectives: the state of the named objective (-1 none; 1 complete, 2-4 active) and its change.
    int (*objectiveState)(const char* name);
    void (*setObjective)(const char* name, int state);
};
extern GSActionOwners g_GSActionOwners;

// The tutorial flag a Flash "Goto" on the "Tutorial" clip sets (0 after "Off").
extern int32_t g_GSTutorialFlag;
// The water power level a graph stores ("Water Power Level"); the water powers keep no level word of
// their own yet.
extern float g_GSWaterPowerLevel;

namespace GSActions {

// The element's block, its operation row (0: taken from the block's selector), the map, the type,
// the element and the first-run flag. A block shorter than its row's layout, or a selector outside
// its type's rows, gives the refused code (1 for controls, 2 for watches) without a read.
int Execute(uint8_t* params, int row, ZWMap* map, int type, GSElement* element, int firstRun);

// The runner's numbered family rows (character watch and control, content, door, water and
// proximity watches, door control): the row's handler, or its failure code.
int RunFamilyRow(int row, GSElement* element, ZWMap* map, int firstRun);

int CharWatch(int row, GSElement* e, ZWMap* map);
int CharControl(int row, GSElement* e, ZWMap* map, int firstRun);
int MiscWatch(int row, GSElement* e, ZWMap* map);
int MiscControl(int row, GSElement* e, ZWMap* map);
int SoundWatch(int row, GSElement* e, ZWMap* map);
int SoundControl(int row, GSElement* e, ZWMap* map);
int FlashWatch(int row, GSElement* e, ZWMap* map);
int ObjectiveWatch(int operation, const char* objective);
int ObjectiveControl(const char* objective, int state);
int WaterWatch(int row, GSElement* e, ZWMap* map);
int ConstraintWatch(int row, GSElement* e, ZWMap* map);
int ConstraintControl(int row, GSElement* e, ZWMap* map);
int MarraActionControl(int row, GSElement* e, ZWMap* map);
int ContentWatch(int row, GSElement* e, ZWMap* map);
int ContentControl(int row, GSElement* e, ZWMap* map);
int DoorWatch(int row, GSElement* e, ZWMap* map);
int DoorControl(int row, GSElement* e, ZWMap* map);
int ProximityWatch(int row, GSElement* e, ZWMap* map);
int WaterControl(int row, GSElement* e, ZWMap* map);
int FmvControl(int row, GSElement* e, ZWMap* map);
int FlashControl(int row, GSElement* e, ZWMap* map);
int PyraWatch(int row, GSElement* e, ZWMap* map);
int PyraControl(int row, GSElement* e, ZWMap* map);
// The end boss's rows (graph_boss_rows.cpp): the body's watches and controls and the head's three actions.
int PyraBossRow(int row, GSElement* e, ZWMap* map);
int ButtonState(GSElement* e);
// Items of the region's content list made from the asset and not removed; 0 for region 0 or below
// and past the region count.
int CountContentOfAsset(ZWMap* map, int region, int32_t asset);

// Fills the script-object routines of the graph handlers with the families above (start-up).
void InstallGraphActions();

// The named sounds the sound elements started (at most 64).
int NamedSoundCount();
void ClearNamedSounds();

}  // namespace GSActions

// The runner's second dispatcher (the types carried out here, row from the block).
int RunGraphElementByType(void* params, ZWMap* map, int type, void* element, int firstRun);
// The runner's numbered family functions: the id is the family row.
int CallScriptFunctionTable(int id, void* element, ZWMap* map, int firstRun);
