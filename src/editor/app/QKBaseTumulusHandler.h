#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBMessageHandler.h"

namespace aeris {
class BitmapData;
class DisplayObject;
}  // namespace aeris

namespace editor::app {

class QKModel;

// The GPU compositor's interface and singleton. Every operation does nothing here and
// isAvailable() is false; the device compositor overrides them. Creating a handler (with
// create()) makes it the singleton.
class QKBaseTumulusHandler : public neb::NEBMessageHandler {
public:
    static constexpr const char* GSA_SHADER_INIT_SELECTOR = "gsaShaderInitSelector";
    static constexpr const char* GSA_SHADER_SETPARAMS_SELECTOR = "gsaShaderSetParamsSelector";

    // A new handler of the class, made the singleton.
    template <class T = QKBaseTumulusHandler>
    static std::shared_ptr<T> create() {
        auto handler = neb::NEBObject::create<T>();
        cInstance = handler;
        return handler;
    }
    // The singleton; a base handler is made on first use so callers need no null check.
    static std::shared_ptr<QKBaseTumulusHandler> get_instance();
    static void resetForTesting() { cInstance = nullptr; }

    virtual bool get_renderTextureDirty() const { return iRenderTextureDirty; }
    virtual void set_renderTextureDirty(bool dirty) { iRenderTextureDirty = dirty; }
    virtual std::shared_ptr<neb::NEBMessageHandler> get_delegate() const { return iFilterDelegate; }
    virtual void set_delegate(const std::shared_ptr<neb::NEBMessageHandler>& d) { iFilterDelegate = d; }
    virtual bool isAvailable() const { return false; }
    virtual void setShaderSource(const std::string& source) { iShaderSource = source; }
    const std::string& shaderSource() const { return iShaderSource; }
    virtual void setupModelView(const std::shared_ptr<QKModel>&, const aeris::Rectangle&) {}
    virtual void stopModelView() {}
    virtual void setupView(const std::shared_ptr<aeris::DisplayObject>&, const aeris::Rectangle&,
                           const std::shared_ptr<QKModel>&) {}
    virtual void stopView() {}
    virtual void updateView() {}
    virtual void setGPUParam(const std::vector<double>&, int) {}
    virtual void renderFilterToBitmap(const std::shared_ptr<aeris::BitmapData>&) {}
    virtual void updateRenderTexture() {}
    virtual void setXRotation(double) {}
    virtual void setYRotation(double) {}
    virtual void setScale(double) {}
    virtual void setZScale(double) {}
    virtual void setModelScale(double) {}
    virtual void setPosition(const aeris::Point&) {}
    // While on, a gesture moves one picture of the composite instead of compositing every
    // layer each frame; off composites again.
    virtual void setGestureCache(bool) {}
    // The document's pixels changed (a stroke, an undo): the composite is built from them again.
    virtual void modelPixelsChanged() {}

    std::string className() const override { return "QKBaseTumulusHandler"; }

protected:
    std::shared_ptr<neb::NEBMessageHandler> iFilterDelegate;
    std::string iShaderSource;
    bool iRenderTextureDirty = false;

private:
    static inline std::shared_ptr<QKBaseTumulusHandler> cInstance;
};

}  // namespace editor::app
