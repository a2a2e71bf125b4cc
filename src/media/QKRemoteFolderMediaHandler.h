#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/QKMediaHandler.h"

namespace media {

class QKServiceClient;

// The base of an import source whose store is a folder tree of a service reached through
// a service client: the root's folders and a folder's pictures on the GPU grid (a level a
// view controller), each level fetched through the client and filled when its answer
// comes, page after page where the service pages. What a source gives: its client, the
// sign-in's client and panel, how its items read (the shape below), the fetches and how
// an answer reads.
//
// An answer for a level the user has left fills that level's node only; a further page
// for a folder refreshed meanwhile is dropped. A failed answer ends the wait (a further
// page's, else the progress display) and shows its text. Main thread only.
class QKRemoteFolderMediaHandler : public QKMediaHandler {
public:
    // How a source's items read: a folder is a map whose "internalType" is `folderType`,
    // titled by its `titleKey` text; a folder's fetched items are under `childrenKey`
    // (not an array: not fetched, or refreshed).
    struct Shape {
        const char* folderType;
        const char* titleKey;
        const char* childrenKey;
        // Closing the browser stops the client's requests too (not only cancelling).
        bool closeCancels;
    };

    // Offered once the source's client is set up.
    bool get_available() const override;
    bool usesViewControllers() const override { return true; }
    // The text shown over the grid; empty when none.
    const std::string& get_message() const { return iMessage; }

    // At once while signed in (error without a sign-in client), else after the sign-in.
    void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    void handlerWillClose() override;
    void cancel() override;
    // The level on show is fetched again.
    void refreshContent() override;
    // The chosen picture's import address (`importURL`); none is an error.
    void loadData() override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;

    // What the browser shows of the level (its grid, its items), for the screen's checks.
    using QKMediaHandler::tableControl;
    std::vector<aeris::Value> getChildNodes() override;
    bool isFolder(const aeris::Value& item) override;
    std::string getTitleForFile(const aeris::Value& item) override;
    std::string getContentTypeForFile(const aeris::Value& item) override;
    bool isSupportedFile(const aeris::Value& item) override;
    // The root fetched once, a folder until its items are there.
    void applyHistory(const QKMediaHistoryItem& item) override;

protected:
    explicit QKRemoteFolderMediaHandler(const Shape& shape) : iShape(shape) {}

    // The application's source of `Source`'s type, made when there is none.
    template <class Source>
    static std::shared_ptr<Source> installed() {
        if (auto found = std::dynamic_pointer_cast<Source>(getMediaHandlerForType(Source::TYPE))) return found;
        return neb::NEBObject::create<Source>();
    }

    // The client the source's requests run on (null: none), and the one it signs in with.
    virtual std::shared_ptr<QKServiceClient> requestClient() const = 0;
    virtual std::shared_ptr<QKServiceClient> signInClient() const { return requestClient(); }
    virtual bool configured() const = 0;
    virtual const char* signInPanel() const = 0;
    // The text of a failed answer without one of its own.
    virtual const char* cannotConnectText() const = 0;
    // The state of a complete answer of the client.
    virtual const char* completeState() const;

    // The fetches of the root and of a folder's items.
    virtual void fetchRoot() {}
    virtual void fetchFolder(const aeris::Value& node) { (void)node; }
    // Whether `selector` names an answer of this source, and reading it.
    virtual bool isAnswer(const std::string& selector) const = 0;
    virtual void onAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg) = 0;
    // After a failed answer has been shown (a refused token asks for the sign-in again).
    virtual void answerFailed(const std::shared_ptr<neb::NEBStateMessage>& msg) { (void)msg; }

    // A cell's picture and the import's address; empty when there is none (or none safe).
    virtual std::string cellPictureURL(const aeris::Value& item) const {
        (void)item;
        return "";
    }
    virtual std::string importURL(const aeris::Value& item) { return getURLForObject(item); }
    void initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                       const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr) override;
    void initGPURendition(const aeris::Value& item, const std::shared_ptr<ui::QKAImage>& image) override;
    void showMessage(const std::string& text) override;

    static std::string idOf(const aeris::Value& node);
    // A request of `selector` whose answer names the level of `node` (null: the root).
    std::shared_ptr<neb::NEBStateMessage> request(const std::string& selector, const aeris::Value& node);
    // Ends the wait of an answer (a further page's, else the progress display); false for a
    // progress report and for a failed answer (`showFailure`).
    bool accepted(const std::shared_ptr<neb::NEBStateMessage>& msg, bool page);
    // A failed answer's text (else the source's own), then `answerFailed`.
    void showFailure(const std::shared_ptr<neb::NEBStateMessage>& msg);
    // The root's entries of an answer (after those before, for a further page), with
    // `noneText` over an empty first page; the root shown when it is on show.
    void fillRoot(const std::vector<aeris::Value>& entries, bool page, const char* noneText);
    // A folder's entries of an answer and the fields of `marks` into `node`, likewise.
    void fillFolder(aeris::Value node, const std::vector<aeris::Value>& entries, bool page, const char* noneText,
                    const aeris::Value& marks);
    // The level of `node` (null: the root) shows what it holds when it is the one on show.
    void levelChanged(const aeris::Value& node);

    const Shape iShape;
    std::string iMessage;
    bool iLoadingPage = false;
};

}  // namespace media
