#pragma once
// Sources of the behaviour tool's readers held in memory by path (the map must outlive the source).
#include <map>
#include <string>

#include "tools/qentara-behave/behave_graph_text.h"

inline BehaveFileSource BehaveMemoryFiles(const std::map<std::string, std::string>& files) {
    return [&files](const std::string& path, std::string& text) {
        auto it = files.find(path);
        if (it == files.end()) return false;
        text = it->second;
        return true;
    };
}
