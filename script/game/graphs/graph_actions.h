#pragma once
// The bridge from the graph runner to the game: the element types carried out here (Achievement
// Watch 16, Objective Control 72, Player Security Level 78, Achievement Control 81, Exit Game 82),
// the routing of every other type with a handler to its family, the family handlers the script
// object routines name, and the named-sound list the sound elements keep. Handlers give 1 (true or
// done), 2 (false) or 0 (nothing fires yet). Main thread only; the named-sound list has its own lock.
#include <cstdint>

struct GSElement;
class ZWMap;

// The physics links behind the constraint rows, by the current area's constraint record index; 1
// done. Filled by the game at start-up; while an entry is null the record's flag changes and the
// physics world does not.
struct GSLinkServices {
    int (*enable)(int record);   // clears the disabled bit and brings the link into the world
    int (*disable)(int record);  // sets the disabled bit and takes the link out
};
extern GSLinkServices g_GSLinkServices;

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
