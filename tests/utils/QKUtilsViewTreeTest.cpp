#include <gtest/gtest.h>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/view/NEBView.h"
#include "utils/QKUtils.h"

using utils::QKUtils;

namespace {

// Notes its id in a shared log when it is given a message.
class LoggingView : public neb::NEBView {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        log->push_back(get_id());
        return message->get_selector() == "stop";
    }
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
    EXPECT_EQ(*log, (std::vector<std::string>{"root", "a", "a1", "b"}));
}

TEST(QKUtilsViewTree, TheDisplayTreeAsText) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope state;
    auto root = std::make_shared<aeris::Sprite>();
    root->setName("root");
    auto back = std::make_shared<aeris::Shape>();
    back->setName("back");
    back->setAlpha(0.5);
    auto front = std::make_shared<aeris::Sprite>();
    front->setName("front");
    front->setScaleX(2);
    front->setCacheAsBitmap(true);
    front->setBlendMode("multiply");
    root->addChild(back);
    root->addChild(front);
    QKUtils::inspectViewHierachie(root);
    EXPECT_EQ(QKUtils::viewHierachie(),
              "Sprite name=root visible=true caB=false caBM=false filter=false blendMode=normal scaleX=1 scaleY=1 "
              "alpha=1 scale9=false mask=false\n"
              "    Sprite name=front visible=true caB=true caBM=false filter=false blendMode=multiply scaleX=2 "
              "scaleY=1 alpha=1 scale9=false mask=false\n"
              "    Shape name=back visible=true caB=false caBM=false filter=false blendMode=normal scaleX=1 scaleY=1 "
              "alpha=0.5 scale9=false mask=false\n");
}
