#pragma once

#include <memory>
#include <string>

namespace neb {
class NEBImage;
}

namespace ui {

// What an effect's panel code uses of the example picture its layout holds under the
// reference "imageView": the title written into it and the image resource (or picture) it shows. The
// title is read when the picture is composed, so it is set first.
class QKImagePreviewInterface {
public:
    virtual ~QKImagePreviewInterface() = default;

    virtual void set_title(const std::string& title) = 0;
    virtual void loadImage(const std::string& resID) = 0;
    // A picture of the processor's own (a thumbnail it drew) in place of a resource.
    virtual void setImage(const std::shared_ptr<neb::NEBImage>& image) = 0;
};

}  // namespace ui
