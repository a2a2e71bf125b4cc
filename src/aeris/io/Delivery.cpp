/*
 * Looks the loop up once, at construction, and holds it weakly, so a pending Delivery does not
 * keep it alive.
 */
#include "aeris/io/Delivery.h"

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"

namespace aeris {

Delivery::Delivery() : loop_(MainLoop::instance()) {}

void Delivery::operator()(std::function<void()> task) const { PostSignal::post(loop_, std::move(task)); }

}  // namespace aeris
