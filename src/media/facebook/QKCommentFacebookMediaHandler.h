#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/QKMediaHandler.h"
#include "media/facebook/QKCommentFacebookTable.h"

namespace neb {
class NEBText;
}

namespace media {

class QKFacebookClient;

// The picture list of the comments panel: the user's photos, those Lumora published
// first, then by newest activity (the last comment's time, else the photo's), each with
// its comments once fetched.
//
// Behind the list four chains of Graph requests run side by side, each with at most one
// request in flight: the published photos' metadata (ids from FbPubIDs.dat, the newest of
// the first 1024 first; a photo is taken only when its metadata names the signed-in user,
// since the file serves every account of the device), the pages of the album list, the
// pages of one album after another, and the comments of one picture at a time (the
// selected picture first). A failed request ends its own chain, the failure is shown
// once (an ImageError message to the target) and the walk still ends. The list stops
// growing at 1024 pictures, which also ends the walk. Answers of an earlier walk are
// dropped. Not an import source: it is not listed among the media browser's sources.
//
// Messages to the target: "QKMediaHandlerProgressStart"/"...ProgressEnd", "firstProgress"
// once, "pictureChanged" (data.cellIndex) when the selected picture's comments change.
// Main thread only.
class QKCommentFacebookMediaHandler : public QKMediaHandler, public QKCommentFacebookTableDelegate {
public:
    static constexpr const char* kTYPE = "commentFacebook";
    static constexpr std::size_t MAX_PICTURES = 1024;
    static constexpr const char* NO_IMAGES =
        "$$$/QKCommentFacebookMediaHandler/No images available=No images available";

    QKCommentFacebookMediaHandler();
    ~QKCommentFacebookMediaHandler() override;

    std::shared_ptr<QKFacebookClient> client() const;

    // The badge's text of a comment count: "99+" above 99; empty for none.
    static std::string badgeText(std::size_t count);
    // Newest updated_time first.
    static int cmpUTime(const aeris::Value& a, const aeris::Value& b);
    // Published first, then the newest activity first.
    static int cmpPicTime(const aeris::Value& a, const aeris::Value& b);

    void setTable(const std::shared_ptr<QKCommentFacebookTable>& table) { iTable = table; }
    void setTableControl(const std::shared_ptr<QKCommentFacebookTable>& table) { setTable(table); }
    // The line that shows the list's message ("No images available" and the like); null for none.
    void setMessageTextView(const std::shared_ptr<neb::NEBText>& text);
    // Uniform rows of the table's row height.
    double tableControlContentHeight(QKCommentFacebookTable& table) override;
    // The base's cell, its selection mark kept across a redrawn clip, and for a photo with
    // comments the badge above the caption (x 13, the caption moved right past it).
    void tableControlCellForRowAtIndex(ui::QKTableControl& table, int index, int count,
                                       const ui::QKTableControlCellPtr& cell) override;
    int tableControlRowForYCoord(QKCommentFacebookTable& table, double y) override;
    double tableControlYCoordForRow(QKCommentFacebookTable& table, int row) override;
    void setup(const std::shared_ptr<neb::NEBView>& view,
               const std::shared_ptr<neb::NEBReferenceDispatcher>& refDispatcher = nullptr) override;
    void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    void refreshContent() override;
    void cancel() override;
    bool isSupportedFile(const aeris::Value&) override { return true; }
    std::string getURLForObject(const aeris::Value& item) override;

    void startWalk();
    void stopAll();
    bool moreToCome() const;
    bool progressing() const { return iProgressing; }
    const std::string& get_message() const { return iMessage; }
    void showMessage(const std::string& text) override;
    // The pictures in display order.
    std::vector<aeris::Value> getChildNodes() override;
    int getSelectedIndex() const;
    aeris::Value firstSelected() const { return iSelection.empty() ? aeris::Value::null() : iSelection.front(); }
    // The picture's thumbnail once loaded; null before.
    std::shared_ptr<ui::QKImage> cachedImage(const std::string& pictureId) const { return getImage(pictureId); }
    void selectCellIndex(int index);
    // Redraws the picture's cell; the selected one's change is reported as "pictureChanged".
    void updateFile(const aeris::Value& picture);

    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    std::string getTitleForFile(const aeris::Value& item) override;
    bool isFolder(const aeris::Value&) override { return false; }
    void trackCellIndex(int index) override { selectIndex(index); }
    std::string className() const override { return "QKCommentFacebookMediaHandler"; }

protected:
    void construct(const aeris::XML& xml) override;
    void addHandler() override {}
    void attachView(const std::shared_ptr<neb::NEBView>&) override {}
    void detachView() override {}
    void applyHistory(const QKMediaHistoryItem& item) override;
    void clearData() override;
    void initRendition(const aeris::Value& item, const std::shared_ptr<ui::QKImage>& image,
                       const std::shared_ptr<neb::NEBStateMessage>& msg = nullptr) override;

private:
    std::shared_ptr<neb::NEBStateMessage> request(const std::string& selector);
    void projectWalk();
    void albumListWalk();
    void albumWalk();
    bool commentsWalk();
    void walkStateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void walkFailed(const std::string& selector, const aeris::Value& data);
    void loopIncoming(bool changed);
    bool fireFirstProgress();
    std::size_t insertPicture(const aeris::Value& picture);
    void addBadge(const std::shared_ptr<aeris::MovieClip>& clip, const aeris::Value& picture);
    void tableUpdateTable();
    int indexOf(const aeris::Value& picture) const;
    bool full() const { return iPictures.size() >= MAX_PICTURES; }

    std::weak_ptr<QKCommentFacebookTable> iTable;
    std::shared_ptr<QKFacebookClient> iClientHold;
    std::vector<aeris::Value> iAlbumList;
    bool iAlbumListArrived = false;
    bool iAlbumPagePending = false;
    std::vector<aeris::Value> iProjectList;
    std::vector<aeris::Value> iPictures;
    std::vector<std::string> iSeen;
    aeris::Value iCurAlbum = aeris::Value::null();
    aeris::Value iCurProject = aeris::Value::null();
    int iCurPictureIdx = -1;
    std::string iNextAlbumsURL;
    std::string iNextAlbumURL;
    bool iProgressing = false;
    bool iFirstProgress = false;
    bool iStopAll = false;
    bool iFailureShown = false;
    std::uint64_t iWalk = 0;
    std::string iMessage;
    std::weak_ptr<neb::NEBText> iMessageText;
};

}  // namespace media
