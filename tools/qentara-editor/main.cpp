// qentara-editor: a small level-editor client of the running game's editor link. It connects to the game
// (127.0.0.1:35001 unless told otherwise), waits for the game's hello, sends the messages it is told and prints
// what the game sends back (console text, status).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/byte_io.h"
#include "editorlink/commits/commit_builder.h"
#include "editorlink/net_frame.h"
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
                 "  listen [--seconds S]                       prints what the game sends\n"
                 "--wait S retries the connection for S seconds (0); --linger S reads replies after sending (1).\n");
    return to == stdout ? 0 : kToolUsageError;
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
        } else if (a == "--full") {
            full = true;
        } else {
            words.push_back(a);
        }
    }
    if (words.empty()) return Usage();
    const std::string command = words[0];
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
