#pragma once

#include <memory>
#include <string>

#include "aeris/core/Object.h"
#include "aeris/text/ElementFormat.h"

namespace aeris {

// A run of UTF-8 text in one format, the content of a TextBlock.
class TextElement : public Object {
public:
    explicit TextElement(std::string text = "", std::shared_ptr<ElementFormat> elementFormat = nullptr)
        : text(std::move(text)),
          elementFormat(elementFormat ? std::move(elementFormat) : std::make_shared<ElementFormat>()) {}

    std::string text;
    std::shared_ptr<ElementFormat> elementFormat;

    std::string className() const override { return "TextElement"; }
};

}  // namespace aeris
