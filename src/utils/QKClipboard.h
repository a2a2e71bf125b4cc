#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class BitmapData;
class ByteArray;
class File;
class SharedObject;
}  // namespace aeris

namespace utils {

// The application's clipboard over the runtime's general clipboard. The same nine
// operations exist over the iOS pasteboard and the Android store below; the application
// makes one of the three at start-up from the OS id (makeForOS).
class QKClipboard : public neb::NEBMessageHandler {
public:
    // What a command that takes a picture from the clipboard says when it holds none.
    static constexpr const char* NO_PICTURE_TITLE = "$$$/QKClipboard/NoPictureTitle=From Clipboard";
    static constexpr const char* NO_PICTURE =
        "$$$/QKClipboard/NoPicture=The clipboard holds no picture. Copy a picture in this or another program, then "
        "try again.";

    QKClipboard() = default;

    static std::shared_ptr<QKClipboard> makeForOS(const std::string& os);

    // Text, HTML or a URL counts as text; getText reads the text format alone.
    virtual bool hasText();
    virtual void setText(const std::string& text);
    virtual std::optional<std::string> getText();
    virtual bool hasImage();
    virtual void setImage(const std::shared_ptr<aeris::BitmapData>& bitmap);
    virtual std::shared_ptr<aeris::BitmapData> getImage();
    // No binary data on the general clipboard.
    virtual bool hasBinary();
    virtual void setBinary(const std::shared_ptr<aeris::ByteArray>& bytes);
    virtual std::shared_ptr<aeris::ByteArray> getBinary();

    std::string className() const override { return "QKClipboard"; }
};

// A named pasteboard ("general": the system's) reached through the extension facade.
// Without the "utils" context nothing is present and writes are ignored; reads give what
// the facade gives, kept only when of the operation's type.
class QKClipboardIOS : public QKClipboard {
public:
    explicit QKClipboardIOS(std::string name = "general") : iClipboardName(std::move(name)) {}

    bool hasText() override;
    void setText(const std::string& text) override;
    std::optional<std::string> getText() override;
    bool hasImage() override;
    void setImage(const std::shared_ptr<aeris::BitmapData>& bitmap) override;
    std::shared_ptr<aeris::BitmapData> getImage() override;
    bool hasBinary() override;
    void setBinary(const std::shared_ptr<aeris::ByteArray>& bytes) override;
    // Positioned at 0.
    std::shared_ptr<aeris::ByteArray> getBinary() override;

    const std::string& clipboardName() const { return iClipboardName; }
    void set_clipboardName(const std::string& name) { iClipboardName = name; }

    std::string className() const override { return "QKClipboardIOS"; }

private:
    bool has(const char* kind);
    void put(const char* kind, const aeris::Value& value);

    std::string iClipboardName;
};

// Images kept in a file of the temporary-file bag, its path in the local shared object
// "ClipboardData" under "imageFilePath". File: width and height (signed 32-bit,
// big-endian), then the facade's raw pixels of the whole bitmap. A stored path is used
// only when it lies inside the bag's folder, and a file whose length is not exactly that
// of its header's size reads as no image.
class QKClipboardAndroid : public QKClipboard {
public:
    static constexpr const char* STORE_NAME = "ClipboardData";
    static constexpr const char* KEY_IMAGE_FILE_PATH = "imageFilePath";

    QKClipboardAndroid();

    bool hasImage() override;
    // Null does nothing.
    void setImage(const std::shared_ptr<aeris::BitmapData>& bitmap) override;
    std::shared_ptr<aeris::BitmapData> getImage() override;

    // Writes the bitmap to the file at `path` when that is one of the bag's, else to a
    // fresh file of the bag; null without a bitmap.
    std::shared_ptr<aeris::File> bitmapDataToFile(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                  const std::optional<std::string>& path);
    // Null for no path, a path outside the bag, a missing file or one of the wrong size.
    std::shared_ptr<aeris::BitmapData> fileToBitmapData(const std::optional<std::string>& path);

    std::string className() const override { return "QKClipboardAndroid"; }

private:
    std::optional<std::string> storedPath() const;

    std::shared_ptr<aeris::SharedObject> iPersistentObject;
    aeris::Value iClipboardData;
};

}  // namespace utils
