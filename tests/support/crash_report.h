#pragma once
// For tests that run the game as its own process: a crashed run's report (its signal and backtrace) appended to the
// run's output, since the run's folder goes with the test, with the program's own frames by name through addr2line
// where the machine has it.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

inline void AppendCrashReport(std::string* out, const char* program) {
    const size_t at = out->find("/crash_");
    if (at == std::string::npos) return;
    const size_t from = out->rfind("/tmp/", at);
    const size_t end = out->find(".txt", at);
    if (from == std::string::npos || end == std::string::npos) return;
    std::ifstream report(out->substr(from, end + 4 - from));
    std::stringstream text;
    text << report.rdbuf();
    *out += "\n--- crash report ---\n" + text.str();
    std::string offsets, line;
    for (std::istringstream lines(text.str()); std::getline(lines, line);) {
        const size_t plus = line.find("(+0x");
        if (plus != std::string::npos && line.find("qentara") < plus)
            offsets += " " + line.substr(plus + 2, line.find(')', plus) - plus - 2);
    }
    if (offsets.empty()) return;
    FILE* p = popen(("addr2line -f -C -i -e '" + std::string(program) + "'" + offsets + " 2>&1").c_str(), "r");
    if (!p) return;
    std::string names;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) names += buf;
    const int status = pclose(p);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) *out += "--- frames ---\n" + names;
}
