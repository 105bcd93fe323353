// `demo OUTDIR [--sources DIR]`: every behaviour file of the demo, by the list SOURCES/demo.txt. Each
// line is one step, in order:
//   skeleton SOURCE OUTPUT   a skeleton or ragdoll description compiled (the skeleton command)
//   graph SOURCE OUTPUT      a graph description compiled with its referenced behaviours beside it
//   pool SKELETON FOLDER [CATALOGUE]  every clip of the catalogue (clips.txt unless named, a SOURCE)
//                            on the skeleton file an earlier step wrote
//   copy SOURCE OUTPUT       a file copied as it is
// SOURCE names a file under SOURCES, OUTPUT, SKELETON and FOLDER paths under OUTDIR.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/qentara-behave/behave_anim.h"
#include "tools/qentara-behave/behave_commands.h"
#include "tools/tool_args.h"

namespace {

constexpr size_t kMaxListBytes = 64 * 1024;

int Fail(const std::string& where, const std::string& cause) {
    std::fprintf(stderr, "qentara-behave: %s: %s\n", where.c_str(), cause.c_str());
    return 1;
}

// A path of the list: relative, without "..", so every step stays inside its folder.
bool SafeRelative(const std::string& path) {
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) return false;
    for (const auto& part : std::filesystem::path(path))
        if (part == "..") return false;
    return true;
}

bool MakeParent(const std::string& file) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    return !ec;
}

// Runs another command of the tool on two paths.
int RunCommand(int (*command)(int, char**), const std::string& in, const std::string& out) {
    std::string a = in, b = out;
    char* argv[] = {a.data(), b.data(), nullptr};
    return command(2, argv);
}

}  // namespace

int BehaveDemo(int argc, char** argv) {
    std::string outDir, sources = QENTARA_BEHAVIOUR_SOURCES;
    int positional = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sources") == 0 && i + 1 < argc) {
            sources = argv[++i];
        } else if (argv[i][0] != '-' && positional++ == 0) {
            outDir = argv[i];
        } else {
            positional = 2;
        }
    }
    if (positional != 1) {
        std::fprintf(stderr, "usage: qentara-behave demo OUTDIR [--sources DIR]\n");
        return kToolUsageError;
    }
    const std::string listPath = sources + "/demo.txt";
    std::ifstream in(listPath, std::ios::binary);
    if (!in) return Fail(listPath, "cannot be read");
    std::string text(kMaxListBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kMaxListBytes) return Fail(listPath, "is over 64 KiB");

    std::string error;
    ClipCatalogue catalogue;
    bool catalogueRead = false;
    std::vector<std::string> words;
    int line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string row = text.substr(at, end - at);
        at = end + 1;
        const std::string where = listPath + ":" + std::to_string(++line);
        if (!SplitBehaviourWords(row, words)) return Fail(where, "a quoted text is not closed");
        if (words.empty()) continue;
        const std::string& step = words[0];
        const bool namedCatalogue = step == "pool" && words.size() == 4;
        if (words.size() != 3 && !namedCatalogue) return Fail(where, "a step is STEP SOURCE OUTPUT");
        if (!SafeRelative(words[1]) || !SafeRelative(words[2]) || (namedCatalogue && !SafeRelative(words[3])))
            return Fail(where, "paths are relative and stay inside their folder");
        const std::string out = outDir + "/" + words[2];
        const std::string source = (step == "pool" ? outDir : sources) + "/" + words[1];
        if (!std::filesystem::is_regular_file(source)) return Fail(where, "no file " + source);
        if (!MakeParent(out + (step == "pool" ? "/x" : ""))) return Fail(where, "cannot make the folder of " + out);
        if (step == "skeleton" || step == "graph") {
            if (RunCommand(step == "skeleton" ? BehaveSkeleton : BehaveGraph, source, out) != 0)
                return Fail(where, "the " + step + " step failed");
        } else if (step == "pool") {
            ClipCatalogue named;
            if (namedCatalogue) {
                if (!ReadClipCatalogue((sources + "/" + words[3]).c_str(), named, error)) return Fail(where, error);
            } else if (!catalogueRead) {
                if (!ReadClipCatalogue((sources + "/clips.txt").c_str(), catalogue, error)) return Fail(where, error);
                catalogueRead = true;
            }
            BhvRef<BhvResource> holder;
            BhvRef<BhvSkeleton> skeleton = LoadSkeletonFile(source.c_str(), holder, error);
            if (!skeleton || !WriteClipPool(namedCatalogue ? named : catalogue, *skeleton, out, error))
                return Fail(where, error);
        } else if (step == "copy") {
            std::error_code ec;
            std::filesystem::copy_file(source, out, std::filesystem::copy_options::overwrite_existing, ec);
            if (ec) return Fail(where, "cannot copy to " + out);
        } else {
            return Fail(where, "unknown step \"" + step + "\"");
        }
    }
    return 0;
}
