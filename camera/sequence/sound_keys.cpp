// The keys of Sound tracks (2D cues, positional sounds, streams and voice streams under unique
// names), the cut-scene skip check, full-screen movies and the videos on content materials and in
// Flash movies. Names in payloads are fixed fields that need not be terminated: they are read
// bounded. Nothing starts while the sequence is skipped forward.
#include <cstdio>
#include <cstring>

#include "app/core/console.h"
#include "app/engine_frame.h"
#include "app/input.h"
#include "camera/sequence/family_handlers.h"
#include "camera/sequence/key_payload.h"
#include "camera/sequence/sequence_game_services.h"
#include "camera/sequence/sequence_keys.h"
#include "camera/sequence/sequence_services.h"
#include "camera/sequence/sound_keys.h"
#include "game/game_flow.h"
#include "world/map.h"
#include "world/uid_table.h"
#include "models/instances/model_parts.h"

using namespace keydata;

namespace {

constexpr int kNameField = 32;
constexpr uint32_t kVoiceClaimed = 0x1;
constexpr uint32_t kFlashVideoKey = 42;


struct Name {
    char text[kNameField + 1];
};
Name NameAt(const ZWSequenceKey* key, int at) {
    Name n;
    Text(key, at, kNameField, n.text);
    return n;
}
void StopNamed(const char* name, int stream) {
    if (name[0] && g_SequenceGameServices.stopNamedSounds) g_SequenceGameServices.stopNamedSounds(name, stream);
}
void AddNamed(const char* name, uint32_t handle, uint32_t stamp, int kind) {
    if (name[0] && g_SequenceGameServices.addNamedVoice) g_SequenceGameServices.addNamedVoice(name, handle, stamp, kind);
}
bool Starts(uint32_t event, ZWSequence* s, float time) {
    return Event(event) == kKeyStart && !NoTime(time) && !Skipping(s);
}

void PlaySound(uint32_t event, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    const uint32_t e = Event(event);
    const Name name = NameAt(key, 32);
    auto stop = [&] {
        if (name.text[0]) StopNamed(name.text, 0);
        else if (I(key, 20) != -1 && g_SequenceGameServices.stopSound2D) g_SequenceGameServices.stopSound2D(uint32_t(I(key, 20)));
        SetI(key, 20, -1);
    };
    if (e == kKeyPrepare) SetI(key, 20, -1);
    if (e == kKeyEnd) stop();
    if (!Starts(event, s, time)) return;
    stop();
    const uint32_t handle = g_SequenceGameServices.playCue2D ? g_SequenceGameServices.playCue2D(I(key, 0), F(key, 4), I(key, 16)) : 0;
    if (!handle) return;
    SetI(key, 20, int32_t(handle));
    AddNamed(name.text, handle, handle, 0);
}

// The attach target of the positional kinds: a content uid turned into its index with flag bit 0.
int32_t AttachTarget(ZWMap* map, const ZWSequenceKey* key, int flagsAt, int targetAt) {
    int32_t target = I(key, targetAt);
    if ((I(key, flagsAt) & 1) && map) target = map->FindIndexByUid(kUidContent, uint32_t(target));
    return target;
}

void PlaySound3D(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    const uint32_t e = Event(event);
    const Name name = NameAt(key, 68);
    auto stop = [&] {
        const int slot = I(key, 52);
        if (name.text[0]) StopNamed(name.text, 0);
        else if (slot != -1 && I(key, 56) != 0 && g_SequenceGameServices.scriptSoundStamp && g_SequenceGameServices.stopScriptSound &&
                 g_SequenceGameServices.scriptSoundStamp(slot) == uint32_t(I(key, 56)))
            g_SequenceGameServices.stopScriptSound(slot);
        SetI(key, 52, -1);
        SetI(key, 56, 0);
    };
    if (e == kKeyPrepare) {
        SetI(key, 52, -1);
        SetI(key, 56, 0);
    }
    if (e == kKeyEnd) stop();
    if (!Starts(event, s, time)) return;
    stop();
    if (!g_SequenceGameServices.playSound3D) return;
    const uint32_t flags = uint32_t(I(key, 60));
    uint32_t stamp = 0;
    const int slot = g_SequenceGameServices.playSound3D(I(key, 32), I(key, 48), F(key, 44), Vec3Add(Origin(s), V(key, 0)), int(flags & 3),
                                     AttachTarget(map, key, 60, 64), flags & 0x1C, &stamp);
    if (slot < 0) return;
    SetI(key, 52, slot);
    SetI(key, 56, int32_t(slot < 64 ? stamp : 0));
    AddNamed(name.text, uint32_t(slot), stamp, 2);
}

void Stream(uint32_t event, ZWMap*, ZWSequence* s, ZWSequenceKey* key, float time, bool positional) {
    const uint32_t e = Event(event);
    const int idAt = positional ? 32 : 0, volumeAt = positional ? 44 : 4, loopAt = positional ? 48 : 8;
    const int handleAt = positional ? 52 : 12, nameAt = positional ? 64 : 16;
    const Name name = NameAt(key, nameAt);
    const int kind = g_SequenceGameServices.soundKind ? g_SequenceGameServices.soundKind(I(key, idAt)) : -1;
    if (e == kKeyPrepare) SetI(key, handleAt, -1);
    if (e == kKeyEnd) {
        if (name.text[0]) StopNamed(name.text, 1);
        else if (kind == 1 && g_SequenceGameServices.stopMusic) g_SequenceGameServices.stopMusic(I(key, handleAt), 3.0f);
        else if (I(key, handleAt) != -1 && g_SequenceGameServices.stopVoiceStream) g_SequenceGameServices.stopVoiceStream(I(key, handleAt));
        SetI(key, handleAt, -1);
        return;
    }
    if (!Starts(event, s, time) || kind < 0) return;
    const Vec3 at = Vec3Add(Origin(s), V(key, 0));
    const Vec3* where = positional ? &at : nullptr;
    int slot = -1;
    if (kind == 1) {
        if (!g_SequenceGameServices.playStream || !g_SequenceGameServices.playStream(I(key, idAt), where, I(key, loopAt), F(key, volumeAt), &slot)) return;
        SetI(key, handleAt, slot);
        AddNamed(name.text, uint32_t(slot), 0, positional ? 7 : 5);
        return;
    }
    const int32_t owner = int32_t(s->uid);
    if (kind == 2 && !(s->state.flags & kVoiceClaimed)) {
        s->state.flags |= kVoiceClaimed;
        if (g_SequenceGameServices.setVoiceOwner) g_SequenceGameServices.setVoiceOwner(owner);
    }
    const int32_t ownerValue = (s->state.flags & kVoiceClaimed) ? owner : 0;
    if (!g_SequenceGameServices.playVoiceStream || !g_SequenceGameServices.playVoiceStream(I(key, idAt), &slot, ownerValue, where, I(key, loopAt), F(key, volumeAt)))
        return;
    SetI(key, handleAt, slot);
    AddNamed(name.text, uint32_t(slot), 0, positional ? 3 : 1);
}
void PlayStream(uint32_t e, ZWMap* m, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    Stream(e, m, s, k, time, false);
}
void PlayStream3D(uint32_t e, ZWMap* m, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* k, float time) {
    Stream(e, m, s, k, time, true);
}
void StopSound(uint32_t event, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (Starts(event, s, time)) StopNamed(NameAt(key, 0).text, 0);
}
void StopStream(uint32_t event, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (Starts(event, s, time)) StopNamed(NameAt(key, 0).text, 1);
}

// Every named sound and lip-sync line already started in the sequence is stopped, in key order.
void StopStartedSounds(ZWSequence* s) {
    const float now = s->state.time;
    for (const int32_t word : s->state.keyOrder) {
        ZWSequenceTrack* track = s->tracks.At(int(uint32_t(word) >> 10 & 0xFFu));
        ZWSequenceKey* key = track ? track->keys.At(int(word & 0x3FF)) : nullptr;
        if (!key || (track->flags & (kZWTrackMuted | kZWTrackMutedToo))) continue;
        if ((key->flags & kZWKeyDisabled) || !key->data || !(key->start >= 0.0f && key->start < now)) continue;
        if (track->type == kTrackSound) {
            static const int nameAt[6] = {32, 68, 16, 64, 0, 0};
            static const int stream[6] = {0, 0, 1, 1, 0, 0};
            if (key->kind < 6) StopNamed(NameAt(key, nameAt[key->kind]).text, stream[key->kind]);
        } else if (track->type == kTrackCharacter && (key->kind == 8 || key->kind == 20)) {
            // The lip-sync line keys: name at 32, stream handle at 12.
            StopNamed(NameAt(key, 32).text, 1);
            SetI(key, 12, -1);
        }
    }
}

float NowSeconds() { return float(GameTickCounter.load()) * 0.01f; }


void SequenceKeySkipCheck(uint32_t event, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float) {
    const uint32_t e = Event(event);
    if (e == kKeyPrepare) {
        SetF(key, 16, -1.0f);
        if (F(key, 12) == 0.0f) SetF(key, 12, 1.0f);
        return;
    }
    if (e == kKeyStart) SetF(key, 16, -1.0f);
    if (e == kKeyEnd) s->state.skipChecked = 0;
    if (e != kKeyUpdate) return;
    s->state.skipChecked = 1;
    if (!GameFlags.skipBlock && I(key, 0) == 0) {
        const int32_t code = I(key, 4);
        // A code outside the key tables names no key: only the pad's button can skip then.
        const int32_t asked = code >= 0 && code < int32_t(kKeyCount) ? code : -1;
        const bool down = g_SequenceGameServices.skipInputDown && g_SequenceGameServices.skipInputDown(asked);
        if (!down) SetF(key, 16, -1.0f);
        else if (F(key, 16) == -1.0f) SetF(key, 16, NowSeconds());
    }
    float progress = 0.0f;
    if (F(key, 16) != -1.0f) {
        const float held = NowSeconds() - F(key, 16);
        const float hold = F(key, 12) > 0.0f ? F(key, 12) : 1.0f;
        if (held > hold) {
            progress = 1.0f;
            SetF(key, 16, -1.0f);
        } else {
            progress = held / hold;
        }
    }
    s->state.skipProgress = progress;
    if (progress >= 1.0f && !Skipping(s)) {
        if (I(key, 8) & 1) {
            s->state.previousTime = 0.0f;
            s->state.time = key->end;
        } else {
            s->state.skipTarget = key->end;
        }
        ConsolePrint("Sequences: \"%.64s\" skipped to %.2f s\n", s->name, double(key->end));
        StopStartedSounds(s);
    }
}

void PlayFMV(uint32_t event, ZWMap*, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    if (Event(event) != kKeyStart || NoTime(time)) return;
    const float rate = s->state.rate;
    const float window = s->state.previousTime == 0.0f ? rate : 6.0f * rate;
    if (!(time <= window)) return;
    char file[129];
    Text(key, 0, 128, file);
    if (file[0] && g_SequenceGameServices.playFullScreenVideo) g_SequenceGameServices.playFullScreenVideo(file);
}

void VideoHook(ZWMap* map) {
    if (map && g_SequenceServices.setVideoResolver) g_SequenceServices.setVideoResolver(map);
}

void FlashVideo(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack*, ZWSequenceKey* key, float time) {
    VideoHook(map);
    const uint32_t e = Event(event);
    const Name video = NameAt(key, 8);
    const int loop = I(key, 44) & 1;
    if (e == kKeyReset && !Skipping(s)) {
        if (g_SequenceServices.loadVideo) g_SequenceServices.loadVideo(video.text, loop);
        return;
    }
    if (e != kKeyStart || NoTime(time) || Skipping(s)) return;
    if (I(key, 0) == 0) {
        if (g_SequenceServices.playVideo) g_SequenceServices.playVideo(video.text, kFlashVideoKey, loop, uint32_t(I(key, 60)));
        if (g_SequenceGameServices.setFlashVideoTexture) g_SequenceGameServices.setFlashVideoTexture(video.text);
    } else if (I(key, 0) == 1) {
        if (g_SequenceServices.stopVideo) g_SequenceServices.stopVideo(kFlashVideoKey);
        if (g_SequenceGameServices.setFlashVideoTexture) g_SequenceGameServices.setFlashVideoTexture(nullptr);
    }
}

}  // namespace

// The soundtrack name of a video on a content item: the video name (from its ninth character when
// it is 25 characters or longer) and the content uid in hexadecimal, cut to the 32-byte field.
void MakeSoundtrackName(const ZWSequenceKey* key, uint32_t contentUid, char out[32]) {
    const Name video = NameAt(key, 8);
    char part[kNameField + 1];
    // A long name is taken from its ninth byte, to the end of the 32-byte field.
    if (std::strlen(video.text) >= 25) Text(key, 16, kNameField - 8, part);
    else std::memcpy(part, video.text, std::strlen(video.text) + 1);
    std::snprintf(out, kNameField, "%s%x", part, unsigned(contentUid));
}

namespace {

void ContentVideo(uint32_t event, ZWMap* map, ZWSequence* s, ZWSequenceTrack* t, ZWSequenceKey* key, float time) {
    const uint32_t e = Event(event);
    if (e == kKeyPrepare) SetI(key, 64, 0);
    VideoHook(map);
    ZWContent* c = map && t->target >= 0 ? map->GetContent(t->target) : nullptr;
    if (!c || Skipping(s)) return;
    const Name video = NameAt(key, 8);
    const uint32_t videoKey = uint32_t(t->target) << 16 | (uint32_t(I(key, 4)) & 0xFFFFu);
    const uint32_t flags = uint32_t(I(key, 44));
    char track[kNameField];
    MakeSoundtrackName(key, c->uid, track);
    const bool positional = flags & 2;
    const Vec3 at = MakeVec3(c->position.x, c->position.y, c->position.z);
    int slot = I(key, 64);
    auto soundtrackFree = [&] { return I(key, 48) >= 1 && (!g_SequenceGameServices.isVoiceFree || g_SequenceGameServices.isVoiceFree(slot)); };
    if (e == kKeyReset) {
        if (g_SequenceServices.loadVideo) g_SequenceServices.loadVideo(video.text, flags & 1);
        if (soundtrackFree() && g_SequenceGameServices.playVoiceStream &&
            g_SequenceGameServices.playVoiceStream(I(key, 48), &slot, 0, positional ? &at : nullptr, (flags >> 2) & 1, F(key, 40))) {
            SetI(key, 64, slot);
            if (g_SequenceGameServices.pauseVoiceStream) g_SequenceGameServices.pauseVoiceStream(slot, 1);
            AddNamed(track, uint32_t(slot), 0, positional ? 3 : 1);
        }
        return;
    }
    if (e != kKeyStart || NoTime(time)) return;
    BindModelInstancePartVideoKey(ModelInstanceHandle(c->modelInstance), I(key, 4), videoKey);
    if (I(key, 0) == 0) {
        if (soundtrackFree()) {
            if (g_SequenceGameServices.playVoiceStream &&
                g_SequenceGameServices.playVoiceStream(I(key, 48), &slot, 0, positional ? &at : nullptr, (flags >> 2) & 1, F(key, 40))) {
                SetI(key, 64, slot);
                AddNamed(track, uint32_t(slot), 0, positional ? 3 : 1);
            } else {
                SetI(key, 48, -1);
                SetI(key, 64, 0);
            }
        } else if (I(key, 48) >= 1 && g_SequenceGameServices.pauseVoiceStream) {
            g_SequenceGameServices.pauseVoiceStream(slot, 0);
        }
        if (I(key, 48) >= 1 && g_SequenceGameServices.bindVideoSoundtrack) g_SequenceGameServices.bindVideoSoundtrack(videoKey, video.text, I(key, 64));
        if (g_SequenceServices.playVideo)
            g_SequenceServices.playVideo(video.text, videoKey, flags & 1, uint32_t(I(key, 60)));
    } else if (I(key, 0) == 1) {
        StopNamed(track, 1);
        if (g_SequenceServices.stopVideo) g_SequenceServices.stopVideo(videoKey);
    }
}

}  // namespace

void RegisterGameSoundHandlers() {
    RegisterSequenceKeyHandler(kTrackSound, PlaySound, 0);
    RegisterSequenceKeyHandler(kTrackSound, PlaySound3D, 1);
    RegisterSequenceKeyHandler(kTrackSound, PlayStream, 2);
    RegisterSequenceKeyHandler(kTrackSound, PlayStream3D, 3);
    RegisterSequenceKeyHandler(kTrackSound, StopSound, 4);
    RegisterSequenceKeyHandler(kTrackSound, StopStream, 5);
    RegisterSequenceKeyHandler(kTrackScript, SequenceKeySkipCheck, 6);
    RegisterSequenceKeyHandler(kTrackGame, PlayFMV, 0);
    RegisterSequenceKeyHandler(kTrackGame, FlashVideo, 42);
    RegisterSequenceKeyHandler(kTrackContent, ContentVideo, 10);
}
