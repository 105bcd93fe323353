// qentara-editor: a small level-editor client of the running game's editor link. It connects to the game
// (127.0.0.1:35001 unless told otherwise), waits for the game's hello, sends the messages it is told and prints
// what the game sends back (console text, status).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/commit_descriptions.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/logic_commits.h"
#include "editorlink/net_frame.h"
#include "game/acts.h"
#include "world/map.h"
#include "world/sections/map_data.h"
#include "platform/net/net_socket.h"
#include "tools/tool_args.h"

namespace {

const ToolArgs kArgs = {"qentara-editor"};

int Usage(FILE* to = stderr) {
    std::fprintf(to,
                 "usage: qentara-editor [--address A] [--port P] [--wait S] [--linger S] COMMAND ...\n"
                 "  rect UID X1 Y1 X2 Y2 [--area N]            Adjust Rectangle: new corners of rectangle UID\n"
                 "  console TEXT                               runs registered console commands (\"&\" between)\n"
                 "  camera PX PY PZ TX TY TZ [--area N] [--fov F]   the editor camera\n"
                 "  mapdata AREA FILE [--full]                 an area's map data (from qentara-map area), packed\n"
                 "  send FILE                                  one message per line: ID WORD... (\"-\": stdin)\n"
                 "  describe FILE [--act FILE]                 prints each message's description, as the game does\n"
                 "  seeds FILE|DIR                             one message of every described kind: lines for send, or\n"
                 "                                             (DIR, or a name ending in /) one file per message\n"
                 "  content-add UID ASSET X Y Z [--area N] [--act FILE]   a content item; ASSET a reference or,\n"
                 "                                             with --act, the name of an item asset of the act\n"
                 "  content-move UID X Y Z --act FILE [--area N]   moves an item, keeping its orientation\n"
                 "  content-delete UID [--area N]              removes a content item\n"
                 "  light-move UID X Y Z --act FILE [--area N]     moves a light, keeping its other fields\n"
                 "  light-colour UID R G B --act FILE [--area N]   a light's colour, keeping its other fields\n"
                 "  trigger-box UID X1 Y1 Z1 X2 Y2 Z2 --act FILE [--area N]   a trigger's box, keeping its name\n"
                 "  fog RECT NEAR FAR --act FILE [--area N]    fog words 2 and 3 of RECT's region, keeping the others\n"
                 "  water-level UID HEIGHT --act FILE [--area N]   water source UID (a level marker) moved to the\n"
                 "                                             height (up is -z), keeping x and y\n"
                 "  sequence-key UID TRACK KEY OFFSET VALUE --act FILE [--area N]   the float at OFFSET of a key's\n"
                 "                                             data, keeping its kind, times, other data and flags\n"
                 "  listen [--seconds S]                       prints what the game sends\n"
                 "--wait S retries the connection for S seconds (0); --linger S reads replies after sending (1).\n");
    return to == stdout ? 0 : kToolUsageError;
}

// A folder: one that exists, or a name ending in "/".
bool IsFolderName(const std::string& path) {
    std::error_code error;
    return (!path.empty() && path.back() == '/') || std::filesystem::is_directory(path, error);
}

// One file per message, each the whole frame as the link delivers it: the described kinds by id ("-2" and on for
// an id met again), then the seeds on the demo act's records by name.
int WriteSeedFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return kArgs.Fail("cannot make %s: %s", folder.c_str(), error.message().c_str()), 1;
    std::vector<std::pair<std::string, ZWMessage>> files;
    std::map<uint32_t, int> seen;
    for (ZWMessage& m : DescriptionSeedCommits()) {
        const uint32_t id = LoadLE32(m.data());
        char name[32];
        const int n = ++seen[id];
        std::snprintf(name, sizeof name, n == 1 ? "%08x" : "%08x-%d", id, n);
        files.emplace_back(name, std::move(m));
    }
    for (auto& seed : AreaRecordSeedCommits()) files.emplace_back(seed.first, std::move(seed.second));
    for (const auto& [name, m] : files) {
        const std::filesystem::path path = std::filesystem::path(folder) / (name + ".msg");
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(m.data()), std::streamsize(m.size()));
        if (!out) return kArgs.Fail("cannot write %s", path.string().c_str()), 1;
    }
    std::printf("%zu messages in %s\n", files.size(), folder.c_str());
    return 0;
}

bool Float(const char* what, const char* text, float* out) {
    char* end = nullptr;
    *out = text ? std::strtof(text, &end) : 0.0f;
    if (!text || !*text || *end) {
        kArgs.Fail("%s \"%s\" is not a number", what, text ? text : "");
        return false;
    }
    return true;
}

// The act the game runs, read to learn asset references and the fields of whole-record commits.
struct Act {
    ZWMap map;
    bool loaded = false;
    ~Act() {
        if (loaded) map.ClearContents();
    }
    bool Load(const std::string& path, uint32_t area) {
        MapLoadActivating = 1;
        const ZWMapDataStatus st = ZWLoadActPath(map, path.c_str(), int32_t(area));
        if (st.code != kZWMapDataOk) {
            kArgs.Fail("cannot read the act %s: %s", path.c_str(), ZWMapDataMessage(st.code));
            return false;
        }
        loaded = true;
        map.SelectArea(int(area));
        return true;
    }
    // The content reference (group << 16 | slot among the group's item assets) of an asset named name.
    int32_t ItemAsset(const std::string& name) {
        for (int g = 0; g < kZWAssetGroups; ++g) {
            const ZWAssetGroup& group = map.m_assetGroups[g];
            for (int i = 0; i < group.assets.Count(); ++i) {
                const ZWAsset* a = group.GetAsset(i);
                if (a && a->kind == 5 && name == a->name) return int32_t(g << 16) | group.GetKindOrdinal(i);
            }
        }
        return -1;
    }
};

struct Link {
    NetSocket socket = kNetInvalidSocket;
    ZWNetFrameReader reader;

    // Prints one message from the game; 1 for the hello.
    int Show(const uint8_t* frame, size_t total) {
        const uint32_t id = LoadLE32(frame), size = LoadLE32(frame + 4);
        if (id == kZWNetHello) return 1;
        if (id == kZWNetKeepAliveEditor) return 0;
        if (id == kZWNetConsoleText && size >= 8) {
            const uint32_t n = LoadLE32(frame + 12);
            if (n <= size - 8) std::printf("%.*s", int(n), reinterpret_cast<const char*>(frame + 16));
            std::fflush(stdout);
            return 0;
        }
        std::printf("message %08x, %u payload bytes%s\n", id, size, total > 8 + size ? " (with trailer)" : "");
        return 0;
    }

    // Reads for up to ms milliseconds (until the hello when untilHello); 0 when the game closed the link.
    int Pump(int ms, bool untilHello) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) return untilHello ? 0 : 1;
            const int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            if (!NetWaitReadable(socket, wait)) continue;
            uint8_t* at = reader.Reserve(65536);
            const int n = NetReceive(socket, at, reader.Room());
            if (n == kNetWouldBlock) continue;
            if (n <= 0) {
                std::fprintf(stderr, "qentara-editor: the game closed the link\n");
                return 0;
            }
            reader.Commit(size_t(n));
            const uint8_t* frame;
            size_t total;
            int r;
            bool hello = false;
            while ((r = reader.Next(&frame, &total)) == kZWNetFrame) hello |= Show(frame, total) == 1;
            if (r == kZWNetBadFrame) {
                std::fprintf(stderr, "qentara-editor: bad frame from the game (%s)\n", reader.Error());
                return 0;
            }
            if (untilHello && hello) return 1;
        }
    }

    bool Send(const ZWMessage& m) {
        size_t sent = 0;
        while (sent < m.size()) {
            const int n = NetSend(socket, m.data() + sent, m.size() - sent);
            if (n == kNetWouldBlock) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (n < 0) return false;
            sent += size_t(n);
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && IsToolHelpArgument(argv[1])) return Usage(stdout);
    std::vector<std::string> words;
    uint32_t ip = kNetLoopback, port = 35001, waitSeconds = 0, area = 0, seconds = 0;
    float fov = 60.0f, linger = 1.0f;
    bool full = false;
    std::string actPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                kArgs.Fail("%s needs a value", what);
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--address") {
            if (!(v = value("--address"))) return kToolUsageError;
            if (!NetParseAddress(v, &ip)) return kArgs.Fail("ADDRESS \"%s\" is not a dotted IPv4 address", v);
        } else if (a == "--port") {
            if (!(v = value("--port")) || !kArgs.Unsigned("PORT", v, 1, 65535, &port)) return kToolUsageError;
        } else if (a == "--wait") {
            if (!(v = value("--wait")) || !kArgs.Unsigned("S", v, 0, 3600, &waitSeconds)) return kToolUsageError;
        } else if (a == "--seconds") {
            if (!(v = value("--seconds")) || !kArgs.Unsigned("S", v, 0, 86400, &seconds)) return kToolUsageError;
        } else if (a == "--area") {
            if (!(v = value("--area")) || !kArgs.Unsigned("AREA", v, 0, 1022, &area)) return kToolUsageError;
        } else if (a == "--fov") {
            if (!(v = value("--fov")) || !Float("FOV", v, &fov)) return kToolUsageError;
        } else if (a == "--linger") {
            if (!(v = value("--linger")) || !Float("S", v, &linger)) return kToolUsageError;
        } else if (a == "--act") {
            if (!(v = value("--act"))) return kToolUsageError;
            actPath = v;
        } else if (a == "--full") {
            full = true;
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) return Usage();
    const std::string command = words[0];
    if (command == "seeds") {
        if (words.size() != 2) return Usage();
        if (IsFolderName(words[1])) return WriteSeedFolder(words[1]);
        std::ofstream out(words[1]);
        if (!out) return kArgs.Fail("cannot write %s", words[1].c_str()), 1;
        for (const ZWMessage& m : DescriptionSeedCommits()) {
            char word[16];
            std::snprintf(word, sizeof word, "0x%08x", LoadLE32(m.data()));
            out << word;
            for (size_t at = 8; at + 4 <= m.size(); at += 4) {
                std::snprintf(word, sizeof word, " 0x%x", LoadLE32(m.data() + at));
                out << word;
            }
            out << "\n";
        }
        return out ? 0 : 1;
    }
    if (command == "describe") {
        if (words.size() != 2) return Usage();
        std::ifstream file(words[1]);
        if (!file) return kArgs.Fail("cannot read %s", words[1].c_str()), 1;
        Act act;
        if (!actPath.empty() && !act.Load(actPath, area)) return 1;
        std::string line, error;
        for (int n = 1; std::getline(file, line); ++n) {
            ZWMessage m;
            if (!ParseMessageLine(line, m, error)) return kArgs.Fail("%s line %d: %s", words[1].c_str(), n, error.c_str());
            if (m.empty()) continue;
            std::printf("%s\n", EscapedDescription(DescribeCommitMessage(m.data(), m.size(), act.loaded ? &act.map : nullptr).text).c_str());
        }
        return 0;
    }
    std::vector<ZWMessage> messages;
    if (command == "rect") {
        if (words.size() != 6) return Usage();
        uint32_t uid = 0;
        float c[4];
        if (!kArgs.Unsigned("UID", words[1].c_str(), 1, 0xFFFFFFFEu, &uid)) return kToolUsageError;
        for (int k = 0; k < 4; ++k)
            if (!Float("corner", words[2 + k].c_str(), &c[k])) return kToolUsageError;
        messages.push_back(CommitAdjustRectangle(int(area), uid, {c[0], c[1], 0, 0}, {c[2], c[3], 0, 0}));
    } else if (command == "console") {
        if (words.size() < 2) return Usage();
        std::string text = words[1];
        for (size_t k = 2; k < words.size(); ++k) text += " " + words[k];
        messages.push_back(EditorConsoleCommand(text.c_str()));
    } else if (command == "camera") {
        if (words.size() != 7) return Usage();
        float v[6];
        for (int k = 0; k < 6; ++k)
            if (!Float("coordinate", words[1 + k].c_str(), &v[k])) return kToolUsageError;
        messages.push_back(EditorCameraCommand({v[0], v[1], v[2], 0}, {v[3], v[4], v[5], 0}, int(area), fov));
    } else if (command == "mapdata") {
        if (words.size() != 3) return Usage();
        uint32_t mapArea = 0;
        if (!kArgs.Unsigned("AREA", words[1].c_str(), 0, 1022, &mapArea)) return kToolUsageError;
        std::ifstream in(words[2], std::ios::binary);
        if (!in) return kArgs.Fail("cannot read %s", words[2].c_str()), 1;
        std::vector<uint8_t> block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        messages.push_back(EditorPackedMapDataCommand(int(mapArea), full, block));
    } else if (command == "send") {
        if (words.size() != 2) return Usage();
        std::ifstream file;
        std::istream* in = &std::cin;
        if (words[1] != "-") {
            file.open(words[1]);
            if (!file) return kArgs.Fail("cannot read %s", words[1].c_str()), 1;
            in = &file;
        }
        std::string line, error;
        for (int n = 1; std::getline(*in, line); ++n) {
            ZWMessage m;
            if (!ParseMessageLine(line, m, error)) return kArgs.Fail("%s line %d: %s", words[1].c_str(), n, error.c_str());
            if (!m.empty()) messages.push_back(m);
        }
    } else if (command == "content-add" || command == "content-move" || command == "light-move" ||
               command == "light-colour" || command == "content-delete") {
        const bool del = command == "content-delete";
        if (words.size() != (del ? 2u : command == "content-add" ? 6u : 5u)) return Usage();
        uint32_t uid = 0;
        if (!kArgs.Unsigned("UID", words[1].c_str(), 1, 0xFFFFFFFEu, &uid)) return kToolUsageError;
        if (del) {
            messages.push_back(CommitDeleteContent(int(area), uid));
        } else {
            const size_t first = command == "content-add" ? 3 : 2;
            float v[3];
            for (int k = 0; k < 3; ++k)
                if (!Float("value", words[first + k].c_str(), &v[k])) return kToolUsageError;
            Act act;
            if (!actPath.empty() && !act.Load(actPath, area)) return 1;
            if (command == "content-add") {
                char* end = nullptr;
                int32_t asset = int32_t(std::strtol(words[2].c_str(), &end, 0));
                if (!*words[2].c_str() || *end) {
                    if (!act.loaded) return kArgs.Fail("ASSET \"%s\" is a name: give the act with --act", words[2].c_str());
                    if ((asset = act.ItemAsset(words[2])) < 0)
                        return kArgs.Fail("the act has no item asset \"%s\"", words[2].c_str()), 1;
                }
                messages.push_back(CommitAddContent(int(area), asset, 5, 0, {v[0], v[1], v[2], 0}, {1, 0, 0, 0},
                                                    {0, 0, -1, 0}, uid));
            } else {
                if (!act.loaded) return kArgs.Fail("%s needs the act (--act FILE)", command.c_str());
                ZWMap& m = act.map;
                if (command == "content-move") {
                    const ZWContent* c = m.GetContent(m.FindIndexByUid(kUidContent, uid));
                    if (!c) return kArgs.Fail("area %u of the act has no content item %u", area, uid), 1;
                    const Vec3 oa = MakeVec3(c->orientationA.x, c->orientationA.y, c->orientationA.z);
                    const Vec3 ob = MakeVec3(c->orientationB.x, c->orientationB.y, c->orientationB.z);
                    messages.push_back(CommitMoveContent(int(area), uid, {v[0], v[1], v[2], 0}, oa, ob));
                } else {
                    const ZWLight* l = m.m_lights.At(int(area), m.FindIndexByUid(kUidLight, uid));
                    if (!l) return kArgs.Fail("area %u of the act has no light %u", area, uid), 1;
                    Vec4 position = l->position, frame[2];
                    std::memcpy(frame, l->values5, sizeof frame);
                    float colour[4], params[8];
                    std::memcpy(colour, l->Colour(), sizeof colour);
                    params[0] = l->innerRadius, params[1] = l->radius, params[2] = l->kind1Radii[0];
                    params[3] = l->kind1Radii[1];
                    std::memcpy(params + 4, l->values, 16);
                    if (command == "light-move") position = {v[0], v[1], v[2], 0};
                    else colour[0] = v[0], colour[1] = v[1], colour[2] = v[2];
                    messages.push_back(CommitMoveLight(int(area), uid, position, frame[0], frame[1], colour, params));
                }
            }
        }
    } else if (command == "trigger-box" || command == "fog") {
        const bool trigger = command == "trigger-box";
        if (words.size() != (trigger ? 8u : 4u)) return Usage();
        uint32_t uid = 0;
        if (!kArgs.Unsigned(trigger ? "UID" : "RECT", words[1].c_str(), 1, 0xFFFFFFFEu, &uid)) return kToolUsageError;
        float v[6];
        for (size_t k = 0; k + 2 < words.size(); ++k)
            if (!Float("value", words[k + 2].c_str(), &v[k])) return kToolUsageError;
        if (actPath.empty()) return kArgs.Fail("%s needs the act (--act FILE)", command.c_str());
        Act act;
        if (!act.Load(actPath, area)) return 1;
        ZWMap& m = act.map;
        if (trigger) {
            const AreaTrigger* t = m.m_triggers.At(int(area), m.FindIndexByUid(kUidTrigger, uid));
            if (!t) return kArgs.Fail("area %u of the act has no trigger %u", area, uid), 1;
            messages.push_back(CommitUpdateTrigger(int(area), uid, {v[0], v[1], v[2], t->boxMin.w},
                                                   {v[3], v[4], v[5], t->boxMax.w}, t->name));
        } else {
            const ZWFogParams* f = m.m_fogParams.At(int(area), FindFogParams(m, uid));
            if (!f) return kArgs.Fail("area %u of the act has no fog for rectangle %u's region", area, uid), 1;
            float record[9];
            std::memcpy(record, f, sizeof record);
            record[2] = v[0], record[3] = v[1];
            messages.push_back(CommitFogParams(0x400003d7u, int(area), uid, record));
        }
    } else if (command == "water-level" || command == "sequence-key") {
        const bool water = command == "water-level";
        if (words.size() != (water ? 3u : 6u)) return Usage();
        uint32_t uid = 0, track = 0, key = 0, offset = 0;
        if (!kArgs.Unsigned("UID", words[1].c_str(), 1, 0xFFFFFFFEu, &uid)) return kToolUsageError;
        if (!water && (!kArgs.Unsigned("TRACK", words[2].c_str(), 0, 127, &track) ||
                       !kArgs.Unsigned("KEY", words[3].c_str(), 0, 4095, &key) ||
                       !kArgs.Unsigned("OFFSET", words[4].c_str(), 0, 236, &offset) || offset % 4))
            return kToolUsageError;
        float value = 0;
        if (!Float("value", words.back().c_str(), &value)) return kToolUsageError;
        if (actPath.empty()) return kArgs.Fail("%s needs the act (--act FILE)", command.c_str());
        Act act;
        if (!act.Load(actPath, area)) return 1;
        ZWMap& m = act.map;
        auto bits = [](float f) {
            uint32_t w;
            std::memcpy(&w, &f, 4);
            return w;
        };
        if (water) {
            const ZWWaterSource* w = m.m_waterSources.At(int(area), m.FindIndexByUid(kUidWaterSource, uid));
            if (!w) return kArgs.Fail("area %u of the act has no water source %u", area, uid), 1;
            // Update Source: uid, sound reference, position, then values A, C, D and E-H.
            messages.push_back(CommitWords(0x40000246u, int(area),
                                           {uid, 0, bits(w->position.x), bits(w->position.y), bits(-value), 0, 0, 0,
                                            0, 0, 0, 0, 0}));
        } else {
            const ZWSequence* q = static_cast<const ZWSequence*>(
                m.m_sequences[area].At(m.FindIndexByUid(kUidSequence, uid), sizeof(ZWSequence)));
            const ZWSequenceTrack* t = q ? q->tracks.At(int32_t(track)) : nullptr;
            const ZWSequenceKey* k = t ? t->keys.At(int32_t(key)) : nullptr;
            if (!k) return kArgs.Fail("area %u of the act has no key %u of track %u in sequence %u", area, key, track, uid), 1;
            // Edit Key: uid, track, key, kind, both times, the 240-byte key data, the flags word.
            uint8_t data[240] = {};
            if (k->data) std::memcpy(data, k->data, std::min<size_t>(k->size, sizeof data));
            std::memcpy(data + offset, &value, 4);
            ZWMessageWriter w(CommitId(0x4000027du, int(area)));
            w.U32(uid).U32(track).U32(key).U32(k->kind).F32(k->start).F32(k->end).Bytes(data, sizeof data).U32(k->flags);
            messages.push_back(w.Frame());
        }
    } else if (command != "listen") {
        kArgs.Fail("unknown command %s", command.c_str());
        return Usage();
    }

    Link link;
    char text[16];
    NetFormatAddress(ip, text, sizeof text);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        link.socket = NetConnect({ip, uint16_t(port)}, 1000);
        if (link.socket != kNetInvalidSocket) break;
        if (std::chrono::steady_clock::now() >= giveUp) {
            std::fprintf(stderr, "qentara-editor: no game listening on %s:%u\n", text, port);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!link.Pump(10000, true)) {
        std::fprintf(stderr, "qentara-editor: no hello from the game at %s:%u\n", text, port);
        return 1;
    }
    std::printf("qentara-editor: attached to %s:%u\n", text, port);
    std::fflush(stdout);
    for (const ZWMessage& m : messages) {
        if (!link.Send(m)) {
            std::fprintf(stderr, "qentara-editor: the link broke while sending\n");
            return 1;
        }
        std::printf("qentara-editor: sent %08x (%zu bytes)\n", LoadLE32(m.data()), m.size());
    }
    std::fflush(stdout);
    const int ok = command == "listen" ? link.Pump(seconds ? int(seconds) * 1000 : 1 << 30, false)
                                       : link.Pump(int(linger * 1000.0f), false);
    NetClose(link.socket);
    return ok ? 0 : 1;
}
