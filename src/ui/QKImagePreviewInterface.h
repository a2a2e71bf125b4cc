#pragma once

#include <string>

namespace ui {

// What an effect's panel code uses of the example picture its layout holds under the
// reference "imageView": the title written into it and the image resource it shows. The
// title is read when the picture is composed, so it is set first.
class QKImagePreviewInterface {
public:
    virtual ~QKImagePreviewInterface() = default;

    virtual void set_title(const std::string& title) = 0;
    virtual void loadImage(const std::string& resID) = 0;
};

}  // namespace ui
