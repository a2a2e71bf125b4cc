// The shader files the application ships: every one parses, is declared, and compiles
// as GLSL ES 1.00 in the form the extension facade hands to the engine (a GPU-assembly
// one as the GPU layer translates the compositor's filter program).
#include <gtest/gtest.h>

#include "ShaderTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/gpu/GsaTranslator.h"
#include "editor/app/QKCompositeProgram.h"
#include "editor/app/QKTumulusHandler.h"
#include "editor/processor/QKShaderManager.h"
#include "neb/gpustage/NEBShader3D.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "aeris/core/XMLList.h"
#include "neb/core/NEBObject.h"
#include "neb/resource/NEBLocale.h"
#include "support/TempDir.h"

namespace {

using editor::processor::test::TextSource;
using editor::processor::test::readFile;
using editor::processor::test::shaderFolder;

// The shader ids the processors name: 28 effects, 8 adjustments, a measurement, a colour map, the vertex program of
// every filter, the prelude of the effects that read around their pixel, and the brush effects' particle pair and
// direction map.
const std::set<std::string> kShaderIDs = {
    "tintShader",          "multiGradientMapShader", "halftoneShader",       "stampShader",
    "thresholdShader",     "posterizeShader",        "glassShader",          "oldSepiaShader",
    "sleepyHollowShader",  "monitorShader",          "hdrLookShader",        "softLightShader",
    "softSkinShader",      "sunnyAfternoonShader",   "moonlightShader",      "grainyNightShader",
    "graphicPenShader",    "charcoalShader",         "comicShader",          "pencilShader",
    "oldPhotoCopyShader",  "sharpenShader",          "directionalBlurShader", "colorizeShader",
    "denoiseShader",       "saturationShader",       "temperatureShader",    "contrastBrightnessShader",
    "toneCurveShader",     "colorBalanceShader",     "replaceColorShader",   "genericVertexShader",
    "neighbourhoodPrelude", "tintGSAShader", "ripple",               "scratches",            "aquireMatchColorShader",
    "matchColorShader",    "paletteShader",          "aquarellShader",       "lighting",             "sizeShader",
    "transformVertexShader", "multiplyParticleShader", "directionShader",
};

TEST(QKShippedShadersTest, EveryShaderParsesIsDeclaredAndIsValidGLSLES100) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
    auto locale = neb::NEBObject::create<neb::NEBLocale>();  // parameter labels are localised
    lumora::test::TempDir dir;
    const std::string declared = readFile(shaderFolder() / "shaders.xml");
    std::set<std::string> ids, preludes;
    std::string files;
    for (const auto& entry : std::filesystem::directory_iterator(shaderFolder())) {
        if (entry.path().extension() != ".glsl" && entry.path().extension() != ".gsa") continue;
        const std::string name = entry.path().filename().string();
        auto record = editor::processor::QKShaderManager::parseShaderText(readFile(entry.path()));
        ASSERT_TRUE(record) << name;
        const auto& r = **record;
        EXPECT_TRUE(ids.insert(r.id).second) << "a second " << r.id;
        EXPECT_NE(declared.find("url=\"" + name + "\""), std::string::npos) << name << " is not declared";
        if (r.id != "genericVertexShader") {
            // Every parameter the generic processor shows has a range holding its default.
            for (const auto& p : r.params) {
                ASSERT_TRUE(p->value) << r.id << "." << p->varname;
                if (p->minValue) EXPECT_LE(*p->minValue, *p->value) << r.id << "." << p->varname;
                if (p->maxValue) EXPECT_GE(*p->maxValue, *p->value) << r.id << "." << p->varname;
            }
            EXPECT_GE(r.margin, 0) << r.id;
        }
        if (!r.prelude.empty()) preludes.insert(r.prelude);
        neb::NEBObject::createWithXML<TextSource>(aeris::XML::parse("<shaderSource/>"))->setText(readFile(entry.path()));
    }
    EXPECT_EQ(ids, kShaderIDs);
    // Each program as the library hands it on, its prelude joined; a prelude compiles
    // within its users only.
    auto library = neb::NEBObject::create<editor::processor::QKShaderManager>();
    library->postCreate();
    for (const auto& id : ids) {
        if (preludes.count(id)) continue;
        const std::string text = library->getShaderSourceForName(id);
        if (library->getShaderObjectForName(id)->shaderType == "gsa") {
            // The compositor's filter program, assembled and translated as the GPU layer does.
            const auto translated = aeris::gpu::translateGsa(
                neb::NEBShader3D::compileShader("vertex", editor::app::QKCompositeProgram::vertexSource()),
                neb::NEBShader3D::compileShader("fragment", text + editor::app::QKTumulusHandler::filterTail()));
            const auto path = dir.path() / (id + ".frag");
            std::ofstream(path) << translated.fragmentGlsl;
            files += " " + path.string();
            continue;
        }
        const bool vertex = id == "genericVertexShader" || id == "transformVertexShader";
        const std::string program =
            vertex ? text : extension::QKDeviceExtensionWrapper::filterShaderSource(text, true);
        const auto path = dir.path() / (id + (vertex ? ".vert" : ".frag"));
        std::ofstream(path) << "#version 100\n" << extension::QKDeviceExtensionWrapper::prefixShaderSource(program);
        files += " " + path.string();
    }
    const std::string log = (dir.path() / "glslang.log").string();
    const int status = std::system(("glslangValidator" + files + " > " + log + " 2>&1").c_str());
    EXPECT_EQ(status, 0) << readFile(log);
}

// Every processor the processor manager declares with a shader names a shipped one.
TEST(QKShippedShadersTest, EveryDeclaredShaderProcessorNamesAShippedShader) {
    const auto xml = aeris::XML::parse(readFile(shaderFolder().parent_path() / "ui" / "processors.xml"));
    int named = 0;
    for (const aeris::XML& p : xml.descendants()) {
        if (!p.hasAttribute("shaderID")) continue;
        EXPECT_EQ(kShaderIDs.count(p.attribute("shaderID")), 1u) << p.attribute("id") << " names " << p.attribute("shaderID");
        ++named;
    }
    EXPECT_EQ(named, 37) << "29 effects (one in two forms) and 7 adjustments";
}

}  // namespace
