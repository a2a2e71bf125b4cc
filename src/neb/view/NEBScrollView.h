#pragma once

#include <memory>

#include "neb/view/NEBView.h"

namespace neb {

// Shows one content view, its first subview, clipped to its bounds and scrolled by its
// scroll bars. A scroll view always clips, whatever its element says.
class NEBScrollView : public NEBView {
public:
    // The first subview's size; left as it is without a subview.
    void getContentSize(Value& size) override;
    // Moves the first subview to minus the scroll offset.
    void scrollContent() override;
    // A size change of the content view updates the scroll.
    void subviewChangedSize(const NEBViewPtr& view) override;

protected:
    void construct(const aeris::XML& xml) override;
};

}  // namespace neb
