/*
 * Implements a segmented bar and its parts: layout, hit testing, selection and the messages sent
 * while the pointer is tracked. The parts lie side by side in list order, so a part's position is
 * the sum of the widths before it and has to be recalculated after the bar's width or the list
 * changes. Tracking keeps the part under the pointer in iTrackCurrPart and whether the pointer is
 * over the bar in iTrackInView; setupMessage reads both to decide which part a message names. For
 * that reason the tracking methods update this state before they fire and clear it only
 * afterwards.
 */
#include "neb/menu/NEBSwitchBar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "aeris/core/Conversions.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NullReference.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/theme/NEBSwitchBarTheme.h"
#include "neb/view/NEBViewStack.h"

namespace neb {

// ---- part ----

void NEBSwitchBarPart::readXML() {
    NEBObject::readXML();
    const aeris::XML& xml = iXML;
    // A missing attribute gives an empty text without a locale lookup.
    auto localised = [&](const char* name) {
        return xml.hasAttribute(name) ? NEBLocale::getStringForKey(xml.attribute(name)) : std::string();
    };
    set_title(localised("title"));
    set_selector(xml.attribute("selector"));
    set_width(xml.hasAttribute("width") ? aeris::toNumber(xml.attribute("width")) : 0);
    set_enabled(xml.attribute("enabled") != "false");
    set_selected(xml.attribute("selected") == "true");
    set_toolTipText(localised("toolTip"));
    set_image(xml.hasAttribute("image") ? NEBImageResource::loadImage(xml.attribute("image")) : nullptr);
}

// Gives the bar or throws, so that the properties derived from it need no null check of their own.
// get_indexInBar does not use it and answers -1 for a part without a bar.
std::shared_ptr<NEBSwitchBar> NEBSwitchBarPart::requireBar() const {
    auto bar = iBar.lock();
    if (!bar) throwNullReference("bar of " + toString());
    return bar;
}

std::string NEBSwitchBarPart::get_type() const { return requireBar()->get_barType(); }

double NEBSwitchBarPart::get_height() const { return requireBar()->get_height(); }

std::int32_t NEBSwitchBarPart::get_indexInBar() const {
    auto bar = iBar.lock();
    if (!bar) return -1;
    const auto& parts = bar->get_parts();
    auto it = std::find_if(parts.begin(), parts.end(), [this](const auto& p) { return p.get() == this; });
    return it == parts.end() ? -1 : static_cast<std::int32_t>(it - parts.begin());
}

// Adds up the widths in front of this part: with widths 30, 40 and 50 the third part starts at 70.
double NEBSwitchBarPart::get_xPos() const {
    double x = 0;
    for (const auto& part : requireBar()->get_parts()) {
        if (part.get() == this) break;
        x += part->get_width();
    }
    return x;
}

std::string NEBSwitchBarPart::get_posInfo() const {
    const std::int32_t index = get_indexInBar();
    // First is tested before last, so the only part of a bar counts as "first".
    if (index == 0) return SWITCHBARPART_POSINFO_FIRST;
    if (index == static_cast<std::int32_t>(requireBar()->get_partCount()) - 1) return SWITCHBARPART_POSINFO_LAST;
    return SWITCHBARPART_POSINFO_MID;
}

std::string NEBSwitchBarPart::getToolTipForPoint(const aeris::Point&) { return iToolTipText; }

void NEBSwitchBarPart::initGraphics() {
    if (auto theme = NEBSwitchBarTheme::get_instance()) theme->partInitGraphics(sharedAs<NEBSwitchBarPart>());
}

void NEBSwitchBarPart::deleteGraphics() {
    if (auto theme = NEBSwitchBarTheme::get_instance()) theme->partDeleteGraphics(sharedAs<NEBSwitchBarPart>());
}

void NEBSwitchBarPart::refreshGraphics(const std::string& change) {
    if (auto theme = NEBSwitchBarTheme::get_instance()) {
        theme->partRefreshGraphics(sharedAs<NEBSwitchBarPart>(), change);
    }
}

// ---- bar ----

void NEBSwitchBar::readXML() {
    NEBControl::readXML();
    const aeris::XML& xml = iXML;
    set_barType(xml.hasAttribute("type") ? xml.attribute("type") : std::string(SWITCHBAR_TYPE_BAR));
    set_hasRadioBehaviour(!xml.hasAttribute("radioBehaviour") || xml.attribute("radioBehaviour") == "true");
    set_continues(xml.attribute("continues") == "true");
    set_liveFire(xml.attribute("liveFire") == "true");
    set_partsAutoSize(!xml.hasAttribute("partAutoWidth") || xml.attribute("partAutoWidth") == "true");
    for (const aeris::XML& child : xml.elements()) {
        if (child.localName() != "part") continue;
        // Sizes are left alone here because postCreate calculates them once for the full list.
        addPart(NEBObject::createWithXML<NEBSwitchBarPart>(child), ADD_TO_END, DONT_CALC_SIZES);
    }
}

void NEBSwitchBar::postCreate() {
    NEBControl::postCreate();
    // Widths come first, so that the parts' graphics are built and drawn at their final size.
    calcPartSizes();
    // Loops over a copy, as the other refresh loops do: theme code that adds or removes parts
    // meanwhile cannot invalidate the iteration.
    const auto parts = iParts;
    for (const auto& part : parts) {
        part->initGraphics();
        part->refreshGraphics("");
    }
}

void NEBSwitchBar::resizeView(double width, double height) {
    NEBView::resizeView(width, height);
    // Uses the width just set by the base, so it has to follow it; the parts are then redrawn at
    // their new widths.
    calcPartSizes();
    const auto parts = iParts;
    for (const auto& part : parts) part->refreshGraphics("");
}

void NEBSwitchBar::initGraphics() {
    requireTheme<NEBSwitchBarTheme>("switch-bar")->initGraphics(sharedAs<NEBSwitchBar>());
}

void NEBSwitchBar::deleteGraphics() {
    if (auto theme = NEBSwitchBarTheme::get_instance()) theme->deleteGraphics(sharedAs<NEBSwitchBar>());
}

void NEBSwitchBar::refreshGraphics(const std::string& kind) {
    if (auto theme = NEBSwitchBarTheme::get_instance()) theme->refreshGraphics(sharedAs<NEBSwitchBar>(), kind);
}

void NEBSwitchBar::stateChanged(const std::string& change) {
    refreshGraphics(change);
    const auto parts = iParts;
    for (const auto& part : parts) part->refreshGraphics(change);
}

// ---- parts ----

std::int32_t NEBSwitchBar::getPartIndex(const NEBSwitchBarPartPtr& part) const {
    auto it = std::find(iParts.begin(), iParts.end(), part);
    return it == iParts.end() ? -1 : static_cast<std::int32_t>(it - iParts.begin());
}

void NEBSwitchBar::addPart(const NEBSwitchBarPartPtr& part, std::int32_t index, bool calcSizes) {
    part->set_bar(sharedAs<NEBSwitchBar>());
    const auto count = static_cast<std::int32_t>(iParts.size());
    // With three parts, index 1 inserts before the second part, while 2 or more, or ADD_TO_END,
    // puts the new part last.
    if (index < 0 || index >= count - 1) {
        iParts.push_back(part);
    } else {
        iParts.insert(iParts.begin() + index, part);
    }
    if (calcSizes) calcPartSizes();
}

void NEBSwitchBar::removePart(const NEBSwitchBarPartPtr& part, bool calcSizes) {
    auto it = std::find(iParts.begin(), iParts.end(), part);
    if (it != iParts.end()) {
        iParts.erase(it);
        if (calcSizes) calcPartSizes();
    }
    part->set_bar(nullptr);
}

void NEBSwitchBar::calcPartSizes() {
    // Without auto size the parts keep the widths from their XML or from set_width.
    if (!iPartsAutoSize || iParts.empty()) return;
    const double W = get_width();
    const double n = static_cast<double>(iParts.size());
    // Each part first gets the same whole number of pixels: a width of 102 over 4 parts gives 25
    // each and leaves a rest of 2.
    const double per = static_cast<double>(static_cast<std::uint32_t>(std::trunc(W / n)));
    for (const auto& part : iParts) part->set_width(per);
    const double rest = W - per * n;
    if (!(rest > 0)) return;
    const double whole = std::trunc(rest);
    for (double i = 0; i < whole; ++i) {
        // Spaces the extra pixels evenly. For 4 parts and a rest of 2 the step is 2, so parts 0
        // and 2 get one more: 26, 25, 26, 25. The rest is smaller than the number of parts, so the
        // step is above 1 and no part is widened twice.
        const auto at = static_cast<std::size_t>(std::floor((n / rest) * i));
        if (at < iParts.size()) iParts[at]->set_width(iParts[at]->get_width() + 1);
    }
}

double NEBSwitchBar::getLocalXposForPart(const NEBSwitchBarPartPtr& part) {
    double x = 0;
    for (const auto& p : iParts) {
        if (p == part) return x;
        x += p->get_width();
    }
    return -1;
}

aeris::Rectangle NEBSwitchBar::getLocalPartRect(const NEBSwitchBarPartPtr& part) {
    return aeris::Rectangle(getLocalXposForPart(part), 0, part->get_width(), get_height());
}

NEBSwitchBarPartPtr NEBSwitchBar::getPartForPoint(const aeris::Point& p) {
    double x = 0;
    for (const auto& part : iParts) {
        const double w = part->get_width();
        // The left edge belongs to a part and the right edge does not, so neighbours never both
        // match: with widths 30 and 40, x = 30 hits the second part. A point beyond the last part
        // gives null even if it is still inside the bar.
        if (x <= p.x && p.x < x + w && 0 <= p.y && p.y < get_height()) return part;
        x += w;
    }
    return nullptr;
}

// The parts carry the selected flag themselves; if several are set, the first in the list counts.
NEBSwitchBarPartPtr NEBSwitchBar::get_selectedPart() const {
    for (const auto& part : iParts) {
        if (part->get_selected()) return part;
    }
    return nullptr;
}

std::int32_t NEBSwitchBar::get_selectedPartIdx() const { return getPartIndex(get_selectedPart()); }

// Clears only the part that get_selectedPart finds, then sets the new one. Selecting the part that
// is already selected leaves it selected. The part must not be null; the callers check this.
void NEBSwitchBar::selectPart(const NEBSwitchBarPartPtr& part) {
    if (auto old = get_selectedPart()) old->set_selected(false);
    part->set_selected(true);
}

// ---- firing ----

void NEBSwitchBar::fire() { sendMessage(false, NEBControlMessage::STATE_NONE); }

void NEBSwitchBar::finalFire() { fire(); }

void NEBSwitchBar::doLiveFire() { fire(); }

void NEBSwitchBar::timedFire() { fire(); }

void NEBSwitchBar::setupMessage(const ControlMessagePtr& message) {
    // While the pointer is over the bar in a live or repeating mode, the part under it is named,
    // though it may not be selected yet. Otherwise, as in switchToPart outside tracking, the
    // selected part is named. With neither, the value is -1 and the bar's own selector is used.
    const NEBSwitchBarPartPtr reported =
        iTrackInView && (iLiveFire || iContinues) ? iTrackCurrPart : get_selectedPart();
    const std::string selector = reported && reported->hasSelector() ? reported->get_selector() : iSelector;
    message->get_data().set("value", Value(reported ? getPartIndex(reported) : -1));
    message->set_selector(selector);
}

void NEBSwitchBar::switchToPart(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(iParts.size())) return;
    switchToPart(iParts[static_cast<std::size_t>(index)]);
}

void NEBSwitchBar::switchToPart(const std::string& id) {
    for (const auto& part : iParts) {
        // The first part with this id wins; an unknown id changes nothing and sends nothing.
        if (part->get_id() == id) return switchToPart(part);
    }
}

void NEBSwitchBar::switchToPart(const NEBSwitchBarPartPtr& part) {
    if (!part) return;
    // Selected before firing, because the message takes its index and selector from the selected
    // part. The redraw comes after the receiver has handled it.
    selectPart(part);
    finalFire();
    stateChanged(CHANGE_CLICKOUT);
}

bool NEBSwitchBar::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    if (message->get_selector() != NEBViewStack::VIEWSTACK_VIEWSWITCHED) return NEBView::controlMessage(message);
    // Tells the asking side that the bar handles this selector, without touching the selection.
    if (message->get_isTestMessage()) return true;
    auto stack = std::dynamic_pointer_cast<NEBViewStack>(message->get_sender());
    // A sender that is not a view stack gives -1, which fails the range check below. The same
    // check covers a stack with more chapters than the bar has parts: chapter 4 on a bar of 3
    // parts keeps the selection.
    const std::int32_t i = stack ? stack->get_currentChapterIndex() : -1;
    if (i != get_selectedPartIdx() && i >= 0 && i < static_cast<std::int32_t>(iParts.size())) {
        const auto& part = iParts[static_cast<std::size_t>(i)];
        if (part != get_selectedPart()) {
            // Selects directly rather than through switchToPart, which would send a message back.
            selectPart(part);
            stateChanged(CHANGE_FROMEXTERNAL);
        }
    }
    return true;
}

// ---- tracking ----

void NEBSwitchBar::startMouseTracking(const aeris::Point& start, const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled) return;
    const NEBSwitchBarPartPtr part = getPartForPoint(start);
    // A press on a disabled part or beside the parts starts nothing, but a later move onto an
    // enabled part is still picked up by currentMouseTracking.
    if (!partUsable(part)) return;
    // Set before firing, since setupMessage reads both fields. The selection itself does not
    // change until the release.
    iTrackCurrPart = part;
    iTrackInView = true;
    if (iLiveFire) doLiveFire();
    if (iContinues) timedFire();
    part->set_clickHilited(true);
    stateChanged(CHANGE_CLICKIN);
}

void NEBSwitchBar::currentMouseTracking(const aeris::Point&, const aeris::Point& current, const aeris::Point&,
                                        bool moved, const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled) return;
    if (moved) {
        // The hilite is taken off the old part before it goes to the new one, so at most one
        // tracked part has it. Outside the bar, or on a disabled part, none does.
        if (iTrackCurrPart) iTrackCurrPart->set_clickHilited(false);
        const bool inside = current.x >= 0 && current.x < get_width() && current.y >= 0 && current.y < get_height();
        const NEBSwitchBarPartPtr part = inside ? getPartForPoint(current) : nullptr;
        iTrackInView = inside;
        if (partUsable(part)) part->set_clickHilited(true);
        if (part != iTrackCurrPart) {
            // A disabled part is tracked as well, but without hilite or message. The live message
            // comes after this assignment so that it names the part just reached; moving within
            // the same part sends nothing.
            iTrackCurrPart = part;
            stateChanged(inside ? CHANGE_CLICKIN : CHANGE_CLICKOUT);
            if (iLiveFire && partUsable(part)) doLiveFire();
        }
    }
    // Repeats only on calls without movement, so dragging across the bar does not add repeat
    // messages.
    if (iContinues && !moved && partUsable(iTrackCurrPart)) timedFire();
}

void NEBSwitchBar::endMouseTracking(const aeris::Point&, const aeris::Point&, const aeris::Point&,
                                    const std::shared_ptr<NEBEventMessage>&) {
    if (!iEnabled) return;
    if (iTrackInView) {
        // Selection comes before the final message, which outside live mode names the selected
        // part. Without radio behaviour the selection stays as it was, and that part is reported.
        if (iHasRadioBehavior && partUsable(iTrackCurrPart)) selectPart(iTrackCurrPart);
        if (!iContinues && partUsable(get_selectedPart())) finalFire();
    }
    if (iTrackCurrPart) iTrackCurrPart->set_clickHilited(false);
    iTrackCurrPart = nullptr;
    stateChanged(CHANGE_CLICKOUT);
    // Cleared last: finalFire above still needs iTrackInView and iTrackCurrPart to name the part
    // under the pointer in live mode. From here on messages name the selected part again.
    iTrackInView = false;
}

void NEBSwitchBar::mouseEnter() {
    if (iEnabled) stateChanged(CHANGE_MOVEIN);
}

void NEBSwitchBar::mouseExit() {
    if (iEnabled) stateChanged(CHANGE_MOVEOUT);
}

std::string NEBSwitchBar::getToolTipForPoint(const aeris::Point& point) {
    // A part's own tip goes first; a part with an empty one, or a point on no part, falls back to
    // the bar's text.
    if (auto part = getPartForPoint(point)) {
        std::string tip = part->getToolTipForPoint(point);
        if (!tip.empty()) return tip;
    }
    return iToolTipText;
}

}  // namespace neb
