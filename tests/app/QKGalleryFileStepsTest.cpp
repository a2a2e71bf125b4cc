// The gallery's multi-file operations on the virtual clock: the progress of each step and
// when it comes, a file that has gone skipped, a failed file ending the run and named.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <string>
#include <utility>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "gallery/QKGalleryFileSteps.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"

namespace app::test {
namespace {

using Steps = gallery::QKGalleryFileSteps;

// Each test calls run() once, which builds the items, wires an Operation whose callbacks write
// into the fields below, starts the steps object and drives the clock until the run must be over.
// The test then compares what was recorded. The fields are never cleared, so a second run() in one
// test would add to the first one's records.
class FileStepsTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so the loop and the class scope are already in
    // place when the locale is created.
    FileStepsTest() { neb::NEBObject::create<neb::NEBLocale>(); }

    std::shared_ptr<gallery::QKGalleryItem> item(const std::string& name) {
        return gallery::QKSyncResourceHandler::createItem("/" + name, name, "file");
    }
    // A run whose operation answers at once (an error for the names in `failing`), files
    // missing from `present` gone.
    void run(const char* selector, const std::vector<std::string>& names, const std::vector<std::string>& present,
             const std::vector<std::string>& failing = {}) {
        gallery::QKGalleryItemList files;
        for (const auto& name : names) files.push_back(item(name));
        Steps::Operation operation;
        // The name lists are captured by copy, so the callbacks stay valid however long the steps
        // object keeps the operation.
        operation.exists = [present](const gallery::QKGalleryItem& i) {
            return std::find(present.begin(), present.end(), i.name) != present.end();
        };
        // The answer comes from inside the call itself, before run returns. An empty text means
        // success, and other text is the cause of the failure.
        operation.run = [this, failing](const std::shared_ptr<gallery::QKGalleryItem>& i,
                                        std::function<void(const std::string&)> done) {
            ran.push_back(i->name);
            done(std::find(failing.begin(), failing.end(), i->name) != failing.end() ? "the disk is full" : "");
        };
        operation.progress = [this](int current, int count) {
            // To 10 ms: a step's "next turn" takes a tick of the clock.
            progress.push_back({std::round((loop_->now() - start_) / 10) * 10, std::to_string(current) + "/" + std::to_string(count)});
        };
        operation.fileDone = [this](const std::shared_ptr<gallery::QKGalleryItem>& i) { done.push_back(i->name); };
        // `failed` is null when no file failed, and `failure` then becomes empty. Otherwise it
        // takes the sentence a user would read.
        operation.finished = [this, selector](const std::shared_ptr<gallery::QKGalleryItem>& failed,
                                              const std::string& error) {
            ++finishes;
            failure = failed ? Steps::failureText(selector, *failed, error) : "";
        };
        // Taken before start(), because the first progress call belongs to 0 ms and is measured
        // from here.
        start_ = loop_->now();
        steps->start(selector, std::move(files), std::move(operation));
        // 100 turns of 50 ms make 5000 ms, well past the longest run here, whose last progress
        // comes at 3000 ms.
        for (int i = 0; i < 100; ++i) loop_->advance(50);
    }

    // Members are built in this order and destroyed in reverse, so the loop and the class scope
    // must stay above `steps`, which is created within them.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classes_;
    std::shared_ptr<Steps> steps = neb::NEBObject::create<Steps>();
    double start_ = 0;
    std::vector<std::pair<double, std::string>> progress;  // ms after the start, "current/count"
    std::vector<std::string> ran, done;
    int finishes = 0;
    // A starting value that no run produces: a clean end leaves "", so a test can tell it from an
    // end that was never reported.
    std::string failure = "unset";
};

using Progress = std::vector<std::pair<double, std::string>>;
using FileNames = std::vector<std::string>;

// File n shows its progress at (n - 1) * 1000 ms. The closing call at 3000 ms repeats 3/3, so
// three files give four entries.
TEST_F(FileStepsTest, ThreeFilesASecondApart) {
    run(Steps::DELETE, {"a", "b", "c"}, {"a", "b", "c"});
    EXPECT_EQ(progress, (Progress{{0, "1/3"}, {1000, "2/3"}, {2000, "3/3"}, {3000, "3/3"}}));
    EXPECT_EQ(ran, (FileNames{"a", "b", "c"}));
    EXPECT_EQ(done, (FileNames{"a", "b", "c"}));
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(failure, "");
}

// "b" is not in `present`, so it is never handed to the operation and `ran` lacks it, yet fileDone
// still reports it so that it can leave the display. The closing call comes at 2100 ms, where a
// file that was there would give 2000.
TEST_F(FileStepsTest, AFileThatHasGoneIsSkippedAndTheEndFollows) {
    run(Steps::DELETE, {"a", "b"}, {"a"});
    // The last, skipped, is taken away with the end 100 ms after its step.
    EXPECT_EQ(progress, (Progress{{0, "1/2"}, {1000, "2/2"}, {2100, "2/2"}}));
    EXPECT_EQ(ran, FileNames{"a"});
    EXPECT_EQ(done, (FileNames{"a", "b"}));
    EXPECT_EQ(finishes, 1);
}

// The second of four files fails: "c" and "d" are never tried, and the failed file is not reported
// as done. The angle brackets in its name must come through unescaped in the sentence.
TEST_F(FileStepsTest, AFailedFileEndsTheRunAndIsNamed) {
    run(Steps::MOVE, {"a", "Trip <1>", "c", "d"}, {"a", "Trip <1>", "c", "d"}, {"Trip <1>"});
    EXPECT_EQ(ran, (FileNames{"a", "Trip <1>"}));
    EXPECT_EQ(done, FileNames{"a"}) << "the files not yet done stay";
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(failure, "\"Trip <1>\" could not be moved: the disk is full");
}

// An empty list still gets one progress call, 0/0 at 0 ms, and one finish, so a caller waiting for
// the end is not left waiting.
TEST_F(FileStepsTest, NoFilesEndsAtOnce) {
    run(Steps::DUPLICATE, {}, {});
    EXPECT_EQ(progress, (Progress{{0, "0/0"}}));
    EXPECT_EQ(finishes, 1);
}

// An operation that answers later, and twice: the second answer changes nothing.
TEST_F(FileStepsTest, ALaterAnswerGoesOnOnce) {
    std::function<void(const std::string&)> pending;
    Steps::Operation operation;
    // `exists` and `progress` are left unset here, so the steps must also run with those callbacks
    // empty. The answer is only stored, which holds the file open until the test calls it.
    operation.run = [&](const std::shared_ptr<gallery::QKGalleryItem>&,
                        std::function<void(const std::string&)> answer) { pending = std::move(answer); };
    operation.fileDone = [this](const std::shared_ptr<gallery::QKGalleryItem>& i) { done.push_back(i->name); };
    operation.finished = [this](const std::shared_ptr<gallery::QKGalleryItem>&, const std::string&) { ++finishes; };
    steps->start(Steps::DUPLICATE, {item("a")}, std::move(operation));
    loop_->advance(1000);
    // Fatal on failure, since calling an empty std::function below would throw.
    ASSERT_TRUE(pending);
    EXPECT_EQ(finishes, 0);
    // The clock is not moved between these answers and the checks, so the file's completion and
    // the finish must both happen inside the first call.
    pending("");
    pending("late");
    EXPECT_EQ(done, FileNames{"a"});
    EXPECT_EQ(finishes, 1);
}

// The cause follows a colon only when there is one; an empty error must not leave a colon hanging
// at the end.
TEST_F(FileStepsTest, EachOperationNamesItsFile) {
    auto item = gallery::QKSyncResourceHandler::createItem("/Beach", "Beach", "file");
    EXPECT_EQ(gallery::QKGalleryFileSteps::failureText(gallery::QKGalleryFileSteps::DELETE, *item, ""),
              "\"Beach\" could not be deleted");
    EXPECT_EQ(gallery::QKGalleryFileSteps::failureText(gallery::QKGalleryFileSteps::DUPLICATE, *item, "no room"),
              "\"Beach\" could not be duplicated: no room");
}

// Keeps the state and data of what it is sent.
class Requester : public neb::NEBObject {
public:
    // A message that is not a state message is recorded as "", so it still counts as an arrival.
    // `data` holds the last message's data only.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto state = std::dynamic_pointer_cast<neb::NEBStateMessage>(message);
        states.push_back(state ? state->get_state() : "");
        data = message->get_data();
        return true;
    }
    std::vector<std::string> states;
    aeris::Value data;
};

// Store replies made on someone else's behalf reach that requester, each once; a failed
// move into the store too, with its cause.
TEST_F(FileStepsTest, StoreRepliesReachTheirRequester) {
    // An empty `answered` means that answerRequester must return false and the requester hear
    // nothing, as for a progress state or for renameFile. Empty strings are used instead of null
    // because the checks below read the first character.
    const struct {
        const char* selector;
        const char* state;
        const char* answered;  // "" for none
        const char* carried;   // the data handed on, "" for none
    } cases[] = {
        {"createDirectory", Steps::STATE_COMPLETE, Steps::COMPLETE, "directory"},
        {"createDirectory", Steps::STATE_ERROR, Steps::ERROR, "error"},
        {"moveFileToSync", Steps::STATE_COMPLETE, Steps::COMPLETE, ""},
        {"moveFileToSync", Steps::STATE_ERROR, Steps::ERROR, "error"},
        {"getNodes", Steps::STATE_COMPLETE, Steps::COMPLETE, "files"},
        {"getRootNodes", Steps::STATE_ERROR, Steps::ERROR, "error"},
        {"getNodes", "QKSyncEngineStateProgress", "", ""},
        {"renameFile", Steps::STATE_COMPLETE, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " " + c.state);
        // A new requester for each row, so its list can hold at most the one answer expected.
        auto requester = neb::NEBObject::create<Requester>();
        // The reply carries this outer message as its last argument, and that is the route by
        // which the answer finds the requester.
        auto outer = std::make_shared<neb::NEBStateMessage>("outer", requester, "None");
        auto reply = std::make_shared<neb::NEBStateMessage>(c.selector, steps, c.state, outer);
        // Every reply holds all three keys, so any row can name the one that must be handed on.
        reply->set_data(aeris::Value::map({{"directory", "/Trips"},
                                           {"files", aeris::Value::array({"a", "b"})},
                                           {"error", "Error importing file: Not enough space on the disk."}}));
        // The first character of an empty text is 0, so "" expects false and any other text
        // expects true.
        EXPECT_EQ(Steps::answerRequester(reply), *c.answered != 0);
        EXPECT_EQ(requester->states, *c.answered ? std::vector<std::string>{c.answered} : std::vector<std::string>{});
        if (*c.carried) EXPECT_EQ(requester->data.get(c.carried), reply->get_data().get(c.carried));
    }
}

}  // namespace
}  // namespace app::test
