// artwork_check [--artwork <folder>] [<source folder>...]
//
// Reports every artwork clip or named child that the code declares it uses
// (AERIS_ARTWORK_USES) but resource/artwork does not have, and every artwork file that
// does not read. Defaults: the checkout's resource/artwork and src, found from
// LUMORA_SOURCE_DIR or the current folder. Exits 1 when anything is missing.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aeris/artwork/ArtworkChecker.h"
#include "aeris/artwork/ArtworkLibrary.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const char* env = std::getenv("LUMORA_SOURCE_DIR");
    fs::path root = env && *env ? fs::path(env) : fs::current_path();
    fs::path artwork = root / "resource" / "artwork";
    std::vector<fs::path> sources;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--artwork") == 0 && i + 1 < argc) {
            artwork = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: artwork_check [--artwork <folder>] [<source folder>...]\n");
            return 0;
        } else {
            sources.emplace_back(argv[i]);
        }
    }
    if (sources.empty()) sources.push_back(root / "src");

    std::vector<aeris::ArtworkProblem> problems;
    auto uses = aeris::ArtworkChecker::scanTree(sources, &problems);
    aeris::ArtworkLibrary library(artwork);
    for (auto& p : aeris::ArtworkChecker::checkFiles(library)) problems.push_back(p);
    for (auto& p : aeris::ArtworkChecker::check(library, uses)) problems.push_back(p);

    for (const auto& p : problems) {
        if (p.line > 0)
            std::printf("%s:%d: %s\n", p.file.c_str(), p.line, p.message.c_str());
        else
            std::printf("%s: %s\n", p.file.c_str(), p.message.c_str());
    }
    std::printf("artwork_check: %zu declared uses, %zu clips in %s, %zu problems\n", uses.size(),
                library.clipIds().size(), artwork.c_str(), problems.size());
    return problems.empty() ? 0 : 1;
}
