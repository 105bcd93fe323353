#pragma once
// The creator's test client: the command lines of the console command "qenta.creator" (also handed in by the editor
// link), the creators it made, and their place on the map's model builder thread.
#include "models/creator/character_creator.h"

#include <cstdint>
#include <string>

class ZWMap;

inline constexpr int kCreatorPresetNameMax = 67;
inline constexpr int kCreatorClientMax = 8;
inline constexpr int kCreatorPostMax = 16;

enum class CreatorRequestKind { New, Set, Slider, Post, Preset, Show, Hide, Delete };

struct CreatorRequest {
    CreatorRequestKind kind = CreatorRequestKind::Show;
    bool hasPosition = false;
    float position[3] = {};
    const CreatorChoiceRange* choice = nullptr;
    int32_t value = 0;
    int32_t slider = 0;  // 0..29 face, 30 fat, 31 tall
    float sliderValue = 0.0f;
    int32_t codes[kCreatorPostMax] = {};
    int32_t codeCount = 0;
    std::string presetName, presetHair;
};

// Parses one command line (the words after "qenta.creator"). False with the reason in error for anything outside
// the grammar or the kit's ranges; the request is then not to be used.
bool ParseCreatorLine(const char* line, CreatorRequest& out, std::string& error);

// Runs one command line on the client's current creator (the last one made): 1 when done, 0 with a console message.
int RunCreatorCommandLine(const char* line);

// The client's creators on the map's builder list: one build entry that updates every creator in order.
void RegisterCreatorClient(ZWMap& map);
// Fills the streaming hooks' character-build entries and the console command; the uninstall frees the creators and
// must follow the builder's stop.
void InstallCharacterCreator();
void UninstallCharacterCreator();

// For tests: the client's creators as they stand.
int CreatorClientCount();
CharacterCreator* CreatorClientAt(int index);
// One pass of the builder over the client's creators (what the builder thread runs).
void RunCreatorClientPass();
