// The script classes' sounds through the game's sound system: interface (2D) cues, the 64 3D
// script-sound slots, the 3D parameters of a placed sound's live voice, the heart level, the voice
// streams scripts play, the music and speech volumes, the music excitement and the override music.
// Script paths arrive already checked by the classes; they are checked here once more, since this
// table is the last stop before a file is opened.
#include "audio/game/script_sounds.h"

#include <cmath>
#include <cstring>

#include "audio/engine/audio_engine.h"
#include "audio/engine/sound_stream.h"
#include "audio/game/qen_sound_system.h"
#include "script/game/game_function_owners.h"
#include "script/script_sound.h"

namespace {

Vec3 V3(const Vec4& v) { return {v.x, v.y, v.z, 0.0f}; }
Vec4 V4(const Vec3& v) { return {v.x, v.y, v.z, 0.0f}; }

Sound3DParams FromVoice(const ScriptVoice3DParams& s) {
    Sound3DParams p = {};
    p.position = V3(s.position);
    p.velocity = V3(s.velocity);
    p.innerRadius = s.falloff[0];
    p.outerRadius = s.falloff[1];
    return p;
}
void ToVoice(const Sound3DParams& p, ScriptVoice3DParams& out) {
    out = {};
    out.position = V4(p.position);
    out.velocity = V4(p.velocity);
    out.falloff[0] = p.innerRadius;
    out.falloff[1] = p.outerRadius;
}
Sound3DParams FromPlacement(const ScriptSound3DParams& s) {
    Sound3DParams p = {};
    p.position = V3(s.position);
    p.velocity = V3(s.velocity);
    p.innerRadius = s.minDistance;
    p.outerRadius = s.maxDistance;
    return p;
}

// A path a script named: under "sfx\", no "..", no drive, terminated within the stream name field.
bool SafeScriptPath(const char* path) {
    if (!path || std::strncmp(path, "sfx\\", 4) != 0 || std::strstr(path, "..") || std::strchr(path, ':')) return false;
    return std::memchr(path, 0, kStreamNameChars) != nullptr;
}

uint32_t PlayCue2D(uint32_t cueId, int option, float volume) {
    return GameSoundSystem().PlayCue2D(volume, int32_t(cueId), option);
}
float GetSound2DVolume(uint32_t voice) {
    if (!voice || IsVoiceStopped(voice)) return -1.0f;
    return GameSoundSystem().GetSound2DVolume(voice);
}
void SetSound2DVolume(uint32_t voice, float volume, int trueVolume) {
    GameSoundSystem().SetSound2DVolume(voice, volume, trueVolume);
}
void StopSound2D(uint32_t voice) { GameSoundSystem().StopSound2D(voice); }

int PlayScriptSound3D(uint32_t cueId, int option, float volume, const ScriptVoice3DParams& params) {
    Sound3DParams p = FromVoice(params);
    const int slot = GameSoundSystem().PlayScriptSound3D(int32_t(cueId), option, volume, p);
    return slot >= 0 && slot < kScriptSound3DSlots ? slot : -1;
}
int GetScriptSound3D(int slot, ScriptVoice3DParams& out) {
    Sound3DParams p = {};
    if (!GameSoundSystem().GetScriptSound3D(&p, slot)) return 0;
    ToVoice(p, out);
    return 1;
}
void UpdateScriptSound3D(int slot, const ScriptVoice3DParams& params) {
    GameSoundSystem().UpdateScriptSound3D(slot, FromVoice(params));
}
void SetScriptSoundVolume(int slot, float volume, int trueVolume) {
    GameSoundSystem().SetScriptSoundVolume(slot, volume, trueVolume);
}
float GetScriptSoundVolume(int slot) {
    QenSoundSystem& s = GameSoundSystem();
    // A sound whose voice has ended answers as one that was stopped.
    return s.IsScriptSoundStopped(slot) ? -1.0f : s.GetScriptSoundVolume(slot);
}
void StopScriptSound(int slot) { GameSoundSystem().StopScriptSound(slot); }

int GetVoice3DParams(uint32_t voice, ScriptVoice3DParams& out) {
    Sound3DParams p = {};
    if (!voice || IsVoiceStopped(voice) || !GetVoice3D(voice, &p)) return 0;
    ToVoice(p, out);
    return 1;
}
void SetVoice3DParams(uint32_t voice, const ScriptVoice3DParams& params) {
    Sound3DParams p = {};
    if (!voice || IsVoiceStopped(voice) || !GetVoice3D(voice, &p)) return;
    const Sound3DParams n = FromVoice(params);
    p.position = n.position, p.velocity = n.velocity, p.innerRadius = n.innerRadius, p.outerRadius = n.outerRadius;
    if (IsFinite3D(p)) SetVoice3D(voice, p);
}

void SetHeartLevel(float level) { GameSoundSystem().SetHeartLevel(level); }

int PlayScriptVoiceStream(const char* path, int flag, const ScriptSound3DParams* placement) {
    if (!SafeScriptPath(path)) return 0;
    Sound3DParams p = placement ? FromPlacement(*placement) : Sound3DParams{};
    int slot = 0;
    if (!GameSoundSystem().PlayScriptVoiceStream(path, &slot, 0, placement ? &p : nullptr, flag)) return 0;
    return slot >= 1 && slot <= kScriptVoiceStreamSlots ? slot : 0;
}
void UpdateVoiceStream3D(int slot, const ScriptSound3DParams& placement) {
    Sound3DParams p = FromPlacement(placement);
    GameSoundSystem().UpdateVoiceStream3D(slot, &p);
}
void PauseVoiceStream(int slot, int pause) { GameSoundSystem().SetVoiceStreamPaused(slot, pause); }
void StopVoiceStream(int slot) { GameSoundSystem().StopVoiceStream(slot); }

// The classes hand over the level unscaled; the sound system keeps its levels divided by the scale.
void SetScriptCategoryVolume(int category, float volume) {
    if (!(volume >= 0.0f && volume <= 1.0f)) return;
    const float v = volume * ZWSoundSystem::CategoryScale(category);
    GameSoundSystem().SetCategoryVolume(category, v < 1.0f ? v : 1.0f);
}
float GetScriptCategoryVolume(int category) { return GameSoundSystem().GetPlainCategoryVolume(category); }
void SetMusicExcitement(float excitement) { GameSoundSystem().SetThreatValue(excitement); }
float GetMusicExcitement() { return GameSoundSystem().Music().threat; }

uint32_t PlayMusic(const char* path, const ScriptSound3DParams* placement, int flag, int owner, int fadeMode,
                   float fade, int ducking) {
    if (!SafeScriptPath(path)) return 0;
    Sound3DParams p = placement ? FromPlacement(*placement) : Sound3DParams{};
    const int slot = GameSoundSystem().PlayMusic(path, placement ? &p : nullptr, flag, owner, fadeMode, fade, ducking);
    return slot > 0 ? uint32_t(slot) : 0;
}
void StopMusic(uint32_t voice, int fadeMode, float fade) { GameSoundSystem().StopMusic(int(voice), fadeMode, fade); }

// The menus' four volume categories are the sound system's, which keeps each gain (the slider level divided by
// the category's scale) and its changed flag.
void SetMenuCategoryGain(int category, float gain) {
    GameSoundSystem().SetCategoryVolume(category, gain * ZWSoundSystem::CategoryScale(category));
}
float MenuCategoryGain(int category) {
    return GameSoundSystem().GetPlainCategoryVolume(category) / ZWSoundSystem::CategoryScale(category);
}
void SetMenuMusicGain(float gain) { GameSoundSystem().SetMusicTargetVolume(gain); }
void SetMenuPauseMusic(const char* path) { GameSoundSystem().SetPauseMusicName(path); }
// The menus' override music: faded in over a second (mode 2) under ducking entry 0 (the sound system names no
// "Flash Music" entry yet); the override playing is stopped with the 3.0 s fade; paths outside "sfx\\" are refused.
int PlayMenuMusic(const char* path, int flag) {
    if (!SafeScriptPath(path)) return 0;
    const int slot = GameSoundSystem().PlayMusic(path, nullptr, flag, -1, 2, 1.0f, 0);
    return slot > 0 ? slot : 0;
}
// "script_PlaySound": sound n of the interface bank as a 2D interface voice at full volume; 0 without the bank.
uint32_t PlayInterfaceSound(int sound) {
    QenSoundSystem& s = GameSoundSystem();
    return s.GetInterfaceBank() > 0 && sound >= 0 ? s.PlaySound2D(s.GetInterfaceBank(), sound, 1, 1.0f) : 0;
}
// The voice entries with subtitles, for the subtitle functions of the scripts.
int SubtitleCount() { return GameSoundSystem().GetNumSubtitles(); }
const char* SubtitleName(int i) {
    static char s_name[256];
    GameSoundSystem().GetSubtitleName(i, s_name, sizeof s_name);
    return s_name[0] ? s_name : nullptr;
}
const char* SubtitleId(int i) { return GameSoundSystem().GetSubtitleId(i); }
float SubtitleCompletion(int i) { return GameSoundSystem().GetSubtitleCompletion(i); }

void StopMenuMusic() { GameSoundSystem().StopMusic(GameSoundSystem().Music().overrideSlot, 1, 3.0f); }

}  // namespace

void InstallScriptSoundSystem() {
    ScriptSoundSystemTable& t = g_ScriptSoundSystem;
    t.playCue2D = PlayCue2D;
    t.getSound2DVolume = GetSound2DVolume;
    t.setSound2DVolume = SetSound2DVolume;
    t.stopSound2D = StopSound2D;
    t.playScriptSound3D = PlayScriptSound3D;
    t.getScriptSound3D = GetScriptSound3D;
    t.updateScriptSound3D = UpdateScriptSound3D;
    t.setScriptSoundVolume = SetScriptSoundVolume;
    t.getScriptSoundVolume = GetScriptSoundVolume;
    t.stopScriptSound = StopScriptSound;
    t.getVoice3DParams = GetVoice3DParams;
    t.setVoice3DParams = SetVoice3DParams;
    t.setHeartLevel = SetHeartLevel;
    t.playScriptVoiceStream = PlayScriptVoiceStream;
    t.updateVoiceStream3D = UpdateVoiceStream3D;
    t.pauseVoiceStream = PauseVoiceStream;
    t.stopVoiceStream = StopVoiceStream;
    t.setCategoryVolume = SetScriptCategoryVolume;
    t.getCategoryVolume = GetScriptCategoryVolume;
    t.setMusicExcitement = SetMusicExcitement;
    t.getMusicExcitement = GetMusicExcitement;
    t.playMusic = PlayMusic;
    t.stopMusic = StopMusic;
    ScriptGameOwners::Sound& menu = g_ScriptGameOwners.sound;
    menu.setCategoryGain = SetMenuCategoryGain;
    menu.categoryGain = MenuCategoryGain;
    menu.setMusicGain = SetMenuMusicGain;
    menu.setPauseMusic = SetMenuPauseMusic;
    menu.playMusic = PlayMenuMusic;
    menu.stopOverrideMusic = StopMenuMusic;
    menu.playInterfaceSound = PlayInterfaceSound;
    ScriptGameOwners::Video& video = g_ScriptGameOwners.video;
    video.subtitleCount = SubtitleCount;
    video.subtitleName = SubtitleName;
    video.subtitleId = SubtitleId;
    video.subtitleCompletion = SubtitleCompletion;
}
