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

// The application's artwork, with the element of SVG id `elementId` left out of the clip
// `clipId`; the library is the running one while the object lives.
class ArtworkWithout {
public:
    ArtworkWithout(const std::string& clipId, const std::string& elementId)
        : previous_(aeris::ArtworkLibrary::instance()) {
        const auto source = lumora::test::sourceDir() / "resource" / "artwork";
        for (const auto& file : std::filesystem::directory_iterator(source)) {
            if (file.path().extension() != ".svg") continue;
            std::ifstream in(file.path());
            std::stringstream text;
            text << in.rdbuf();
            std::string svg = text.str();
            if (file.path().stem() == clipId) {
                // A leaf element, or a group with its content.
                const std::regex leaf("<[a-z]+ id=\"" + elementId + "\"[^>]*/>");
                const std::regex group("<g id=\"" + elementId + "\"[^>]*>[\\s\\S]*?</g>");
                const std::string before = svg;
                svg = std::regex_replace(svg, leaf, "", std::regex_constants::format_first_only);
                if (svg == before) svg = std::regex_replace(svg, group, "", std::regex_constants::format_first_only);
                removed_ = svg != before;
            }
            folder_.write(file.path().filename().string(), svg);
        }
        aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(folder_.path()));
    }
    ~ArtworkWithout() { aeris::ArtworkLibrary::setInstance(previous_); }
    ArtworkWithout(const ArtworkWithout&) = delete;
    ArtworkWithout& operator=(const ArtworkWithout&) = delete;

    // Whether the element was there to leave out.
    bool removed() const { return removed_; }

private:
    std::shared_ptr<aeris::ArtworkLibrary> previous_;
    lumora::test::TempDir folder_;
    bool removed_ = false;
};

}  // namespace ui::test
