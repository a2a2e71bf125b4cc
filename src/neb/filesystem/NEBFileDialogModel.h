#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "aeris/io/FileFilter.h"
#include "neb/filesystem/NEBFile.h"

namespace neb {

// The non-visual part of the file dialog: which entries of a folder are listed and
// which can be chosen, what the columns show, the path popup, the new-folder name
// check, the overwrite check and the folder each dialog kind remembers. The dialog
// handler owns the controls and feeds them from here.
class NEBFileDialogModel {
public:
    enum class Kind { OPENDIALOG, SAVEASDIALOG, SELECTDIRECTORYDIALOG };

    // Preference keys of the folder each kind remembers.
    static const char* prefsKey(Kind kind);

    struct Row {
        NEBFilePtr file;
        bool enabled = true;
        std::string imageId;  // the file system's icon resource for the entry
        std::string name;
        std::string date;
        std::string size;
        std::string kind;  // the localised "DIR" for a folder, empty for a file
    };

    // The rows for a folder's entries: folders first, then by name, letter case aside and
    // runs of digits by their value. Names beginning with "." are not listed. Files outside the chosen filter, and every file in the select-directory
    // kind, are listed but cannot be chosen.
    static std::vector<Row> rows(const NEBFileArray& entries, Kind kind, const std::vector<aeris::FileFilter>& filters,
                                 std::size_t selectedFilter, const std::string& dirString);

    // Whether a name matches a pattern list such as "*.jpg;*.png", ignoring ASCII case.
    // "*" stands for any run of characters, "?" for one; every other character stands
    // for itself. "*.*" lets every name through.
    static bool matchesFilter(const std::string& name, const std::string& patterns);

    // "05.03.2013 09:07" in local time; empty for no date (NaN).
    static std::string dateText(double time);
    // "n B", "n KB" above 1024, "n MB" above 1048576; empty for a folder of 1024 or less.
    static std::string sizeText(double size, bool isDirectory);

    // The current folder's name and its ancestors', innermost first, ending with the file
    // system's name (its id when it has none).
    static std::vector<std::string> pathPopupItems(const NEBFile& folder);

    // Empty when the text can name a new folder inside the current one; otherwise the
    // reason, for the user.
    static std::string newFolderNameProblem(const std::string& name);

    // The file to write for a save-as: a new object in `folder` named `name`, never the
    // caller's start file itself. Null for a name that cannot name a file there.
    static NEBFilePtr saveTarget(const NEBFile& folder, const std::string& name);
    // Asks the target's file system whether the target exists, hidden files included;
    // the answer arrives as `selector` at `requester` ("fileComplete" with data "exists",
    // or "fileError").
    static void checkOverwrite(const NEBFilePtr& target, const NEBObjectPtr& requester, const std::string& selector);

    // Stores the folder under the kind's key of a preference store, and reads it back
    // (null when nothing usable is stored: another or unknown file system, bad markup).
    static void rememberFolder(Value prefs, Kind kind, NEBFile& folder);
    static NEBFilePtr rememberedFolder(const Value& prefs, Kind kind);
};

}  // namespace neb
