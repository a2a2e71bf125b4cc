#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace gallery {

// The rules for the names a user types in the gallery: cleaning, the free-name sequence,
// the clash test of a folder level and the file-system test.
class QKGalleryNames {
public:
    static constexpr const char* EDITING_CANCELED = "textEditingCanceled";
    static constexpr const char* EDITING_DONE = "textEditingDone";
    static constexpr const char* TEXT_VERIFICATION = "textVerification";
    static constexpr const char* ALERT_VERIFICATION = "alertVerification";
    // A file name's bytes at most (the extension included).
    static constexpr std::size_t MAX_NAME_BYTES = 255;
    static constexpr const char* PROJECT_EXTENSION = ".kldx";

    // The typed text cleaned: / : * ? ! " > < | \ removed (and # in folder mode), leading
    // full stops dropped, then blanks trimmed at both ends; control characters go too, and
    // the name is cut at a character boundary so that it fits a MAX_NAME_BYTES file name
    // (with PROJECT_EXTENSION for a project).
    static std::string cleanName(const std::string& typed, bool folderMode);
    static std::string trim(const std::string& text);
    static std::string lowerCase(const std::string& text);

    // base, base1, base2, ...: the first that no title carries (exact, case-sensitive).
    static std::string getAvailableFilename(const std::vector<std::string>& titles, const std::string& base,
                                            int counter = 0);
    // The same, with the base shortened where the free name would not fit a file name.
    static std::string getFittingFilename(const std::vector<std::string>& titles, const std::string& base,
                                          bool folderMode);

    struct Availability {
        bool available = true;
        bool isFile = true;  // false when a folder holds the name
    };
    struct Entry {
        std::string title;
        bool isFolder = false;
    };
    // Case is ignored (plain A-Z lower-casing); the name is compared without extension.
    static Availability isFilenameAvailable(const std::string& name, const std::vector<Entry>& level);

    // Whether the file system takes the name: refused without a probe when it is empty,
    // "." or "..", holds "/" or NUL, or is longer than MAX_NAME_BYTES; otherwise the name is
    // created inside a private folder made for the probe under `probeParent` (the store's
    // file system), and that private folder, only it, is removed afterwards.
    static bool isValidFilename(const std::string& name, bool folder, const std::filesystem::path& probeParent);

    // The outcome of the name panel's Done.
    struct Verification {
        std::string selector;  // EDITING_DONE, EDITING_CANCELED or ALERT_VERIFICATION
        std::string text;      // the cleaned name
        std::string alertTitle, alertText;
    };
    // A typed name holding a character cleaning removes, or too long for a file name, is
    // refused with an alert that says so.
    // `ask` is the target's answer to "textVerification" for the cleaned name; it sets
    // isFile when it refuses (false: a folder holds the name). A folder name the sync
    // engine keeps for itself is refused with its own alert, without asking.
    using Ask = std::function<bool(const std::string& name, bool& isFile)>;
    static Verification verifyProjectName(const std::string& typed, const std::string& origText, const Ask& ask,
                                          bool verifyTextChange, bool folderMode);

    // The folder chooser's order: folders first by name ignoring case, then projects newest
    // first; -1, 0 or 1.
    static int sortOnCreationDate(bool aFolder, const std::string& aBasename, double aCreated, bool bFolder,
                                  const std::string& bBasename, double bCreated);
    // The chooser's id of a store entry: the hex MD5 of its path.
    static std::string nodeId(const std::string& path);
};

}  // namespace gallery
