/*
 * Keeps the loss in one atomic flag that is set and never reset.
 */
#include "aeris/io/DisplayLoss.h"

#include <atomic>

namespace aeris {

namespace {

std::atomic<bool> gDisplayLost{false};

}  // namespace

void noteDisplayLost() { gDisplayLost.store(true); }

bool displayLost() { return gDisplayLost.load(); }

}  // namespace aeris
