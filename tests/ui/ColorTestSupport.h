#pragma once

// The colour picker's world: the panel system's (PanelTestSupport.h) with a storage
// folder for the main preferences, the colour artwork, the colour panel's layout from
// resource/ui/colorpanel.xml and a restart that keeps the storage.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PanelTestSupport.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/theme/NEBSliderTheme.h"
#include "neb/theme/default/NEBDefaultColorFieldTheme.h"
#include "support/TempDir.h"
#include "ui/QKColorModule.h"
#include "utils/QKDebugOutput.h"

namespace ui::test {

inline std::string readSourceFile(const std::string& relative) {
    std::ifstream in(lumora::test::sourceDir() / relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command and answers its standard output.
inline std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

class ColorWorld : public PanelWorld {
protected:
    ColorWorld() {
        aeris::File::setApplicationStoragePath(storage.path());
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><xmlResource id='mainPrefs'><prefs sub='1' v2='lumoraColourTest'/></xmlResource></resource>"));
        std::string images = "<resource>";
        for (const char* id : {"colorPickerSpyGlass", "colorPickerCompactPreviousCurrent", "colorPickerCompactEyeDropper",
                               "colorPickerCompactDecorator", "colorStripIcon", "colorSwatches", "swatchView",
                               "levelSlider", "slider", "label", "button"})
            images += std::string("<imageResource id='") + id + "' className='" + id + "'/>";
        neb::NEBResource::loadResource(aeris::XML::parse(images + "</resource>"));
        loop->advance(10);  // resources load on the loop; one frame keeps the phase
        utils::QKDebugOutput::setHook([this](const std::string& t) { debug.push_back(t); });
        neb::NEBLocale::get_instance()->setupFormatter();  // typed numbers are read by the locale
    }
    ~ColorWorld() override {
        utils::QKDebugOutput::setHook(nullptr);
        aeris::File::setApplicationStoragePath({});
    }

    // The framework's default themes for the panel's controls, and the panel's layout.
    void usePanel() {
        neb::NEBObject::create<neb::NEBDefaultTheme>();
        neb::NEBObject::create<neb::NEBDefaultButtonTheme>();
        neb::NEBObject::create<neb::NEBDefaultDecorTheme>();
        neb::NEBObject::create<neb::NEBSliderTheme>();
        neb::NEBObject::create<neb::NEBDefaultColorFieldTheme>();
        neb::NEBResource::loadResource(
            aeris::XML::parse("<resource><imageResource id='pushButton' className='pushButton'/>"
                              "<imageResource id='colorfield' className='colorfield'/>"
                              "<imageResource id='textClip' className='textClip'/>"
                              "<imageResource id='numberField' className='numberField'/></resource>"));
        neb::NEBResource::loadResource(aeris::XML::parse(readSourceFile("resource/ui/colorpanel.xml")));
        neb::NEBResource::loadResource(aeris::XML::parse(readSourceFile("resource/ui/keypad.xml")));
        loop->advance(10);
    }

    // A new run over the same storage folder.
    void restart() {
        aeris::SharedObject::resetForTesting();
        neb::NEBPrefs::resetForTesting();
        QKColorModule::resetClassState();
    }

    static neb::Value prefs() { return neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS); }
    // The page button and slider mode the panel finds stored.
    static void storePage(int viewType, int sliderType) {
        prefs().set("colorViewType", neb::Value(viewType));
        prefs().set("colorSliderType", neb::Value(sliderType));
    }

    lumora::test::TempDir storage;
    std::vector<std::string> debug;
};

}  // namespace ui::test
