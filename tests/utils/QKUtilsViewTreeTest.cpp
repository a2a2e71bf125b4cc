/*
 * Exercises the view-tree helpers of QKUtils: passing a message down a tree, saving a display tree
 * as indented text, and refusing dump names that are not plain file names. The two tree tests hold
 * a virtual main loop and a ClassState scope for as long as their objects live. The dump test also
 * points HOME at a temporary directory, so the file it reads back is its own.
 */
#include <gtest/gtest.h>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/view/NEBView.h"
#include "utils/QKUtils.h"

#include <filesystem>
#include <fstream>

#include "aeris/core/XML.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "support/ErrorId.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using utils::QKUtils;

namespace {

// Notes its id in a shared log when it is given a message.
class LoggingView : public neb::NEBView {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        log->push_back(get_id());
        return message->get_selector() == "stop";
    }
    // One log is shared by the views of a test, so it shows their order relative to each other. It
    // must be set before a message arrives, since takeMessage dereferences it unchecked.
    std::shared_ptr<std::vector<std::string>> log;
};

}  // namespace

TEST(QKUtilsViewTree, MessagesReachEveryViewParentFirst) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope state;
    auto log = std::make_shared<std::vector<std::string>>();
    const auto view = [&](const std::string& id) {
        auto v = neb::NEBObject::create<LoggingView>();
        v->set_id(id);
        v->log = log;
        return v;
    };
    auto root = view("root"), a = view("a"), a1 = view("a1"), b = view("b");
    root->addSubview(a);
    a->addSubview(a1);
    root->addSubview(b);
    // A view that takes the message does not keep it from the rest.
    QKUtils::sendMessageToViewHierachy(root, std::make_shared<neb::NEBControlMessage>("stop", nullptr, false, "none"));
    // The order is depth first: a1 comes before its parent's sibling b, where a level-by-level
    // walk would give root, a, b, a1.
    EXPECT_EQ(*log, (std::vector<std::string>{"root", "a", "a1", "b"}));
}

TEST(QKUtilsViewTree, TheDisplayTreeIsSavedAsTextInTheDocumentsFolder) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope state;
    lumora::test::TempDir home;
    lumora::test::ScopedEnv homeVariable("HOME", home.path().string());
    lumora::test::ScopedEnv configVariable("XDG_CONFIG_HOME", (home / "config").string());
    std::filesystem::create_directories(home / "Documents");
    neb::NEBObject::createWithXML<neb::NEBLocalFileSystem>(aeris::XML::parse(R"(<localFileSystem id="localFS"/>)"));
    auto root = std::make_shared<aeris::Sprite>();
    root->setName("root");
    auto back = std::make_shared<aeris::Shape>();
    back->setName("back");
    // This and the setters on front move fields off their defaults, so the expected text proves
    // they are read from each object.
    back->setAlpha(0.5);
    auto front = std::make_shared<aeris::Sprite>();
    front->setName("front");
    front->setScaleX(2);
    front->setCacheAsBitmap(true);
    front->setBlendMode("multiply");
    root->addChild(back);
    root->addChild(front);
    QKUtils::inspectViewHierachie(root, "tree");
    EXPECT_EQ(QKUtils::viewHierachie(), "") << "the text is not kept once saved";
    std::ifstream in(home / "Documents" / "tree.txt");
    // A missing file gives an empty string here, so it shows up as a mismatch below.
    const std::string saved{std::istreambuf_iterator<char>(in), {}};
    // Children are listed last added first, so front precedes back, and each level indents by four
    // spaces.
    EXPECT_EQ(saved,
              "Sprite name=root visible=true caB=false caBM=false filter=false blendMode=normal scaleX=1 scaleY=1 "
              "alpha=1 scale9=false mask=false\n"
              "    Sprite name=front visible=true caB=true caBM=false filter=false blendMode=multiply scaleX=2 "
              "scaleY=1 alpha=1 scale9=false mask=false\n"
              "    Shape name=back visible=true caB=false caBM=false filter=false blendMode=normal scaleX=1 scaleY=1 "
              "alpha=0.5 scale9=false mask=false\n");
}

TEST(QKUtilsViewTree, ADumpNameWithAPathIsRefused) {
    aeris::ClassState::Scope state;
    for (const char* name : {"", ".", "..", "../escape", "a/b", "a\\b"})
        EXPECT_THROWS_ERROR_ID(QKUtils::requirePlainFileName(name), aeris::ArgumentError,
                               aeris::errorIds::PARAMETER_NOT_ACCEPTED)
            << name;
    // The accepted case has no assertion: an exception thrown here fails the test.
    QKUtils::requirePlainFileName("tree");
}
