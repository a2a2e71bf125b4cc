#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "projectfile/QKProjectFile.h"

namespace editor::app::test {

// Photo-like ARGB bytes: smooth gradients with a little noise, alpha falling off towards
// one corner and fully transparent runs, so both compression and the colour bounds matter.
inline std::vector<std::uint8_t> photoPixels(int width, int height, std::uint32_t seed) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint32_t state = seed * 2654435761u + 1;
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            int noise = static_cast<int>(state >> 29);
            int a = 255 - (x + y) * 255 / (width + height);
            if ((x / 7 + y / 5 + static_cast<int>(seed)) % 11 == 0) a = 0;
            out[i++] = static_cast<std::uint8_t>(a);
            out[i++] = a == 0 ? 0 : static_cast<std::uint8_t>((x * 255 / width + noise) & 0xFF);
            out[i++] = a == 0 ? 0 : static_cast<std::uint8_t>((y * 255 / height + seed) & 0xFF);
            out[i++] = a == 0 ? 0 : static_cast<std::uint8_t>(((x + y) * 3 + noise) & 0xFF);
        }
    }
    return out;
}

// `count` layers covering every blend mode, several opacities, names with XML's special
// characters, a hidden layer, an empty layer, a quick-mask layer and offset rectangles;
// a selection over the canvas.
inline projectfile::QKProjectData sampleProject(int width, int height, int count) {
    projectfile::QKProjectData data;
    data.width = width;
    data.height = height;
    data.selectedLayerIndex = count - 1;
    const char* names[] = {"Back & \"front\"", "<b>bold</b>", "it's", "", "Ünïcode ✓", "tab\there"};
    for (int i = 0; i < count; ++i) {
        projectfile::QKProjectLayer layer;
        layer.name = names[i % 6];
        layer.name += std::to_string(i);
        layer.blendMode = i % projectfile::QKProjectFile::BLEND_MODE_COUNT;
        layer.alpha = i % 3 == 0 ? 1.0 : (i % 3 == 1 ? 0.5 : 0.25);
        layer.visible = i % 4 != 2;
        layer.quickMask = i == 5;
        if (i % 7 != 3) {  // every seventh layer from the fourth is empty
            layer.x = (i * 13) % (width / 2);
            layer.y = (i * 7) % (height / 2);
            layer.width = width - layer.x - (i % 2) * (width / 4);
            layer.height = height - layer.y;
            layer.pixels = photoPixels(layer.width, layer.height, static_cast<std::uint32_t>(i));
        }
        data.layers.push_back(std::move(layer));
    }
    data.selection = photoPixels(width, height, 99);
    return data;
}

// sampleProject's `count` layers, each covering the whole width x height canvas, their
// pixels (and the selection) left for the caller to fill.
inline projectfile::QKProjectData fullLayersProject(int width, int height, int count) {
    projectfile::QKProjectData project = sampleProject(16, 16, count);
    project.width = width;
    project.height = height;
    project.selection.clear();
    for (auto& layer : project.layers) {
        layer.x = 0;
        layer.y = 0;
        layer.width = width;
        layer.height = height;
        layer.pixels.clear();
    }
    return project;
}

}  // namespace editor::app::test
