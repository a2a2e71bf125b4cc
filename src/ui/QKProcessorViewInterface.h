#pragma once

#include <memory>

#include "neb/core/NEBObject.h"

namespace ui {

// A view of an effect's panel that works on its processor (the gradient's swatch and
// stop editor): the processor hands itself over when it sets the panel up.
class QKProcessorViewInterface {
public:
    virtual ~QKProcessorViewInterface() = default;

    virtual void setupWithProcessor(const neb::NEBObjectPtr& processor) = 0;
};

}  // namespace ui
