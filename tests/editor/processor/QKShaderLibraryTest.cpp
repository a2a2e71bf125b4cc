// The shader library: header conversions (checked against a JS engine), record fields,
// registration and the sources it must skip.
#include <gtest/gtest.h>

#include "ShaderTestSupport.h"

#include <cmath>
#include <cstdio>

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/MainLoop.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKShaderSource.h"
#include "neb/core/NEBObject.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKDebugOutput.h"

using editor::processor::QKShaderManager;
using editor::processor::QKShaderRecordPtr;
using editor::processor::QKShaderSource;

namespace {

using editor::processor::test::TextSource;
using editor::processor::test::readFile;
using editor::processor::test::shaderFolder;

std::shared_ptr<TextSource> source(const std::string& id, const std::string& text) {
    auto s = neb::NEBObject::createWithXML<TextSource>(aeris::XML::parse("<shaderSource id='" + id + "'/>"));
    s->setText(text);
    return s;
}

QKShaderRecordPtr parse(const std::string& header, const std::string& program = "void main() {}") {
    auto record = QKShaderManager::parseShaderText("/*$$$" + header + "$$$*/" + program);
    return record ? *record : nullptr;
}

std::string show(double v) { return std::isnan(v) ? "NaN" : aeris::numberToString(v); }

// The texts and what the language's conversions make of them: parseInt without radix,
// with radix 16 and 10, parseFloat, Number.
struct Conversion {
    const char* text;
    const char* autoInt;
    const char* hexInt;
    const char* decInt;
    const char* floatValue;
    const char* number;
};
const Conversion kConversions[] = {
    {"TRUE", "NaN", "NaN", "NaN", "NaN", "NaN"},
    {"true", "NaN", "NaN", "NaN", "NaN", "NaN"},
    {"1", "1", "1", "1", "1", "1"},
    {"0x10", "16", "16", "0", "0", "16"},
    {"12abc", "12", "76476", "12", "12", "NaN"},
    {"", "NaN", "NaN", "NaN", "NaN", "0"},
    {" 7 ", "7", "7", "7", "7", "7"},
    {"-0x1A", "-26", "-26", "-0", "-0", "NaN"},
    {"1e3", "1", "483", "1", "1000", "1000"},
    {"3.5px", "3", "3", "3", "3.5", "NaN"},
    {"ff0000", "NaN", "16711680", "NaN", "NaN", "NaN"},
    {"80FF0000", "80", "2164195328", "80", "80", "NaN"},
    {".5", "NaN", "NaN", "NaN", "0.5", "0.5"},
    {"Infinity", "NaN", "NaN", "NaN", "Infinity", "Infinity"},
    {"0x", "NaN", "NaN", "0", "0", "NaN"},
    {"#ff0000", "NaN", "NaN", "NaN", "NaN", "NaN"},
};

// The same table as a JS engine computes it, one run for all texts; empty without node.
std::vector<std::string> nodeAnswers() {
    std::string list;
    for (const auto& c : kConversions) list += std::string(list.empty() ? "" : ",") + "'" + c.text + "'";
    const std::string script = "for (const t of [" + list +
                               "]) console.log([parseInt(t), parseInt(t, 16), parseInt(t, 10), parseFloat(t), "
                               "Number(t)].map(v => Object.is(v, -0) ? '-0' : String(v)).join(' '))";
    FILE* pipe = popen(("node -e \"" + script + "\" 2>/dev/null").c_str(), "r");
    if (!pipe) return {};
    std::vector<std::string> lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    if (pclose(pipe) != 0) return {};
    return lines;
}

std::string signedShow(double v) { return v == 0 && std::signbit(v) ? "-0" : show(v); }

TEST(QKShaderLibraryTest, AttributeConversionsAgreeWithTheLanguage) {
    const auto node = nodeAnswers();
    if (node.empty()) std::fprintf(stderr, "node is not available: the recorded answers stand alone\n");
    for (std::size_t i = 0; i < std::size(kConversions); ++i) {
        const auto& c = kConversions[i];
        const std::string recorded = std::string(c.autoInt) + " " + c.hexInt + " " + c.decInt + " " + c.floatValue +
                                     " " + c.number;
        if (!node.empty()) EXPECT_EQ(node.at(i), recorded) << "node on \"" << c.text << "\"";
        // Through a header: margin (automatic radix), colour (16), int (10), blur
        // (parseFloat) and numFactor (Number).
        const std::string t = c.text;
        auto record = parse("<s margin='" + t + "' source1='blur' blurAmount='" + t + "'>" +
                            "<var type='color' default='" + t + "'/><var type='int' min='" + t + "'/>" +
                            "<var type='number' numFactor='" + t + "' min='" + t + "'/></s>");
        ASSERT_TRUE(record) << t;
        const std::string ours = signedShow(record->margin) + " " + signedShow(*record->params[0]->defaultValue) +
                                 " " + signedShow(*record->params[1]->minValue) + " " +
                                 signedShow(*record->blurAmount) + " " + signedShow(record->params[2]->numFactor);
        EXPECT_EQ(ours, recorded) << "record fields of \"" << t << "\"";
        EXPECT_EQ(signedShow(*record->params[2]->minValue), c.number) << t;
    }
}

class QKShaderManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        utils::QKDebugOutput::setHook([this](const std::string& line) { log.push_back(line); });
    }
    void TearDown() override { utils::QKDebugOutput::setHook(nullptr); }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
    std::shared_ptr<neb::NEBLocale> locale_ = neb::NEBObject::create<neb::NEBLocale>();
    std::vector<std::string> log;
};

TEST_F(QKShaderManagerTest, RecordFieldsFromTheHeader) {
    auto plain = parse("<shader/>");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->id, "");
    EXPECT_TRUE(plain->pixelLocal) << "absent pixelLocal";
    EXPECT_EQ(plain->margin, 0);
    EXPECT_EQ(plain->shaderType, "glsl");
    EXPECT_EQ(plain->samplingMode, "nearest");
    EXPECT_EQ(plain->minSamplingMode, "nearest");
    EXPECT_EQ(plain->varType, "novars");
    EXPECT_EQ(plain->source1, "none");
    EXPECT_EQ(plain->source2, "none");
    EXPECT_FALSE(plain->blurAmount);
    EXPECT_FALSE(plain->noiseWidth);

    for (const char* flag : {"TRUE", "1", "yes"}) {
        EXPECT_FALSE(parse(std::string("<s pixelLocal='") + flag + "'/>")->pixelLocal) << flag;
    }

    auto full = parse(
        "<effect id='fx' label='$$$/X=Fx' category='stylize' pixelLocal='false' margin='8' samplingMode='linear' "
        "minSamplingMode='mipmap' vartype='custom' source1='noise' noiseWidth='64' noiseHeight='0x20' "
        "noiseBaseX='4.5' noiseBaseY='2' noiseOctaves='3' blurAmount='9' source2='paper'>"
        "<var varname='amount' label='$$$/A=Amount' type='number' min='0' max='100' default='50' doesScale='true' "
        "numFactor='100'/>"
        "<ignored/>"
        "<constant register='2' values='1, 2,3 ,4'/>"
        "<var varname='tone' type='color' default='ff8000'/>"
        "<var varname='wash' type='coloralpha' default='80ff0000'/>"
        "<var varname='mode' type='choice' default='1' titles='One, Two,Three'/>"
        "<var varname='on' type='bool' default='TRUE'/>"
        "<var varname='odd' type='weird' default='3'/>"
        "<var varname='n' type='int' default='4'/>"
        "<var varname='layer' type='layer' default='9'/>"
        "</effect>",
        "\nvoid main() {}\n");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, "fx");
    EXPECT_EQ(full->label, "$$$/X=Fx") << "stored as written";
    EXPECT_EQ(full->category, "stylize");
    EXPECT_FALSE(full->pixelLocal);
    EXPECT_EQ(full->margin, 8);
    EXPECT_EQ(full->samplingMode, "linear");
    EXPECT_EQ(full->minSamplingMode, "mipmap");
    EXPECT_EQ(full->varType, "custom");
    EXPECT_EQ(full->noiseWidth, 64);
    EXPECT_EQ(full->noiseHeight, 32);
    EXPECT_EQ(full->noiseBaseX, 4.5);
    EXPECT_EQ(full->noiseOctaves, 3);
    EXPECT_FALSE(full->blurAmount) << "blur attributes only for a blur source";
    EXPECT_EQ(full->source2, "paper");
    EXPECT_EQ(full->fragmentSource, "\nvoid main() {}\n") << "the line break after the marker stays";

    ASSERT_EQ(full->constants.size(), 1u);
    EXPECT_EQ(full->constants[0].offset, 2);
    EXPECT_EQ(full->constants[0].values, (std::vector<std::string>{"1", " 2", "3 ", "4"}));

    ASSERT_EQ(full->params.size(), 8u);
    const auto& amount = *full->params[0];
    EXPECT_EQ(amount.label, "Amount") << "localised";
    EXPECT_EQ(amount.minValue, 0);
    EXPECT_EQ(amount.maxValue, 100);
    EXPECT_EQ(amount.defaultValue, 50);
    EXPECT_EQ(amount.value, 50);
    EXPECT_TRUE(amount.doesScale);
    EXPECT_EQ(amount.numFactor, 100);
    EXPECT_EQ(amount.numPrecision, 0);
    EXPECT_EQ(amount.stepSize, 0);
    EXPECT_FALSE(amount.snapToZero);
    EXPECT_EQ(full->params[1]->value, 0xFF8000) << "six hex digits without prefix";
    EXPECT_EQ(full->params[2]->value, double(0x80FF0000u)) << "the first two digits are alpha";
    EXPECT_EQ(full->params[3]->value, 1);
    EXPECT_EQ(full->params[3]->choiceTitles, (std::vector<std::string>{"One", " Two", "Three"}));
    EXPECT_EQ(full->params[4]->value, 0) << "only \"true\" is true";
    EXPECT_EQ(full->params[5]->type, "weird");
    EXPECT_FALSE(full->params[5]->defaultValue) << "an unknown type keeps no value";
    EXPECT_FALSE(full->params[5]->value);
    EXPECT_EQ(full->params[6]->value, 4);
    EXPECT_TRUE(std::isnan(*full->params[6]->minValue)) << "an int without min";
    EXPECT_EQ(full->params[7]->value, 0) << "a layer starts at 0 whatever its default";

    auto percent = parse("<s source1='blur' blurAmount='7' blurPercentAmount='25'/>");
    EXPECT_EQ(percent->blurAmount, 0);
    EXPECT_EQ(percent->blurPercentAmount, 0.25);
    auto amountOnly = parse("<s source1='blur' blurAmount='4'/>");
    EXPECT_EQ(amountOnly->blurAmount, 4);
    EXPECT_FALSE(amountOnly->blurPercentAmount);

    // The prefix before the header is dropped; a text without either marker is no shader.
    auto prefixed = QKShaderManager::parseShaderText("// about\n/*$$$<s id='p'/>$$$*/x\n$$$*/y");
    ASSERT_TRUE(prefixed);
    EXPECT_EQ((*prefixed)->fragmentSource, "x\n$$$*/y");
    EXPECT_FALSE(QKShaderManager::parseShaderText("void main() {}"));
    EXPECT_FALSE(QKShaderManager::parseShaderText("/*$$$<s/>"));
    EXPECT_FALSE(QKShaderManager::parseShaderText("<s/>$$$*/"));
}

TEST_F(QKShaderManagerTest, SourcesRegisterAndTheFirstOfAnIdWins) {
    EXPECT_TRUE(QKShaderSource::shaderSourceList().empty());
    auto empty = neb::NEBObject::create<QKShaderManager>();
    empty->postCreate();
    EXPECT_TRUE(empty->shaders().empty());
    EXPECT_EQ(empty->getShaderObjectForName("a"), nullptr);
    EXPECT_EQ(empty->getShaderSourceForName("a"), "");

    source("one", "/*$$$<s id='a' label='first'/>$$$*/A1");
    source("plain", "void main() {} // no markers");
    source("two", "/*$$$<s id='b'/>$$$*/B");
    source("three", "/*$$$<s id='a' label='second'/>$$$*/A2");
    ASSERT_EQ(QKShaderSource::shaderSourceList().size(), 4u);
    auto manager = neb::NEBObject::create<QKShaderManager>();
    EXPECT_EQ(QKShaderManager::instance(), manager) << "the later one replaces the singleton";
    manager->postCreate();
    ASSERT_EQ(manager->shaders().size(), 3u) << "the file without markers is skipped";
    EXPECT_EQ(manager->getShaderObjectForName("a")->label, "first");
    EXPECT_EQ(manager->getShaderSourceForName("a"), "A1");
    EXPECT_EQ(manager->getShaderSourceForName("b"), "B");
    EXPECT_TRUE(log.empty()) << "a text without markers is skipped silently";
}

// A file that did not load, or whose header is damaged, costs only its own shader.
TEST_F(QKShaderManagerTest, SourceWithoutTextOrWithADamagedHeaderIsSkippedWithALogLine) {
    source("missing", "");
    source("broken", "/*$$$<s id='x' label='unclosed>$$$*/X");
    source("bare", "/*$$$ just words $$$*/Y");
    source("good", "/*$$$<s id='g'/>$$$*/G");
    auto manager = neb::NEBObject::create<QKShaderManager>();
    manager->postCreate();
    ASSERT_EQ(manager->shaders().size(), 1u);
    EXPECT_EQ(manager->getShaderSourceForName("g"), "G");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("missing"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("broken"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("bare"), std::string::npos) << log[2];
}

// A header's prelude names another shader whose program text goes before its own: shared
// helpers live once. Declared before or after its users; its own text and a text without
// a prelude stay as read; a prelude that is not there leaves the text alone and says so.
TEST_F(QKShaderManagerTest, APreludeJoinsBeforeTheProgramOfTheShadersThatNameIt) {
    source("early", "/*$$$<s id='e' prelude='p'/>$$$*/E");
    source("prelude", "/*$$$<s id='p' prelude='q'/>$$$*/P;");
    source("inner", "/*$$$<s id='q'/>$$$*/Q;");
    source("late", "/*$$$<s id='l' prelude='p'/>$$$*/L");
    source("lost", "/*$$$<s id='m' prelude='nowhere'/>$$$*/M");
    auto manager = neb::NEBObject::create<QKShaderManager>();
    manager->postCreate();
    EXPECT_EQ(manager->getShaderObjectForName("e")->prelude, "p");
    EXPECT_EQ(manager->getShaderSourceForName("e"), "P;E") << "the prelude as read, not joined again";
    EXPECT_EQ(manager->getShaderSourceForName("l"), "P;L");
    EXPECT_EQ(manager->getShaderSourceForName("p"), "Q;P;");
    EXPECT_EQ(manager->getShaderSourceForName("q"), "Q;");
    EXPECT_EQ(manager->getShaderSourceForName("m"), "M");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("nowhere"), std::string::npos) << log[0];
}

}  // namespace
