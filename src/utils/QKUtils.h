#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aeris/core/Value.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"

namespace aeris {
class BitmapData;
class ByteArray;
class Date;
class Graphics;
class XML;
}  // namespace aeris

namespace aeris {
class DisplayObject;
class DisplayObjectContainer;
class Sprite;
}  // namespace aeris

namespace neb {
class NEBControlMessage;
class NEBStateMessage;
class NEBTextFieldInterface;
class NEBView;
}  // namespace neb

namespace utils {

// The application's static helpers. Everything runs on the script thread.
class QKUtils {
public:
    // ---- image format sniffing ----

    // The format of the leading bytes: "jpg", "png", "gif", "bmp", "prvl" or "cmf"; none
    // for anything else, including data too short to hold a whole signature. The reading
    // position is 0 afterwards.
    static std::optional<std::string> sniffKnownFormats(aeris::ByteArray& data);
    // The pixel size of a JPEG (first frame header), PNG (IHDR) or GIF from its header, as
    // a rectangle at the origin; none for other formats, a zero side or bad or truncated
    // data. `format` none sniffs it first. Position and byte order are kept.
    static std::optional<aeris::Rectangle> sniffImageDimensions(aeris::ByteArray& data,
                                                                std::optional<std::string> format = std::nullopt);
    // Reads the first block of the file in the background and answers through the
    // message, sent once: its state becomes the format name, SNIFF_UNKNOWN for an unknown
    // format, "" for a missing or unreadable file, or "notSent" when the file ended
    // before any bytes arrived.
    static void sniffFile(const std::string& path, const std::shared_ptr<neb::NEBStateMessage>& message);
    static constexpr const char* SNIFF_UNKNOWN = "unknown";

    // ---- attribute writers: each leaves the element alone when value == default ----

    // Written rounded to three decimals (halves upwards) in shortest decimal text.
    static void writeNumberAttr(std::string_view name, double value, double defaultValue, aeris::XML& element);
    static void writeIntAttr(std::string_view name, std::int32_t value, std::int32_t defaultValue, aeris::XML& element);
    static void writeBooleanAttr(std::string_view name, bool value, bool defaultValue, aeris::XML& element);
    // None stands for a null text: two nulls are equal, null and "" are not.
    static void writeStringAttr(std::string_view name, const std::optional<std::string>& value,
                                const std::optional<std::string>& defaultValue, aeris::XML& element);
    // Lower-case hexadecimal without prefix or leading zeros.
    static void writeColorAttr(std::string_view name, std::uint32_t value, std::uint32_t defaultValue,
                               aeris::XML& element);
    static void writeColorAlphaAttr(std::string_view name, std::uint32_t value, std::uint32_t defaultValue,
                                    aeris::XML& element);

    // ---- JSON: never raise ----

    // Compact JSON; "" when the value cannot be written (a cycle, an object reference).
    static std::string encodeJSON(const aeris::Value& value);
    // Strict JSON; null for anything that is not.
    static aeris::Value decodeJSON(std::string_view text);

    // ---- text ----

    // Joins the items (an array; null gives ""), each trimmed when `trimItems`; empty
    // items are skipped with their separator unless kept. The separator follows every
    // kept item that is not the array's last, so a dropped last item leaves it trailing.
    static std::string implode(const aeris::Value& items, std::string_view separator, bool trimItems = true,
                               bool keepEmpty = false);
    // Every occurrence, left to right, without overlap.
    static std::string replaceString(std::string_view source, std::string_view find, std::string_view replacement);
    // Leading and trailing white space as the pattern class \s sees it.
    static std::string trim(std::string_view text);
    // Shortens the field's text with "..." (at the end, or in the middle) until its width
    // plus a 5-pixel margin fits; "" when nothing fits. True when the text changed.
    static bool truncateText(neb::NEBTextFieldInterface& field, double maxWidth, bool cutAtEnd = true);
    // "YYYY:MM:DD HH:MM:SS" in local time.
    static std::string formatExifDateToString(const aeris::Date& date);
    // Each UTF-16 unit outside 32..126 becomes cSubstCharacter.
    static std::string toAsciiString(std::string_view text);
    static constexpr const char* cSubstCharacter = "?";
    // "0" for zero, else the fixed-point text with `digits` decimals.
    static std::string valueToFixed(double value, std::int32_t digits);

    // The text of a "$$$/key=default" localisation key; the default while no locale is
    // loaded.
    static std::string localized(const std::string& keyWithDefault);

    // ---- shallow copies of arrays and plain objects ----

    // Appends the source's elements to the target and answers it; a null source changes
    // nothing; a null target with elements to add is a TypeError.
    static aeris::Value mergeArrays(aeris::Value target, const aeris::Value& source);
    static aeris::Value cloneArray(const aeris::Value& array);
    static aeris::Value cloneObject(const aeris::Value& object);
    // Deletes every property, so that what it held can go.
    static void releaseObject(aeris::Value& object);

    // ---- geometry ----

    // The unsigned angle between two vectors, 0 to pi; 0 with a zero-length vector.
    static double pointAngle(const aeris::Point& a, const aeris::Point& b);
    static void rotatePoint(aeris::Point& point, double angle);
    static aeris::Point getBezierCurvePoint(const aeris::Point& p0, const aeris::Point& p1, const aeris::Point& p2,
                                            const aeris::Point& p3, double t);
    // Lines along the curve by forward differencing from p0 (the pen is not moved there);
    // `fraction` < 1 stops at t = floor(segments * fraction) / segments.
    static void drawCurve(aeris::Graphics& graphics, const aeris::Point& p0, const aeris::Point& p1,
                          const aeris::Point& p2, const aeris::Point& p3, int segments = 20, double fraction = 1.0);
    static aeris::Rectangle rectFromPoints(const aeris::Point& a, const aeris::Point& b);
    // ArgumentError for an empty list.
    static aeris::Rectangle rectFromPointArray(const std::vector<aeris::Point>& points);
    // Two triangles per grid cell, appended from index 0 of the vector.
    static void setVertexIndexes(std::vector<std::int32_t>& indexes, int perRow, int rows);
    // Forward-difference tables of one coordinate (0 x, 1 y) of a bicubic patch whose 16
    // control points are stored row by row.
    static void patchInitForward(const std::vector<aeris::Point>& patch, int coordinate, double u, double v,
                                 std::vector<double>& forward, std::vector<double>& rowState);
    // The patch on an n x r vertex grid (both at least 2): x, y pairs row by row.
    static void dicePatchMesh(const std::vector<aeris::Point>& patch, std::vector<double>& vertices, int perRow,
                              int rows, double scale, const aeris::Point& offset);
    // An elliptical arc of quadratic curves, at most 45 degrees each (angles in degrees).
    void drawArc(aeris::Graphics& graphics, double cx, double cy, double radius, double yRadius, double startAngle,
                 double endAngle) const;
    // Begins a repeating fill of the 2 x 2 grey checker tile scaled to `size` pixels.
    static void beginCheckerFill(aeris::Graphics& graphics, double size = 5, double offsetX = 0, double offsetY = 0);
    // 30 stage pixels times the framework's zoom factor.
    static double touchDistance();
    static std::shared_ptr<aeris::BitmapData> shrinkBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                           double factor, bool disposeSource = true);
    static double getShrinkFactor(const aeris::Rectangle& source, const aeris::Rectangle& limit,
                                  double startFactor = 1);
    // size.x is the width, size.y the height; both changed in place. True when reduced.
    static bool limitPixelsProportionately(aeris::Point& size, std::uint32_t maxPixels, std::uint32_t maxEdge);
    static bool limitLongEdge(aeris::Point& size, std::uint32_t maxEdge);
    // The minimal standard generator: -1 continues, any other seed restarts from it.
    static double seedRandom(std::int32_t seed = -1);
    static std::uint32_t seedValue() { return cSeedValue; }
    // Writes the shared state without taking a number: what follows repeats.
    static void setSeedValue(std::uint32_t value) { cSeedValue = value; }
    // The brush effects' generator on the same state: L = (s & 0xFFFF) x 16807 and
    // H = (s >> 16 as a signed 16-bit number) x 16807, n = H + ((L & 0x7FFF) << 16) + (L >> 15)
    // in 32 bits, less 0x7FFFFFFF when n is negative as a signed number; n / 2147483647.
    // Not the minimal standard step: from 4391965 it gives 0.0936337, then 0.8469818.
    static double splitRandom();

    // ---- frame rate ----

    // Raises the stage's frame rate to at least `rate`; the rate found at the first raise
    // is the one resetFrameRate restores (raises are not counted).
    static void setFrameRate(double rate);
    static void resetFrameRate();
    static double getTimerSpeed();
    static bool useTimer() { return false; }

    // ---- device ----

    static constexpr const char* IOS_MODEL_IPHONE5 = "iphone5";
    static constexpr const char* IOS_MODEL_IPHONE4 = "iphone4";
    static constexpr const char* IOS_MODEL_IPHONE4S = "iphone4s";
    static constexpr const char* IOS_MODEL_IPAD1 = "ipad1";
    static constexpr const char* IOS_MODEL_IPAD2 = "ipad2";
    static constexpr const char* IOS_MODEL_IPAD3 = "ipad3";
    static constexpr const char* IOS_MODEL_IPADMINI = "ipadmini";
    static constexpr const char* IOS_MODEL_IPOD4 = "ipod4";
    static constexpr const char* IOS_MODEL_IPOD5 = "ipod5";
    static constexpr const char* IOS_MODEL_SIMULATOR = "simulator";
    static constexpr const char* IOS_MODEL_OTHER = "other";
    static constexpr const char* IOS_MODEL_NONE = "none";
    // "none" off iOS; else the condensed name of the extension's device model.
    static std::string getIOSModelCondensed();
    // The condensed name of a model identifier (none: missing model).
    static std::string condenseIOSModel(const std::optional<std::string>& model);
    // Whether the app family's shared analytics opt-in store is in use.
    static bool isApplicationBundle();

    // ---- encrypted store: values as JSON ----

    static void saveToEncryptedStorage(const std::string& name, const aeris::Value& value);
    // Null for a missing item or one that is not JSON.
    static aeris::Value readFromEncryptedStorage(const std::string& name);
    static void removeEncryptedStorage(const std::string& name);

    // ---- development switches ----

    // The JSON object of "app:/resource/development", read once per run: an empty map when
    // the file is missing or unreadable (kept), null when it is not JSON (read again next
    // time).
    static aeris::Value getDevelopmentData();
    // True when the switch holds exactly the text `value` (a JSON true is not "true").
    static bool developmentSwitch(std::string_view key, std::string_view value);

    // ---- the colour picker's loupe ----

    // The loupe over a view: the view's pixels are taken once at set-up (colours come from
    // that snapshot), the loupe shows them six times enlarged above the finger.
    struct SpyGlass {
        std::shared_ptr<neb::NEBView> view;
        std::shared_ptr<aeris::Sprite> mainSprite;
        std::shared_ptr<aeris::BitmapData> map;        // 70 x 70, shown in the loupe
        std::shared_ptr<aeris::BitmapData> sourceMap;  // 36 x 36 work area
        std::shared_ptr<aeris::BitmapData> pickMap;    // the view's pixels
    };
    // Needs the image resource "colorPickerSpyGlass" with its child "layer" (a null
    // reference error names what is missing).
    static std::shared_ptr<SpyGlass> setupSpyGlass(const std::shared_ptr<neb::NEBView>& view);
    static void moveSpyGlass(SpyGlass& glass, const aeris::Point& stagePoint);
    // 0xRRGGBB of the snapshot under the point.
    static std::uint32_t getSpyGlassColor(const SpyGlass& glass, const aeris::Point& stagePoint);
    static void removeSpyGlass(SpyGlass& glass);
    // The loupe's artwork (90 x 110, its ring about (45, 45), the pixels' square in "layer"
    // at (10, 10)): the square masked to the ring's inside, a circle of radius 37.
    static void maskSpyGlassLayer(aeris::DisplayObjectContainer& layer);
    // Where the loupe's clip goes in its host for a finger at `finger` (host coordinates):
    // 45 left of it and 155 above, held within `bounds` (the window in host coordinates), so
    // that near the window's top or sides the whole ring still shows.
    static aeris::Point spyGlassPlace(const aeris::Point& finger, const aeris::Rectangle& bounds);

    // ---- the view tree, for diagnosis ----

    // Hands the message to the view and then, depth first, to every subview.
    static void sendMessageToViewHierachy(const std::shared_ptr<neb::NEBView>& view,
                                          const std::shared_ptr<neb::NEBControlMessage>& message);
    // Writes the display tree from `root` (the stage when null) as text, one line per
    // object, children indented by four blanks, top-most first, and saves it as
    // "<name>.txt" through the "localFS" file system (not on mobile devices, not for an
    // empty name); the text is cleared afterwards.
    static void inspectViewHierachie(const std::shared_ptr<aeris::DisplayObject>& root = nullptr,
                                     const std::string& name = "viewHierachie");
    // Appends the object's line and its children's to the text being built.
    static void iterateViewHierachie(const std::shared_ptr<aeris::DisplayObject>& object,
                                     const std::string& indent = "");
    static const std::string& viewHierachie() { return cViewHierachie; }
    // The text being built as "<name>.txt" in the local file system's folder; nothing
    // without a "localFS" file system. A name with a path in it is refused (#2008).
    static void saveViewHierachie(const std::string& name);
    // ArgumentError #2008 unless the name is one plain file name (not empty, "." or "..",
    // no "/", "\\" or NUL): development dumps must stay in their folder.
    static void requirePlainFileName(const std::string& name);

    static void resetForTesting();

private:
    static inline std::uint32_t cSeedValue = 31;
    static inline double cDefaultFrameRate = -1;
    static inline aeris::Value cDevelopmentData = nullptr;
    static inline std::string cViewHierachie;
    static inline std::shared_ptr<aeris::BitmapData> cCheckerBitmap;
};

}  // namespace utils
