#pragma once

#include <gtest/gtest.h>

#include <string>

#include "aeris/core/ClassState.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "neb/resource/NEBLocale.h"

namespace editor::app::test {

// An 8 x 4 document; each layer gets a name and one filled rectangle.
class LayerStackFixture : public ::testing::Test {
public:
    void SetUp() override {
        model = QKModel::create();
        model->setSize(8, 4);
        model->setupModel();
        stack = model->layerManager();
    }

    QKLayerPtr add(const std::string& name, const aeris::Rectangle& area, std::uint32_t colour, bool visible = true,
                   double alpha = 1) {
        auto layer = QKLayer::createLayerWithSize(8, 4);
        layer->setName(name);
        layer->bitmapData()->fillRect(area, colour);
        layer->setVisible(visible);
        layer->setAlpha(alpha);
        stack->insertLayer(layer, static_cast<int>(model->layerList().size()));
        stack->doSelectLayer(layer);
        return layer;
    }

    std::string names() const {
        std::string out;
        for (const auto& layer : model->layerList()) {
            if (!out.empty()) out += ",";
            out += layer->name().empty() ? "M" : layer->name();
            if (layer == stack->currentLayer()) out += "*";
        }
        return out;
    }

    // Fills the area of the selection's mask, fully selected.
    void select(const aeris::Rectangle& area) {
        model->selection()->bitmapData()->fillRect(area, 0xFFFFFFFF);
        model->selection()->update();
    }
    const QKLayerPtr& at(int i) const { return model->layerList()[static_cast<std::size_t>(i)]; }

    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    QKModelPtr model;
    std::shared_ptr<QKLayerManager> stack;
};

}  // namespace editor::app::test
