#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/io/FileFilter.h"
#include "neb/core/NEBObject.h"

namespace neb {

class NEBFile;
class NEBImage;
class NEBStateMessage;

// What the application kernel needs of views, dialogs, alerts and file dialogs, which
// live in modules built on top of it. The platform driver fills the slots when it
// installs the framework's parts; an empty slot behaves as stated per slot, so that
// nothing is ever lost while it is missing.
struct NEBInterfaceHooks {
    enum class AlertKind { Warning, Error };

    // Shows an alert; the reply (never null) receives the state of the chosen button.
    // Empty: a reply is answered "responseCancel" at once, nothing is shown.
    using AlertFunction = std::function<void(
        AlertKind kind, const NEBObjectPtr& target, const std::string& selector, const std::string& mainText,
        const std::string& subText, const std::string& otherTitle, const std::string& cancelTitle,
        const std::string& okTitle, const std::shared_ptr<NEBStateMessage>& reply)>;
    // Runs the object as a modal dialog answering the message; false when it is no dialog.
    using ModalFunction =
        std::function<bool(const NEBObjectPtr& dialog, const std::shared_ptr<NEBStateMessage>& answer)>;
    // Sets a text view's text and redraws it; false when it is no text view.
    using TextFunction = std::function<bool(const NEBObjectPtr& view, const std::string& text)>;
    // Sets an image view's image and redraws it; false when it is no image view.
    using ImageFunction = std::function<bool(const NEBObjectPtr& view, const std::shared_ptr<NEBImage>& image)>;
    // A view's width; 0 for no view.
    using WidthFunction = std::function<double(const NEBObjectPtr& view)>;
    // The open-file dialog: the reply gets "fileComplete" with the chosen files in the
    // data's "fileArray" (multiple) or "file", "fileCanceled" or "fileError".
    // Empty: answered "fileCanceled" at once.
    using BrowseOpenFunction = std::function<void(bool multiple, const std::vector<aeris::FileFilter>& filters,
                                                  const std::shared_ptr<NEBStateMessage>& reply)>;
    // The save-file dialog proposing the name (or the existing file, when given); the
    // reply gets "fileComplete" with the chosen file in the data's "file".
    // Empty: answered "fileCanceled" at once.
    using BrowseSaveFunction =
        std::function<void(const std::string& proposedName, const std::shared_ptr<NEBFile>& existing,
                           const std::shared_ptr<NEBStateMessage>& reply)>;

    // One item of a menu the kernel fills; the title "-" is a separator.
    struct MenuEntry {
        std::string title;
        std::string selector;
        NEBObjectPtr target;
        bool enabled = true;
        bool autoEnabled = false;
        Value data;
    };
    // Replaces all items of a menu; false when it is no menu.
    using MenuFunction = std::function<bool(const NEBObjectPtr& menu, const std::vector<MenuEntry>& entries)>;
    // The view with that id in the window tree of `root` (the root itself included); null
    // when there is none.
    using FindViewFunction = std::function<NEBObjectPtr(const NEBObjectPtr& root, const std::string& id)>;
    // Gives the focus of its window to the view; false when it is no view.
    using FocusFunction = std::function<bool(const NEBObjectPtr& view)>;
    // The text of a text field or text view; empty for anything else.
    using GetTextFunction = std::function<std::string(const NEBObjectPtr& view)>;
    // Sets a popup's items, its chosen index and whether it is enabled, and redraws it;
    // false when it is no popup.
    using ChoicesFunction = std::function<bool(const NEBObjectPtr& popup, const std::vector<std::string>& titles,
                                               std::int32_t selected, bool enabled)>;
    // A popup's chosen index; -1 for none or no popup.
    using ChosenFunction = std::function<std::int32_t(const NEBObjectPtr& popup)>;

    static inline AlertFunction alert;
    static inline ModalFunction startModal;
    static inline TextFunction setText;
    static inline ImageFunction setImage;
    static inline WidthFunction viewWidth;
    static inline BrowseOpenFunction browseForOpen;
    static inline BrowseSaveFunction browseForSave;
    static inline MenuFunction setMenuItems;
    static inline FindViewFunction findView;
    static inline FocusFunction focusView;
    static inline GetTextFunction getText;
    static inline ChoicesFunction setChoices;
    static inline ChosenFunction chosenIndex;

    // Through the slots, with their fallbacks.
    static void showAlert(AlertKind kind, const NEBObjectPtr& target, const std::string& selector,
                          const std::string& mainText, const std::string& subText, const std::string& otherTitle,
                          const std::string& cancelTitle, const std::string& okTitle,
                          const std::shared_ptr<NEBStateMessage>& reply);
    static void runOpenDialog(bool multiple, const std::vector<aeris::FileFilter>& filters,
                              const std::shared_ptr<NEBStateMessage>& reply);
    static void runSaveDialog(const std::string& proposedName, const std::shared_ptr<NEBFile>& existing,
                              const std::shared_ptr<NEBStateMessage>& reply);

    static void resetForTesting();
};

}  // namespace neb
