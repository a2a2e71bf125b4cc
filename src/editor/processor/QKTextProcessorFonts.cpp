// The text tool's fonts: the list of installed fonts, their shown names, the font list
// panel and the choice from it.
#include <algorithm>
#include <map>
#include <set>

#include "aeris/text/AsciiText.h"
#include "aeris/text/Font.h"
#include "aeris/text/TextBlock.h"
#include "editor/app/QKModelServices.h"
#include "editor/processor/QKTextProcessor.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKControlBarHandlers.h"

namespace editor::processor {

namespace {

// One translation row. A row applies when both the language code and the font's reported name
// match exactly, so a font needs a row for each language that shows it differently.
struct ShownName {
    const char* language;
    const char* fontName;
    const char* shown;
};

const ShownName kShownNames[] = {
    {"ko", "Apple Color Emoji", "Apple 컬러 이모티콘"},
    {"ja", "Apple Color Emoji", "Apple カラー絵文字"},
    {"ja", "IPAGothic", "IPAゴシック"},
    {"ja", "IPAMincho", "IPA明朝"},
    {"ja", "Heiti TC", "黒体-繁"},
    {"ja", "Heiti SC", "黒体-簡"},
    {"ja", "Hiragino Kaku Gothic ProN", "ヒラギノ角ゴ ProN"},
    {"ja", "Hiragino Mincho ProN", "ヒラギノ明朝 ProN"},
    {"ja", "MotoyaLCedar", "モトヤLシーダ3等幅"},
    {"ja", "MotoyaLMaru", "モトヤLマルベリ3等幅"},
    {"zh-CN", "Apple Color Emoji", "Apple 彩色表情符号"},
    {"zh-CN", "Heiti TC", "黑体-繁"},
    {"zh-CN", "Heiti SC", "黑体-简"},
};

}  // namespace

// Scans the table from the top and returns the first exact match, otherwise the font's own name.
// "Heiti TC" becomes "黒体-繁" for "ja" and "黑体-繁" for "zh-CN", but stays "Heiti TC" for "ko", which
// has no row for it.
std::string QKTextProcessor::displayFontName(const std::string& language, const std::string& fontName) {
    for (const ShownName& row : kShownNames)
        if (language == row.language && fontName == row.fontName) return row.shown;
    return fontName;
}

// Rebuilds two parallel lists: entry i of iDisplayFontList is the label of entry i of
// iSystemFontList. The panel rows and fontByIndex depend on this pairing, so both lists must be
// cleared, filled and ordered together.
void QKTextProcessor::fillSystemFontList() {
    std::set<std::string> embedded;
    for (const auto& font : aeris::Font::enumerateFonts(false)) embedded.insert(font->fontName());
    auto all = aeris::Font::enumerateFonts(true);
    // The duplicate test below looks only at the last name added, so the faces of a family must
    // stand side by side. Comparing in lower case also keeps a name such as "arial" among the
    // other A names.
    std::stable_sort(all.begin(), all.end(), [](const aeris::FontPtr& a, const aeris::FontPtr& b) {
        return aeris::asciiLower(a->fontName()) < aeris::asciiLower(b->fontName());
    });
    auto services = app::QKModelServices::instance();
    const std::string language = services ? services->language() : std::string();
    iSystemFontList.clear();
    iDisplayFontList.clear();
    for (const auto& font : all) {
        const std::string& name = font->fontName();
        if (embedded.count(name)) continue;
        // The runtime reports each face of a family; the list offers the family once.
        if (!iSystemFontList.empty() && iSystemFontList.back() == name) continue;
        iSystemFontList.push_back(name);
        iDisplayFontList.push_back(displayFontName(language, name));
    }
}

// The block's content must be replaced first, because createLines breaks its lines from whatever
// element the block holds at that moment.
void QKTextProcessor::useFont(const std::string& name) {
    iFontName = name;
    iTextBlock->content = createTextElement();
    createLines(true);
}

void QKTextProcessor::setupFontList(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    auto list = std::dynamic_pointer_cast<::ui::QKBaseListPanelModule>(module);
    if (!list) return;
    if (auto view = list->get_listView()) {
        view->set_maximumWidth(::ui::QKFontPopupBarHandler::POPUP_WIDTH);
        view->set_maximumHeight(::ui::QKFontPopupBarHandler::calcHeight());
        // Equal minimum and maximum widths pin the list to the popup width, whatever the length of
        // the font names.
        view->set_minWidth(::ui::QKFontPopupBarHandler::POPUP_WIDTH);
        view->set_allowImageInvert(false);
    }
    // The rows hold no target: a chosen row goes through the list to the bar's font
    // handler, which hands it to this processor and closes the list.
    for (std::size_t i = 0; i < iSystemFontList.size(); ++i)
        list->addItem("fontName", iDisplayFontList[i], iSystemFontList[i] == iFontName ? "qkCheckMarkIcon" : "",
                      "fontNameIdx_" + std::to_string(i), nullptr, aeris::Value());
}

// Takes the number that ends a row's "fontNameIdx_" id and passes on the real font name, not the
// translated label. The negative test must come before the cast, which would turn -1 into a huge
// index.
void QKTextProcessor::fontByIndex(int index) {
    if (index < 0 || index >= static_cast<int>(iSystemFontList.size())) return;
    fontChanged(iSystemFontList[static_cast<std::size_t>(index)]);
}

}  // namespace editor::processor
