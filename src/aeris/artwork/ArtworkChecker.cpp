/*
 * Finds the artwork declarations in C++ source and resolves them against an artwork library. A
 * small scanner walks each text once, stepping over comments, literals and preprocessor lines, and
 * turns each declaration into a use with its file and line. Those uses are then looked up clip by
 * clip, and each dotted child path is followed through frames, nested clips and instances of other
 * documents. A separate pass goes over the library's own files without needing any source. Faults
 * in the input are collected as problems, so one bad declaration or file does not stop the rest.
 */
#include "aeris/artwork/ArtworkChecker.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "aeris/artwork/ArtworkDocument.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/Errors.h"

namespace aeris {

namespace {

constexpr const char* kMacro = "AERIS_ARTWORK_USES";

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Just enough of C++'s lexical rules to tell code from comments, literals and
// preprocessor lines.
class Scanner {
public:
    // Keeps a reference to the text, which must outlive the scanner. The problem list is not owned
    // and may be null.
    Scanner(const std::string& text, const std::string& file, std::vector<ArtworkProblem>* problems)
        : s_(text), file_(file), problems_(problems) {}

    // Each branch must move the position forward, or the loop would not end. The uses are moved
    // out at the end, so a scanner serves for one run.
    std::vector<ArtworkUse> run() {
        bool lineStart = true;
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
                lineStart = true;
                continue;
            }
            // Leaves lineStart as it is, so an indented # still opens a directive.
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i_;
                continue;
            }
            if (c == '#' && lineStart) {
                // Skipping the whole directive is what keeps the macro's own #define from being
                // read as a use.
                skipDirective();
                continue;
            }
            lineStart = false;
            if (skipComment()) continue;
            if (c == '"') {
                std::string ignored;
                readString(ignored);
            } else if (c == '\'') {
                // Only a quote that opens a character literal gets here: the separator in 1'000 is
                // consumed by the number branch below.
                skipChar();
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                while (i_ < s_.size() && (identChar(s_[i_]) || s_[i_] == '.' || s_[i_] == '\'')) ++i_;
            } else if (identStart(c)) {
                size_t start = i_;
                while (i_ < s_.size() && identChar(s_[i_])) ++i_;
                std::string ident = s_.substr(start, i_ - start);
                // A name ending in R right before a quote covers the raw prefixes R, LR, uR, UR
                // and u8R. An ordinary string read would stop at the first quote inside the raw
                // text.
                if (i_ < s_.size() && s_[i_] == '"' && !ident.empty() && ident.back() == 'R')
                    skipRaw();
                else if (ident == kMacro)
                    readUse();
            } else {
                ++i_;
            }
        }
        return std::move(uses_);
    }

private:
    // Returns true when it consumed a comment. A line comment leaves its newline in place for the
    // caller to count; a block comment counts its own.
    bool skipComment() {
        if (s_.compare(i_, 2, "//") == 0) {
            while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            return true;
        }
        if (s_.compare(i_, 2, "/*") == 0) {
            size_t end = s_.find("*/", i_ + 2);
            end = end == std::string::npos ? s_.size() : end + 2;
            line_ += static_cast<int>(std::count(s_.begin() + i_, s_.begin() + end, '\n'));
            i_ = end;
            return true;
        }
        return false;
    }

    void skipDirective() {
        while (i_ < s_.size() && s_[i_] != '\n') {
            // A backslash before the newline carries the directive on to the next line, as in a
            // macro defined over several lines.
            if (s_[i_] == '\\' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') {
                ++line_;
                i_ += 2;
                continue;
            }
            if (skipComment()) continue;
            ++i_;
        }
    }

    // At a '"': the literal's characters (simple escapes resolved) into out.
    void readString(std::string& out) {
        ++i_;
        // An unterminated literal ends at the newline, which is left unread so that the line count
        // stays right.
        while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\n') {
            if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
                char e = s_[i_ + 1];
                out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                i_ += 2;
                continue;
            }
            out += s_[i_++];
        }
        if (i_ < s_.size() && s_[i_] == '"') ++i_;
    }

    void skipChar() {
        // An escape takes two characters, so that '\'' does not end early. After a trailing
        // backslash the position can be one past the end, which is why the callers test with
        // less-than.
        ++i_;
        while (i_ < s_.size() && s_[i_] != '\'' && s_[i_] != '\n') i_ += s_[i_] == '\\' ? 2 : 1;
        if (i_ < s_.size() && s_[i_] == '\'') ++i_;
    }

    // At the '"' of R"delim( ... )delim".
    void skipRaw() {
        // The delimiter lies between the quote and the parenthesis: for R"x(a)x" the closing text
        // becomes )x" and a plain quote inside the body ends nothing.
        size_t open = s_.find('(', i_);
        if (open == std::string::npos) {
            i_ = s_.size();
            return;
        }
        std::string close = ")";
        close.append(s_, i_ + 1, open - i_ - 1);
        close.push_back('"');
        size_t end = s_.find(close, open);
        end = end == std::string::npos ? s_.size() : end + close.size();
        line_ += static_cast<int>(std::count(s_.begin() + i_, s_.begin() + end, '\n'));
        i_ = end;
    }

    void skipBlank() {
        while (i_ < s_.size()) {
            if (s_[i_] == '\n') ++line_;
            if (std::isspace(static_cast<unsigned char>(s_[i_]))) {
                ++i_;
                continue;
            }
            if (!skipComment()) return;
        }
    }

    void readUse() {
        // Taken before blanks are skipped, so a problem points at the macro's name even when the
        // parenthesis is on a later line.
        int line = line_;
        skipBlank();
        if (i_ >= s_.size() || s_[i_] != '(') return;  // the name alone, not a declaration
        ++i_;
        std::vector<std::string> args;
        std::string current;
        // literal tells whether the current argument has a string yet; valid covers the whole
        // declaration and, once false, stays so.
        bool literal = false, valid = true;
        int depth = 0;
        while (i_ < s_.size()) {
            skipBlank();
            if (i_ >= s_.size()) break;
            char c = s_[i_];
            if (c == '"') {
                if (depth == 0 && valid) literal = true;
                // Appends to the current argument, so adjacent literals join as in C++: "ar" "m"
                // gives arm.
                readString(current);
                continue;
            }
            if (depth == 0 && (c == ',' || c == ')')) {
                // Also catches an argument with nothing in it, as in an empty pair of parentheses
                // or after a trailing comma.
                if (!literal) valid = false;
                args.push_back(current);
                current.clear();
                literal = false;
                ++i_;
                if (c == ')') break;
                continue;
            }
            // Anything else makes the declaration invalid, yet reading goes on to its closing
            // parenthesis. The depth keeps the commas and parentheses of a nested call such as
            // f(a, b) from ending an argument.
            valid = false;
            if (c == '(') ++depth;
            if (c == ')') --depth;
            // Skipped as a unit, since a literal such as ')' would otherwise upset the depth.
            if (c == '\'') {
                skipChar();
                continue;
            }
            ++i_;
        }
        if (!valid || args.empty()) {
            if (problems_) problems_->push_back({file_, line, std::string(kMacro) + " takes string literals only"});
            return;
        }
        ArtworkUse use;
        use.clipId = args[0];
        use.children.assign(args.begin() + 1, args.end());
        use.file = file_;
        use.line = line;
        uses_.push_back(std::move(use));
    }

    const std::string& s_;
    std::string file_;
    std::vector<ArtworkProblem>* problems_;
    size_t i_ = 0;
    int line_ = 1;
    std::vector<ArtworkUse> uses_;
};

// Turns arm.hand into arm and hand. The result has at least one step, so reaches may read step 0.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> steps;
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        steps.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return steps;
        start = dot + 1;
    }
}

// Tells whether steps[k] and those after it can be followed from this clip; k must be a valid
// index. A path counts as soon as one frame has it.
bool reaches(ArtworkLibrary& library, const ArtworkClipData& clip, const std::vector<std::string>& steps, size_t k,
             int depth) {
    // Depth and k rise together from 0, so this caps a path at 33 steps, even through clips that
    // place each other.
    if (depth > 32) return false;
    for (const auto& frame : clip.frames)
        for (const auto& piece : frame.pieces) {
            if (piece.name != steps[k]) continue;
            // The last step may be a piece of whatever kind; only the steps before it have to lead
            // into a clip.
            if (k + 1 == steps.size()) return true;
            if (piece.kind == ArtworkPiece::Kind::Clip && reaches(library, *piece.clip, steps, k + 1, depth + 1))
                return true;
            if (piece.kind == ArtworkPiece::Kind::Instance && library.hasClip(piece.instanceOf)) {
                try {
                    auto doc = library.document(piece.instanceOf);
                    if (reaches(library, *doc->clip(), steps, k + 1, depth + 1)) return true;
                } catch (const ArgumentError&) {
                    // Reported for the file itself by checkFiles.
                }
            }
        }
    return false;
}

// Goes down into nested groups but not into the documents that instances name: checkFiles visits
// those by themselves. The set reports a name once per file.
void collectInstances(const ArtworkClipData& clip, std::set<std::string>& out) {
    for (const auto& frame : clip.frames)
        for (const auto& piece : frame.pieces) {
            if (piece.kind == ArtworkPiece::Kind::Instance) out.insert(piece.instanceOf);
            if (piece.kind == ArtworkPiece::Kind::Clip) collectInstances(*piece.clip, out);
        }
}

}  // namespace

std::vector<ArtworkUse> ArtworkChecker::scanSource(const std::string& text, const std::string& file,
                                                   std::vector<ArtworkProblem>* problems) {
    return Scanner(text, file, problems).run();
}

std::vector<ArtworkUse> ArtworkChecker::scanTree(const std::vector<std::filesystem::path>& roots,
                                                 std::vector<ArtworkProblem>* problems) {
    std::vector<std::filesystem::path> files;
    for (const auto& root : roots) {
        // With an error code, a root that cannot be opened or stepped through just ends its own
        // walk, and the other roots are still scanned.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            auto ext = it->path().extension();
            if (ext == ".h" || ext == ".hpp" || ext == ".cpp") files.push_back(it->path());
        }
    }
    // Directory order is unspecified; sorting gives the uses and problems the same order on each
    // run.
    std::sort(files.begin(), files.end());
    std::vector<ArtworkUse> uses;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        auto found = scanSource(text.str(), f.string(), problems);
        uses.insert(uses.end(), found.begin(), found.end());
    }
    return uses;
}

std::vector<ArtworkProblem> ArtworkChecker::check(ArtworkLibrary& library, const std::vector<ArtworkUse>& uses) {
    std::vector<ArtworkProblem> problems;
    for (const auto& use : uses) {
        if (!library.hasClip(use.clipId)) {
            problems.push_back({use.file, use.line,
                                "artwork clip \"" + use.clipId + "\" is missing from " + library.folder().string()});
            continue;
        }
        std::shared_ptr<const ArtworkDocument> doc;
        try {
            doc = library.document(use.clipId);
        } catch (const ArgumentError& e) {
            problems.push_back({use.file, use.line, e.what()});
            // Without a readable document no child can be looked up, so the use gets this one
            // problem and its paths are passed over.
            continue;
        }
        // An empty path is refused before it is split: it would become one empty step, which
        // equals the name of an unnamed piece.
        for (const auto& path : use.children)
            if (path.empty() || !reaches(library, *doc->clip(), splitPath(path), 0, 0))
                problems.push_back(
                    {use.file, use.line, "artwork clip \"" + use.clipId + "\" has no child \"" + path + "\""});
    }
    return problems;
}

std::vector<ArtworkProblem> ArtworkChecker::checkFiles(ArtworkLibrary& library) {
    std::vector<ArtworkProblem> problems;
    for (const auto& id : library.clipIds()) {
        std::string file = (library.folder() / (id + ".svg")).string();
        // The try block is inside the loop, so an unreadable file yields one problem and the next
        // id is still checked.
        try {
            auto doc = library.document(id);
            for (const auto& w : doc->warnings()) problems.push_back({file, 0, w});
            std::set<std::string> instances;
            collectInstances(*doc->clip(), instances);
            for (const auto& other : instances)
                if (!library.hasClip(other))
                    problems.push_back({file, 0, "data-clip \"" + other + "\" names no artwork clip"});
        } catch (const ArgumentError& e) {
            problems.push_back({file, 0, e.what()});
        }
    }
    return problems;
}

}  // namespace aeris
