// qentara-frag: turns fragment sources (NAME.frg.src) into the binary fragment files the shader builder loads
// (NAME.frg) and copies the include texts (*.fx). The source form is described in data/fragments/README.md.
//
//   qentara-frag -o OUTDIR INPUT...     INPUT: a .frg.src or .fx file, or a folder holding them
//
// Exit status 0 when every input was written, 1 when any was refused (its output is not written), 2 for usage.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/byte_io.h"
#include "app/core/host_file.h"
#include "render/shader/fragments.h"
#include "render/shader/shader_builder.h"
#include "tools/tool_args.h"

namespace fs = std::filesystem;

namespace {

const char* const kSourceSuffix = ".frg.src";

struct Problem {
    std::string file;
    int line = 0;
    std::string text;
};

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Splits a line into words; "..." groups blanks and takes \" and \\ escapes. False for an open quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= line.size()) break;
        std::string word;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r'))) {
            char c = line[i++];
            if (c == '"') {
                quoted = !quoted;
                continue;
            }
            if (quoted && c == '\\' && i < line.size()) c = line[i++];
            word += c;
        }
        if (quoted) return false;
        words.push_back(word);
    }
    return true;
}

int KindOf(const std::string& word) {
    static const char* const kinds[] = {"constant-local", "constant", "input", "output", "through", "computed", "local"};
    for (int k = 0; k < 7; ++k)
        if (word == kinds[k]) return k;
    return -1;
}

class SourceReader {
public:
    SourceReader(std::string file, KLShaderFragment& fragment) : m_file(std::move(file)), m_fragment(fragment) {}

    bool Read(const std::string& text, std::vector<Problem>& problems) {
        const size_t before = problems.size();
        std::istringstream in(text);
        std::string raw;
        KLShaderFragmentStage* stage = nullptr;
        bool seen[2] = {false, false};
        int line = 0;
        while (std::getline(in, raw)) {
            ++line;
            const std::string t = Trim(raw);
            if (t.empty() || t[0] == '#') continue;
            std::vector<std::string> w;
            if (!SplitWords(t, w)) {
                Fail(problems, line, "unclosed quote");
                continue;
            }
            const std::string& key = w[0];
            if (key == "description") {
                if (w.size() != 2) Fail(problems, line, "description takes one quoted text");
                else SetFragmentString(m_fragment.description, w[1].c_str());
            } else if (key == "vertex" || key == "pixel") {
                const int which = key == "pixel";
                if (seen[which]) Fail(problems, line, "second " + key + " stage");
                seen[which] = true;
                stage = which ? &m_fragment.pixel : &m_fragment.vertex;
                if (w.size() > 2) Fail(problems, line, key + " takes at most a function name");
                if (w.size() == 2) SetFragmentString(stage->functionName, w[1].c_str());
                m_stageLine[which] = line;
            } else if (key == "entry") {
                if (!stage) Fail(problems, line, "entry outside a stage");
                else Entry(*stage, w, line, problems);
            } else if (key == "source") {
                if (!stage) {
                    Fail(problems, line, "source outside a stage");
                    continue;
                }
                std::string body;
                bool closed = false;
                while (std::getline(in, raw)) {
                    ++line;
                    if (Trim(raw) == "end") {
                        closed = true;
                        break;
                    }
                    body += raw;
                    body += '\n';
                }
                if (!closed) Fail(problems, line, "source without end");
                SetFragmentString(stage->sourceText, body.c_str());
            } else {
                Fail(problems, line, "unknown keyword '" + key + "'");
            }
        }
        for (int which = 0; which < 2; ++which) {
            const KLShaderFragmentStage& s = which ? m_fragment.pixel : m_fragment.vertex;
            if (!*s.functionName) continue;
            // The generated call closes after the stage's last declaration, so that one must be an argument.
            if (s.entryCount == 0 || !s.entries[s.entryCount - 1].argument)
                Fail(problems, m_stageLine[which], std::string(which ? "pixel" : "vertex") +
                                                       " function needs its last entry to be an argument");
        }
        return problems.size() == before;
    }

private:
    void Fail(std::vector<Problem>& problems, int line, const std::string& text) { problems.push_back({m_file, line, text}); }

    void Entry(KLShaderFragmentStage& stage, const std::vector<std::string>& w, int line, std::vector<Problem>& problems) {
        if (w.size() < 3) {
            Fail(problems, line, "entry needs a kind and a local name");
            return;
        }
        const int kind = KindOf(w[1]);
        if (kind < 0) {
            Fail(problems, line, "unknown entry kind '" + w[1] + "'");
            return;
        }
        if (stage.entryCount >= KLShaderFragmentStage::kMaxEntries) {
            Fail(problems, line, "more than 32 entries in one stage");
            return;
        }
        KLShaderFragmentEntry& e = stage.entries[stage.entryCount++];
        e = KLShaderFragmentEntry();
        e.kind = kind;
        SetFragmentString(e.localName, w[2].c_str());
        SetFragmentString(e.interfaceName, kind <= kEntryPassThrough ? w[2].c_str() : "");
        SetFragmentString(e.type, "");
        SetFragmentString(e.arraySize, "");
        SetFragmentString(e.suffix, "");
        SetFragmentString(e.semantic, "");
        for (size_t i = 3; i < w.size(); ++i) {
            const std::string& f = w[i];
            if (f == "arg") {
                e.argument = 1;
                continue;
            }
            const size_t eq = f.find('=');
            const std::string name = eq == std::string::npos ? f : f.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : f.substr(eq + 1);
            if (eq == std::string::npos) Fail(problems, line, "'" + f + "' is neither arg nor NAME=VALUE");
            else if (name == "iface") SetFragmentString(e.interfaceName, value.c_str());
            else if (name == "type") SetFragmentString(e.type, value.c_str());
            else if (name == "size") SetFragmentString(e.arraySize, value.c_str());
            else if (name == "suffix") SetFragmentString(e.suffix, value.c_str());
            else if (name == "semantic") SetFragmentString(e.semantic, value.c_str());
            else Fail(problems, line, "unknown entry field '" + name + "'");
        }
        if (!*e.type) Fail(problems, line, "entry without type=");
    }

    std::string m_file;
    KLShaderFragment& m_fragment;
    int m_stageLine[2] = {0, 0};
};

// Fragment sources are hand-written text.
constexpr uint64_t kMaxSourceBytes = 16u << 20;

// One input file; false with problems when refused.
bool Convert(const fs::path& input, const fs::path& outDir, std::vector<Problem>& problems) {
    const std::string file = input.string();
    const std::string leaf = input.filename().string();
    std::string text;
    if (ReadHostFile(input.c_str(), text, kMaxSourceBytes) != 1) {
        problems.push_back({file, 0, "cannot be read"});
        return false;
    }
    if (EndsWith(leaf, ".fx")) {
        if (text.size() > size_t(kShaderIncludeTextSize - 1)) {
            problems.push_back({file, 0, "include text longer than 8191 bytes"});
            return false;
        }
        if (!WriteHostFileAtomic((outDir / leaf).c_str(), text.data(), text.size())) {
            problems.push_back({file, 0, "output cannot be written"});
            return false;
        }
        return true;
    }
    KLShaderFragment fragment;
    SourceReader reader(file, fragment);
    if (!reader.Read(text, problems)) return false;
    ByteWriter out;
    fragment.Write(out);
    // Read back with the engine's own reader, so that what is written is what the builder loads.
    const std::string name = leaf.substr(0, leaf.size() - std::strlen(kSourceSuffix)) + ".frg";
    KLShaderFragment check;
    ByteReader cursor(out.Bytes().data(), out.Size());
    if (!check.Parse(name.c_str(), cursor, 0) || cursor.Pos() != out.Size()) {
        problems.push_back({file, 0, "written image does not read back"});
        return false;
    }
    if (!WriteHostFileAtomic((outDir / name).c_str(), out.Bytes().data(), out.Size())) {
        problems.push_back({file, 0, "output cannot be written"});
        return false;
    }
    return true;
}

bool IsInput(const fs::path& p) {
    const std::string leaf = p.filename().string();
    return EndsWith(leaf, kSourceSuffix) || EndsWith(leaf, ".fx");
}

}  // namespace

int main(int argc, char** argv) {
    fs::path outDir;
    std::vector<fs::path> inputs;
    const char* usage = "usage: qentara-frag -o OUTDIR INPUT...   (INPUT: NAME.frg.src, NAME.fx or a folder)\n";
    if (argc >= 2 && IsToolHelpArgument(argv[1])) {
        std::fputs(usage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) outDir = argv[++i];
        else inputs.emplace_back(argv[i]);
    }
    if (outDir.empty() || inputs.empty()) {
        std::fputs(usage, stderr);
        return kToolUsageError;
    }
    std::vector<fs::path> files;
    for (const fs::path& in : inputs) {
        std::error_code ec;
        if (fs::is_directory(in, ec)) {
            std::vector<fs::path> found;
            for (const auto& e : fs::directory_iterator(in, ec))
                if (e.is_regular_file() && IsInput(e.path())) found.push_back(e.path());
            std::sort(found.begin(), found.end());
            files.insert(files.end(), found.begin(), found.end());
        } else if (IsInput(in)) {
            files.push_back(in);
        } else {
            std::fprintf(stderr, "qentara-frag: %s is not a .frg.src, .fx or folder\n", in.string().c_str());
            return kToolUsageError;
        }
    }
    std::error_code ec;
    fs::create_directories(outDir, ec);
    std::vector<Problem> problems;
    int written = 0;
    for (const fs::path& f : files) written += Convert(f, outDir, problems) ? 1 : 0;
    for (const Problem& p : problems)
        std::fprintf(stderr, "%s:%d: %s\n", p.file.c_str(), p.line, p.text.c_str());
    std::printf("%d written, %d refused\n", written, int(files.size()) - written);
    return written == int(files.size()) ? 0 : 1;
}
