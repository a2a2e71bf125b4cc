#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace aeris {

class ArtworkLibrary;

// One AERIS_ARTWORK_USES declaration found in the code.
struct ArtworkUse {
    std::string clipId;
    std::vector<std::string> children;  // dotted paths
    std::string file;
    int line = 0;
};

struct ArtworkProblem {
    std::string file;  // the source file, or the artwork file
    int line = 0;      // 0 when the problem is in an artwork file
    std::string message;
};

// Keeps the code and the artwork in step: finds what the code declares it uses
// (AERIS_ARTWORK_USES) and checks each clip and named child against a library, and
// checks that every artwork file reads.
class ArtworkChecker {
public:
    // Declarations in one source text. Comments, string contents and the macro's own
    // definition are skipped; a declaration whose arguments are not string literals is
    // reported as a problem.
    static std::vector<ArtworkUse> scanSource(const std::string& text, const std::string& file,
                                              std::vector<ArtworkProblem>* problems = nullptr);
    // Every .h, .hpp and .cpp file under the roots.
    static std::vector<ArtworkUse> scanTree(const std::vector<std::filesystem::path>& roots,
                                            std::vector<ArtworkProblem>* problems = nullptr);
    // A use whose clip is missing or unreadable, or a child path that no frame of the clip
    // has (a step into something that is not a clip counts as missing).
    static std::vector<ArtworkProblem> check(ArtworkLibrary& library, const std::vector<ArtworkUse>& uses);
    // Every artwork file of the library reads; warnings of a file count as problems.
    static std::vector<ArtworkProblem> checkFiles(ArtworkLibrary& library);
};

}  // namespace aeris
