/*
 * Turns what a user types into a name a project or folder can carry, and tells the caller whether
 * it may be used. verifyProjectName is the main path: it cleans the text, compares the raw input
 * with the same character list and byte limit that cleaning uses, and only then puts the cleaned
 * name to the caller's ask callback. The free-name search, the clash test of a level, the
 * file-system probe and the sort order stand apart from that path. Nothing here keeps state
 * between calls, so each result depends on the arguments and, for the probe, on the disk.
 */
#include "gallery/QKGalleryNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "neb/crypto/NEBCryptoUtils.h"
#include "neb/resource/NEBLocale.h"
#include "sync/SyncEngine.h"

namespace gallery {

namespace fs = std::filesystem;

// Text made only of blanks gives an empty string. Once a first non-blank is found, the search for
// the last one cannot fail, so the length is always valid: for " ab " first is 1, last is 2 and
// the length is 2.
std::string QKGalleryNames::trim(const std::string& text) {
    const char* blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Only the bytes A to Z change, whatever the locale. The bytes of multi-byte UTF-8 characters pass
// through untouched and the length stays the same, so accented letters still differ by case.
std::string QKGalleryNames::lowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

namespace {

// cleanName and verifyProjectName both read this list, so what is dropped and what is refused stay
// in step. A change here alters both, and the alert that lists the characters too.
const char* removedCharacters(bool folderMode) { return folderMode ? "/:*?!\"><|\\#" : "/:*?!\"><|\\"; }

// A project leaves room for its extension: 255 less the 5 bytes of ".kldx" is 250. A folder may
// use all 255.
std::size_t nameLimit(bool folderMode) {
    return folderMode ? QKGalleryNames::MAX_NAME_BYTES
                      : QKGalleryNames::MAX_NAME_BYTES - std::string(QKGalleryNames::PROJECT_EXTENSION).size();
}

// The text cut to `limit` bytes, never inside a UTF-8 character.
std::string cutAt(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[cut] is the first byte that would be dropped. If it continues a character, the cut
    // moves back to that character's lead byte. With limit 250 and a two-byte character at 249 and
    // 250, the cut becomes 249 and the whole character goes.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace

std::string QKGalleryNames::cleanName(const std::string& typed, bool folderMode) {
    const std::string removed = removedCharacters(folderMode);
    std::string name;
    for (char c : typed) {
        // Plain char may be signed, and then UTF-8 bytes from 0x80 up would be negative and fall
        // under the control character test below.
        const auto byte = static_cast<unsigned char>(c);
        // Control characters make names no file system or listing shows sanely.
        if (byte < 0x20 || byte == 0x7F) continue;
        if (removed.find(c) == std::string::npos) name += c;
    }
    std::size_t dots = 0;
    while (dots < name.size() && name[dots] == '.') ++dots;
    name = trim(name.substr(dots));
    // The cut may end just after a blank inside the name, so the result is trimmed once more.
    return trim(cutAt(name, nameLimit(folderMode)));
}

std::string QKGalleryNames::getFittingFilename(const std::vector<std::string>& titles, const std::string& base,
                                               bool folderMode) {
    // Shortened by a character at a time until the free name with its number fits.
    for (std::string stem = base;; stem = trim(cutAt(stem, stem.size() - 1))) {
        // The number is searched afresh for each stem, as a shorter stem may be free without one.
        // For a project whose 250-byte base is taken, base1 has 251 bytes, so the 249-byte stem is
        // tried next, first on its own.
        const std::string candidate = getAvailableFilename(titles, stem);
        // Stopping at an empty stem ends the loop before its step would compute size() - 1 on
        // zero.
        if (candidate.size() <= nameLimit(folderMode) || stem.empty()) return candidate;
    }
}

std::string QKGalleryNames::getAvailableFilename(const std::vector<std::string>& titles, const std::string& base,
                                                 int counter) {
    // The titles are finite and the number keeps growing, so a free name is reached. With "Cat"
    // and "Cat1" taken, the result is "Cat2".
    for (;; ++counter) {
        const std::string candidate = counter <= 0 ? base : base + std::to_string(counter);
        bool taken = false;
        for (const auto& title : titles) taken = taken || title == candidate;
        if (!taken) return candidate;
    }
}

QKGalleryNames::Availability QKGalleryNames::isFilenameAvailable(const std::string& name,
                                                                 const std::vector<Entry>& level) {
    const std::string wanted = lowerCase(name);
    // The first entry that matches decides, and its kind is passed on so that the alert can tell a
    // folder from a project.
    for (const auto& entry : level)
        if (lowerCase(entry.title) == wanted) return {false, !entry.isFolder};
    return {};
}

bool QKGalleryNames::isValidFilename(const std::string& name, bool folder, const fs::path& probeParent) {
    if (name.empty() || name == "." || name == ".." || name.size() > MAX_NAME_BYTES ||
        name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    // Failure to create the parent is not reported here: mkdtemp then finds no directory to work
    // in and the answer is false.
    std::error_code error;
    fs::create_directories(probeParent, error);
    // mkdtemp overwrites the six X in place with a unique suffix, so the template has to be a
    // writable string.
    std::string privateFolder = (probeParent / "probe-XXXXXX").string();
    if (!::mkdtemp(privateFolder.data())) return false;
    const std::string probe = privateFolder + "/" + name;
    if (folder) {
        ::mkdir(probe.c_str(), 0700);
    } else {
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    struct stat info {};
    // The entry's presence on disk gives the answer for both kinds, so the results of mkdir and
    // open need no separate handling. lstat looks at the entry itself and follows no link.
    const bool made = ::lstat(probe.c_str(), &info) == 0;
    // Only the folder made above goes; the name cannot reach outside it.
    fs::remove_all(privateFolder, error);
    return made;
}

namespace {

// The name panel's alert: its title, and its text with `filling` for "%1".
QKGalleryNames::Verification& refused(QKGalleryNames::Verification& out, const char* titleKey, const char* textKey,
                                      const std::string& filling) {
    // The cleaned name already in out.text is left as it is, so the caller receives it along with
    // the alert.
    out.selector = QKGalleryNames::ALERT_VERIFICATION;
    out.alertTitle = neb::NEBLocale::getStringForKey(titleKey);
    out.alertText = neb::NEBLocale::getStringForKey(textKey);
    if (const auto at = out.alertText.find("%1"); at != std::string::npos) out.alertText.replace(at, 2, filling);
    return out;
}

}  // namespace

QKGalleryNames::Verification QKGalleryNames::verifyProjectName(const std::string& typed, const std::string& origText,
                                                               const Ask& ask, bool verifyTextChange, bool folderMode) {
    using neb::NEBLocale;
    Verification out;
    out.text = cleanName(typed, folderMode);
    // What cleaning would drop or cut is refused with a word, not changed without one.
    const std::string removed = removedCharacters(folderMode);
    // The typed text is searched because the cleaned one no longer holds these characters.
    if (typed.find_first_of(removed) != std::string::npos) {
        std::string shown;
        for (char c : removed) (shown += c) += ' ';
        return refused(out, "$$$/QKGalleryEditTextPanelModule/Name Not Allowed=Name Not Allowed",
                       "$$$/QKGalleryEditTextPanelModule/NameNotAllowed=A name cannot hold any of these characters: "
                       "%1 Please choose a different one.",
                       shown);
    }
    // Blanks at the ends do not count towards the length, since cleaning drops them anyway.
    if (trim(typed).size() > nameLimit(folderMode))
        return refused(out, "$$$/QKGalleryEditTextPanelModule/Name Too Long=Name Too Long",
                       "$$$/QKGalleryEditTextPanelModule/NameTooLong=The name is longer than a file name may be (%1 "
                       "bytes at most). Please choose a shorter one.",
                       std::to_string(nameLimit(folderMode)));
    // Reached by blank input and also by text such as "...", which holds no refused character but
    // loses all its full stops.
    if (out.text.empty()) {
        out.selector = ALERT_VERIFICATION;
        out.alertTitle = NEBLocale::getStringForKey(
            folderMode ? "$$$/QKGalleryEditTextPanelModule/Empty Folder Name=Empty Folder Name"
                       : "$$$/QKGalleryEditTextPanelModule/Empty Project Name=Empty Project Name");
        out.alertText = NEBLocale::getStringForKey(
            folderMode ? "$$$/QKGalleryEditTextPanelModule/The folder name must not be empty.=The folder name must not be empty."
                       : "$$$/QKGalleryEditTextPanelModule/The project name must not be empty.=The project name must not be empty.");
        return out;
    }
    // A change of case alone, "Cat" to "cat", counts as no change and ends the editing as
    // canceled. This comes before the ask, which could otherwise report the entry's own name as
    // taken.
    if (verifyTextChange && lowerCase(out.text) == lowerCase(origText)) {
        out.selector = EDITING_CANCELED;
        return out;
    }
    // The engine would pass such a folder over: it would stay on this device alone, and at
    // the root it would not even be listed.
    if (folderMode && sv::sync::SyncEngine::isEngineFolderName(out.text))
        return refused(out, "$$$/QKGalleryEditTextPanelModule/Reserved Folder Name=Reserved Folder Name",
                       "$$$/QKGalleryEditTextPanelModule/ReservedFolderName=Sync keeps folders named %1 for its own "
                       "data. Please choose a different name.",
                       "\"" + out.text + "\"");
    // Starts as false, so a refusal that leaves it alone is worded as a clash with a folder. An
    // empty ask counts as a refusal.
    bool isFile = false;
    if (ask && ask(out.text, isFile)) {
        out.selector = EDITING_DONE;
        return out;
    }
    out.selector = ALERT_VERIFICATION;
    const char* title;
    const char* text;
    // The wording depends on both kinds: project against project and folder against folder get
    // their own text, and the two mixed cases share the neutral "name is already taken".
    if (!folderMode && isFile) {
        title = "$$$/QKGalleryEditTextPanelModule/Duplicate Project Name=Duplicate Project Name";
        text = "$$$/QKGalleryEditTextPanelModule/The project name is already taken. Please choose a different one.=The project name is already taken. Please choose a different one.";
    } else if (!folderMode) {
        title = "$$$/QKGalleryEditTextPanelModule/Duplicate name=Duplicate Name";
        text = "$$$/QKGalleryEditTextPanelModule/The name is already taken. Please choose a different one.=The name is already taken. Please choose a different one.";
    } else if (isFile) {
        title = "$$$/QKGalleryEditTextPanelModule/Duplicate Name=Duplicate Name";
        text = "$$$/QKGalleryEditTextPanelModule/The name is already taken. Please choose a different one.=The name is already taken. Please choose a different one.";
    } else {
        title = "$$$/QKGalleryEditTextPanelModule/Duplicate Folder Name=Duplicate Folder Name";
        text = "$$$/QKGalleryEditTextPanelModule/The folder name is already taken. Please choose a different one.=The folder name is already taken. Please choose a different one.";
    }
    out.alertTitle = NEBLocale::getStringForKey(title);
    out.alertText = NEBLocale::getStringForKey(text);
    return out;
}

int QKGalleryNames::sortOnCreationDate(bool aFolder, const std::string& aBasename, double aCreated, bool bFolder,
                                       const std::string& bBasename, double bCreated) {
    // A negative result puts a first. Dates play no part between folders, and names play none
    // between projects: created 200 against 100 gives -1, and equal dates give 0.
    if (aFolder != bFolder) return aFolder ? -1 : 1;
    if (aFolder) {
        const std::string a = lowerCase(aBasename), b = lowerCase(bBasename);
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    return aCreated > bCreated ? -1 : (bCreated > aCreated ? 1 : 0);
}

std::string QKGalleryNames::nodeId(const std::string& path) { return neb::NEBCryptoUtils::hashMD5(path); }

}  // namespace gallery
