/*
 * Turns a request, given as a key or a message, into a running command and tracks it to its end.
 * The key finds a factory, and the fresh command gets the message, joins the active list, receives
 * the model and is executed; its end comes back through commandDidExecute. A separate path takes
 * subject messages and offers those about a key to a handler whose name is built from that key.
 * The document model fills the key table during construction and is reached through one shared
 * instance.
 */
#include "gallery/QKCommandModel.h"

#include <algorithm>
#include <cctype>

#include "gallery/QKCommand.h"
#include "gallery/QKDocumentCommands.h"
#include "gallery/QKGallerySettingsListPanelModule.h"
#include "gallery/QKServiceCommands.h"

namespace gallery {

namespace {

std::shared_ptr<QKDocumentModel>& modelInstance() {
    static std::shared_ptr<QKDocumentModel> instance;
    return instance;
}

}  // namespace

// Registration sits here and not in a C++ constructor, where the virtual call would not reach a
// subclass's registerCommands.
void QKCommandModel::construct(const aeris::XML& xml) {
    QKSubject::construct(xml);
    registerCommands();
}

void QKCommandModel::registerCommands() {}

void QKCommandModel::addCommand(const std::string& key, CommandClass commandClass) {
    iCommandMap[key] = std::move(commandClass);
}

// A key registered with an empty function counts as unregistered, so calling it can't throw.
std::shared_ptr<QKCommand> QKCommandModel::getCommandForKey(const std::string& key) const {
    auto it = iCommandMap.find(key);
    return it != iCommandMap.end() && it->second ? it->second() : nullptr;
}

void QKCommandModel::executeByCommandMessage(const std::shared_ptr<QKCommandMessage>& message) {
    if (!message) return;
    auto command = getCommandForKey(message->get_selector());
    if (!command) return;
    command->set_commandMessage(message);
    execute(command);
}

void QKCommandModel::executeByCommandKey(const std::string& key) { executeByCommandMessage(QKCommandMessage::create(key)); }

// The command is listed and given its model before it runs, because it may finish inside execute:
// commandDidExecute must already find it, or an ended command would stay in the list.
void QKCommandModel::execute(const std::shared_ptr<QKCommand>& command) {
    if (!command) return;
    iActiveCommands.push_back(command);
    command->set_model(sharedAs<QKCommandModel>());
    command->execute();
}

void QKCommandModel::cancelAllCommands() {
    while (!iActiveCommands.empty()) {
        // The shared pointer copy keeps the command alive after the list has dropped it, which the
        // comparison below needs. If cancelling starts another command, that one is now at the
        // back and is cancelled in the next round.
        auto last = iActiveCommands.back();
        last->cancel();
        // A command whose cancel did not end it would hold the loop for good.
        if (!iActiveCommands.empty() && iActiveCommands.back() == last) commandDidExecute(last);
    }
}

void QKCommandModel::commandDidExecute(const std::shared_ptr<QKCommand>& command) {
    if (!command) return;
    auto it = std::find(iActiveCommands.begin(), iActiveCommands.end(), command);
    if (it != iActiveCommands.end()) iActiveCommands.erase(it);
    command->dispose();
}

// The type string picks the path and the cast confirms the class. Once both match, the handler's
// answer is final: even false does not pass the message on to QKSubject.
bool QKCommandModel::takeMessage(const neb::NEBMessagePtr& message) {
    if (!message) return false;
    if (message->get_type() == QKCommandMessage::TYPE_COMMAND) {
        if (auto command = std::dynamic_pointer_cast<QKCommandMessage>(message)) return handleCommandMessage(command);
    }
    if (message->get_type() == QKSubjectMessage::TYPE_SUBJECT) {
        if (auto subject = std::dynamic_pointer_cast<QKSubjectMessage>(message)) return handleSubjectMessage(subject);
    }
    return QKSubject::takeMessage(message);
}

// A key handler that returns false leaves the message to subjectMessage, just as a missing handler
// does.
bool QKCommandModel::handleSubjectMessage(const std::shared_ptr<QKSubjectMessage>& message) {
    auto keyMessage = std::dynamic_pointer_cast<QKSubjectKeyMessage>(message);
    if (keyMessage && subjectKeyMessage(keyMessage)) return true;
    return subjectMessage(message);
}

bool QKCommandModel::subjectMessage(const std::shared_ptr<QKSubjectMessage>&) { return false; }

bool QKCommandModel::handleCommandMessage(const std::shared_ptr<QKCommandMessage>&) { return false; }

// "zoom" gives "onZoomDidChange", and so does "Zoom"; an empty key gives "onDidChange". The
// unsigned char cast matters because toupper is undefined for negative char values.
std::string QKCommandModel::keyHandlerName(const std::string& key) {
    std::string name = key;
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return "on" + name + "DidChange";
}

void QKCommandModel::setKeyHandler(const std::string& name, KeyHandler handler) { iKeyHandlers[name] = std::move(handler); }

bool QKCommandModel::subjectKeyMessage(const std::shared_ptr<QKSubjectKeyMessage>& message) {
    auto it = iKeyHandlers.find(keyHandlerName(message->key));
    if (it == iKeyHandlers.end() || !it->second) return false;
    return it->second(message);
}

std::shared_ptr<QKDocumentModel> QKDocumentModel::get_instance() { return modelInstance(); }

std::shared_ptr<QKDocumentModel> QKDocumentModel::createModel() {
    auto model = neb::NEBObject::create<QKDocumentModel>();
    // Set after create returns, so until then get_instance still gives the previous model, or
    // null.
    modelInstance() = model;
    return model;
}

void QKDocumentModel::resetForTesting() { modelInstance() = nullptr; }

void QKDocumentModel::showTutorials() {
    if (auto model = get_instance()) model->executeByCommandKey(TUTORIALS_SHOW);
}

// Keys added through addCommand directly run as well but do not appear in registeredKeys.
void QKDocumentModel::registerKey(const std::string& key, CommandClass commandClass) {
    addCommand(key, std::move(commandClass));
    iKeys.push_back(key);
}

void QKDocumentModel::registerCommands() {
    // The tutorials key gets its command with its screen.
    registerKey(DOCUMENT_OPEN_FROM_CAMERA, [] { return neb::NEBObject::create<QKDocumentFromCameraCommand>(); });
    registerKey(DOCUMENT_OPEN_FROM_CAMERAROLL, [] { return neb::NEBObject::create<QKDocumentFromCameraRollCommand>(); });
    registerKey(DOCUMENT_OPEN_FROM_CLIPBOARD, [] { return neb::NEBObject::create<QKDocumentFromClipboardCommand>(); });
    registerKey(DOCUMENT_CLOUD_SIGNIN, [] { return neb::NEBObject::create<QKDocumentCloudSigninCommand>(); });
    registerKey(BITMAPDATA_RECOVERING, [] { return neb::NEBObject::create<QKBitmapDataRecoveringCommand>(); });
    registerKey(SETTINGS_SHOW, [] { return neb::NEBObject::create<QKSettingsShowCommand>(); });
}

}  // namespace gallery
