#pragma once

// What a family theme's failure must say, and artwork that lacks one named child.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/Errors.h"
#include "support/TempDir.h"

namespace ui::test {

// The action raises an aeris error whose text holds every one of `names`.
inline ::testing::AssertionResult failsNaming(const std::function<void()>& action,
                                              std::initializer_list<std::string> names) {
    try {
        action();
    } catch (const aeris::Error& error) {
        const std::string text = error.what();
        for (const auto& name : names) {
            if (text.find(name) == std::string::npos)
                return ::testing::AssertionFailure() << "\"" << text << "\" does not name " << name;
        }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "nothing raised";
}

// The application's artwork without the child `path` ("disabled.arrow": the child as the
// clip names it, whatever SVG id the artwork gives it) of the clip `clipId`; the library is
// the running one while the object lives.
class ArtworkWithout {
public:
    ArtworkWithout(const std::string& clipId, const std::string& path) : previous_(aeris::ArtworkLibrary::instance()) {
        const auto source = lumora::test::sourceDir() / "resource" / "artwork";
        for (const auto& file : std::filesystem::directory_iterator(source)) {
            if (file.path().extension() != ".svg") continue;
            std::ifstream in(file.path());
            std::stringstream text;
            text << in.rdbuf();
            std::string svg = text.str();
            if (file.path().stem() == clipId) removed_ = remove(svg, path);
            folder_.write(file.path().filename().string(), svg);
        }
        aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(folder_.path()));
    }
    ~ArtworkWithout() { aeris::ArtworkLibrary::setInstance(previous_); }
    ArtworkWithout(const ArtworkWithout&) = delete;
    ArtworkWithout& operator=(const ArtworkWithout&) = delete;

    // Whether the child was there to leave out.
    bool removed() const { return removed_; }

private:
    // Where the element of the child `name` (SVG id `name` or `name--...`) opens in
    // [from, to), and where it ends; npos without one.
    static std::pair<std::size_t, std::size_t> element(const std::string& svg, const std::string& name,
                                                       std::size_t from, std::size_t to) {
        const std::regex opening("<([a-z]+) id=\"" + name + "(--[^\"]*)?\"[^>]*?(/?)>");
        std::smatch found;
        if (!std::regex_search(svg.begin() + static_cast<std::ptrdiff_t>(from),
                               svg.begin() + static_cast<std::ptrdiff_t>(to), found, opening))
            return {std::string::npos, std::string::npos};
        const std::size_t begin = from + static_cast<std::size_t>(found.position(0));
        std::size_t at = begin + static_cast<std::size_t>(found.length(0));
        if (found[3].length() > 0) return {begin, at};
        // Elements of the same tag nest (groups in groups): count them to the closing one.
        const std::string tag = found[1].str();
        for (int depth = 1; depth > 0;) {
            const std::size_t close = svg.find("</" + tag + ">", at);
            if (close == std::string::npos) return {std::string::npos, std::string::npos};
            const std::size_t open = svg.find("<" + tag, at);
            if (open < close) {
                const std::size_t shut = svg.find('>', open);
                if (svg[shut - 1] != '/') ++depth;
                at = shut + 1;
            } else {
                --depth;
                at = close + tag.size() + 3;
            }
        }
        return {begin, at};
    }
    static bool remove(std::string& svg, const std::string& path) {
        std::size_t from = 0, to = svg.size();
        std::size_t begin = 0;
        while (true) {
            const std::size_t dot = path.find('.', begin);
            const auto [start, end] = element(svg, path.substr(begin, dot - begin), from, to);
            if (start == std::string::npos) return false;
            if (dot == std::string::npos) {
                svg.erase(start, end - start);
                return true;
            }
            from = start + 1, to = end;
            begin = dot + 1;
        }
    }

    std::shared_ptr<aeris::ArtworkLibrary> previous_;
    lumora::test::TempDir folder_;
    bool removed_ = false;
};

}  // namespace ui::test
