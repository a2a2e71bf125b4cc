/*
 * Tests how subjects tell their observers about changes and how a command model runs, ends and
 * cancels commands. A subject prepares a message before a value changes and sends it afterwards to
 * the entries registered for that key, while a selector goes to all entries. A command model makes
 * a new command per message, keeps it in its active list until it finishes or is cancelled, then
 * lets the target know and disposes of the command. The helper classes record deliveries and
 * cancels so that order and object identity can be compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "gallery/QKCommand.h"
#include "gallery/QKCommandModel.h"

namespace gallery::test {
namespace {

// Records what reaches it: selector or key, and the context of the entry told.
class Recorder : public neb::NEBMessageHandler {
public:
    struct Seen {
        std::string what;
        aeris::Value context;
    };
    std::vector<Seen> seen;
    std::vector<std::shared_ptr<neb::NEBMessage>> messages;
    // Returns false, so a recorded message counts as not handled.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        messages.push_back(message);
        std::string what = message->get_selector();
        if (auto key = std::dynamic_pointer_cast<QKSubjectKeyMessage>(message)) what = "key:" + key->key;
        // The context is read during delivery, because the data of a message can be emptied later,
        // as happens when a command is disposed.
        seen.push_back({what, message->get_data().get("context")});
        return false;
    }
};

// A subject with one readable property, "level".
class Levelled : public QKSubject {
public:
    int level = 0;
    aeris::Value valueForKey(const std::string& key) const override {
        return key == "level" ? aeris::Value(level) : aeris::Value::undefined();
    }
    // The order matters: the first call has to see the old value and the last one the new. Going
    // from 0 to 3 gives a message with oldValue 0 and newValue 3. The key may differ from "level",
    // though level is what gets assigned.
    void change(const std::string& key, int to) {
        willChangeValueForKey(key);
        level = to;
        didChangeValueForKey(key);
    }
    // Starts two changes but ends one, and names the first key when ending, to show which pending
    // message is sent.
    void twoWillChanges(const std::string& first, const std::string& second) {
        willChangeValueForKey(first);
        willChangeValueForKey(second);
        didChangeValueForKey(first);
    }
};

// Ends only when cancelled; records the order of its cancels.
class Waiting : public QKCommand {
public:
    // Shared by all instances and kept between tests, so a test that reads it has to clear it
    // first. The pointers own nothing; the commands must be kept alive elsewhere while they are
    // compared.
    static inline std::vector<Waiting*> cancelled;
    void cancel() override {
        // Recorded before the base class cancels, so the list shows the order in which the cancels
        // arrive.
        cancelled.push_back(this);
        QKCommand::cancel();
    }
};

class Immediate : public QKCommand {
public:
    // Finishes inside execute, so the command ends while the model is still in the call that
    // started it.
    void execute() override {
        iCommandMessage->setValue("answer", 42);
        finished();
    }
};

class CommandModelTest : public ::testing::Test {
protected:
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state_;
};

TEST_F(CommandModelTest, ObserversAreToldPerMatchingEntryWithTheirContexts) {
    auto subject = neb::NEBObject::create<Levelled>();
    auto both = neb::NEBObject::create<Recorder>();
    auto all = neb::NEBObject::create<Recorder>();
    // One observer may hold several entries. Each has its own key and context and is told
    // separately.
    subject->addObserverForKey(both, "level", aeris::Value("first"));
    subject->addObserverForKey(both, "other", aeris::Value("second"));
    subject->addObserver(all, aeris::Value("everything"));

    subject->change("level", 3);
    ASSERT_EQ(both->seen.size(), 1u);
    EXPECT_EQ(both->seen[0].what, "key:level");
    EXPECT_EQ(both->seen[0].context.asString(), "first");
    auto change = std::dynamic_pointer_cast<QKSubjectKeyChangeMessage>(both->messages[0]);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->oldValue.asNumber(), 0);
    EXPECT_EQ(change->newValue.asNumber(), 3);
    EXPECT_EQ(change->get_subject(), subject);
    // An entry without a key hears no key change, but every selector.
    EXPECT_TRUE(all->seen.empty());

    // A selector ignores the keys: the observer with two entries hears it twice, going from 1
    // record to 3, and the one without a key hears it once.
    subject->notifyObserversForSelector("refresh");
    ASSERT_EQ(both->seen.size(), 3u);
    EXPECT_EQ(both->seen[1].context.asString(), "first");
    EXPECT_EQ(both->seen[2].context.asString(), "second");
    ASSERT_EQ(all->seen.size(), 1u);
    EXPECT_EQ(all->seen[0].what, "refresh");
    EXPECT_EQ(all->messages[0]->get_type(), QKSubjectMessage::TYPE_SUBJECT);
}

TEST_F(CommandModelTest, RemoveObserverDropsEveryEntryOfItAndKeepsTheOthersInOrder) {
    auto subject = neb::NEBObject::create<Levelled>();
    auto gone = neb::NEBObject::create<Recorder>();
    auto a = neb::NEBObject::create<Recorder>();
    auto b = neb::NEBObject::create<Recorder>();
    // The entries to be dropped lie next to each other and also at the end, so a removal that
    // skips the neighbour of an erased entry, or stops after the first hit, would leave more than
    // two.
    subject->addObserver(a);
    subject->addObserver(gone);
    subject->addObserverForKey(gone, "level");
    subject->addObserver(b);
    subject->addObserverForKey(gone, "level");
    subject->removeObserver(gone);
    // Removing an observer that was never added changes nothing.
    subject->removeObserver(neb::NEBObject::create<Recorder>());
    ASSERT_EQ(subject->observers().size(), 2u);
    // The list holds its observers weakly, so an entry has to be locked to reach the object.
    EXPECT_EQ(subject->observers()[0].observer.lock(), a);
    EXPECT_EQ(subject->observers()[1].observer.lock(), b);
}

TEST_F(CommandModelTest, ASecondWillChangeReplacesThePendingMessage) {
    auto subject = neb::NEBObject::create<Levelled>();
    auto first = neb::NEBObject::create<Recorder>();
    auto second = neb::NEBObject::create<Recorder>();
    subject->addObserverForKey(first, "level");
    subject->addObserverForKey(second, "other");
    // The change is ended with "level", yet the message sent is for "other": a subject holds one
    // pending message, and the later start has replaced the earlier one.
    subject->twoWillChanges("level", "other");
    EXPECT_TRUE(first->seen.empty());
    ASSERT_EQ(second->seen.size(), 1u);
    EXPECT_EQ(second->seen[0].what, "key:other");
}

TEST_F(CommandModelTest, MessageValuesLieUnderValAndTheKey) {
    auto subject = neb::NEBObject::create<Levelled>();
    auto message = std::make_shared<QKSubjectMessage>(subject, "s");
    // setValue puts "val" in front of the key, so "x" is stored as "valx". getValue adds the same
    // prefix, while get_data needs the full name.
    message->setValue("x", 5);
    EXPECT_EQ(message->get_data().get("valx").asNumber(), 5);
    EXPECT_EQ(message->getValue("x").asNumber(), 5);
    EXPECT_TRUE(message->getValue("y").isUndefined());
    auto command = QKCommandMessage::create("key");
    command->setValue("x", 5);
    EXPECT_EQ(command->get_data().get("valx").asNumber(), 5);
    EXPECT_EQ(command->get_type(), QKCommandMessage::TYPE_COMMAND);
    // A subject message sent by something else has no subject.
    auto foreign = std::make_shared<QKSubjectMessage>(nullptr, "s");
    // The subject is taken from the sender, so a sender that is not a QKSubject gives null instead
    // of a wrongly typed object.
    foreign->set_sender(neb::NEBObject::create<Recorder>());
    EXPECT_FALSE(foreign->get_subject());
}

TEST_F(CommandModelTest, CommandsRunFreshAreDisposedWhenFinishedAndCancelledNewestFirst) {
    Waiting::cancelled.clear();
    auto model = neb::NEBObject::create<QKCommandModel>();
    model->addCommand<Waiting>("wait");
    model->addCommand<Immediate>("now");
    auto target = neb::NEBObject::create<Recorder>();

    // An unknown key is ignored: no command starts and no error is raised.
    model->executeByCommandKey("unknown");
    EXPECT_TRUE(model->activeCommands().empty());

    auto nowMessage = std::make_shared<QKCommandMessage>("now", target);
    model->executeByCommandMessage(nowMessage);
    EXPECT_TRUE(model->activeCommands().empty());
    ASSERT_EQ(target->messages.size(), 1u);
    // The target gets the very message that started the command, and the command key serves as its
    // selector.
    EXPECT_EQ(target->messages[0], nowMessage);
    EXPECT_EQ(target->seen[0].what, "now");
    // The value set during the run was there for the target; dispose emptied the record.
    EXPECT_TRUE(nowMessage->get_data().keys().empty());

    std::vector<std::shared_ptr<QKCommandMessage>> messages;
    // The same key run three times must give three separate commands, active side by side.
    for (int i = 0; i < 3; ++i) {
        messages.push_back(std::make_shared<QKCommandMessage>("wait", target));
        model->executeByCommandMessage(messages.back());
    }
    ASSERT_EQ(model->activeCommands().size(), 3u);
    // This copy keeps the commands alive after the model drops them, so the addresses in the
    // cancel list can still be compared.
    std::vector<std::shared_ptr<QKCommand>> started = model->activeCommands();
    EXPECT_NE(started[0], started[1]);
    model->cancelAllCommands();
    EXPECT_TRUE(model->activeCommands().empty());
    ASSERT_EQ(Waiting::cancelled.size(), 3u);
    EXPECT_EQ(Waiting::cancelled[0], started[2].get());
    EXPECT_EQ(Waiting::cancelled[2], started[0].get());
    // One message came from the finished command and three from the cancelled ones: cancelling
    // also reports to the target, newest first.
    ASSERT_EQ(target->messages.size(), 4u);
    EXPECT_EQ(target->messages[1], messages[2]);
    EXPECT_EQ(target->messages[3], messages[0]);
    EXPECT_EQ(messages[0]->get_sender(), started[0]);
    // Disposing cuts the links to the model and the message, even though the command object itself
    // still exists here.
    for (const auto& command : started) {
        EXPECT_FALSE(command->get_model());
        EXPECT_FALSE(command->get_commandMessage());
    }
}

TEST_F(CommandModelTest, ACommandNotInTheListIsStillDisposedAndALateFinishReportsNothing) {
    auto model = neb::NEBObject::create<QKCommandModel>();
    auto target = neb::NEBObject::create<Recorder>();
    auto loose = neb::NEBObject::create<Waiting>();
    loose->set_commandMessage(std::make_shared<QKCommandMessage>("wait", target));
    // The model did not start this command, so it is missing from the active list; it has to be
    // disposed all the same.
    model->commandDidExecute(loose);
    EXPECT_FALSE(loose->get_commandMessage());
    // Without its message the command has no target left to tell, so a late finish does nothing.
    loose->finished();
    EXPECT_TRUE(target->messages.empty());
}

// A model with one key handler: "onLevelDidChange" and, for the empty key, "onDidChange".
class Handling : public QKCommandModel {
public:
    std::vector<std::string> handled;

protected:
    void construct(const aeris::XML& xml) override {
        QKCommandModel::construct(xml);
        // The value returned by a handler becomes the result of takeMessage, which is why one
        // returns true and the other false.
        setKeyHandler("onLevelDidChange", [this](const std::shared_ptr<QKSubjectKeyMessage>& m) {
            handled.push_back(m->key);
            return true;
        });
        setKeyHandler("onDidChange", [this](const std::shared_ptr<QKSubjectKeyMessage>&) {
            handled.push_back("(empty)");
            return false;
        });
    }
};

TEST_F(CommandModelTest, KeyMessagesGoToTheHandlerNamedAfterTheKey) {
    auto model = neb::NEBObject::create<Handling>();
    auto subject = neb::NEBObject::create<Levelled>();
    // The name is "on", the key with its first letter raised, then "DidChange". An empty key
    // leaves the middle part out.
    EXPECT_EQ(QKCommandModel::keyHandlerName("level"), "onLevelDidChange");
    EXPECT_EQ(QKCommandModel::keyHandlerName(""), "onDidChange");
    EXPECT_TRUE(model->takeMessage(std::make_shared<QKSubjectKeyChangeMessage>(subject, "level")));
    EXPECT_FALSE(model->takeMessage(std::make_shared<QKSubjectKeyMessage>(subject, "")));
    // Neither a key without a handler nor a subject message without a key is taken, and both leave
    // the handled list as it was.
    EXPECT_FALSE(model->takeMessage(std::make_shared<QKSubjectKeyMessage>(subject, "unhandled")));
    EXPECT_FALSE(model->takeMessage(std::make_shared<QKSubjectMessage>(subject, "plain")));
    EXPECT_EQ(model->handled, (std::vector<std::string>{"level", "(empty)"}));
}

TEST_F(CommandModelTest, TheDocumentModelRegistersItsKeysAndASecondModelReplacesTheFirst) {
    // Asking for the instance does not create one; createModel does.
    EXPECT_FALSE(QKDocumentModel::get_instance());
    auto first = QKDocumentModel::createModel();
    EXPECT_EQ(QKDocumentModel::get_instance(), first);
    EXPECT_EQ(first->registeredKeys(),
              (std::vector<std::string>{"QKDocumentOpenFromCamera", "QKDocumentOpenFromCameraRoll",
                                        "QKDocumentOpenFromClipboard", "QKDocumentCloudSignin",
                                        "QKBitmapDataRecovering", "QKSettingsShow"}));
    for (const auto& key : first->registeredKeys()) EXPECT_TRUE(first->getCommandForKey(key)) << key;
    first->addCommand<Waiting>("extra");
    auto second = QKDocumentModel::createModel();
    EXPECT_EQ(QKDocumentModel::get_instance(), second);
    // The new model starts with its own registrations: a command added to the first one is not
    // carried over, and entries under the same key are not shared.
    EXPECT_FALSE(second->getCommandForKey("extra"));
    EXPECT_NE(first->getCommandForKey("QKDocumentOpenFromClipboard"), second->getCommandForKey("QKDocumentOpenFromClipboard"));
}

}  // namespace
}  // namespace gallery::test
