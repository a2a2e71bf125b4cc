// The image search's settings: the words, type, colour and usage rights kept in the main
// preferences, the type popup, and the colour and usage-rights panels.
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Graphics.h"
#include "media/QKMediaManager.h"
#include "media/QKMediaViewController.h"
#include "media/google/QKGoogleMediaHandler.h"
#include "media/google/QKGoogleSearchClient.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBPrefs.h"
#include "ui/QKATableControl.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelButton.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKLabels.h"
#include "ui/QKPopup.h"
#include "ui/QKTextField.h"
#include "utils/QKUtils.h"

namespace media {

namespace {

constexpr int kPositionMode = 20;
// Applies when no known usage right is stored. Unlike colour and type, which fall back to "all",
// the search then starts out filtered by licence.
constexpr const char* kDefaultRights = "reuse_modification";

// A stored value the table knows, else the default.
std::string known(const aeris::Value& stored, int (*index)(const std::string&), const std::string& fallback) {
    // The type is tested first, because asString() is meant for a string. With getColorIdx, "teal"
    // is found at 5 and kept, while an id that is no longer in the table gives -1 and yields the
    // fallback.
    return stored.isString() && index(stored.asString()) >= 0 ? stored.asString() : fallback;
}

// How one usage-rights id appears in its panel: the selected item of the radio group (0 for "all",
// 1 for the reuse ids) and the state of the two extra buttons.
struct RightsLook {
    const char* id;
    int item;
    bool commercial;
    bool modification;
};

// closeModule() holds the reverse mapping, from controls back to id. A new id has to be added
// there, here, in USAGE_RIGHTS() and in rightsFilter(), or the panel and the request will
// disagree.
constexpr RightsLook kRights[] = {
    {"all", 0, false, false},
    {"reuse", 1, false, false},
    {"reuse_commercial", 1, true, false},
    {"reuse_modification", 1, false, true},
    {"reuse_commercial_modification", 1, true, true},
};

}  // namespace

// Stored ids are checked against the tables before they reach the client, so a stale or damaged
// preference becomes a default and not a request parameter. If the preferences aren't a map, each
// key reads as an empty value and takes its default too.
void QKGoogleMediaHandler::readPrefs() {
    if (!iClient) return;
    const aeris::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    const auto get = [&](const char* key) { return prefs.isMap() ? prefs.get(key) : aeris::Value(); };
    const aeris::Value words = get(PREFS_QUERY);
    // Only a missing value brings in the default words. An empty string that was stored on purpose
    // stays an empty query.
    iClient->set_query(words.isNullOrUndefined() ? utils::QKUtils::localized(DEFAULT_QUERY) : (words.stringOr()));
    iClient->set_color(known(get(PREFS_COLOR), &QKGoogleSearchClient::getColorIdx, "all"));
    iClient->set_type(known(get(PREFS_TYPE), &QKGoogleSearchClient::getTypeIdx, "all"));
    iClient->set_usageRights(known(get(PREFS_USAGE_RIGHTS), &QKGoogleSearchClient::getUsageRightsIdx, kDefaultRights));
    // Fixed, not a preference: it replaces the client's initial "moderate", and writePrefs()
    // doesn't store it.
    iClient->set_safe("active");
}

void QKGoogleMediaHandler::writePrefs() {
    if (!iClient) return;
    aeris::Value prefs = neb::NEBPrefs::prefs(neb::NEBPrefs::MAIN_PREFS);
    // Without a map there is nowhere to put the values, so nothing is saved.
    if (!prefs.isMap()) return;
    prefs.set(PREFS_QUERY, iClient->get_query());
    prefs.set(PREFS_COLOR, iClient->get_color());
    prefs.set(PREFS_TYPE, iClient->get_type());
    prefs.set(PREFS_USAGE_RIGHTS, iClient->get_usageRights());
    neb::NEBPrefs::savePrefs(neb::NEBPrefs::MAIN_PREFS);
}

void QKGoogleMediaHandler::setupQuery() {
    auto field = view<ui::QKTextField>("queryText");
    if (!field || !iClient) return;
    field->set_text(iClient->get_query());
    field->set_hideBackground(false);
    field->moveTo(field->get_x(), field->get_y());
    field->refreshGraphics();
}

void QKGoogleMediaHandler::setupType() {
    auto popup = view<ui::QKPopup>("typePopup");
    if (!popup || !iClient) return;
    popup->set_panelModule(get_parentPanelModule());
    // Emptied first, so that running the setup again doesn't add the rows twice.
    popup->removeAllItems();
    // Items go in by table order, which makes item number and table row the same: "photo" is row 2
    // and is selected as item 2 below.
    for (const auto& row : QKGoogleSearchClient::TYPES()) popup->addItem(utils::QKUtils::localized(row.name));
    popup->set_selectedItem(QKGoogleSearchClient::getTypeIdx(iClient->get_type()));
    popup->refreshGraphics();
}

// The settings panels open over the browser's panel, in its container.
std::shared_ptr<ui::QKBaseContainerView> QKGoogleMediaHandler::currentContainerView() const {
    auto panel = get_parentPanelModule();
    // The panel's own container wins; the manager's hook is asked only when there is no panel or
    // it has no container. The result can still be null.
    if (auto container = panel ? panel->get_containerView() : nullptr) return container;
    auto& hook = QKMediaManager::hooks().currentContainerView;
    return hook ? hook() : nullptr;
}

void QKGoogleMediaHandler::setupColor() {
    auto button = view<ui::QKBasePanelButton>("searchPanelButton");
    if (!iClient) return;
    // Button positions run one behind the table rows, because "all" has no swatch: "blue" is row 6
    // and button 5, and "all" gives -1, meaning no button. This is set before the button test
    // because setupModule() and colorChosen() need it even when the layout has no such button.
    iLastColorIdx = QKGoogleSearchClient::getColorIdx(iClient->get_color()) - 1;
    if (!button) return;
    button->set_parent(get_parentPanelModule());
    button->set_containerView(currentContainerView());
    button->set_positionMode(kPositionMode);
    // Has to be read before updateColorButtonIcon() can put the swatch in its place; this is the
    // icon that returns when the colour goes back to "all".
    iDefaultIcon = button->get_icon();
    // Dropping the cached swatch makes the next update load the artwork again for this button.
    iColorIcon = nullptr;
    updateColorButtonIcon();
}

void QKGoogleMediaHandler::setupUsageRights() {
    auto button = view<ui::QKBasePanelButton>("usageRightsPanelButton");
    if (!button) return;
    button->set_parent(get_parentPanelModule());
    button->set_containerView(currentContainerView());
    button->set_positionMode(kPositionMode);
}

void QKGoogleMediaHandler::updateColorButtonIcon() {
    auto button = view<ui::QKBasePanelButton>("searchPanelButton");
    if (!button || !iClient) return;
    const int row = QKGoogleSearchClient::getColorIdx(iClient->get_color());
    // Covers "all" (row 0) and an id that isn't in the table (-1). Past this point the row is a
    // valid index into COLORS().
    if (row <= 0) {
        button->setIconSprite(iDefaultIcon, true);
        button->refreshGraphics();
        return;
    }
    // Loaded on first need and then reused for later colours. If loading fails the member stays
    // null, the button keeps its present icon, and the next update tries again.
    if (!iColorIcon) {
        auto image = neb::NEBImageResource::loadImage("searchColorButton");
        iColorIcon = image ? image->getMovieClip() : nullptr;
        if (iColorIcon) {
            iColorIcon->setX(5);
            iColorIcon->setY(5);
            if (auto selected = iColorIcon->getChildByName("selected")) selected->setVisible(false);
        }
    }
    if (!iColorIcon) return;
    auto clip = std::dynamic_pointer_cast<aeris::MovieClip>(iColorIcon);
    auto back = clip ? clip->getChildByName("back") : nullptr;
    auto color = clip ? std::dynamic_pointer_cast<aeris::Sprite>(clip->getChildByName("color")) : nullptr;
    if (back) {
        // The icon sits at 5,5, so taking off 10 leaves a margin of 5 on both sides: a button 60
        // wide gets a back 50 wide. This has to precede the ellipse, which is measured from the
        // back.
        back->setWidth(button->get_width() - 10);
        back->setHeight(button->get_height() - 10);
    }
    if (color && back) {
        // The artwork's own oval goes: the swatch is drawn in its place.
        while (color->numChildren() > 0) color->removeChildAt(0);
        aeris::Graphics& g = color->graphics();
        g.clear();
        g.beginFill(QKGoogleSearchClient::COLORS()[std::size_t(row)].color, 1);
        // The swatch's own offset is taken off on both sides to centre it in the back. With a back
        // of 50 by 30 and the swatch at 4,3, the ellipse is 42 by 24.
        g.drawEllipse(0, 0, back->width() - 2 * color->x(), back->height() - 2 * color->y());
        g.endFill();
    }
    button->setIconSprite(iColorIcon, false);
    button->refreshGraphics();
}

std::shared_ptr<neb::NEBObject> QKGoogleMediaHandler::panelPart(const std::shared_ptr<ui::QKBasePanelModule>& panel,
                                                               const char* name) const {
    // A missing panel, dispatcher or part gives null, and a dynamic cast of null is null again, so
    // callers test just the final pointer.
    auto refs = panel ? panel->get_refDispatcher() : nullptr;
    return refs ? refs->getReference(aeris::Value(std::string(name))) : nullptr;
}

// A panel open over the grid: taps on it are not the grid's.
void QKGoogleMediaHandler::setGridEnabled(bool enabled) {
    auto controller = currentViewController();
    if (auto grid = controller ? controller->tableControl() : nullptr) grid->set_enabled(enabled);
}

void QKGoogleMediaHandler::setupModule(const std::shared_ptr<ui::QKBasePanelModule>& panel) {
    // Done for each panel that opens, before the test for the two handled here; closeModule()
    // turns the grid on again in the same unconditional way.
    setGridEnabled(false);
    const std::string& ref = panel->get_refID();
    if (ref != COLOR_PANEL && ref != RIGHTS_PANEL) return;
    // Makes this handler the delegate of the panel's dispatcher while the panel is open.
    // closeModule() takes it back.
    if (auto refs = panel->get_refDispatcher()) refs->set_delegate(sharedAs<neb::NEBObject>());
    if (ref == COLOR_PANEL) {
        auto group = std::dynamic_pointer_cast<neb::NEBRadioGroup>(panelPart(panel, "colorRadioGroup"));
        if (!group) return;
        const auto buttons = group->get_buttonList();
        const auto& colors = QKGoogleSearchClient::COLORS();
        // Button i takes row i + 1, skipping "all": button 0 gets red, 0xCC0D13. The second bound
        // stops at the last row, so with 13 rows at most 12 buttons are coloured and extra ones
        // keep their look.
        for (std::size_t i = 0; i < buttons.size() && i + 1 < colors.size(); ++i)
            if (auto swatch = std::dynamic_pointer_cast<ui::QKColorButton>(buttons[i])) swatch->set_color(colors[i + 1].color);
        group->set_selectedItem(iLastColorIdx);
        group->updateButtons();
        return;
    }
    // Kept for usageRightsTypeChanged(), which gets no panel passed in. The reference is weak, so
    // it doesn't keep a closed panel alive.
    iUsageRightsModule = panel;
    auto group = std::dynamic_pointer_cast<neb::NEBRadioGroup>(panelPart(panel, "typeRadioGroup"));
    auto commercial = std::dynamic_pointer_cast<neb::NEBButtonBase>(panelPart(panel, "commercialButton"));
    auto modification = std::dynamic_pointer_cast<neb::NEBButtonBase>(panelPart(panel, "modificationButton"));
    for (const RightsLook& look : kRights) {
        // Only the row of the current id is applied. For "reuse_commercial" the group shows item
        // 1, both buttons are enabled, and just the commercial one is selected.
        if (!iClient || iClient->get_usageRights() != look.id) continue;
        if (group) group->set_selectedItem(look.item);
        for (auto& [button, on] : {std::pair{commercial, look.commercial}, std::pair{modification, look.modification}}) {
            if (!button) continue;
            button->set_enabled(look.item == 1);
            button->set_selected(look.item == 1 && on);
        }
    }
    if (group) group->updateButtons();
    if (commercial) commercial->refreshGraphics();
    if (modification) modification->refreshGraphics();
}

// Only the enabled state follows the radio group. The selected state isn't touched, so going to
// "all" and back keeps the two choices; closeModule() ignores them while item 0 is selected.
void QKGoogleMediaHandler::usageRightsTypeChanged() {
    auto panel = iUsageRightsModule.lock();
    auto group = std::dynamic_pointer_cast<neb::NEBRadioGroup>(panelPart(panel, "typeRadioGroup"));
    if (!group) return;
    for (const char* name : {"commercialButton", "modificationButton"}) {
        auto button = std::dynamic_pointer_cast<neb::NEBButtonBase>(panelPart(panel, name));
        if (!button) continue;
        button->set_enabled(group->get_selectedItem() == 1);
        button->refreshGraphics();
    }
}

void QKGoogleMediaHandler::closeModule(const std::shared_ptr<ui::QKBasePanelModule>& panel) {
    setGridEnabled(true);
    const std::string& ref = panel->get_refID();
    if (ref != COLOR_PANEL && ref != RIGHTS_PANEL) return;
    // A group holds its target, the panel's dispatcher, which holds the group.
    const char* groupName = ref == COLOR_PANEL ? "colorRadioGroup" : "typeRadioGroup";
    auto group = std::dynamic_pointer_cast<neb::NEBRadioGroup>(panelPart(panel, groupName));
    // Runs at whichever return ends the method, so the links are undone on the early exits too,
    // and only after the controls have been read and any search started. Its own pointers keep the
    // group and dispatcher alive until then.
    struct Unhook {
        std::shared_ptr<neb::NEBRadioGroup> group;
        std::shared_ptr<neb::NEBReferenceDispatcher> refs;
        ~Unhook() {
            if (group) group->set_target(nullptr);
            if (refs) refs->set_delegate(nullptr);
        }
    } unhook{group, panel->get_refDispatcher()};
    if (ref != RIGHTS_PANEL) return;
    auto commercial = std::dynamic_pointer_cast<neb::NEBButtonBase>(panelPart(panel, "commercialButton"));
    auto modification = std::dynamic_pointer_cast<neb::NEBButtonBase>(panelPart(panel, "modificationButton"));
    iUsageRightsModule.reset();
    if (!group || !iClient) return;
    std::string value = "all";
    // Item 0 is "all"; any other selection counts as reuse. Commercial on and modification off
    // gives "reuse_commercial", both on give "reuse_commercial_modification", neither gives plain
    // "reuse".
    if (group->get_selectedItem() != 0) {
        const bool c = commercial && commercial->get_selected(), m = modification && modification->get_selected();
        value = c && m ? "reuse_commercial_modification" : c ? "reuse_commercial" : m ? "reuse_modification" : "reuse";
    }
    // Closing the panel without a change leaves the current results alone.
    if (value == iClient->get_usageRights()) return;
    iClient->set_usageRights(value);
    search();
}

void QKGoogleMediaHandler::colorChosen(int selected) {
    if (!iClient) return;
    // Choosing the selected swatch again clears the filter. From -1, button 5 gives row 6, "blue";
    // button 5 once more gives -1, row 0, "all".
    iLastColorIdx = selected == iLastColorIdx ? -1 : selected;
    const auto& colors = QKGoogleSearchClient::COLORS();
    const int row = iLastColorIdx + 1;
    iClient->set_color(row >= 0 && row < int(colors.size()) ? colors[std::size_t(row)].id : "all");
    // A button beyond the table has set "all", so the remembered position has to say "none" as
    // well. Otherwise the next tap on that button would count as a repeat.
    if (row >= int(colors.size())) iLastColorIdx = -1;
    search();
    // Reads the colour back from the client, so it has to follow set_color().
    updateColorButtonIcon();
    if (auto container = currentContainerView()) container->closeChildren(get_parentPanelModule());
}

void QKGoogleMediaHandler::closeSettingsPanels() {
    auto panel = get_parentPanelModule();
    // Uses only the panel's own container, without the hook that currentContainerView() falls back
    // to.
    auto container = panel ? panel->get_containerView() : nullptr;
    if (container) container->closeChildren(panel);
}

}  // namespace media
