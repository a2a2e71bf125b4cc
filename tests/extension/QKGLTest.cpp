#include <gtest/gtest.h>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/NativeExtensions.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionIDs.h"
#include "extension/QKGL.h"
#include "extension/QKGLCommandSequence.h"
#include "extension/native/LumoraExtension.h"
#include "support/LoopPump.h"

using aeris::Value;
using extension::QKGL;
using extension::QKGLCommandSequence;

namespace {

std::vector<int> streamOf(const QKGLCommandSequence& s) {
    const auto& b = *s.sequence();
    return std::vector<int>(b.data(), b.data() + b.length());
}

TEST(QKGLCommandSequenceTest, WritesTheFormatsBytes) {
    const struct {
        const char* what;
        void (*write)(QKGLCommandSequence&);
        std::vector<int> bytes;
    } cases[] = {
        {"float",
         [](QKGLCommandSequence& s) { s.setParamFloat("a", 1); },
         {1, 0, 0, 0, 0x61, 0, 0, 0, 0, 0, 0x80, 0x3F}},
        {"four-byte name",
         [](QKGLCommandSequence& s) { s.setParamFloat("abcd", 0.5); },
         {1, 0, 0, 0, 0x61, 0x62, 0x63, 0x64, 0, 0, 0, 0, 0, 0, 0, 0x3F}},
        {"three-byte name",
         [](QKGLCommandSequence& s) { s.setParamFloat("abc", 2); },
         {1, 0, 0, 0, 0x61, 0x62, 0x63, 0, 0, 0, 0, 0x40}},
        {"float list",
         [](QKGLCommandSequence& s) {
             s.setParamFloatMulti("v", {1, 2});
         },
         {2, 0, 0, 0, 0x76, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}},
        {"clear", [](QKGLCommandSequence& s) { s.clear(); }, {0x81, 0, 0, 0, 7, 0, 0, 0}},
        {"render buffer", [](QKGLCommandSequence& s) { s.setRenderTarget(); }, {0x21, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"draw", [](QKGLCommandSequence& s) { s.draw(); }, {0x80, 0, 0, 0}},
        {"flag",
         [](QKGLCommandSequence& s) { s.enableVertexAttrib(1, true); },
         {0x0B, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"UTF-8 name counts bytes",
         [](QKGLCommandSequence& s) { s.setParamInt("\xC3\xA9", -2); },
         {4, 0, 0, 0, 0xC3, 0xA9, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"matrix",
         [](QKGLCommandSequence& s) { s.setParamFloatMatrix("m", {0}, 2, 3); },
         {3, 0, 0, 0, 0x6D, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"int list",
         [](QKGLCommandSequence& s) { s.setParamIntMulti("i", {-1}, 1); },
         {5, 0, 0, 0, 0x69, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"vertices",
         [](QKGLCommandSequence& s) {
             s.setNumVertices(3);
             s.setVertexAttribDataFloat(2, 1, {0.5});
             s.clearVertexAttribData(2);
             s.setVertexAttribDataRange(1, 2);
             s.setDrawMode(6);
         },
         {6, 0, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1,  0, 0, 0, 0, 0, 0, 0x3F,
          8, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0, 0, 6, 0, 0, 0}},
        {"the rest",
         [](QKGLCommandSequence& s) {
             s.setMainTexture(2);
             s.useProgram(5);
             s.blendSimple();
             s.flush();
             s.getPixels();
         },
         {0x20, 0, 0, 0, 2, 0, 0, 0, 0x40, 0, 0, 0, 5, 0, 0, 0, 0x82, 0, 0, 0, 0x83, 0, 0, 0, 0x84, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        QKGLCommandSequence s;
        c.write(s);
        EXPECT_EQ(streamOf(s), c.bytes) << c.what;
    }
    QKGLCommandSequence s;
    s.setParamFloat("abcdef", 3);
    s.reset();
    s.draw();
    EXPECT_EQ(streamOf(s), (std::vector<int>{0x80, 0, 0, 0}));
}

class QKGLTest : public ::testing::Test {
protected:
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
};

TEST_F(QKGLTest, FallbacksWithoutTheExtensionAndARetryLater) {
    aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
    EXPECT_FALSE(QKGL::isAvailable());
    EXPECT_EQ(QKGL::createContext(), -4001);
    EXPECT_EQ(QKGL::asyncExecuteSequence(std::make_shared<aeris::ByteArray>()), -4001);
    EXPECT_EQ(QKGL::getStringInfo(QKGL::kStringInfoKeyGLVendor), std::nullopt);
    EXPECT_EQ(QKGL::getShaderInfoLog(), "");
    EXPECT_EQ(QKGL::getNumVertices(), 0u);
    EXPECT_EQ(QKGL::getVertexAttribDataRangeStart(), 0u);
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    EXPECT_TRUE(QKGL::isAvailable());
    EXPECT_EQ(QKGL::createContext(), 0);
    EXPECT_EQ(QKGL::getStringInfo(QKGL::kStringInfoKeyEGLVendor), std::optional<std::string>("Mesa Project"));
}

// Every operation reaches its native with its values in order.
TEST_F(QKGLTest, EachCallReachesItsNative) {
    std::vector<std::string> heard;
    aeris::ext::NativeExtension recorder;
    recorder.initializeContext = [&heard](const std::string& type, aeris::ext::NativeContext&,
                                          aeris::ext::ContextSetup& setup) {
        if (type != "gl") return false;
        for (const char* name : {"createContext",
                                 "destroyContext",
                                 "getLastGLErrorCode",
                                 "getStringInfo",
                                 "createFilter",
                                 "setParamFloat",
                                 "setParamFloatMulti",
                                 "setParamInt",
                                 "setParamIntMulti",
                                 "prepareTextureEmpty",
                                 "prepareTextureFromBitmapData",
                                 "updateTextureFromBitmapData",
                                 "applyFilter",
                                 "getShaderInfoLog",
                                 "getNumVertices",
                                 "setNumVertices",
                                 "setVertexAttribDataFloat",
                                 "clearVertexAttribData",
                                 "getVertexAttribDataRangeStart",
                                 "getVertexAttribDataRangeCount",
                                 "setVertexAttribDataRange",
                                 "setDrawMode",
                                 "enableVertexAttrib",
                                 "destroyFilter",
                                 "drawArrays",
                                 "readPixels",
                                 "clear",
                                 "setParamFloatMatrix",
                                 "executeSequence",
                                 "asyncExecuteSequence",
                                 "asyncJoin",
                                 "asyncInterrupt",
                                 "asyncReadPixels",
                                 "shaderCreate",
                                 "shaderDispose",
                                 "programCreate",
                                 "programDispose",
                                 "programUse"})
            setup.functions.push_back(
                {name, [&heard, name = std::string(name)](aeris::ext::NativeContext&,
                                                          std::span<const aeris::ext::NativeValue> args) {
                     std::string line = name;
                     for (const auto& a : args) {
                         const Value& v = a.value();
                         line += " ";
                         const std::string cls = v.isObject() ? v.asObject()->className() : "";
                         auto field = [&a](const char* name) {
                             aeris::ext::NativeValue out;
                             a.getProperty(name, out);
                             return out.value().asString();
                         };
                         if (cls == "Rectangle" || cls == "Point")
                             line += "{" + field("x") + "," + field("y") +
                                     (cls == "Rectangle" ? "," + field("width") + "," + field("height") : "") + "}";
                         else if (v.isObject())
                             line += cls;
                         else if (v.isMap())
                             line += "{" + v["x"].asString() + "," + v["y"].asString() +
                                     (v["width"].isUndefined()
                                          ? ""
                                          : "," + v["width"].asString() + "," + v["height"].asString()) +
                                     "}";
                         else if (v.isArray())
                             line += "[" + std::to_string(v.size()) + "]";
                         else
                             line += v.asString();
                     }
                     heard.push_back(line);
                     return aeris::ext::NativeValue::fromInt32(7);
                 }});
        return true;
    };
    aeris::ext::NativeExtensions::registerExtension(extension::native::kExtensionID, std::move(recorder));
    auto bitmap = std::make_shared<aeris::BitmapData>(8, 4, true, 0);
    auto bytes = std::make_shared<aeris::ByteArray>();

    QKGL::createContext();
    QKGL::destroyContext();
    EXPECT_EQ(QKGL::getLastGLErrorCode(), 7);
    EXPECT_EQ(QKGL::getStringInfo(4), std::nullopt);  // an answer of another type
    QKGL::createFilterEx(10, 20, std::string("v"));
    QKGL::setParamFloat("f", 0.5);
    QKGL::setParamFloatMulti("fm", {1, 2}, 2);
    QKGL::setParamInt("i", -3);
    QKGL::setParamIntMulti("im", {1, 2, 3}, 3);
    QKGL::prepareTextureEmpty(1, 30, 40);
    QKGL::prepareTextureFromBitmapData(2, bitmap, 5, 1);
    QKGL::updateTextureFromBitmapData(0, bitmap);
    QKGL::updateTextureFromBitmapData(0, bitmap, aeris::Rectangle(1, 2, 3, 1));
    QKGL::applyFilter(bitmap);
    EXPECT_EQ(QKGL::getShaderInfoLog(), "");
    EXPECT_EQ(QKGL::getNumVertices(), 7u);
    QKGL::setNumVertices(6);
    QKGL::setVertexAttribDataFloat(3, 2, {1, 2, 3, 4});
    QKGL::clearVertexAttribData(3);
    QKGL::getVertexAttribDataRangeStart();
    QKGL::getVertexAttribDataRangeCount();
    QKGL::setVertexAttribDataRange(1, 2);
    QKGL::setDrawMode(5);
    QKGL::enableVertexAttrib(2, false);
    QKGL::destroyFilter();
    QKGL::drawArrays(false, 3);
    QKGL::readPixels(bitmap);
    QKGL::readPixels(bitmap, aeris::Rectangle(1, 2, 3, 1), aeris::Point(4, 5));
    QKGL::clear();
    QKGL::setParamFloatMatrix("m", std::vector<double>(16));
    QKGL::executeSequence(bytes);
    QKGL::asyncExecuteSequence(bytes);
    QKGL::asyncJoin();
    QKGL::asyncInterrupt();
    QKGL::asyncReadPixels(bitmap);
    QKGL::shaderCreate(4, 1, "src");
    QKGL::shaderDispose(4);
    QKGL::programCreate(1, 2, 3);
    QKGL::programDispose(1);
    EXPECT_EQ(QKGL::programUse(1), 7);
    const std::vector<std::string> expected = {
        "createContext",
        "destroyContext",
        "getLastGLErrorCode",
        "getStringInfo 4",
        "createFilter 10 20 v null",
        "setParamFloat f 0.5",
        "setParamFloatMulti fm [2] 2",
        "setParamInt i -3",
        "setParamIntMulti im [3] 3",
        "prepareTextureEmpty 1 30 40 0 0",
        "prepareTextureFromBitmapData 2 BitmapData 5 1",
        "updateTextureFromBitmapData 0 BitmapData {0,0,8,4} {0,0}",
        "updateTextureFromBitmapData 0 BitmapData {1,2,3,1} {1,2}",
        "applyFilter BitmapData 1 true",
        "getShaderInfoLog",
        "getNumVertices",
        "setNumVertices 6",
        "setVertexAttribDataFloat 3 2 [4]",
        "clearVertexAttribData 3",
        "getVertexAttribDataRangeStart",
        "getVertexAttribDataRangeCount",
        "setVertexAttribDataRange 1 2",
        "setDrawMode 5",
        "enableVertexAttrib 2 false",
        "destroyFilter",
        "drawArrays 3 false",
        "readPixels BitmapData null null",
        "readPixels BitmapData {1,2,3,1} {4,5}",
        "clear 1",
        "setParamFloatMatrix m [16] 4 1",
        "executeSequence ByteArray",
        "asyncExecuteSequence ByteArray",
        "asyncJoin",
        "asyncInterrupt",
        "asyncReadPixels BitmapData",
        "shaderCreate 4 1 src",
        "shaderDispose 4",
        "programCreate 1 2 3",
        "programDispose 1",
        "programUse 1",
    };
    EXPECT_EQ(heard, expected);

    // The device facade goes through QKGL; its shader texts carry the system's macro, and
    // fragment shaders have their colour-swap directives rewritten.
    heard.clear();
    extension::QKExtensionWrapper::InstanceScope scope(nullptr);
    auto device = extension::QKDeviceExtensionWrapper::create();
    EXPECT_TRUE(device->isAvailable("gl"));
    EXPECT_EQ(device->getExtensionContext("gl"), QKGL::getExtensionContext());
    device->shaderCreate(2, 1, "SHIFTCOMPS(c)");
    device->shaderCreate(3, 0, "SHIFTCOMPS(c)");
    device->createFilterEx(4, 5, std::string("v"), std::string("SHIFTCOMPS(f)"));
    device->createFilterEx(4, 5, std::string("v"));
    device->drawArrays(true, 2);
    EXPECT_EQ(device->programUse(3), 7);
    const std::string prefix = std::string("\n#define QK_") + extension::QKDeviceExtensionWrapper::kShaderOSName + "\n";
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "shaderCreate 2 1 " + prefix + "c.rgba = c.bgra;",
                         "shaderCreate 3 0 " + prefix + "SHIFTCOMPS(c)",
                         "createFilter 4 5 " + prefix + "v " + prefix + "f.rgba = f.bgra;",
                         "createFilter 4 5 null null",
                         "drawArrays 2 true",
                         "programUse 3",
                     }));
    aeris::ext::NativeExtensions::unregisterExtension(extension::native::kExtensionID);
}

TEST_F(QKGLTest, ThePlainFacadeHasNoEngine) {
    extension::QKExtensionWrapper::InstanceScope scope(nullptr);
    auto plain = extension::QKExtensionWrapper::create();
    auto bitmap = std::make_shared<aeris::BitmapData>(2, 2, true, 0);
    auto bytes = std::make_shared<aeris::ByteArray>();
    const int codes[] = {
        plain->createContext(),
        plain->getLastGLErrorCode(),
        plain->createFilterEx(4, 4, std::string("v"), std::string("f")),
        plain->prepareTextureFromBitmapData(0, bitmap),
        plain->setParamFloatMulti("u", {1}, 1),
        plain->applyFilter(bitmap),
        plain->drawArrays(),
        plain->executeSequence(bytes),
        plain->asyncExecuteSequence(bytes),
        plain->asyncReadPixels(bitmap),
        plain->shaderCreate(0, 0, "x"),
        plain->programUse(0),
    };
    for (int code : codes) EXPECT_EQ(code, QKGL::kECGLResultErrorCallerExtensionNotAvailable);
    EXPECT_EQ(plain->getStringInfo(4), std::nullopt);
    EXPECT_EQ(plain->getShaderInfoLog(), "");
    EXPECT_EQ(plain->getNumVertices(), 0u);
    EXPECT_FALSE(plain->isAvailable());
}

// The writer's streams run in the native engine, at once and on its worker.
TEST_F(QKGLTest, WrittenSequencesRunInTheEngine) {
    aeris::BitmapData::registerNativeClass();
    extension::native::registerLumoraExtension();
    const char* vertex =
        "attribute vec2 qk_attrib_position; uniform mat4 qk_uniform_modelviewprojectionmatrix;"
        "void main() { gl_Position = qk_uniform_modelviewprojectionmatrix * vec4(qk_attrib_position, 0.0, 1.0); }";
    const char* fragment = "precision highp float; uniform vec4 u_colour; void main() { gl_FragColor = u_colour; }";
    ASSERT_EQ(QKGL::createContext(), 0);
    ASSERT_EQ(QKGL::createFilterEx(8, 4, std::string(vertex), std::string(fragment)), 0) << QKGL::getShaderInfoLog();
    std::vector<std::string> events;
    QKGL::getExtensionContext()->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr& e) {
        auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
        events.push_back(s->level() + ":" + s->code());
    });
    QKGLCommandSequence s;
    s.setParamFloatMulti("u_colour", {0, 0, 1, 1}, 4);  // blue in GL: red in the pixel word
    s.clear();
    s.draw();
    s.getPixels();
    ASSERT_EQ(QKGL::asyncExecuteSequence(s.sequence()), 0);
    s.reset();
    lumora::test::pumpUntil(*loop_.loop(), [&] { return !events.empty(); });
    EXPECT_EQ(events, (std::vector<std::string>{"finished:0"}));
    auto target = std::make_shared<aeris::BitmapData>(8, 4, true, 0);
    ASSERT_EQ(QKGL::asyncReadPixels(target), 0);
    EXPECT_EQ(target->row(3)[7], 0xFFFF0000u);
    s.setDrawMode(9);
    EXPECT_EQ(QKGL::executeSequence(s.sequence()), QKGL::kECGLResultErrorWrongParam);
    EXPECT_EQ(QKGL::destroyFilter(), 0);
    EXPECT_EQ(QKGL::destroyContext(), 0);
}

}  // namespace
