#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "ui/QKAScrollObject.h"
#include "ui/QKAView.h"

namespace ui {

// A GPU view (element "qkgalleryscrollview") that scrolls its first subview, the content,
// up and down: the first move of a press on content taller than the view (with
// "bottomPadding", 25 by default, below it) starts a drag from the press point, and the
// release glides on. A press that never moves leaves a running glide alone. Every tracking
// call is also handed, in their own coordinates, to each item of the content under the
// press point (half-open rectangles), so the items pressed follow the whole gesture.
class QKGalleryScrollView : public QKAView {
public:
    static constexpr double DEFAULT_BOTTOM_PADDING = 25;

    QKGalleryScrollView();

    double get_bottomPadding() const { return iBottomPadding; }
    bool get_isScrolling() const { return iIsScrolling; }
    QKAScrollObject& scrollObject() { return *iScrollObject; }

    // Width and height of the content: its own height or its lowest item's bottom, plus the
    // bottom padding; 0 by 0 without content.
    struct Size {
        double width = 0, height = 0;
    };
    Size contentExtent() const;
    // "width" and "height" of contentExtent.
    void getContentSize(aeris::Value& size) override;
    void scrollContent() override;
    static bool viewPointInView(const neb::NEBView& view, const aeris::Point& point);

    void postCreate() override;
    void deleteView() override;
    bool captureMouse(const aeris::Point&) override { return true; }
    bool wouldCaptureMouse(const aeris::Point&) override { return true; }
    void startMouseTracking(const aeris::Point& start, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void currentMouseTracking(const aeris::Point& start, const aeris::Point& current, const aeris::Point& previous,
                              bool inView, const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    void endMouseTracking(const aeris::Point& start, const aeris::Point& end, const aeris::Point& previous,
                          const std::shared_ptr<neb::NEBEventMessage>& msg) override;
    std::string className() const override { return "QKGalleryScrollView"; }

private:
    void scrollFunction(double offset, QKAScrollObject& scroller);
    template <class Call>
    void forward(const aeris::Point& start, Call call);
    aeris::Point into(const neb::NEBView& item, const aeris::Point& point) const;

    // Shared: its frame listener reaches it through a weak reference.
    std::shared_ptr<QKAScrollObject> iScrollObject;
    double iBottomPadding = DEFAULT_BOTTOM_PADDING;
    bool iIsScrolling = false;
};

}  // namespace ui
