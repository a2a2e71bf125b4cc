#include "neb/filesystem/NEBFileDialogModel.h"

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
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

const char* NEBFileDialogModel::prefsKey(Kind kind) {
    switch (kind) {
        case Kind::OPENDIALOG: return "NEBOpenFileDialog";
        case Kind::SAVEASDIALOG: return "NEBSaveAsDialog";
        case Kind::SELECTDIRECTORYDIALOG: return "NEBSelectDirectoryDialog";
    }
    return "";
}

bool NEBFileDialogModel::matchesFilter(const std::string& name, const std::string& patterns) {
    std::size_t start = 0;
    for (;;) {
        auto end = patterns.find(';', start);
        auto pattern = std::string_view(patterns).substr(start, end == std::string::npos ? end : end - start);
        if (pattern == "*.*" || (!pattern.empty() && globMatches(pattern, name))) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

std::string NEBFileDialogModel::dateText(double time) {
    if (std::isnan(time)) return {};
    aeris::Date date(time);
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%d %02d:%02d", static_cast<int>(date.getDate()),
                  static_cast<int>(date.getMonth()) + 1, static_cast<int>(date.getFullYear()),
                  static_cast<int>(date.getHours()), static_cast<int>(date.getMinutes()));
    return text;
}

std::string NEBFileDialogModel::sizeText(double size, bool isDirectory) {
    // Whole bytes; sizes of 4 GiB and more stay whole.
    const auto bytes = size > 0 && std::isfinite(size) ? static_cast<std::uint64_t>(size) : std::uint64_t(0);
    if (bytes > 1048576) return std::to_string(bytes / 1048576) + " MB";
    if (bytes > 1024) return std::to_string(bytes / 1024) + " KB";
    return isDirectory ? std::string() : std::to_string(bytes);
}

std::vector<NEBFileDialogModel::Row> NEBFileDialogModel::rows(const NEBFileArray& entries, Kind kind,
                                                              const std::vector<aeris::FileFilter>& filters,
                                                              std::size_t selectedFilter,
                                                              const std::string& dirString) {
    std::vector<Row> result;
    const aeris::FileFilter* filter = selectedFilter < filters.size() ? &filters[selectedFilter] : nullptr;
    for (auto& entry : entries) {
        if (!entry) continue;
        auto system = entry->get_fileSystem();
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
    return result;
}

std::vector<std::string> NEBFileDialogModel::pathPopupItems(const NEBFile& folder) {
    auto parts = folder.get_pathArray();
    parts.push_back(folder.get_name());
    std::vector<std::string> items;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if (!it->empty()) items.push_back(*it);
    return items;
}

std::string NEBFileDialogModel::newFolderNameProblem(const std::string& name) {
    if (name.empty() || name.find_first_not_of(" \t") == std::string::npos) return "Enter a name for the folder.";
    if (name.front() == ' ' || name.back() == ' ') return "A folder name cannot begin or end with a blank.";
    if (name == "." || name == "..") return "This name is reserved.";
    if (!isSafeEntryName(name) || name.find('\\') != std::string::npos)
        return "A folder name cannot hold slashes or line breaks.";
    if (name.size() > 255) return "The name is too long.";
    return {};
}

NEBFilePtr NEBFileDialogModel::saveTarget(const NEBFile& folder, const std::string& name) {
    auto system = folder.get_fileSystem();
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
        if (folder) folder->set_isDirectory(true);
        return folder;
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace neb
