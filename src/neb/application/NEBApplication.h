#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/application/NEBContainer.h"
#include "neb/core/NEBApplicationInterface.h"

namespace aeris {
class DisplayObjectContainer;
class File;
}  // namespace aeris

namespace neb {

class NEBEventMessage;
class NEBFile;
class NEBImage;
class NEBStateMessage;
class NEBWorkspaceInterface;

// The one application object of a run: the container built from the resource
// "application", whose first window is the workspace. It carries the run state that
// gates input ("stateInit" until start, then "stateRun"), counts busy phases, runs the
// start and termination sequences with their broadcasts, answers the application
// commands and is the last link of the responder chain. A program derives its own
// application class and fills the hooks (applicationDidInit, applicationWillRun,
// applicationWillTerminate ...).
//
// Platform operations come in through class-wide function slots that the platform
// driver fills (terminateFunction, notifyUserInternal, getAppInfoInternal,
// getAppIconInternal); each is called only when set.
class NEBApplication : public NEBContainer, public NEBApplicationInterface {
public:
    static constexpr const char* STATE_INIT = "stateInit";
    static constexpr const char* STATE_RUN = "stateRun";
    static constexpr const char* STATE_QUIT = "stateQuit";
    static constexpr const char* SELECTOR_APP_PRE_INIT = "appPreInit";
    static constexpr const char* SELECTOR_APP_POST_INIT = "appPostInit";
    static constexpr const char* SELECTOR_APP_PRE_TERM = "appPreTerm";
    static constexpr const char* SELECTOR_APP_POST_TERM = "appPostTerm";
    static constexpr const char* APPLICATION_STATE_QUIT = "NEBApplicationQuitState";
    static constexpr const char* APPLICATION_STATE_QUITCANCEL = "NEBApplicationQuitCancelState";
    static constexpr const char* DOCUMENT_LOAD = "NebApplicationLoadDocument";
    static constexpr const char* TERMINATE_DOCUMENTS = "terminateDocuments";

    using TerminateFunction = std::function<void()>;
    using NotifyUserFunction = std::function<void(const NEBObjectPtr& window)>;
    using AppInfoFunction = std::function<Value()>;
    using AppIconFunction = std::function<std::shared_ptr<NEBImage>(std::uint32_t size)>;
    using FileList = std::vector<std::shared_ptr<aeris::File>>;
    using NEBFileList = std::vector<std::shared_ptr<NEBFile>>;

    NEBApplication();
    ~NEBApplication() override;

    // cInstance: the application, null before one was built (never set in editor mode).
    static std::shared_ptr<NEBApplication> get_instance() { return cInstance; }
    // Builds the application from the XML resource "application"; Error "Missing
    // application resource!" when there is none. Null when the element built another
    // kind of container.
    static std::shared_ptr<NEBApplication> createApplication();

    static bool get_isEditor() { return cIsEditor; }
    static void set_isEditor(bool editor) { cIsEditor = editor; }
    // True while a modal dialog is open in the workspace.
    static bool get_isModal();
    // True while the application is inside a busy phase.
    static bool get_isBusy();
    static const TerminateFunction& get_terminateFunction() { return cTerminateFunction; }
    static void set_terminateFunction(TerminateFunction function) { cTerminateFunction = std::move(function); }
    // Files handed over by the system before the application ran; opened by start.
    static FileList& get_filesToOpenList() { return cFilesToOpenList; }
    // The framework's file objects for runtime files (through the local file system).
    static NEBFileList frameworkFiles(const FileList& files);

    static inline NotifyUserFunction notifyUserInternal;
    static inline AppInfoFunction getAppInfoInternal;
    static inline AppIconFunction getAppIconInternal;

    std::shared_ptr<NEBWorkspaceInterface> get_workspace() const override { return iWorkspace; }
    virtual const std::string& get_state() const { return iState; }
    std::int32_t get_busyCount() const override { return iBusyCount; }
    virtual std::shared_ptr<NEBEventMessage> get_busyMouseMsg() const { return iBusyMouseMessage; }
    virtual void set_busyMouseMsg(const std::shared_ptr<NEBEventMessage>& message) { iBusyMouseMessage = message; }

    // Runs the application: root container for the workspace, "stateRun", "appPreInit",
    // the auto-load modules, applicationDidInit, "appPostInit", the workspace's start and
    // size, the files handed over, the document kinds' new commands and automatic new
    // documents (none when files were handed over), applicationWillRun. The null-reference error before
    // any change when there is no workspace.
    virtual void start(const std::shared_ptr<aeris::DisplayObjectContainer>& container, double width, double height);
    // Hooks of the program's own application class.
    virtual void applicationDidInit();
    virtual void applicationWillRun();
    virtual void applicationWillTerminate();
    // Closes the open documents one at a time (each may ask to save; a cancel ends the
    // quit with "NEBApplicationQuitCancelState"), then ends the run: "appPreTerm",
    // applicationWillTerminate, "appPostTerm", the reply ("NEBApplicationQuitState"),
    // then the terminate function.
    virtual void applicationShouldTerminate(const std::shared_ptr<NEBStateMessage>& reply = nullptr);
    // The run ends without asking (the system terminates the program): no document is
    // asked to close; the worksets are written, then "appPreTerm", applicationWillTerminate
    // and "appPostTerm". The caller ends the run.
    void applicationMustTerminate();

    // Busy phases nest; the outermost one pushes the wait cursor, and the last endBusy
    // pops it and hands a mouse message kept meanwhile to the workspace.
    void startBusy() override;
    void endBusy() override;

    // Files handed over by the system: each is opened as a document (one already open
    // comes to the front instead).
    virtual void openFiles(const NEBFileList& files);
    // Loads the file inside a busy phase; the reply "NebApplicationLoadDocument" opens it
    // or shows the open error. The requester hears "NEBDocumentOpenState" (sender the
    // document), "NEBDocumentErrorState" or "NEBDocumentOpenCancelState".
    virtual void loadDocumentFromFile(const std::shared_ptr<NEBFile>& file,
                                      const std::shared_ptr<NEBStateMessage>& requester = nullptr);
    // A loaded file becomes a document of the kind of its extension (any case). The
    // requester is answered, then "NEBDocOpened" broadcast, then the windows opened. A
    // file without data, of an unknown kind or of a kind without document resource opens
    // nothing: the open error alert says why and the requester (the load message's super
    // message) hears "NEBDocumentErrorState".
    virtual void openDocumentFromFile(const std::shared_ptr<NEBFile>& file,
                                      const std::shared_ptr<NEBStateMessage>& loadMessage = nullptr);
    // Answers the requester "NEBDocumentOpenState" with the document as sender.
    virtual void documentOpen(const NEBObjectPtr& document, const std::shared_ptr<NEBStateMessage>& requester);
    // The open command: refused while busy or modal; runs the open-file dialog with the
    // document kinds' filter and "*.*" (reply "browseDocuments").
    bool msgOpen(const std::shared_ptr<NEBControlMessage>& message) override;
    // A kind's new-document command: refused while busy or modal; otherwise offered, and
    // unless it is a test a new document of the kind is made.
    virtual bool newDocument(const std::shared_ptr<NEBControlMessage>& message);
    // The about box of the module resource (the framework's is "nebAboutDialog").
    virtual void about(const std::string& moduleName);
    // An update check; true for the automatic one at start.
    virtual void checkForUpdates(bool automatic);
    virtual void notifyUser(const NEBObjectPtr& window);
    // {name, version, description, copyright, ...}: the platform's record (or empty texts
    // and the version "NEBVERSION"), with the first "NEBVERSION" of version and
    // description replaced by the framework's version text.
    virtual Value getApplicationInfo();
    virtual std::shared_ptr<NEBImage> getApplicationIcon(std::uint32_t size);
    // An empty hook.
    virtual void installCustomDefaultEventListeners();

    bool msgQuit(const std::shared_ptr<NEBControlMessage>& message) override;
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;

    // The text replacing "NEBVERSION": "Pellux <version> (<build number>)".
    static std::string frameworkVersionText();

    // Forgets the instance, the hooks, the editor flag and the pending files.
    static void resetForTesting();

protected:
    void construct(const aeris::XML& xml) override;
    bool handleLoadReply(const std::shared_ptr<NEBStateMessage>& message);
    bool handleBrowseReply(const std::shared_ptr<NEBStateMessage>& message);
    // The open error alert: "Can't open file: " and the file's name, with the detail.
    void showOpenError(const std::shared_ptr<NEBFile>& file, const std::string& detail);
    // Sends a control message with the selector to everyone registered for it.
    void broadcastSelector(const std::string& selector);

    std::shared_ptr<NEBWorkspaceInterface> iWorkspace;
    std::string iState = STATE_INIT;
    std::int32_t iBusyCount = 0;
    std::shared_ptr<NEBEventMessage> iBusyMouseMessage;

private:
    static inline std::shared_ptr<NEBApplication> cInstance;
    static inline bool cIsEditor = false;
    static inline TerminateFunction cTerminateFunction;
    static inline FileList cFilesToOpenList;
};

using NEBApplicationPtr = std::shared_ptr<NEBApplication>;

}  // namespace neb
