#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gallery/QKSubject.h"

namespace gallery {

class QKCommand;
class QKCommandMessage;

// Maps command keys to command classes and runs a fresh command for each request,
// keeping the started ones (oldest first) until they finish. Main thread only.
class QKCommandModel : public QKSubject {
public:
    using CommandClass = std::function<std::shared_ptr<QKCommand>()>;
    using KeyHandler = std::function<bool(const std::shared_ptr<QKSubjectKeyMessage>&)>;

    // A later registration under a key replaces the earlier one.
    void addCommand(const std::string& key, CommandClass commandClass);
    template <class T>
    void addCommand(const std::string& key) {
        addCommand(key, [] { return neb::NEBObject::create<T>(); });
    }
    // A new command of the class registered under the key; null for none.
    std::shared_ptr<QKCommand> getCommandForKey(const std::string& key) const;
    // Nothing at all for a key without a class.
    void executeByCommandMessage(const std::shared_ptr<QKCommandMessage>& message);
    void executeByCommandKey(const std::string& key);
    void execute(const std::shared_ptr<QKCommand>& command);
    // Cancels the newest active command until none is left.
    void cancelAllCommands();
    // Drops the command from the active list (when there) and disposes it.
    void commandDidExecute(const std::shared_ptr<QKCommand>& command);

    const std::vector<std::shared_ptr<QKCommand>>& activeCommands() const { return iActiveCommands; }

    bool takeMessage(const neb::NEBMessagePtr& message) override;
    std::string className() const override { return "QKCommandModel"; }

    // "on" + the key with its first letter upper-cased + "DidChange".
    static std::string keyHandlerName(const std::string& key);

protected:
    void construct(const aeris::XML& xml) override;
    // Subclasses register their keys here; it runs once, as the model is made.
    virtual void registerCommands();
    // The model's by-name handlers of key messages (`keyHandlerName`).
    void setKeyHandler(const std::string& name, KeyHandler handler);
    virtual bool handleSubjectMessage(const std::shared_ptr<QKSubjectMessage>& message);
    virtual bool subjectMessage(const std::shared_ptr<QKSubjectMessage>& message);
    virtual bool subjectKeyMessage(const std::shared_ptr<QKSubjectKeyMessage>& message);
    virtual bool handleCommandMessage(const std::shared_ptr<QKCommandMessage>& message);

private:
    std::map<std::string, CommandClass> iCommandMap;
    std::vector<std::shared_ptr<QKCommand>> iActiveCommands;
    std::map<std::string, KeyHandler> iKeyHandlers;
};

// The application's one model of document-level commands.
class QKDocumentModel : public QKCommandModel {
public:
    static constexpr const char* DOCUMENT_OPEN_FROM_CAMERA = "QKDocumentOpenFromCamera";
    static constexpr const char* DOCUMENT_OPEN_FROM_CAMERAROLL = "QKDocumentOpenFromCameraRoll";
    static constexpr const char* DOCUMENT_OPEN_FROM_CLIPBOARD = "QKDocumentOpenFromClipboard";
    static constexpr const char* DOCUMENT_CLOUD_SIGNIN = "QKDocumentCloudSignin";
    static constexpr const char* TUTORIALS_SHOW = "QKTutorialsShow";
    static constexpr const char* SETTINGS_SHOW = "QKSettingsShow";
    static constexpr const char* BITMAPDATA_RECOVERING = "QKBitmapDataRecovering";

    // The model of the last createModel; null before.
    static std::shared_ptr<QKDocumentModel> get_instance();
    // A new model with the document commands, made the instance (a second call replaces it).
    static std::shared_ptr<QKDocumentModel> createModel();
    void showTutorials();
    // The keys in the order they were registered.
    const std::vector<std::string>& registeredKeys() const { return iKeys; }

    static void resetForTesting();
    std::string className() const override { return "QKDocumentModel"; }

protected:
    void registerCommands() override;

private:
    void registerKey(const std::string& key, CommandClass commandClass);
    std::vector<std::string> iKeys;
};

}  // namespace gallery
