/*
 * Keeps an XML element as a tree of Node values shared through shared_ptr, with XmlDocumentElement
 * as a handle on one node. child and childWithTag return new handles on the same nodes. Loading or
 * decrypting overwrites the node in place, so every handle and parent holding it sees the change.
 * Reading goes through pugixml and is copied out by fromPugi. Writing is done by hand in
 * writeNode, which checks names and escapes text. installXmlComponent registers createElement as
 * foundation's element factory.
 */
#include "platform/xml/XmlDocumentElement.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

#include <pugixml.hpp>

#include "foundation/vb/Files.h"
#include "foundation/vb/VbError.h"
#include "platform/xml/XmlDataCipher.h"

namespace platform::xml {

namespace {

using Node = XmlDocumentElement::Node;

bool isNameStart(unsigned char c)
{
    // Any byte of 0x80 or above is accepted, so non-ASCII names pass byte by byte without their
    // encoding being checked.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isValidName(const std::string& name)
{
    if (name.empty() || !isNameStart(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    return std::all_of(name.begin() + 1, name.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

void appendCharRef(std::string& out, unsigned char c)
{
    // A tab (9) is written as "&#9;".
    out += "&#" + std::to_string(c) + ";";
}

// Control characters and blanks at either end are written as character references: a reader
// normalises literal line breaks and may drop blanks, but always restores a reference exactly.
void appendEscaped(std::string& out, const std::string& text, bool attribute)
{
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            // Attribute values are always written in double quotes, so only there does a quote
            // need escaping; the apostrophe is never escaped.
            out += attribute ? "&quot;" : "\"";
            break;
        case ' ':
            // Only the first and last blank of element text become "&#32;". In attribute values,
            // blanks stay literal.
            if (!attribute && (i == 0 || i + 1 == text.size())) {
                appendCharRef(out, c);
            } else {
                out.push_back(' ');
            }
            break;
        default:
            if (c < 0x20) {
                appendCharRef(out, c);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
}

void writeNode(std::string& out, const Node& node, int depth, bool pretty)
{
    // Names are checked while writing, so an invalid tag or attribute name raises partway through
    // and leaves out incomplete.
    if (!isValidName(node.tag)) {
        vb::raiseError(vb::err::InvalidProcedureCall, "Invalid element name '" + node.tag + "'");
    }
    if (pretty) {
        // Each level adds two blanks, so an element at depth 2 is indented by 4.
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }
    out += "<" + node.tag;
    for (const auto& [name, value] : node.attributes) {
        if (!isValidName(name)) {
            vb::raiseError(vb::err::InvalidProcedureCall, "Invalid attribute name '" + name + "'");
        }
        out += " " + name + "=\"";
        appendEscaped(out, value, true);
        out += "\"";
    }
    // An element with no text and no children is written self-closing, even when it has
    // attributes.
    if (node.text.empty() && node.children.empty()) {
        out += "/>";
    } else {
        out += ">";
        appendEscaped(out, node.text, false);
        // Indenting around mixed content would add to the element's text, so it is written flat.
        bool indentChildren = pretty && node.text.empty() && !node.children.empty();
        for (const auto& child : node.children) {
            if (indentChildren) {
                out += "\n";
            }
            // A child of a flat element is written flat too, along with its whole subtree.
            writeNode(out, *child, depth + 1, indentChildren);
        }
        if (indentChildren) {
            out += "\n";
            out.append(static_cast<size_t>(depth) * 2, ' ');
        }
        out += "</" + node.tag + ">";
    }
}

// Deeper documents are refused: the copy below recurses once per level, and no file of this
// system nests more than a few levels.
constexpr int MaxNesting = 512;

// The element tree of source; nullptr when it nests deeper than MaxNesting.
std::shared_ptr<Node> fromPugi(const pugi::xml_node& source, int depth = 1)
{
    if (depth > MaxNesting) {
        return nullptr;
    }
    auto node = std::make_shared<Node>();
    node->tag = source.name();
    for (const pugi::xml_attribute& a : source.attributes()) {
        node->attributes.emplace_back(a.name(), a.value());
    }
    for (const pugi::xml_node& child : source.children()) {
        switch (child.type()) {
        case pugi::node_element: {
            std::shared_ptr<Node> element = fromPugi(child, depth + 1);
            // A subtree that is too deep makes every level above it return nullptr as well.
            if (!element) {
                return nullptr;
            }
            node->children.push_back(std::move(element));
            break;
        }
        // Text and CDATA pieces are appended to one string, so text lying between child elements
        // loses its place relative to them.
        case pugi::node_pcdata:
        case pugi::node_cdata:
            node->text += child.value();
            break;
        // Comments, processing instructions and other node kinds are dropped.
        default:
            break;
        }
    }
    return node;
}

// parse_ws_pcdata_single keeps whitespace-only text when it is an element's only child, so "<a>
// </a>" reads back with one blank as its content.
constexpr unsigned int ParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Where the parser stopped: line and column (from 1) of the offset in text, and the offset.
std::string positionText(std::string_view text, ptrdiff_t offset)
{
    if (offset < 0 || static_cast<size_t>(offset) > text.size()) {
        return "offset " + std::to_string(offset);
    }
    const std::string_view before = text.substr(0, static_cast<size_t>(offset));
    const size_t line = static_cast<size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const size_t lineStart = before.rfind('\n');
    const size_t column = offset - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (offset " +
           std::to_string(offset) + ")";
}

// The loaded document's element tree, or nullptr with the reason, the position in text and where
// in error.
std::shared_ptr<Node> documentElement(const pugi::xml_document& doc,
                                      const pugi::xml_parse_result& result,
                                      const std::string& where,
                                      std::string& error,
                                      std::string_view text)
{
    if (!result) {
        error = std::string(result.description()) + " at " + positionText(text, result.offset) + where;
        return nullptr;
    }
    if (!doc.document_element()) {
        error = "No document element found" + where;
        return nullptr;
    }
    std::shared_ptr<Node> tree = fromPugi(doc.document_element());
    if (!tree) {
        error = "Elements nested deeper than " + std::to_string(MaxNesting) + " levels" + where;
    }
    return tree;
}

std::shared_ptr<Node> parse(const std::string& text, std::string& error)
{
    pugi::xml_document doc;
    // The pugixml document lives only for this call; fromPugi copies every name and value into
    // std::string.
    return documentElement(doc, doc.load_buffer(text.data(), text.size(), ParseOptions), "", error, text);
}

} // namespace

// A new element has its own empty node, shared with no other handle.
XmlDocumentElement::XmlDocumentElement()
    : m_node(std::make_shared<Node>())
{
}

XmlDocumentElement::XmlDocumentElement(std::shared_ptr<Node> node)
    : m_node(std::move(node))
{
}

std::string XmlDocumentElement::tag() const
{
    return m_node->tag;
}

void XmlDocumentElement::setTag(const std::string& tag)
{
    m_node->tag = tag;
}

std::string XmlDocumentElement::content() const
{
    return m_node->text;
}

void XmlDocumentElement::setContent(const std::string& text)
{
    m_node->text = text;
}

// Works the same as updateAttribute: a name already present gets the new value in its old place,
// so this call never adds a second attribute of the same name.
void XmlDocumentElement::addAttribute(const std::string& name, const std::string& value)
{
    updateAttribute(name, value);
}

void XmlDocumentElement::updateAttribute(const std::string& name, const std::string& value)
{
    for (auto& attribute : m_node->attributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    m_node->attributes.emplace_back(name, value);
}

bool XmlDocumentElement::hasAttributeWithValue(const std::string& name, const std::string& value) const
{
    return std::any_of(m_node->attributes.begin(), m_node->attributes.end(), [&](const auto& a) {
        return a.first == name && a.second == value;
    });
}

// The first match wins, and a missing attribute and an empty one both give "".
std::string XmlDocumentElement::attribute(const std::string& name) const
{
    for (const auto& a : m_node->attributes) {
        if (a.first == name) {
            return a.second;
        }
    }
    return {};
}

void XmlDocumentElement::addChildTree(foundation::XmlElement& child)
{
    auto* element = dynamic_cast<XmlDocumentElement*>(&child);
    // Only elements of this component can be added, and an element cannot be added to itself. The
    // child's node is shared, not copied, so later changes through either handle show in both
    // places.
    if (!element || element->m_node == m_node) {
        vb::raiseError(vb::err::InvalidProcedureCall, "Not an element of this component");
    }
    m_node->children.push_back(element->m_node);
}

bool XmlDocumentElement::hasChildWithTag(const std::string& tag) const
{
    return std::any_of(m_node->children.begin(), m_node->children.end(), [&](const auto& c) { return c->tag == tag; });
}

std::unique_ptr<foundation::XmlElement> XmlDocumentElement::childWithTag(const std::string& tag)
{
    for (const auto& c : m_node->children) {
        if (c->tag == tag) {
            // The returned handle shares the first matching child's node.
            return std::unique_ptr<foundation::XmlElement>(new XmlDocumentElement(c));
        }
    }
    return nullptr;
}

size_t XmlDocumentElement::childCount() const
{
    return m_node->children.size();
}

std::unique_ptr<foundation::XmlElement> XmlDocumentElement::child(size_t index)
{
    if (index >= m_node->children.size()) {
        return nullptr;
    }
    return std::unique_ptr<foundation::XmlElement>(new XmlDocumentElement(m_node->children[index]));
}

// On failure the node is left as it was and the reason is in lastErrorText. On success the node's
// tag, attributes, text and children are all replaced.
bool XmlDocumentElement::loadXmlText(const std::string& text)
{
    std::shared_ptr<Node> loaded = parse(text, m_lastError);
    if (!loaded) {
        return false;
    }
    *m_node = std::move(*loaded);
    return true;
}

bool XmlDocumentElement::loadXmlFile(const std::string& path)
{
    // Read here rather than by the parser, so that a failure can name its line and column.
    std::string text;
    {
        // The file is opened in binary mode, so the offset pugixml reports matches the bytes
        // positionText counts.
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            m_lastError = "File not found or not readable in " + path;
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    pugi::xml_document doc;
    // " in " + path is appended to every error message, after the position.
    std::shared_ptr<Node> loaded =
        documentElement(doc, doc.load_buffer(text.data(), text.size(), ParseOptions), " in " + path, m_lastError, text);
    if (!loaded) {
        return false;
    }
    *m_node = std::move(*loaded);
    return true;
}

std::string XmlDocumentElement::toXml() const
{
    std::string out;
    writeNode(out, *m_node, 0, true);
    return out;
}

bool XmlDocumentElement::saveXml(const std::string& path)
{
    std::string text;
    // Building the text first means an invalid name is caught before the file is touched.
    bool built = vb::trap([&] { text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + toXml() + "\n"; },
                          [&](int32_t, const std::string& description) { m_lastError = description; });
    if (!built) {
        return false;
    }
    // Mode 0600 is passed for the written file. A write error becomes "Unable to write <path>:
    // <number> - <description>".
    return vb::trap([&] { vb::writeFileAtomic(path, text, 0600); },
                    [&](int32_t number, const std::string& description) {
                        m_lastError = "Unable to write " + path + ": " + std::to_string(number) + " - " + description;
                    });
}

std::string XmlDocumentElement::lastErrorText() const
{
    return m_lastError;
}

void XmlDocumentElement::compressAndEncrypt(const std::string& keyText)
{
    // The whole subtree, the element's own tag included, is sealed. Afterwards only the tag
    // remains, and the sealed base64 text becomes the content.
    std::string sealed = XmlDataCipher::seal(toXml(), keyText);
    m_node->attributes.clear();
    m_node->children.clear();
    m_node->text = std::move(sealed);
}

void XmlDocumentElement::decryptAndDecompress(const std::string& keyText)
{
    std::string error;
    // Errors from open propagate as VbError. The restored tree replaces the node completely, tag
    // included, with the element that was sealed.
    std::shared_ptr<Node> restored = parse(XmlDataCipher::open(m_node->text, keyText), error);
    if (!restored) {
        vb::raiseError(vb::err::InvalidProcedureCall, "The decrypted data is not XML: " + error);
    }
    *m_node = std::move(*restored);
}

std::unique_ptr<foundation::XmlElement> createElement()
{
    return std::make_unique<XmlDocumentElement>();
}

void installXmlComponent()
{
    // Registers createElement so foundation can make elements of this type.
    foundation::setXmlElementFactory(&createElement);
}

} // namespace platform::xml
