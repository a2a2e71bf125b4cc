/*
 * Checks what a bare processor answers before anything is set on it: a placeholder undo title, no
 * tiling, a zero margin and no manager.
 */
#include "editor/processor/QKImageProcessor.h"

#include <gtest/gtest.h>

#include "neb/core/NEBObject.h"

namespace editor::processor {
namespace {

TEST(QKImageProcessorTest, BaseDefaults) {
    auto processor = neb::NEBObject::create<QKImageProcessor>();
    EXPECT_EQ(processor->getUndoTitle(), "none");
    EXPECT_FALSE(processor->get_needsTiling());
    EXPECT_EQ(processor->get_tilingMargin(), 0);
    EXPECT_EQ(processor->get_processormanager(), nullptr);
}

}  // namespace
}  // namespace editor::processor
