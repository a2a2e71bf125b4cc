// The helpers' contexts reach the facade's modules of the same names: the host is the only
// piece that knows both sides, and a context sent to the wrong module fails only on a device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/ext/ExtensionContext.h"
#include "extension/QKExtensionWrapper.h"
#include "utils/QKNativeHost.h"

namespace {

using extension::QKExtensionWrapper;
using utils::QKNativeHost;

// Notes the modules it is asked about; has none of them.
class AskedFacade : public QKExtensionWrapper {
public:
    static std::shared_ptr<AskedFacade> make() { return std::shared_ptr<AskedFacade>(new AskedFacade()); }
    std::shared_ptr<aeris::ExtensionContext> getExtensionContext(const std::string& name) override {
        asked.push_back("context " + name);
        return nullptr;
    }
    bool isAvailable(const std::string& name) override {
        asked.push_back("available " + name);
        return false;
    }
    std::vector<std::string> asked;

private:
    AskedFacade() = default;
};

TEST(ExtensionHost, EachContextIsTheFacadeModuleOfItsName) {
    const struct {
        QKNativeHost::Context context;
        const char* module;
    } cases[] = {
        {QKNativeHost::Context::Utils, QKExtensionWrapper::EXT_MODULE_UTILS},
        {QKNativeHost::Context::ImpExp, QKExtensionWrapper::EXT_MODULE_IMPEXP},
        {QKNativeHost::Context::ActivityUI, QKExtensionWrapper::EXT_MODULE_ACTIVITYUI},
    };
    for (const auto& c : cases) {
        auto facade = AskedFacade::make();
        QKExtensionWrapper::InstanceScope scope(facade);
        EXPECT_FALSE(QKNativeHost::get().isAvailable(c.context));
        EXPECT_EQ(QKNativeHost::get().context(c.context), nullptr);
        EXPECT_EQ(facade->asked,
                  (std::vector<std::string>{std::string("available ") + c.module, std::string("context ") + c.module}))
            << c.module;
    }
}

}  // namespace
