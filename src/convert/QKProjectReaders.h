#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Event.h"
#include "aeris/core/ListenerId.h"
#include "aeris/core/XML.h"
#include "convert/QKConverter.h"
#include "convert/QKDataStream.h"
#include "utils/RepeatingTick.h"

namespace aeris {
class FileStream;
}
namespace editor::app {
class QKLayer;
}

namespace convert {

// Reads a ".kldx" project (a ByteArray, a FileStream or a QKStoreFile) into a vector of
// layers: the head at once, then one layer per 20 ms tick. The file is outside input:
// sides 1 to 4096, at most 20 layers, rectangles inside the canvas, every length inside
// the data and every pixel chunk inflating to exactly its rectangle; anything else, a
// short file or an INFO text that does not parse, ends the run with an error answer.
class QKConverterModel : public QKConverter {
public:
    static constexpr int MAX_SIDE = 4096;
    static constexpr int MAX_LAYERS = 20;

    QKConverterModel();
    bool canConvert(const aeris::Value& data) override;
    void disposeDataOutput();
    void disposeDataInput();
    void doConversion(const aeris::Value& data) override;
    void postConvert() override;
    void doTimer(const std::shared_ptr<aeris::Event>& event);
    std::string className() const override { return "QKConverterModel"; }

private:
    bool readModelKLDX();
    bool createLayerFromKLDX(const aeris::XML& element);
    void fail(const char* key);

    aeris::XML iDocXML;
    utils::RepeatingTick iTimer;
    std::size_t iLayerIndex = 0;
    int iWidth = 0;
    int iHeight = 0;
    std::vector<std::shared_ptr<editor::app::QKLayer>> iLayerList;
    std::shared_ptr<aeris::Object> iInput;
    QKDataStream iStream;
};

// Reads a ".kldx" project into the packed model record the layered writer takes: the
// canvas, the thumbnail bytes and one record per layer (name, visibility, opacity, blend
// id, rectangle, and the pixel chunk as stored, "zlib", or inflated, "none"), one layer
// per 20 ms tick. The same bounds as QKConverterModel; damaged files answer an error.
class QKConverterPackedModel : public QKConverter {
public:
    QKConverterPackedModel();
    bool uncompressPixels() const { return iUncompressPixels; }
    void setUncompressPixels(bool on) { iUncompressPixels = on; }
    void disposeDataOutput();
    void disposeDataInput();
    bool canConvert(const aeris::Value& data) override;
    void doConversion(const aeris::Value& data) override;
    void doTimer(const std::shared_ptr<aeris::Event>& event);
    void postConvert() override;
    std::string className() const override { return "QKConverterPackedModel"; }

private:
    bool readModel();
    bool createModelLayer(const aeris::XML& element);
    void fail(const char* key);

    aeris::XML iDocXML;
    utils::RepeatingTick iTimer;
    std::size_t iLayerIndex = 0;
    aeris::Value iModelObject;
    std::shared_ptr<aeris::Object> iInput;
    QKDataStream iStream;
    bool iUncompressPixels = false;
    int iWidth = 0;
    int iHeight = 0;
};

// The stored thumbnail from the start of a project file, read in the background: the
// answer comes as soon as the thumbnail's bytes have arrived. A file that does not start
// with the header chunk, a thumbnail chunk whose length is not 8 + width × height × 4 or
// whose sides are outside 1 to 4096, a file that ends before the pixels and a read
// error all answer "Wrong Fileformat". cancel closes the stream; no answer follows.
class QKConverterThumbnail : public QKConverter {
public:
    QKConverterThumbnail();
    bool canConvert(const aeris::Value& data) override;
    void cancel() override;
    void doConversion(const aeris::Value& data) override;
    std::string className() const override { return "QKConverterThumbnail"; }

private:
    void sendError();
    void closeStream();
    void onComplete(const aeris::EventPtr& event);
    void onError(const aeris::EventPtr& event);
    void onFileProgress(const aeris::EventPtr& event);
    // Reads the head, then the pixels, when they have arrived; true once answered.
    bool readWhatArrived();

    bool iIsClosed = true;
    std::uint32_t iWidth = 0;
    std::uint32_t iHeight = 0;
    std::uint32_t iChunkSize = 0;
    std::shared_ptr<aeris::FileStream> iSyncFileStream;
    std::vector<aeris::ListenerId> iListeners;
};

}  // namespace convert
