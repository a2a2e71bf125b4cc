/*
 * Items built as plain maps stand in for a remote library, and TestSource walks them through the
 * state it inherits from QKMediaHandler. A null current node means the top level, so listing then
 * reads the roots, and otherwise the node's own children. The roots are filled from tree by the
 * first applyHistory that finds them null, so a test that wants other items changes tree or calls
 * setRoots before that. ManagerLog holds what it is sent in two vectors paired by index.
 */
#pragma once

// A media source over a tree of plain items, and a manager stand-in that logs what the
// source sends it. Items: {"id", "title", "kind": "folder" or a content type,
// "children": [...], "url"}.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "media/QKMediaHandler.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessageHandler.h"

namespace media::test {

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, the
// same result as an empty file.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The title is the id behind a "t", so item "p1" is titled "tp1". No "url" entry is set here.
inline aeris::Value item(const std::string& id, const std::string& kind, aeris::Value children = aeris::Value::array()) {
    return aeris::Value::map({{"id", id}, {"title", "t" + id}, {"kind", kind}, {"children", children}});
}

// Root: folder "A" (folder "B" (one PNG "b1"), JPEG "a1"), PNG "p1", PNG "p2", text "x".
inline aeris::Value sampleTree() {
    return aeris::Value::array({item("A", "folder",
                                     aeris::Value::array({item("B", "folder", aeris::Value::array({item("b1", "image/png")})),
                                                          item("a1", "image/jpeg")})),
                                item("p1", "image/png"), item("p2", "image/png"), item("x", "text/plain")});
}

class TestSource : public QKMediaHandler {
public:
    TestSource() {
        iUIName = "Stand-in";
        iName = "standin";
    }
    void readXML() override { QKMediaHandler::readXML(); }

    std::vector<aeris::Value> getChildNodes() override {
        aeris::Value list = iCurrentNode.isNull() ? iRootNodes : iCurrentNode.get("children");
        std::vector<aeris::Value> out;
        // The array test comes before size(), so null roots or a node without a child array give
        // an empty list.
        for (std::size_t i = 0; list.isArray() && i < list.size(); ++i) out.push_back(list.at(i));
        return out;
    }
    bool isFolder(const aeris::Value& item) override { return item.get("kind").asString() == "folder"; }
    std::string getTitleForFile(const aeris::Value& item) override { return item.get("title").asString(); }
    std::string getContentTypeForFile(const aeris::Value& item) override {
        // A folder's kind is not a content type, so it answers with an empty string.
        return isFolder(item) ? "" : item.get("kind").asString();
    }
    std::string getURLForObject(const aeris::Value& item) override { return item.get("url").asString(); }
    void applyHistory(const QKMediaHistoryItem& item) override {
        applied.push_back(item.title);
        // Roots already set are kept, while the title above is logged on each call.
        if (iRootNodes.isNull()) iRootNodes = tree;
    }
    void loadPagedContent() override { ++pagedLoads; }
    void loadData() override {
        // Only the first selected item is loaded, and an empty selection starts nothing.
        if (!iSelection.empty()) loadImageFromObject(iSelection.front(), nullptr);
    }

    using QKMediaHandler::getFileID;
    using QKMediaHandler::getHistoryTitleList;
    using QKMediaHandler::historyFore;
    using QKMediaHandler::loadBinaryData;
    using QKMediaHandler::loadImageFromURL;
    using QKMediaHandler::restoreData;
    using QKMediaHandler::storeData;
    using QKMediaHandler::loadBinaryDataWithContentType;
    void setType(const std::string& type) { iType = type; }
    const aeris::Value& currentNode() const { return iCurrentNode; }
    const aeris::Value& rootNodes() const { return iRootNodes; }
    void setRoots(const aeris::Value& roots) { iRootNodes = roots; }

    aeris::Value tree = sampleTree();
    std::vector<std::string> applied;
    int pagedLoads = 0;
};

// Logs every control message as "selector" and keeps its data.
class ManagerLog : public neb::NEBMessageHandler {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        selectors.push_back(message->get_selector());
        data.push_back(message->get_data());
        // Returning true reports every message as taken, whatever its selector.
        return true;
    }
    std::vector<std::string> selectors;
    std::vector<aeris::Value> data;
    int count(const std::string& selector) const {
        int n = 0;
        for (const auto& s : selectors) n += s == selector;
        return n;
    }
    aeris::Value last(const std::string& selector) const {
        // Searches from the newest entry back. The test runs before the decrement, so three
        // entries are visited as 2, 1, 0 and an empty log ends at once without the unsigned index
        // wrapping.
        for (std::size_t i = selectors.size(); i-- > 0;)
            if (selectors[i] == selector) return data[i];
        // A null also comes back when the message itself held null data; count() tells the two
        // apart.
        return aeris::Value();
    }
    void clear() {
        selectors.clear();
        data.clear();
    }
};

inline std::vector<std::string> texts(const aeris::Value& list) {
    std::vector<std::string> out;
    for (std::size_t i = 0; list.isArray() && i < list.size(); ++i) out.push_back(list.at(i).asString());
    return out;
}

}  // namespace media::test
