#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "neb/application/NEBContainer.h"
#include "neb/core/NEBDocumentInterface.h"

namespace neb {

class NEBFile;
class NEBStateMessage;

// The framework's document: a container built from a document resource, bound to one
// document kind, with a title, a dirty flag and the windows that show it (the first is
// its main window). Documents are listed from their construction to their close;
// "Untitled N.ext" counts for the whole run; the windows of successive documents
// cascade by 20 units over eight places inside the docking margins.
//
// Closing: the main window's close asks the document (a secondary window just closes);
// a clean document closes at once, a dirty one asks the user whether to save first, and
// the requester is answered with "NEBDocumentCloseState" or
// "NEBDocumentCloseCancelState". A save that is cancelled or fails cancels the close.
//
// Saving writes whatever the file object holds (prepareFileForSave is where a kind puts
// its data in), inside a busy phase; a failed save shows an error alert and keeps the
// document dirty. The question and the dialogs go through NEBInterfaceHooks.
class NEBDocument : public NEBContainer, public NEBDocumentInterface {
public:
    static constexpr const char* DOCUMENT_PROC_OPEN = "NEBOpenDocument";
    static constexpr const char* DOCUMENT_PROC_SAVE = "NEBSaveDocument";
    static constexpr const char* DOCUMENT_PROC_BROWSESAVE = "NEBBrowseSaveDocument";
    static constexpr const char* DOCUMENT_PROC_CLOSE = "NEBCloseDocument";
    static constexpr const char* DOCUMENT_STATE_ERROR = "NEBDocumentErrorState";
    static constexpr const char* DOCUMENT_STATE_OPEN = "NEBDocumentOpenState";
    static constexpr const char* DOCUMENT_STATE_OPENCANCEL = "NEBDocumentOpenCancelState";
    static constexpr const char* DOCUMENT_STATE_SAVE = "NEBDocumentSaveState";
    static constexpr const char* DOCUMENT_STATE_SAVEDONT = "NEBDocumentSaveDontState";
    static constexpr const char* DOCUMENT_STATE_SAVECANCEL = "NEBDocumentSaveCancelState";
    static constexpr const char* DOCUMENT_STATE_CLOSE = "NEBDocumentCloseState";
    static constexpr const char* DOCUMENT_STATE_CLOSECANCEL = "NEBDocumentCloseCancelState";
    static constexpr const char* SELECTOR_DOCUMENT_OPENED = "NEBDocOpened";
    static constexpr const char* SELECTOR_DOCUMENT_SAVED = "NEBDocSaved";
    using DocumentList = std::vector<std::shared_ptr<NEBDocument>>;

    NEBDocument();
    ~NEBDocument() override;

    // Kinds: {type, resName, iconID, extension (lower case), newSelector, autoNew}, in
    // registration order; look-ups take the first match.
    static const std::vector<Value>& get_documentInfos() { return cDocumentInfos; }
    static const DocumentList& get_documentList() { return cDocumentList; }
    static void addDocumentInfo(const std::string& type, const std::string& resName, const std::string& iconID,
                                const std::string& extension, const std::string& newSelector, bool autoNew);
    // A new untitled document of the kind with the selector, its windows opened; null
    // without such a kind or its document resource.
    static std::shared_ptr<NEBDocument> createFromNewSelector(const std::string& selector);
    // A document built from the kind's document resource, not yet set up; null without
    // the resource, the null-reference error when it builds no document.
    static std::shared_ptr<NEBDocument> buildForKind(const Value& docInfo);
    // The first open document whose file names the same file; null if none.
    static std::shared_ptr<NEBDocument> getDocumentForFile(const std::shared_ptr<NEBFile>& file);
    // An open document of the file comes to the front and answers the requester at once;
    // otherwise the application loads the file.
    static void createFromFile(const std::shared_ptr<NEBFile>& file,
                               const std::shared_ptr<NEBStateMessage>& requester = nullptr);
    static void resetForTesting();

    virtual Value get_docInfo() const { return iDocInfo; }
    virtual void set_docInfo(const Value& info) { iDocInfo = info; }
    virtual const std::string& get_title() const { return iTitle; }
    virtual void set_title(const std::string& title) { iTitle = title; }
    virtual bool get_dirty() const { return iDirty; }
    // Does not touch the window titles (documentTitleChanged does).
    virtual void set_dirty(bool dirty) { iDirty = dirty; }
    virtual std::shared_ptr<NEBFile> get_file() const { return iFile; }
    virtual void set_file(const std::shared_ptr<NEBFile>& file) { iFile = file; }
    virtual const ObjectList& get_docWindowList() const { return iDocWindowList; }

    // Unlists the document and ends the container.
    virtual void deleteDocument();
    virtual void addWindow(const NEBObjectPtr& window);
    virtual void removeWindow(const NEBObjectPtr& window);
    // Binds the kind; cascades and binds the container's windows.
    virtual void setupDocument(const Value& docInfo);
    // Opens the container's initially visible windows (dialogs excepted).
    virtual void finalizeDocument();
    virtual void documentDidInit() {}
    virtual void documentWillTerminate() {}
    // Every window titled with the title and " *" while dirty.
    virtual void setDocumentTitle(const std::string& title);
    virtual std::string getDocumentTitleForWindow(const NEBObjectPtr& window) const;
    virtual void documentTitleChanged();
    // Titles the document "Untitled N.<extension>".
    virtual void newDocument();
    // Binds the loaded file; the title is its name as its file system shows it.
    virtual void openDocument(const std::shared_ptr<NEBFile>& file);
    // Without a file: the save dialog first; the requester gets the save's outcome
    // ("NEBDocumentSaveState", "NEBDocumentSaveCancelState" or "NEBDocumentErrorState").
    virtual void saveDocument(const std::shared_ptr<NEBStateMessage>& requester = nullptr);
    // Binds the file, titles the document with its name and saves it.
    virtual void saveDocumentAs(const std::shared_ptr<NEBFile>& file,
                                const std::shared_ptr<NEBStateMessage>& requester = nullptr);
    // Closes a clean document at once, asks first about a dirty one; the requester gets
    // "NEBDocumentCloseState" or "NEBDocumentCloseCancelState".
    virtual void documentShouldClose(const std::shared_ptr<NEBStateMessage>& requester = nullptr);
    virtual void closeDocument();
    virtual void closeDocumentWindow(const NEBObjectPtr& window);
    void windowShouldClose(const NEBObjectPtr& window) override;
    // Whether the window is the main window.
    virtual bool shouldDocumentClose(const NEBObjectPtr& window) const;
    virtual void documentNew() {}
    virtual void documentOpen() {}
    virtual void documentSave() {}
    virtual void documentClose() {}

    void readXML() override { NEBContainer::readXML(); }
    void postCreate() override {}
    // Closes the visible windows in the workspace and unbinds them before they go.
    void containerWillTerminate() override;
    // "save" is offered while dirty; "saveas" always.
    bool msgSave(const std::shared_ptr<NEBControlMessage>& message) override;
    bool msgSaveAs(const std::shared_ptr<NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;

    std::string className() const override { return "NEBDocument"; }

protected:
    void construct(const aeris::XML& xml) override;
    // Puts the document's data into the file object before it is written; the base
    // writes what the file holds.
    virtual void prepareFileForSave(NEBFile& file) { (void)file; }
    // Writes iFile inside a busy phase; the reply "NEBSaveDocument" ends it.
    void writeFile(const std::shared_ptr<NEBStateMessage>& requester);
    bool handleSaveReply(const std::shared_ptr<NEBStateMessage>& message);
    bool handleBrowseSaveReply(const std::shared_ptr<NEBStateMessage>& message);
    bool handleCloseReply(const std::shared_ptr<NEBStateMessage>& message);

    Value iDocInfo;
    std::shared_ptr<NEBFile> iFile;
    std::string iTitle;
    bool iDirty = false;
    ObjectList iDocWindowList;

private:
    static inline std::vector<Value> cDocumentInfos;
    static inline DocumentList cDocumentList;
    static inline std::int32_t cUntitledCount = 1;
    static inline std::int32_t cNewDocPosCount = 0;
};

using NEBDocumentPtr = std::shared_ptr<NEBDocument>;

}  // namespace neb
