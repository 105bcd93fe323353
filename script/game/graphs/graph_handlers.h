#pragma once
// The graph-script element handlers of the watch and control kinds of the particles, sounds, pyras,
// constraints, sequences, movies, water, content, lights, presets, the misc kinds and player actions,
// registered in the graph runner's element-function table. Movies and model animation go through the
// sequence services; an unresolved uid gives the neutral answer (1 for controls, 2 for watches).
// Sub-kinds that the script object classes carry out go to the command and query routines of the
// owners table below, by row number.
#include <cstddef>
#include <cstdint>

struct GSElement;
class ZWMap;

// A script object command or query: the sub-kind's row, the element and the map; 1 true or done,
// 2 false. A null entry answers 2 and does nothing.
using GSObjectRoutine = int (*)(int row, GSElement* element, ZWMap* map);
struct GSObjectRoutines {
    GSObjectRoutine soundQuery;         // rows 514-517
    GSObjectRoutine miscQuery;          // rows 494-510
    GSObjectRoutine constraintQuery;    // row 487
    GSObjectRoutine pyraQuery;          // rows 474-478
    GSObjectRoutine pyraCommand;        // rows 464-465
    GSObjectRoutine playerCommand;      // rows 544-551
    GSObjectRoutine fmvCommand;         // row 334
    GSObjectRoutine soundCommand;       // rows 314-327
    GSObjectRoutine waterCommand;       // rows 304-311
    GSObjectRoutine constraintCommand;  // rows 404-412
    GSObjectRoutine contentCommand;     // rows 354-377
    GSObjectRoutine flashMovieCommand;  // rows 294-301
    GSObjectRoutine miscCommand;        // rows 414-449
};
extern GSObjectRoutines g_GSObjectRoutines;

// The texts' owner (audio and video): Misc Controls "Set Placeholder Text" hands it four texts, each
// terminated. Null: the texts go nowhere.
struct GSTextOwners {
    void (*setPlaceholderText)(const char* const texts[4]);
};
extern GSTextOwners g_GSTextOwners;

// A text field of the element's block (row, field) into out (size bytes), read no further than its
// type's size and always terminated; "" when the block does not reach it.
void GSFieldText(const GSElement* e, int row, int field, char* out, size_t size);

// The flicker state in a Light Control block's 32 run-time bytes.
constexpr uint32_t kGSFlickerMarker = 0x12349876u;

int GSParticleWatch(GSElement* e, ZWMap* map);
int GSSoundWatch(GSElement* e, ZWMap* map);
int GSPyraWatch(GSElement* e, ZWMap* map);
int GSSoundControl(GSElement* e, ZWMap* map);
int GSFmvControl(GSElement* e, ZWMap* map);
int GSParticleControl(GSElement* e, ZWMap* map);
int GSPyraControl(GSElement* e, ZWMap* map);
int GSLightControl(GSElement* e, ZWMap* map);
int GSMarraActionControl(GSElement* e, ZWMap* map);
int GSConstraintWatch(GSElement* e, ZWMap* map);
int GSMiscWatch(GSElement* e, ZWMap* map);
int GSSequenceControl(GSElement* e, ZWMap* map);
int GSFlashControl(GSElement* e, ZWMap* map);
int GSWaterControl(GSElement* e, ZWMap* map);
int GSContentControl(GSElement* e, ZWMap* map);
int GSConstraintControl(GSElement* e, ZWMap* map);
int GSMiscControls(GSElement* e, ZWMap* map);
int GSPresetControl(GSElement* e, ZWMap* map);

// Enters the handlers in the runner's table (start-up).
void InstallGraphHandlers();
