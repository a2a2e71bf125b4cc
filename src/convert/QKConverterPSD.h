#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Event.h"
#include "convert/QKConverter.h"
#include "utils/RepeatingTick.h"

namespace aeris {
class BitmapData;
class ByteArray;
class File;
class FileStream;
class IDataOutput;
}  // namespace aeris

namespace convert {

// Writes a packed model record (QKConverterPackedModel) as a layered PSD document: RGB,
// 8 bits, one layer per record (name, blend mode, opacity, visibility, bounds, four
// channels), an sRGB profile resource and the composite over white. One step per 20 ms
// tick: n records, a switch, two steps per layer's channels, the merged image, the
// finish (3n + 3 ticks). Above BYTEARRAY_PIXEL_LIMIT estimated pixels the document goes to
// a temporary file, which is the result.
//
// A failed write, a damaged pixel block or pixel bytes shorter than their rectangle end
// the run with "Encoding failed" and delete the temporary file; pixels that do not inflate
// to their rectangle add the reason a read of the project gives for that layer. Names over 255 units are
// cut in the Pascal field only; a blend id outside 0 to 8 writes "norm".
class QKConverterPSD : public QKConverter {
public:
    static constexpr std::uint32_t BYTEARRAY_PIXEL_LIMIT = 16777216;

    QKConverterPSD();
    bool canConvert(const aeris::Value& data) override;
    void doConversion(const aeris::Value& data) override;
    void postConvert() override;
    void doTimer(const std::shared_ptr<aeris::Event>& event);

    // Canvas pixels times the layers that hold pixel bytes.
    static std::uint64_t countModelPixels(const aeris::Value& model);
    // PackBits of the first `width` values, written to `out`; the bytes written.
    static std::uint32_t compressPixelRow(const std::vector<std::uint8_t>& row, std::uint32_t width,
                                          aeris::IDataOutput& out);
    // The blend mode key of a blend id ("norm" for an unknown one).
    static const char* blendKey(int id);
    // The steps the last run took.
    int ticks() const { return iTicks; }
    std::string className() const override { return "QKConverterPSD"; }

private:
    void convertModel();
    void step();
    void writeResourceBlock();
    void writeLayer(std::size_t index);
    void uncompressLayerData(std::size_t index);
    void writeLayerData(std::size_t index);
    void clearLayerData(std::size_t index);
    void writeMergedData();
    void closeSection();
    // Ends the run with the key's text, then the reason when there is one.
    void fail(const char* key, const std::string& reason = {});
    void disposeDataOutput();
    void disposeDataInput();
    std::uint64_t position() const;
    void setPosition(std::uint64_t position);
    aeris::IDataOutput& out();
    void patchChannelLength(std::size_t layer, int channel, std::uint32_t length);
    // The row-length table of every channel's rows, then the packed rows, channel after
    // channel: the rows go out in blocks as they are packed and the table is written over
    // its place at the end, so no channel is held packed in memory whole.
    // `stride` bytes from one pixel to the next (4 for ARGB, 1 for a plane).
    void writeRleRows(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h, std::initializer_list<int> channels,
                      std::uint32_t stride = 4);
    // A table of `rows` zeros, to be written over by endRle; its place.
    std::uint64_t beginRle(std::size_t rows);
    // `rows` rows of `w` values `stride` bytes apart, rows `rowBytes` apart, packed on several
    // threads in rounds of a few rows each and written in row order.
    void rleRows(const std::uint8_t* first, std::size_t rowBytes, std::uint32_t w, std::uint32_t rows,
                 std::uint32_t stride);
    void endRle(std::uint64_t tableAt);
    // Draws the layer's pixels over the composite in bands of rows, each band a small
    // bitmap: the same pixels as one sheet of the canvas, without holding one.
    void compositeLayer(const aeris::Value& layer, aeris::ByteArray& bytes);
    // `rows` rows of the layer from the bytes' position, `top` rows into it.
    void compositeBand(const aeris::Value& layer, aeris::ByteArray& bytes, int top, int rows,
                       std::shared_ptr<aeris::BitmapData>& band);
    // Without the native utilities, a zlib layer is inflated a band of rows at a time: each
    // band is composited and all its channels packed while the next band inflates, the
    // alpha rows written at once, the colour rows kept packed for the next step. About three
    // quarters of a raw layer are held, never all of it.
    bool streamLayerData(std::size_t index);
    void writePlanes(std::size_t index);
    struct StreamedInflate;
    // The inflate of a layer that can be streamed, begun; null for any other layer.
    std::shared_ptr<StreamedInflate> startInflate(std::size_t index);
    // Begins the inflates of the layers after `index` that the rooms allow.
    void inflateAhead(std::size_t index);
    void releasePackedPlanes();

    utils::RepeatingTick iTimer;
    std::size_t iLayerIndex = 0;
    int iMode = 0;
    int iTicks = 0;
    aeris::Value iModelObject;
    std::shared_ptr<aeris::ByteArray> iBytes;
    std::shared_ptr<aeris::FileStream> iStream;
    std::shared_ptr<aeris::File> iDataOutputTempFile;
    std::shared_ptr<aeris::BitmapData> iMergeBitmap;
    std::uint64_t iLayerMaskSectionOffset = 0;
    std::vector<std::uint64_t> iChannelOffsets;
    // The packed red, green and blue rows of a streamed layer (bytes used, row-length table)
    // until its next step; the buffers serve layer after layer.
    std::shared_ptr<aeris::ByteArray> iPackedPlanes[3];
    std::size_t iPackedUsed[3] = {};
    std::vector<std::uint8_t> iPackedTables[3];
    // The next layers' inflates, begun while a layer is drawn and packed or writes its
    // colour rows (in layer order; iAheadNext the first layer none was begun for).
    std::deque<std::shared_ptr<StreamedInflate>> iInflateAhead;
    std::size_t iAheadNext = 0;
    // The bytes the layers' compressed pixels gave back so far, and the rooms of layers
    // inflated at once (one written, the next ones inflating) once they cover them; each
    // room serves layer after layer.
    std::size_t iFreedInput = 0;
    std::shared_ptr<aeris::ByteArray> iWholeLayers[3];
    bool iStreamedLayer = false;
    std::vector<std::uint8_t> iRleTable;
    int iWidth = 0;
    int iHeight = 0;
};

}  // namespace convert
