#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Event.h"
#include "aeris/core/ListenerId.h"
#include "convert/QKConverter.h"
#include "convert/QKDataStream.h"
#include "utils/RepeatingTick.h"

namespace aeris {
class FileStream;
}
namespace editor::app {
class QKLayer;
}
namespace projectfile {
class QKProjectReader;
class QKProjectSource;
}  // namespace projectfile

namespace convert {

// What the export's project readers share: the input (a ByteArray, a FileStream or a
// QKStoreFile, read from its first byte) opened through the program's one project reader,
// so that the export takes exactly the files the program opens, with the same layers.
class QKProjectInput {
public:
    QKProjectInput();
    ~QKProjectInput();
    QKProjectInput(QKProjectInput&&) noexcept;
    QKProjectInput& operator=(QKProjectInput&&) noexcept;

    static bool canRead(const aeris::Value& data);
    // Opens the input and reads its head; false with error() set when the program's
    // reader refuses it (or it cannot be opened).
    bool open(const aeris::Value& data);
    const std::string& error() const { return iError; }
    projectfile::QKProjectReader& reader() { return *iReader; }
    // Records the refusal of a layer's pixels; false.
    bool failLayer(std::size_t layer);
    // Closes a file stream and empties a byte array given as the input; drops the reader.
    void close();

private:
    std::shared_ptr<aeris::Object> iInput;
    QKDataStream iStream;
    std::unique_ptr<projectfile::QKProjectSource> iSource;
    std::unique_ptr<projectfile::QKProjectReader> iReader;
    std::string iError;
};

// Reads a ".kldx" project into a vector of layers: the head at once, then one layer per
// 20 ms tick, with the rules and limits of the program's reader; a file it refuses ends the
// run with an error answer ("The project cannot be read: " and the reader's reason, or
// "Unsupported File Format" without one), and readError() tells why.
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
    // Why the last run refused its file, in the program reader's words; empty otherwise.
    const std::string& readError() const { return iInput.error(); }

private:
    bool readModelKLDX(const aeris::Value& data);
    bool createLayerFromKLDX(std::size_t index);
    void fail(const char* key);

    utils::RepeatingTick iTimer;
    std::size_t iLayerIndex = 0;
    std::vector<std::shared_ptr<editor::app::QKLayer>> iLayerList;
    QKProjectInput iInput;
};

// Reads a ".kldx" project into the packed model record the layered writer takes: the
// canvas, the thumbnail bytes and one record per layer (name, visibility, opacity, blend
// id, rectangle, and the pixel chunk as stored, "zlib", or inflated, "none"), one layer
// per 20 ms tick. The same reader and rules as QKConverterModel, but for the content of a
// chunk handed on as stored, which the layered writer's inflate checks (a file of LZ4
// chunks, version 2, gives them inflated).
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
    const std::string& readError() const { return iInput.error(); }

private:
    bool readModel(const aeris::Value& data);
    bool createModelLayer(std::size_t index);
    void fail(const char* key);

    utils::RepeatingTick iTimer;
    std::size_t iLayerIndex = 0;
    aeris::Value iModelObject;
    QKProjectInput iInput;
    bool iUncompressPixels = false;
};

// The stored thumbnail from the start of a project file, read in the background: the
// answer comes as soon as the thumbnail's bytes have arrived. A head that
// QKProjectFile::thumbnailHead refuses, a file that ends before the pixels and a read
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
    int iWidth = 0;  // 0 until the head has been read
    int iHeight = 0;
    std::shared_ptr<aeris::FileStream> iSyncFileStream;
    std::vector<aeris::ListenerId> iListeners;
};

}  // namespace convert
