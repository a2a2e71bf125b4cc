#pragma once

// A PSD the tests write, read by the two outside readers (psd-tools and ag-psd, installed
// by scripts/setup) and checked against what the test meant it to hold: per layer the
// name, blend key, opacity, visibility, bounds and straight RGBA pixels, and the merged
// image against a numpy composite of those layers over white.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/JSON.h"
#include "aeris/core/Value.h"
#include "support/ProgramOutput.h"
#include "support/TempDir.h"

namespace lumora::test {

struct PsdLayerExpectation {
    std::string name;
    std::string blend;  // the four-letter key, "mul " with its space
    int opacity = 255;
    bool visible = true;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::uint8_t> rgba;     // (right - left) x (bottom - top), straight alpha
    std::optional<std::string> pascal;  // the record's Pascal name, when the test cares
};

struct PsdExpectation {
    int width = 0;
    int height = 0;
    std::vector<PsdLayerExpectation> layers;  // bottom first, as in the file
    // The colour profile the file must carry, byte for byte.
    std::optional<std::vector<std::uint8_t>> icc;
    // How far the merged image may stray from the exact composite: the writer blends in
    // premultiplied 8-bit steps, layer after layer, so a faint pixel's colour is coarse and
    // a few such layers add up (4 seen over ten); a wrong mode or order moves the mean.
    int mergedMax = 5;
    double mergedMean = 0.5;
};

// Straight RGBA from the packed model's A, R, G, B bytes.
inline std::vector<std::uint8_t> rgbaOfArgb(const std::vector<std::uint8_t>& argb) {
    std::vector<std::uint8_t> out(argb.size());
    for (std::size_t i = 0; i + 3 < argb.size(); i += 4) {
        out[i] = argb[i + 1];
        out[i + 1] = argb[i + 2];
        out[i + 2] = argb[i + 3];
        out[i + 3] = argb[i];
    }
    return out;
}

// "" when both readers find the file as expected; else each reader's faults, named.
// `work` gets the expectation files (named after the PSD).
inline std::string checkPsdWithBothReaders(const std::filesystem::path& psd, const PsdExpectation& expect,
                                           const std::filesystem::path& work) {
    const std::string stem = (work / psd.filename()).string();
    const std::string rgbaPath = stem + ".expect.rgba", jsonPath = stem + ".expect.json",
                      compositePath = stem + ".composite.rgb";
    aeris::Value layers = aeris::Value::array();
    std::ofstream raw(rgbaPath, std::ios::binary);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < expect.layers.size(); ++i) {
        const auto& l = expect.layers[i];
        aeris::Value layer = aeris::Value::map({{"name", l.name},
                                                {"blend", l.blend},
                                                {"opacity", l.opacity},
                                                {"visible", l.visible},
                                                {"bounds", aeris::Value::array({l.left, l.top, l.right, l.bottom})},
                                                {"pixels", double(offset)}});
        if (l.pascal) layer.set("pascal", *l.pascal);
        layers.set(i, layer);
        raw.write(reinterpret_cast<const char*>(l.rgba.data()), std::streamsize(l.rgba.size()));
        offset += l.rgba.size();
    }
    raw.close();
    aeris::Value doc = aeris::Value::map(
        {{"width", expect.width},
         {"height", expect.height},
         {"rgba", rgbaPath},
         {"layers", layers},
         {"mergedTolerance", aeris::Value::map({{"max", expect.mergedMax}, {"mean", expect.mergedMean}})}});
    if (expect.icc) {
        const std::string iccPath = stem + ".expect.icc";
        std::ofstream(iccPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(expect.icc->data()), std::streamsize(expect.icc->size()));
        doc.set("icc", iccPath);
    }
    std::ofstream(jsonPath) << aeris::JSON::stringify(doc);
    std::filesystem::remove(compositePath);
    std::string faults;
    const auto tests = sourceDir() / "tests/convert";
    const auto first = runProgram(
        {"/usr/bin/python3", (tests / "psd_check_psdtools.py").string(), psd.string(), jsonPath, compositePath}, true);
    if (first.status != 0) faults += "psd-tools:\n" + first.out;
    if (!std::filesystem::exists(compositePath)) return faults + "(no composite, so ag-psd did not run)\n";
    const auto second =
        runProgram({"node", (tests / "psd_check_agpsd.js").string(), psd.string(), jsonPath, compositePath}, true);
    if (second.status != 0) faults += "ag-psd:\n" + second.out;
    return faults;
}

}  // namespace lumora::test
