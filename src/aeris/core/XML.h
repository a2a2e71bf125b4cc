#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
struct xml_node_struct;
}

namespace aeris {

class XMLList;

// One node of an XML tree (element, text, comment or processing instruction), with the
// script language's XML behaviour.
//
// An XML is a handle: copies refer to the same node, operator== tells whether two
// handles are the same node, and the node's document stays alive while any handle to
// one of its nodes exists, so a node stays usable after the tree it came from is gone.
// A default-constructed XML is null (the language's `null` XML).
//
// Names: localName() is the name without prefix; name() is the qualified name as the
// language prints it ("uri::local" inside a namespace, "local" outside one). child(),
// elements() and descendants() match a plain name against elements in no namespace, as
// the language does; pass a namespace URI (or "*") to find elements inside one.
// Attribute look-ups use the attribute's name as written ("id", "xml:lang").
//
// Moving a node into another parent of the same document moves it; a node from another
// document is copied in. A node taken out of its parent stays valid until its document
// goes.
class XML {
public:
    struct Attribute {
        std::string name;
        std::string value;
        bool operator==(const Attribute&) const = default;
    };
    struct Namespace {
        std::string prefix;  // "" for the default namespace
        std::string uri;
        bool operator==(const Namespace&) const = default;
    };
    // The class-wide parser and printer settings (the language's XML.settings()).
    struct Settings {
        bool ignoreComments = true;
        bool ignoreProcessingInstructions = true;
        bool ignoreWhitespace = true;  // text trimmed, white-space-only text dropped
        bool prettyPrinting = true;
        int prettyIndent = 2;
    };
    // Parsed documents nested deeper than this are refused.
    static constexpr int kMaxDepth = 1024;
    // Pretty printing indents no line further than this many spaces (a larger
    // prettyIndent counts as this much), so printed text stays proportional to the tree.
    static constexpr int kMaxIndent = 1024;

    XML() noexcept = default;

    // Parses one node: an element, or a text when the markup holds no element ("" gives
    // an empty text). Malformed markup, several top-level elements or nesting beyond
    // kMaxDepth raise TypeError with the place of the fault.
    static XML parse(std::string_view markup);
    static XML parse(std::string_view markup, const Settings& settings);
    // The same within `maxTreeBytes` of memory for the tree being built (the parser's copy
    // of the markup included): markup that would take more raises TypeError before more
    // is taken, so that a reader of outside data bounds what it costs by what it holds.
    static XML parse(std::string_view markup, const Settings& settings, std::size_t maxTreeBytes);
    // A new empty element in a document of its own; TypeError for a name that is not
    // an XML name.
    static XML element(std::string_view name);

    static Settings settings();
    static void setSettings(const Settings& settings);
    static Settings defaultSettings() { return Settings{}; }
    static bool ignoreComments() { return settings().ignoreComments; }
    static void setIgnoreComments(bool on);
    static bool ignoreProcessingInstructions() { return settings().ignoreProcessingInstructions; }
    static void setIgnoreProcessingInstructions(bool on);
    static bool ignoreWhitespace() { return settings().ignoreWhitespace; }
    static void setIgnoreWhitespace(bool on);
    static bool prettyPrinting() { return settings().prettyPrinting; }
    static void setPrettyPrinting(bool on);
    static int prettyIndent() { return settings().prettyIndent; }
    static void setPrettyIndent(int spaces);

    bool isNull() const noexcept { return !node_; }
    explicit operator bool() const noexcept { return node_ != nullptr; }

    // "element", "text" (also CDATA), "comment", "processing-instruction"; "" for null.
    std::string nodeKind() const;
    bool isElement() const;
    bool isText() const;

    std::string name() const;
    std::string localName() const;
    std::string prefix() const;
    // The namespace URI of this element's name ("" for none).
    std::string namespaceURI() const;
    // The URI bound to `prefix` ("" = the default namespace) here, if any.
    std::optional<std::string> namespaceForPrefix(std::string_view prefix) const;
    // Namespaces declared on this element / in scope here (nearest binding per prefix).
    std::vector<Namespace> namespaceDeclarations() const;
    std::vector<Namespace> inScopeNamespaces() const;
    void addNamespace(std::string_view prefix, std::string_view uri);
    // Renames an element or processing instruction; the name may carry a prefix.
    void setName(std::string_view name);
    void setLocalName(std::string_view localName);

    bool hasAttribute(std::string_view name) const;
    // The attribute's text, "" when absent.
    std::string attribute(std::string_view name) const;
    std::optional<std::string> attributeIfPresent(std::string_view name) const;
    // Attributes in document order, without namespace declarations.
    std::vector<Attribute> attributes() const;
    void setAttribute(std::string_view name, std::string_view value);
    bool removeAttribute(std::string_view name);

    // 1 for a node, 0 for null.
    std::size_t length() const noexcept { return node_ ? 1 : 0; }
    XMLList children() const;
    // "*" gives every child node, text included.
    XMLList child(std::string_view name) const;
    XMLList child(std::string_view localName, std::string_view namespaceURI) const;
    // The child node at `index` (null XML past the end).
    XML childAt(std::size_t index) const;
    XMLList elements(std::string_view name = "*") const;
    XMLList elements(std::string_view localName, std::string_view namespaceURI) const;
    XMLList descendants(std::string_view name = "*") const;
    XMLList descendants(std::string_view localName, std::string_view namespaceURI) const;
    XMLList text() const;
    XMLList comments() const;
    XMLList processingInstructions() const;
    // Null for a top-level node.
    XML parent() const;
    // Position among the parent's children, -1 without a parent.
    int childIndex() const;
    bool hasSimpleContent() const;
    bool hasComplexContent() const;

    // Tree changes. Each raises TypeError on a non-element, or when the child is this
    // node or one of its ancestors.
    XML& appendChild(const XML& child);
    XML& appendChild(const XMLList& children);
    XML& prependChild(const XML& child);
    // False (and nothing changes) when `reference` is not a child of this element.
    bool insertChildBefore(const XML& reference, const XML& child);
    bool insertChildAfter(const XML& reference, const XML& child);
    XML& appendText(std::string_view text);
    // Replaces all children.
    XML& setChildren(const XML& child);
    XML& setChildren(const XMLList& children);
    XML& setChildren(std::string_view text);
    void removeChildren();
    // Takes this node out of its parent.
    void remove();

    // A deep copy in a document of its own, with the namespace declarations it needs.
    XML copy() const;
    // Deep equality of names, attributes and children (the language's == on XML).
    bool equals(const XML& other) const;

    // Text and attribute nodes give their text; an element with simple content the text
    // of its text children; anything else the markup (toXMLString()).
    std::string toString() const;
    // The markup, pretty-printed by the current settings.
    std::string toXMLString() const;

    friend bool operator==(const XML& a, const XML& b) noexcept { return a.node_ == b.node_; }

private:
    friend class Value;
    friend class XMLList;
    friend struct XMLAccess;
    explicit XML(std::shared_ptr<pugi::xml_node_struct> node) noexcept : node_(std::move(node)) {}

    // Aliases the owning document: keeps it alive, points at this node.
    std::shared_ptr<pugi::xml_node_struct> node_;
};

}  // namespace aeris

#include "aeris/core/XMLList.h"
