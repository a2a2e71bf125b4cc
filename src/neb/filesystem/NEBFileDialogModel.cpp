/*
 * Turns the entries of a folder into the sorted rows of a file dialog and works out its name
 * checks, path popup and stored start folder. The methods are static and hold no state: what they
 * need comes in as arguments, and storage is reached through the file system attached to the file
 * objects. A save-as first checks the name and builds a new object with saveTarget, then hands it
 * to checkOverwrite, whose answer arrives later at the requester. The remembered folder travels as
 * serialized XML text in a preference value.
 */
#include "neb/filesystem/NEBFileDialogModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "aeris/core/Date.h"
#include "aeris/core/XML.h"

namespace neb {

namespace {

char lowerDialogChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Glob match of one pattern against the whole name, ignoring ASCII case.
bool globMatches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || lowerDialogChar(pattern[p]) == lowerDialogChar(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // Earlier stars never need another try, since whatever they could give up the last
            // star can take instead.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Names compared as a reader orders them: ASCII letter case aside, and each run of digits
// by its value (leading zeros aside); below 0 when a comes first.
int compareNames(std::string_view a, std::string_view b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            std::string_view da = a.substr(i, ei - i), db = b.substr(j, ej - j);
            while (da.size() > 1 && da.front() == '0') da.remove_prefix(1);
            while (db.size() > 1 && db.front() == '0') db.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number, and runs of equal
            // length order correctly as text. So "img2" precedes "img10" because 1 digit is fewer
            // than 2, and no run is too long to compare, as none is converted to an integer.
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0) return c;
            i = ei;
            j = ej;
            continue;
        }
        const char ca = lowerDialogChar(a[i]), cb = lowerDialogChar(b[j]);
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is used up here, and the one with text left comes later. The result can be 0 for
    // different names, such as "img07" and "img7" or "A" and "a", so callers need their own
    // tie-break.
    if (i < a.size()) return 1;
    return j < b.size() ? -1 : 0;
}

}  // namespace

// These strings are the keys under which folders are stored, so changing one loses the folder
// remembered for that kind.
const char* NEBFileDialogModel::prefsKey(Kind kind) {
    switch (kind) {
        case Kind::OPENDIALOG: return "NEBOpenFileDialog";
        case Kind::SAVEASDIALOG: return "NEBSaveAsDialog";
        case Kind::SELECTDIRECTORYDIALOG: return "NEBSelectDirectoryDialog";
    }
    return "";
}

// Tries the patterns between semicolons in turn and stops at the first match. Blanks are not
// trimmed, and an empty pattern matches nothing, so an empty list rejects every name.
bool NEBFileDialogModel::matchesFilter(const std::string& name, const std::string& patterns) {
    std::size_t start = 0;
    for (;;) {
        auto end = patterns.find(';', start);
        auto pattern = std::string_view(patterns).substr(start, end == std::string::npos ? end : end - start);
        // The special case is needed because the glob alone would demand a dot and turn away a
        // name like "README".
        if (pattern == "*.*" || (!pattern.empty() && globMatches(pattern, name))) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

std::string NEBFileDialogModel::dateText(double time) {
    // NaN has to be caught before the casts below, as converting it to int is undefined.
    if (std::isnan(time)) return {};
    aeris::Date date(time);
    char text[32];
    // getMonth counts from 0, hence the added 1.
    std::snprintf(text, sizeof text, "%02d.%02d.%d %02d:%02d", static_cast<int>(date.getDate()),
                  static_cast<int>(date.getMonth()) + 1, static_cast<int>(date.getFullYear()),
                  static_cast<int>(date.getHours()), static_cast<int>(date.getMinutes()));
    return text;
}

std::string NEBFileDialogModel::sizeText(double size, bool isDirectory) {
    // Whole bytes; sizes of 4 GiB and more stay whole. Every size has its unit: a bare "295"
    // beside "198 KB" read as 295 KB.
    const auto bytes = size > 0 && std::isfinite(size) ? static_cast<std::uint64_t>(size) : std::uint64_t(0);
    // Both limits are exclusive and the division rounds down: 1024 gives "1024 B", 1536 gives "1
    // KB" and 1048576 still gives "1024 KB".
    if (bytes > 1048576) return std::to_string(bytes / 1048576) + " MB";
    if (bytes > 1024) return std::to_string(bytes / 1024) + " KB";
    return isDirectory ? std::string() : std::to_string(bytes) + " B";
}

std::vector<NEBFileDialogModel::Row> NEBFileDialogModel::rows(const NEBFileArray& entries, Kind kind,
                                                              const std::vector<aeris::FileFilter>& filters,
                                                              std::size_t selectedFilter,
                                                              const std::string& dirString) {
    std::vector<Row> result;
    // An index beyond the list means no filter, which leaves files selectable in the open and
    // save-as kinds.
    const aeris::FileFilter* filter = selectedFilter < filters.size() ? &filters[selectedFilter] : nullptr;
    for (auto& entry : entries) {
        if (!entry) continue;
        auto system = entry->get_fileSystem();
        // The file system may present a name that differs from the stored one. The hidden check,
        // the filter and the sorting below use this presented name.
        auto name = system ? system->getFilename(*entry) : entry->get_name();
        if (!name.empty() && name[0] == '.') continue;
        const bool directory = entry->get_isDirectory();
        Row row;
        row.file = entry;
        // Folders can always be chosen: opening them is how the user moves.
        if (directory)
            row.enabled = true;
        else if (kind == Kind::SELECTDIRECTORYDIALOG)
            row.enabled = false;
        else
            row.enabled = !filter || matchesFilter(name, filter->extension);
        row.imageId = system ? system->imageIdForFile(*entry) : std::string();
        row.name = name;
        row.date = dateText(entry->get_modificationDate());
        row.size = sizeText(entry->get_size(), directory);
        row.kind = directory ? dirString : std::string();
        result.push_back(std::move(row));
    }
    // Folders first, then names as a reader orders them: letter case aside, and runs of
    // digits by their value ("img2" before "img10").
    std::stable_sort(result.begin(), result.end(), [](const Row& a, const Row& b) {
        const bool aFolder = a.file->get_isDirectory(), bFolder = b.file->get_isDirectory();
        if (aFolder != bFolder) return aFolder;
        const int order = compareNames(a.name, b.name);
        // Names that compareNames calls equal fall back to byte order, so "IMG1" comes before
        // "img1" whatever order the entries arrived in.
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return result;
}

// Walks the path array and the name from the inside out. A path of id, "a", "b" with the name "c"
// yields c, b, a and then the file system. Empty parts are skipped, since a folder may carry its
// whole location in the path array and have no name.
std::vector<std::string> NEBFileDialogModel::pathPopupItems(const NEBFile& folder) {
    auto parts = folder.get_pathArray();
    parts.push_back(folder.get_name());
    std::vector<std::string> items;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if (!it->empty()) items.push_back(*it);
    // The outermost item is the file system: its own name where it has one.
    auto system = folder.get_fileSystem();
    if (!items.empty() && system && !system->get_name().empty() && items.back() == system->get_id())
        items.back() = system->get_name();
    return items;
}

std::string NEBFileDialogModel::newFolderNameProblem(const std::string& name) {
    if (name.empty() || name.find_first_not_of(" \t") == std::string::npos) return "Enter a name for the folder.";
    if (name.front() == ' ' || name.back() == ' ') return "A folder name cannot begin or end with a blank.";
    // Tested before isSafeEntryName, which also refuses these two names, so that the user gets the
    // fitting reason.
    if (name == "." || name == "..") return "This name is reserved.";
    if (!isSafeEntryName(name) || name.find('\\') != std::string::npos)
        return "A folder name cannot hold slashes or line breaks.";
    // The length is counted in bytes, so a name with multi-byte characters reaches the limit with
    // fewer than 255 of them.
    if (name.size() > 255) return "The name is too long.";
    return {};
}

NEBFilePtr NEBFileDialogModel::saveTarget(const NEBFile& folder, const std::string& name) {
    auto system = folder.get_fileSystem();
    // isSafeEntryName lets a backslash pass, so it is refused separately here, as it is for new
    // folder names.
    if (!system || !isSafeEntryName(name) || name.find('\\') != std::string::npos) return nullptr;
    return system->appendFile(folder, name);
}

void NEBFileDialogModel::checkOverwrite(const NEBFilePtr& target, const NEBObjectPtr& requester,
                                        const std::string& selector) {
    target->exists(NEBFileRequest::to(requester, selector));
}

void NEBFileDialogModel::rememberFolder(Value prefs, Kind kind, NEBFile& folder) {
    prefs.set(prefsKey(kind), folder.serialize().toXMLString());
}

NEBFilePtr NEBFileDialogModel::rememberedFolder(const Value& prefs, Kind kind) {
    auto markup = prefs[prefsKey(kind)].asString();
    if (markup.empty()) return nullptr;
    try {
        auto folder = NEBFile::deserialize(aeris::XML::parse(markup));
        // Only folders are stored under these keys, so the flag is set whatever the markup says.
        if (folder) folder->set_isDirectory(true);
        return folder;
    } catch (const std::exception&) {
        // Unreadable markup counts as nothing remembered, so a damaged preference does not raise
        // into the dialog.
        return nullptr;
    }
}

}  // namespace neb
