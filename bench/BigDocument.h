#pragma once

// The document a user has, for the benches of whole-document steps: a project file of 20
// full layers of 4096 × 4096 photo-like pixels in a folder of its own under /var/tmp,
// opened as the program opens it (big mode: each layer in its pixel buffer's file). The
// runtime the model needs lives as long as this object.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../tests/editor/app/ProjectFixture.h"
#include "ModelRuntime.h"
#include "StateReceiver.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelImpex.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "projectfile/QKProjectFile.h"
#include "utils/QKTempFileBag.h"

namespace lumora::bench {

// The layers' display bitmaps brought to the view and the canvas's picture composed from
// them, as the editor shows a big document.
inline void showPicture(editor::app::QKModel& model, aeris::BitmapData& picture) {
    model.layerManager()->updateLayerPanZoom();
    picture.fillRect(picture.rect(), 0xFFFFFFFF);
    for (const auto& layer : model.layerList()) {
        if (!layer->visible() || !layer->bitmapData()) continue;
        const char* blend = editor::app::QKLayer::blendModeFlarion(layer->blendMode());
        picture.draw(layer->bitmapData(), std::nullopt, aeris::ColorTransform(1, 1, 1, layer->alpha()),
                     blend ? blend : "");
    }
    benchmark::DoNotOptimize(picture.getPixel32(640, 400));
}

class BigDocument {
public:
    static constexpr int kSide = 4096;
    static constexpr int kLayers = 20;

    BigDocument() {
        file_ = runtime_.folder() + "/document.kldx";
        projectfile::QKProjectData data;
        data.width = data.height = kSide;
        data.selectedLayerIndex = kLayers - 1;
        for (int i = 0; i < kLayers; ++i)
            data.layers.push_back(
                projectfile::QKProjectLayer{"Photo " + std::to_string(i), true, 1, 0, false, 0, 0, kSide, kSide, {}});
        std::ofstream file(path(), std::ios::binary);
        std::string error;
        projectfile::QKProjectFile::write(
            data,
            [](std::size_t i) { return editor::app::test::photoPixels(kSide, kSide, static_cast<std::uint32_t>(i)); },
            [&](std::span<const std::uint8_t> block) {
                file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
                return bool(file);
            },
            error, std::max(1u, std::thread::hardware_concurrency()));
    }
    // The project file another BigDocument wrote (a round in a process of its own opens it);
    // this one's folder holds only the open's swap files.
    explicit BigDocument(std::string file) : file_(std::move(file)) {}
    ~BigDocument() {
        if (model_) model_->releaseModel();
        model_ = nullptr;
    }
    BigDocument(const BigDocument&) = delete;
    BigDocument& operator=(const BigDocument&) = delete;

    const std::string& path() const { return file_; }

    // The document opened before released (its memory given back before a peak is read).
    void close() {
        if (model_) model_->releaseModel();
        model_ = nullptr;
    }

    // The document opened anew (the one opened before released), null when it did not
    // open in big mode.
    std::shared_ptr<editor::app::QKModel> open() {
        if (model_) model_->releaseModel();
        model_ = editor::app::QKModel::create();
        auto receiver = neb::NEBObject::create<OpenReceiver>();
        auto impex =
            editor::app::QKModelImpex::create(model_, std::make_shared<neb::NEBStateMessage>("open", receiver));
        impex->openModelWithPath(path());
        runtime_.stepWhile([&] { return receiver->state.empty(); }, [&] { return impex->workerBusy(); });
        if (receiver->state != editor::app::QKModelImpex::STATE_OPEN_COMPLETE || !model_->isBigMode()) return nullptr;
        return model_;
    }

private:
    ModelRuntime runtime_;
    std::shared_ptr<editor::app::QKModel> model_;
    std::string file_;
};

// The layers' files as the document holds them, open for reading: -1 for a layer not in one.
inline std::vector<int> layerFiles(const editor::app::QKModel& model) {
    std::vector<int> files;
    for (const auto& layer : model.layerList()) {
        const auto stored = layer->bigData() ? layer->bigData()->storedFile() : std::nullopt;
        files.push_back(stored ? open(stored->path.c_str(), O_RDONLY | O_CLOEXEC) : -1);
    }
    return files;
}

inline void closeFiles(const std::vector<int>& files) {
    for (const int fd : files)
        if (fd >= 0) close(fd);
}

}  // namespace lumora::bench
