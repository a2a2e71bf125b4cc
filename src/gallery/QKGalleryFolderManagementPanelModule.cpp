/*
 * Lets the user walk through the store's folders and pick one as the destination for entries being
 * moved, or create a new one. iCurrentPath is the centre of it: each change of folder goes through
 * list, which reads and sorts iNodes, and then layOut, which rebuilds the row buttons and updates
 * the path and the OK button. Button presses arrive in controlMessage. The panel moves nothing
 * itself; submit sends the chosen path to the target.
 */
#include "gallery/QKGalleryFolderManagementPanelModule.h"

#include <algorithm>

#include "aeris/core/XML.h"
#include "gallery/QKGalleryNames.h"
#include "gallery/QKGalleryTracking.h"
#include "gallery/QKSyncResourceHandler.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKLabels.h"
#include "ui/QKPanelView.h"

namespace gallery {

namespace {

// Distance from one row to the next; the buttons are 4 lower than this, which leaves a gap.
constexpr double kRowHeight = 30;

std::string folderPanelText(const char* key) { return neb::NEBLocale::getStringForKey(key); }

// Avoids a double slash at the top: "/" and "Trip" give "/Trip", while "/A" and "Trip" give
// "/A/Trip".
std::string joinPath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() != '/' ? folder + "/" + name : folder + name;
}

}  // namespace

void QKGalleryFolderManagementPanelModule::defineClass() {
    neb::NEBClass::define<QKGalleryFolderManagementPanelModule, ui::QKBasePanelModule>(
        "app::QKGalleryFolderManagementPanelModule");
}

// Null before there is a view; callers cast the result and test it.
neb::NEBObjectPtr QKGalleryFolderManagementPanelModule::part(const std::string& id) const {
    return iView ? iView->findViewByID(id) : nullptr;
}

void QKGalleryFolderManagementPanelModule::setup() {
    // Close requests come here first: one level up, or a cancel at the top.
    set_dontClose(true);
    // Browsing starts at the top each time, wherever the entries being moved are.
    iCurrentPath = "/";
    list();
}

void QKGalleryFolderManagementPanelModule::close() {
    iEntryButtons.clear();
    iNodes.clear();
}

// Negative when a comes first, zero for a tie and positive otherwise, as list's comparator
// expects.
int QKGalleryFolderManagementPanelModule::sortOnCreationDate(const QKStoreEntry& a, const QKStoreEntry& b) {
    return QKGalleryNames::sortOnCreationDate(a.isDirectory, a.basename, a.creationTime, b.isDirectory, b.basename,
                                              b.creationTime);
}

std::string QKGalleryFolderManagementPanelModule::navigationGetId(const QKStoreEntry& node) {
    return QKGalleryNames::nodeId(node.path);
}

// Also serves to refresh the same folder, as after addFolder. Without a handler, or when the
// folder can't be listed, the panel shows an empty list.
void QKGalleryFolderManagementPanelModule::list() {
    auto handler = get_syncHandler();
    iNodes.clear();
    if (handler)
        if (auto entries = handler->store().listFolder(iCurrentPath)) iNodes = std::move(*entries);
    // Entries that compare equal keep the order in which the store gave them.
    std::stable_sort(iNodes.begin(), iNodes.end(),
                     [](const QKStoreEntry& a, const QKStoreEntry& b) { return sortOnCreationDate(a, b) < 0; });
    QKGalleryTracking::showCoachMarks(isOriginPath());
    layOut();
}

void QKGalleryFolderManagementPanelModule::layOut() {
    // The old rows have to leave the view before their pointers are dropped, or they would remain
    // on screen under the new ones.
    for (const auto& object : iEntryButtons)
        if (auto view = std::dynamic_pointer_cast<neb::NEBView>(object)) {
            view->removeFromSuperview();
            view->deleteView();
        }
    iEntryButtons.clear();
    auto listView = std::dynamic_pointer_cast<neb::NEBView>(part("galleryFolderPanelList"));
    if (listView) {
        // Only whole rows count: a list 200 high gives 200 / 30, cut to 6, so a seventh entry gets
        // no button.
        const auto rows = static_cast<std::size_t>(listView->get_height() / kRowHeight);
        for (std::size_t i = 0; i < iNodes.size() && i < rows; ++i) {
            aeris::XML xml = aeris::XML::parse("<button/>");
            xml.setAttribute("id", "galleryFolderPanelEntry" + std::to_string(i));
            xml.setAttribute("x", "0");
            xml.setAttribute("y", std::to_string(double(i) * kRowHeight));
            xml.setAttribute("width", std::to_string(listView->get_width()));
            xml.setAttribute("height", std::to_string(kRowHeight - 4));
            xml.setAttribute("selector", "folderPanelEntry");
            xml.setAttribute("title", navigationGetName(iNodes[i]));
            auto button = std::dynamic_pointer_cast<neb::NEBButton>(neb::NEBCoreUtils::createObjectTree(xml));
            if (!button) continue;
            // Makes a press on the row arrive in this panel's controlMessage.
            button->set_target(sharedAs<neb::NEBObject>());
            // Projects are shown, never chosen.
            button->set_enabled(navigationIsEnabled(iNodes[i]));
            listView->addSubview(button);
            // The button was drawn live when made: the dimmed face needs drawing again.
            button->refreshGraphics();
            iEntryButtons.push_back(button);
        }
        listView->refreshGraphics();
    }
    if (auto path = std::dynamic_pointer_cast<neb::NEBText>(part("galleryFolderPanelPath"))) {
        auto handler = get_syncHandler();
        // The top level shows the handler's display name, or nothing without a handler. Elsewhere
        // the leading slash is dropped, so "/A/B" is shown as "A/B".
        path->set_text(iCurrentPath == "/" ? (handler ? handler->uiName() : std::string()) : iCurrentPath.substr(1));
        path->refreshGraphics();
    }
    verifyImportState();
}

// Runs at the end of each layOut, because whether OK may be pressed depends on the folder just
// entered.
void QKGalleryFolderManagementPanelModule::verifyImportState() {
    auto ok = std::dynamic_pointer_cast<ui::QKNumberedButton>(part("galleryFolderPanelOK"));
    if (!ok) return;
    ok->set_numberValue(double(iNumberOfMoveFiles));
    // Not into the folder the entries are in.
    ok->set_enabled(!isOriginPath());
    ok->refreshGraphics();
}

void QKGalleryFolderManagementPanelModule::enterFolder(const std::string& path) {
    // The argument can be a string inside iNodes, which list clears. It is copied first and must
    // not be read after list.
    iCurrentPath = path;
    list();
}

void QKGalleryFolderManagementPanelModule::goUp() {
    if (iCurrentPath == "/") {
        cancel();
        return;
    }
    const auto slash = iCurrentPath.find_last_of('/');
    // Cuts off the last part: "/A/B" becomes "/A". For "/A" the only slash is at 0, and cutting
    // there would leave an empty path, so "/" is used.
    enterFolder(slash == 0 || slash == std::string::npos ? "/" : iCurrentPath.substr(0, slash));
}

void QKGalleryFolderManagementPanelModule::submit() {
    auto target = get_target();
    // Repeats the condition behind the disabled OK button, so that the request is refused here as
    // well, whatever the button's state.
    if (!target || isOriginPath()) return;
    auto message = std::make_shared<neb::NEBControlMessage>(SELECTOR_OK, sharedAs<neb::NEBObject>(), false);
    // The destination is the folder being shown, not a selected row. The panel does not close
    // itself after sending.
    message->set_data(aeris::Value::map({{"destination", iCurrentPath}}));
    target->takeMessage(message);
}

void QKGalleryFolderManagementPanelModule::cancel() {
    // The target is told before the container is asked to close the panel.
    sendMessage(SELECTOR_CANCEL);
    if (auto container = get_containerView()) container->closePanel(sharedAs<QKBasePanelModule>());
}

// Looks at files and folders alike and ignores case, so "trip" clashes with "/A/Trip". Only
// entries of the folder now listed are compared.
bool QKGalleryFolderManagementPanelModule::verifyUniqueFilename(const std::string& name) const {
    const std::string wanted = QKGalleryNames::lowerCase(name);
    return std::none_of(iNodes.begin(), iNodes.end(), [&wanted](const QKStoreEntry& node) {
        const auto slash = node.path.find_last_of('/');
        // For a path without a slash, npos + 1 wraps to 0 and the whole path is compared.
        return QKGalleryNames::lowerCase(node.path.substr(slash + 1)) == wanted;
    });
}

// Checks the trimmed name. The handler is tested first because the validity check needs its
// store's probe folder.
bool QKGalleryFolderManagementPanelModule::verifyName(const std::string& typed) {
    auto handler = get_syncHandler();
    const std::string name = QKGalleryNames::trim(typed);
    return handler && QKGalleryNames::isValidFilename(name, true, handler->store().probeFolder()) &&
           verifyUniqueFilename(name);
}

// The typed text is cleaned and judged first, and only an accepted name reaches the store. The
// cleaned text is written back to the field even when the name is refused.
void QKGalleryFolderManagementPanelModule::addFolder() {
    auto field = std::dynamic_pointer_cast<neb::NEBTextField>(part("galleryFolderPanelName"));
    auto handler = get_syncHandler();
    if (!field || !handler) return;
    // There is no original name to compare with, hence the empty text and the false for the change
    // check; the final true selects folder mode.
    const auto outcome = QKGalleryNames::verifyProjectName(
        field->get_text(), {},
        [this](const std::string& name, bool& isFile) {
            const std::string wanted = QKGalleryNames::lowerCase(name);
            // True when no listed folder has this name, and false when one does. It is set for
            // each name asked about, including those verifyName then refuses.
            isFile = std::none_of(iNodes.begin(), iNodes.end(), [&wanted](const QKStoreEntry& node) {
                return node.isDirectory && QKGalleryNames::lowerCase(node.basename) == wanted;
            });
            return verifyName(name);
        },
        false, true);
    field->set_text(outcome.text);
    field->refreshGraphics();
    auto self = sharedAs<ui::QKBasePanelModule>();
    if (outcome.selector == QKGalleryNames::ALERT_VERIFICATION) {
        ui::QKAlertPanelModule::showAlert(self, get_containerView(), self, outcome.alertTitle, outcome.alertText);
        return;
    }
    if (outcome.selector != QKGalleryNames::EDITING_DONE) return;
    // An empty text means success. On an error the list is left as it was and the alert shows the
    // store's message.
    if (const std::string error = handler->store().createFolder(joinPath(iCurrentPath, outcome.text)); !error.empty()) {
        // The store's words name the cause ("Cannot create directory: Not enough space on the disk.").
        ui::QKAlertPanelModule::showAlert(self, get_containerView(), self,
                                          folderPanelText("$$$/QKGalleryFolderManagementPanelModule/Error=Error"),
                                          error);
        return;
    }
    // Reads the folder again, so the new entry appears in its sorted place.
    list();
}

bool QKGalleryFolderManagementPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "folderPanelEntry") {
        // The sender is matched by identity, and its position is used to look up the node. A
        // project's row does nothing but still counts as handled.
        for (std::size_t i = 0; i < iEntryButtons.size() && i < iNodes.size(); ++i)
            if (iEntryButtons[i] == message->get_sender() && iNodes[i].isDirectory) {
                enterFolder(iNodes[i].path);
                // Needed after enterFolder, which has just replaced both lists this loop runs
                // over.
                break;
            }
        return true;
    }
    // A request to close acts like the Up button: in "/A" it leads to "/", and only from there
    // does it cancel.
    if (selector == "folderPanelUp" || selector == ui::QKBasePanelModule::SELECTOR_REQUEST_CLOSE) {
        goUp();
        return true;
    }
    if (selector == "folderPanelOK") {
        submit();
        return true;
    }
    if (selector == "folderPanelCancel") {
        cancel();
        return true;
    }
    if (selector == "folderPanelAdd") {
        addFolder();
        return true;
    }
    return ui::QKBasePanelModule::controlMessage(message);
}

}  // namespace gallery
