// The manager's runs along named paths: where a run starts, where it ends, the one answer
// it gives (none after a cancel), and the shared manager's users.
#include <gtest/gtest.h>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "convert/ConvertTestSupport.h"
#include "convert/QKConverterClasses.h"
#include "convert/QKConverterManager.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/application/NEBFramework.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"

namespace convert::test {
namespace {

// Ids of the steps in the order their doConversion was entered. The steps are built from the XML,
// not by the tests, so they report through these globals, which have to be cleared before a run is
// judged.
std::vector<std::string> gRuns;
std::vector<std::string> gPosts;

// A step that turns the text in its "accepts" attribute into the one in "gives", or
// fails with "error"; with "later" it finishes only when finish() is called.
class TextStep : public QKConverter {
public:
    void readXML() override {
        QKConverter::readXML();
        iContentType = get_xml().attribute("type");
    }
    // The isString test comes first so that asString is asked of text alone. The match is exact:
    // 'ab' takes "a" and refuses "b", which is what moves the start of a run along the path.
    bool canConvert(const aeris::Value& data) override {
        return data.isString() && data.asString() == get_xml().attribute("accepts");
    }
    // The id is noted before the outcome is known, so a step that fails or waits still counts as
    // run; 'broken' therefore shows up in the runs of the failing path.
    void doConversion(const aeris::Value&) override {
        gRuns.push_back(get_id());
        // Returning without reporting either outcome leaves the run open until a test calls
        // finish() on this step.
        if (get_xml().hasAttribute("later")) return;
        finish();
    }
    // The presence of "error" decides, whatever its text. A step with it reports no result, so
    // 'broken' needs no "gives".
    void finish() {
        if (get_xml().hasAttribute("error")) {
            conversionError(get_xml().attribute("error"));
        } else {
            conversionComplete(aeris::Value(get_xml().attribute("gives")));
        }
    }
    void postConvert() override {
        gPosts.push_back(get_id());
        QKConverter::postConvert();
    }
};

// Five steps name the manager 'converterManager' and 'stray' names another. The path 'chain' also
// holds an element that is not a conversion and an id that no converter has; neither may show up
// in the runs. The path 'again' is given twice, and the run from "a" to "tb" can succeed only
// through the later one, which holds 'ab'.
constexpr const char* kResources =
    "<resource><moduleResource id='converterManager'><qkconvertermanager id='converterManager'><objects>"
    "<textstep id='ab' converterManager='converterManager' accepts='a' gives='b' type='tb'/>"
    "<textstep id='bc' converterManager='converterManager' accepts='b' gives='c' type='tc'/>"
    "<textstep id='cd' converterManager='converterManager' accepts='c' gives='d' type='td'/>"
    "<textstep id='broken' converterManager='converterManager' accepts='b' error='It broke' type='tx'/>"
    "<textstep id='slow' converterManager='converterManager' accepts='s' gives='t' type='ts' later='1'/>"
    "<textstep id='stray' converterManager='nobody' accepts='a' gives='z' type='tz'/>"
    "</objects></qkconvertermanager></moduleResource>"
    "<xmlResource id='conversionPaths'><paths>"
    "<path id='chain'><conversion converterID='ab'/><other converterID='broken'/>"
    "<conversion converterID='unknown'/><conversion converterID='bc'/><conversion converterID='cd'/></path>"
    "<path id='failing'><conversion converterID='ab'/><conversion converterID='broken'/>"
    "<conversion converterID='cd'/></path>"
    "<path id='empty'/>"
    "<path id='again'><conversion converterID='cd'/></path>"
    "<path id='again'><conversion converterID='ab'/></path>"
    "<path id='slow'><conversion converterID='slow'/></path>"
    "<path id='stray'><conversion converterID='stray'/></path>"
    "</paths></xmlResource></resource>";

class ConverterManagerTest : public ::testing::Test {
protected:
    // The order matters: the tag textstep has to be registered and the classes consolidated before
    // loadResource meets that tag in the XML. The globals are emptied last, so each test starts
    // with blank records.
    ConverterManagerTest() {
        neb::NEBFramework::defineClasses();
        QKConverterClasses::define();
        neb::NEBClasses::registerClass("textstep", neb::NEBClass::define<TextStep, QKConverter>("convert::test::TextStep"));
        neb::NEBClasses::consolidateClasses();
        neb::NEBObject::create<neb::NEBLocale>();
        neb::NEBApplicationInterface::set_instance(application_);
        neb::NEBResource::loadResource(aeris::XML::parse(kResources));
        gRuns.clear();
        gPosts.clear();
    }

    // The loop and the class state are declared first, so they exist before the application and
    // the caller are made and are destroyed after them.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
    std::shared_ptr<ModuleApplication> application_ = std::make_shared<ModuleApplication>();
    std::shared_ptr<Answers> caller_ = neb::NEBObject::create<Answers>();
};

TEST_F(ConverterManagerTest, ARunStartsAtTheFirstStepThatTakesTheInputAndEndsAtTheTarget) {
    const struct {
        const char* data;
        const char* type;
        const char* path;
        const char* state;
        const char* answer;  // the result, or the error text
        // The expected ids serve for the inputs released as well. From "a" to "td", 'ab' gives "b"
        // of type tb, 'bc' gives "c" of type tc, and 'cd' gives "d" of type td, which ends the
        // run. From "b", 'ab' refuses the input and the run starts at 'bc'. For ts, a type of the
        // registered 'slow', the chain is used up after three steps and the run fails; for none
        // and tz no registered converter has the type, so nothing runs.
        std::vector<std::string> runs;
    } cases[] = {
        {"a", "td", "chain", QKConverterManager::CONVERSION_COMPLETE, "d", {"ab", "bc", "cd"}},
        {"b", "td", "chain", QKConverterManager::CONVERSION_COMPLETE, "d", {"bc", "cd"}},
        {"a", "tc", "chain", QKConverterManager::CONVERSION_COMPLETE, "c", {"ab", "bc"}},
        {"a", "tb", "again", QKConverterManager::CONVERSION_COMPLETE, "b", {"ab"}},
        {"a", "ts", "chain", QKConverterManager::CONVERSION_ERROR, "Converter not initialized", {"ab", "bc", "cd"}},
        {"q", "td", "chain", QKConverterManager::CONVERSION_ERROR, "Converter not initialized", {}},
        {"a", "tb", "empty", QKConverterManager::CONVERSION_ERROR, "Converter not initialized", {}},
        {"a", "td", "failing", QKConverterManager::CONVERSION_ERROR, "It broke", {"ab", "broken"}},
        {"a", "td", "nowhere", QKConverterManager::CONVERSION_ERROR, "Conversion path not registered", {}},
        {"a", "none", "chain", QKConverterManager::CONVERSION_ERROR, "Conversion path not registered", {}},
        {"a", "tz", "stray", QKConverterManager::CONVERSION_ERROR, "Conversion path not registered", {}},
    };
    // One manager serves all the cases, so a failed run must leave nothing behind that changes the
    // next one.
    auto manager = QKConverterManager::create();
    ASSERT_TRUE(manager);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " to " + c.type + " along " + c.path);
        gRuns.clear();
        gPosts.clear();
        caller_->answers.clear();
        manager->convertTo(aeris::Value(c.data), c.type, caller_->message(), c.path);
        // These steps finish inside convertTo, so the answer is there without turning the loop.
        // The assertion also guards the index below.
        ASSERT_EQ(caller_->answers.size(), 1u);
        const auto& answer = caller_->answers[0];
        EXPECT_EQ(answer.state, c.state);
        if (answer.state == QKConverterManager::CONVERSION_COMPLETE) {
            EXPECT_EQ(answer.result.asString(), c.answer);
        } else {
            EXPECT_EQ(answer.error, c.answer);
        }
        EXPECT_EQ(gRuns, c.runs);
        // Every converter that ran released its input.
        EXPECT_EQ(gPosts, c.runs);
    }
}

TEST_F(ConverterManagerTest, AfterCancelNoAnswerComesEvenWhenTheConverterFinishes) {
    auto manager = QKConverterManager::create();
    manager->convertTo(aeris::Value("s"), "ts", caller_->message(), "slow");
    EXPECT_TRUE(manager->isProcessing());
    EXPECT_TRUE(caller_->answers.empty());
    auto slow = std::dynamic_pointer_cast<TextStep>(manager->converters().at("slow"));
    manager->cancel();
    EXPECT_TRUE(slow->isCancelled());
    slow->finish();
    EXPECT_TRUE(caller_->answers.empty());
    // The step was released exactly once although its answer was swallowed.
    EXPECT_EQ(gPosts, std::vector<std::string>{"slow"});

    // The next run clears the flag and answers again.
    manager->convertTo(aeris::Value("s"), "ts", caller_->message(), "slow");
    EXPECT_FALSE(slow->isCancelled());
    slow->finish();
    ASSERT_EQ(caller_->answers.size(), 1u);
    EXPECT_EQ(caller_->answers[0].result.asString(), "t");
}

TEST_F(ConverterManagerTest, TheSharedManagerLastsUntilItsLastUserReleasesIt) {
    auto first = QKConverterManager::acquire();
    auto second = QKConverterManager::acquire();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    first->convertTo(aeris::Value("s"), "ts", caller_->message(), "slow");
    QKConverterManager::release();
    // The other user's run still answers.
    std::dynamic_pointer_cast<TextStep>(second->converters().at("slow"))->finish();
    ASSERT_EQ(caller_->answers.size(), 1u);
    // One use was left, so this acquire brings the count to two and the two releases below bring
    // it to zero.
    EXPECT_EQ(QKConverterManager::acquire(), second);
    QKConverterManager::release();
    QKConverterManager::release();
    EXPECT_EQ(QKConverterManager::useCount(), 0);
    auto fresh = QKConverterManager::acquire();
    // The old manager is still held by first and second, so its address cannot be reused and the
    // comparison proves that a new object was made.
    EXPECT_NE(fresh, second);
    // The five steps that name this manager; 'stray' is left out.
    EXPECT_EQ(fresh->converters().size(), 5u);
    QKConverterManager::release();
    // More releases than acquires do nothing.
    QKConverterManager::release();
    EXPECT_EQ(QKConverterManager::useCount(), 0);
}

// Both managers come from the same resource and carry the same id, so a converter that found its
// manager by id alone could end up with the wrong one. The check compares the objects themselves.
TEST_F(ConverterManagerTest, ManagersMadeOneAfterAnotherEachKeepTheirOwnConverters) {
    auto one = QKConverterManager::create();
    auto two = QKConverterManager::create();
    for (const auto& [id, converter] : one->converters()) EXPECT_EQ(converter->converterManager(), one) << id;
    for (const auto& [id, converter] : two->converters()) EXPECT_EQ(converter->converterManager(), two) << id;
}

TEST(ConverterUncompress, InflatesByNameAndRewinds) {
    EXPECT_EQ(QKConverter::uncompressByteArray(nullptr), nullptr);
    const std::string text = "pixels pixels pixels";
    // With "none" and with "ZLIB" in capitals the plain text must come back unchanged; names are
    // matched by case, since inflating plain text as zlib would raise.
    const struct {
        const char* name;
        bool packed;
        aeris::CompressionAlgorithm algorithm;
    } cases[] = {{"zlib", true, aeris::CompressionAlgorithm::ZLIB},
                 {"deflate", true, aeris::CompressionAlgorithm::DEFLATE},
                 {"none", false, {}},
                 {"ZLIB", false, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = std::make_shared<aeris::ByteArray>();
        bytes->writeUTFBytes(text);
        if (c.packed) bytes->compress(c.algorithm);
        const auto stored = bytes->toString();
        // A position other than 0, so that the rewind can be seen.
        bytes->setPosition(3);
        auto out = QKConverter::uncompressByteArray(bytes, c.name);
        // The same object comes back: the bytes are inflated in place, and the caller's own
        // reference sees the change.
        EXPECT_EQ(out, bytes);
        EXPECT_EQ(out->position(), 0u);
        EXPECT_EQ(out->toString(), c.packed ? text : stored);
    }
    auto damaged = std::make_shared<aeris::ByteArray>();
    damaged->writeUTFBytes("not a stream");
    // With a known name the damaged stream is an input error; with an unknown name the call itself
    // is refused, whatever the bytes hold.
    EXPECT_THROW(QKConverter::uncompressByteArray(damaged, "zlib"), aeris::IOError);
    EXPECT_THROW(QKConverter::uncompressByteArray(damaged, "lz4"), aeris::IllegalOperationError);
}

}  // namespace
}  // namespace convert::test
