#pragma once

// The python3 oracle of the GPU views' scroll physics (tests/ui/scroll_oracle.py): given
// the drag events and frame times as JSON lines, the offsets it hands the owner.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace ui::test {

struct ScrollCall {
    int time;
    double offset;
};

inline std::vector<ScrollCall> runScrollOracle(const lumora::test::TempDir& dir, const std::string& events) {
    const auto in = dir.path() / "events.jsonl";
    std::ofstream(in) << events;
    const std::string command = "/usr/bin/python3 '" +
                                (lumora::test::sourceDir() / "tests/ui/scroll_oracle.py").string() + "' < '" +
                                in.string() + "'";
    std::vector<ScrollCall> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    int t;
    double v;
    while (std::fscanf(pipe, "%d %lf", &t, &v) == 2) out.push_back({t, v});
    pclose(pipe);
    return out;
}

}  // namespace ui::test
