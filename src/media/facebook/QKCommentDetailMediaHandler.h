#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/QKMediaHandler.h"
#include "media/facebook/QKCommentFacebookTable.h"

namespace aeris {
class TextField;
}

namespace neb {
class NEBText;
}

namespace media {

class QKFacebookClient;

// The comment list of the comments panel for the photo chosen in its picture list: a
// likes line, then the photo's comments as cards of measured heights (the text's height
// h, capped at the table's height - 34; a card's pitch is h + 88, the likes line's 35).
// The likes count is asked for once per shown photo until its answer arrives; an answer
// for another photo than the one shown changes nothing. The likes line is never
// selected. Not an import source. Main thread only.
class QKCommentDetailMediaHandler : public QKMediaHandler, public QKCommentFacebookTableDelegate {
public:
    static constexpr const char* kTYPE = "commentDetail";
    static constexpr int CMMT_IMAGE_WIDTH = 400;
    static constexpr int CMMT_IMAGE_HEIGHT = 200;
    static constexpr int USER_IMAGE_WIDTH = 50;
    static constexpr int USER_IMAGE_HEIGHT = 50;
    static constexpr int kADD_TO_TEXT_HEIGHT = 4;
    static constexpr int LIKES_HEIGHT = -53;
    static constexpr int ROW_EXTRA = 88;
    static constexpr const char* SELECT_AN_IMAGE = "$$$/QKCommentDetailMediaHandler/Select an image=Select an image";
    static constexpr const char* NO_COMMENTS =
        "$$$/QKCommentDetailMediaHandler/No comments for this image=No comments for this image";
    static constexpr const char* NO_LIKES = "$$$/QKCommentDetailMediaHandler/There are no likes yet=There are no likes yet";
    static constexpr const char* ONE_LIKE = "$$$/QKCommentDetailMediaHandler/1 person likes this=1 person likes this";
    static constexpr const char* MANY_LIKES = "$$$/QKCommentDetailMediaHandler/%1 people like this=%1 people like this";

    QKCommentDetailMediaHandler();
    ~QKCommentDetailMediaHandler() override;

    std::shared_ptr<QKFacebookClient> client() const;
    void setTable(const std::shared_ptr<QKCommentFacebookTable>& table) { iTable = table; }
    void setTableControl(const std::shared_ptr<QKCommentFacebookTable>& table) { setTable(table); }
    // The line over the list that shows its message ("Select an image" and the like).
    void setMessageTextView(const std::shared_ptr<neb::NEBText>& text);
    void setup(const std::shared_ptr<neb::NEBView>& view,
               const std::shared_ptr<neb::NEBReferenceDispatcher>& refDispatcher = nullptr) override;

    // Shows the photo's likes and comments (again with force).
    void selection(const aeris::Value& photo, bool force = false);
    aeris::Value likesEntry() const;
    static bool isLikesEntry(const aeris::Value& item);
    void addComment(const aeris::Value& comment);
    // The comment's index in the photo's comments; negative when it is not listed.
    int removeComment(const aeris::Value& comment);
    aeris::Value firstSelected() const { return iSelection.empty() ? aeris::Value::null() : iSelection.front(); }
    void selectCellIndex(int index);
    // The cards' width where the list is narrower than CMMT_IMAGE_WIDTH allows (a small
    // window); set before a photo is shown.
    void setCardWidth(int width);
    int cardWidth() const { return iCardWidth; }
    const std::string& get_message() const { return iMessage; }
    const std::vector<double>& tops() const { return iMeasureYList; }

    std::vector<aeris::Value> getChildNodes() override { return iRows; }
    std::string getTitleForFile(const aeris::Value& item) override;
    bool isFolder(const aeris::Value&) override { return false; }
    bool isSupportedFile(const aeris::Value&) override { return true; }
    void trackCellIndex(int index) override { selectCellIndex(index); }
    void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>&) override {}
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;

    int tableControlNumberOfCells(ui::QKTableControl& table) override;
    void tableControlCellForRowAtIndex(ui::QKTableControl& table, int index, int count,
                                       const ui::QKTableControlCellPtr& cell) override;
    double tableControlContentHeight(QKCommentFacebookTable& table) override;
    int tableControlRowForYCoord(QKCommentFacebookTable& table, double y) override;
    double tableControlYCoordForRow(QKCommentFacebookTable& table, int row) override;

    std::string className() const override { return "QKCommentDetailMediaHandler"; }

protected:
    void construct(const aeris::XML& xml) override;
    void addHandler() override {}
    void attachView(const std::shared_ptr<neb::NEBView>&) override {}
    void detachView() override {}
    void applyHistory(const QKMediaHistoryItem& item) override;
    void clearData() override;
    std::shared_ptr<aeris::MovieClip> createClip() override;
    void showMessage(const std::string& text) override;

private:
    void measureComment(const aeris::Value& item);
    void setupMessage();
    double tableHeight() const;
    std::shared_ptr<aeris::MovieClip> cardFor(const aeris::Value& item);

    std::shared_ptr<QKFacebookClient> iClientHold;
    std::weak_ptr<QKCommentFacebookTable> iTable;
    aeris::Value iSelectedPicture = aeris::Value::null();
    std::vector<aeris::Value> iRows;
    std::vector<double> iMeasureYList;
    std::vector<int> iMeasureHList;
    double iMeasureYBottom = 0;
    int iCardWidth = CMMT_IMAGE_WIDTH;
    std::shared_ptr<aeris::TextField> iMeasureTextField;
    std::shared_ptr<aeris::MovieClip> iLikesClip;
    // The photo whose likes are being asked for; empty when no request runs.
    std::string iLikesAskedFor;
    // Numbers each asking: only the answer to the latest one is taken, so that an earlier
    // one for the same photo, overtaken by the list made again, sets no older count.
    double iLikesAsking = 0;
    std::string iMessage;
    std::weak_ptr<neb::NEBText> iMessageText;
};

}  // namespace media
