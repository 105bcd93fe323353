#pragma once
// What the sequence key handlers and the graph runner need of the layers above the cameras: the
// scripting core (game variables, script texts, the numbered script functions, the second element
// dispatcher, debug lines), the animation runtime (model animations), the movie table of the front
// end and the video textures. Filled at start-up; a null entry does nothing and answers "none".
#include <cstdint>

class ZWMap;
struct ZWSequence;

struct SequenceServicesTable {
    // Reads (value 1e23) or writes a game variable by its reference text; owner and object are the
    // variable context (the graph element's owner and rectangle uid; 0 and the rectangle uid for a
    // sequence). A read gives the value, a write 1 when written.
    float (*accessGameVariable)(const char* reference, float value, uint32_t owner, uint32_t object);
    // The script text check of graph element type 13.
    int (*testScriptText)(int32_t value, const char* text);
    // Numbered game function id of a graph element family: a graph result 0, 1 or 2.
    int (*scriptFunction)(int id, void* element, ZWMap* map, int firstRun);
    // The graph-script runtime's second element dispatcher (types 16, 72, 78, 81, 82, 84).
    int (*runElementByType)(void* params, ZWMap* map, int type, void* element, int firstRun);
    // A graph debug line on the console.
    void (*printDebugText)(const char* text, int region, uint32_t owner);

    // Model animation of a content item's model instance.
    void (*setAnimationRate)(uint32_t handle, float rate);
    int (*playAnimation)(uint32_t handle, int32_t animation, float startTime);
    void (*stopAnimation)(uint32_t handle);
    // The number of the animation the model plays (0 none) and its time.
    int (*currentAnimation)(uint32_t handle, float* time);

    // The movie table: slots of loaded movies by name (-1 none).
    int (*openMovie)(const char* name);
    int (*findMovie)(const char* name);
    void (*preloadMovie)(const char* name);
    // Shows and plays the movie (state 5); a sequence handed over gets its rate back from its held
    // rate when the movie ends.
    void (*showMovie)(ZWSequence* sequence, int slot, float start);
    void (*hideMovie)(int slot);
    void (*pauseMovie)(int slot);
    void (*resumeMovie)(int slot);
    void (*finishMovie)(int slot);  // a playing movie (5) becomes finishing (6)
    void (*updateMovie)(int slot, float dt);
    int (*movieState)(int slot);  // 4 hidden, 5 playing, 6 finishing, 7 paused; -1 none
    int (*isMovieDone)(int slot);

    // Video on textures (a model part's material takes the key itself, model_parts.h).
    void (*loadVideo)(const char* name, int loop);
    int (*playVideo)(const char* name, uint32_t key, int loop, uint32_t start);
    int (*stopVideo)(uint32_t key);
    // 1 when the named video texture has finished or is not loaded, 0 while it plays.
    int (*videoFinished)(const char* name);
    // The material of a content model part that a video key (content << 16 | part) names; the map
    // is the one the video keys act on.
    void (*setVideoResolver)(ZWMap* map);
};
extern SequenceServicesTable g_SequenceServices;
