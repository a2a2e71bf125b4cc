/*
 * Runs ImageJob with work supplied as lambdas and checks the status code each run ends with.
 * ScriptedJob hands its lambda to the job's thread through work(); the tests then launch, join or
 * stop it and read status().
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "extension/native/ImageJob.h"

namespace extension::native::test {
namespace {

class ScriptedJob : public ImageJob {
public:
    explicit ScriptedJob(std::function<void()> body) : body_(std::move(body)) {}
    // The stop belongs in this destructor: body_ and the work() override must outlive the thread
    // that uses them.
    ~ScriptedJob() override { stop(); }

protected:
    void work() override { body_(); }

private:
    std::function<void()> body_;
};

// Whatever a job's work throws ends it with a code; nothing leaves its thread.
TEST(ImageJobTest, FailuresEndTheJobWithNegativeCodes) {
    struct Case {
        const char* name;
        std::function<void()> body;
        int expected;
    };
    // The reshape makes OpenCV itself throw: four single values cannot be divided into pixels of
    // three channels.
    const Case cases[] = {
        {"finishes", [] {}, imageJobCodes::kDone},
        {"allocation", [] { throw std::bad_alloc(); }, imageJobCodes::kOutOfMemory},
        {"image library", [] { (void)cv::Mat(2, 2, CV_8UC1).reshape(3); }, imageJobCodes::kError},
        {"image library memory", [] { throw cv::Exception(cv::Error::StsNoMem, "", "", "", 0); },
         imageJobCodes::kOutOfMemory},
        {"anything else", [] { throw std::runtime_error("no"); }, imageJobCodes::kError},
    };
    for (const Case& c : cases) {
        ScriptedJob job(c.body);
        // A job that was never launched already reports running.
        EXPECT_EQ(job.status(), imageJobCodes::kRunning) << c.name;
        ASSERT_TRUE(job.launch()) << c.name;
        job.join();
        EXPECT_EQ(job.status(), c.expected) << c.name;
    }
}

TEST(ImageJobTest, ALaunchStopsAndJoinsTheRunningWork) {
    std::atomic<int> runs{0};
    ScriptedJob* self = nullptr;
    ScriptedJob job([&] {
        ++runs;
        for (;;) self->control().check();  // ends only by a stop
    });
    // The lambda reaches the job through this pointer, so it must be set before the first launch.
    self = &job;
    ASSERT_TRUE(job.launch());
    ASSERT_TRUE(job.launch());  // the first work is stopped and joined first
    job.stop();
    EXPECT_EQ(runs, 2);
    // A stopped job has no code of its own; it ends as an error.
    EXPECT_EQ(job.status(), imageJobCodes::kError);
}

}  // namespace
}  // namespace extension::native::test
