#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/XmlElement.h"

namespace platform::xml {

// The XML document component: an element tree in memory, loaded with pugixml and written by its
// own serializer, which escapes every character a reader would otherwise fold (tabs, line breaks,
// carriage returns, blanks at either end), so texts read back exactly.
class XmlDocumentElement : public foundation::XmlElement
{
  public:
    XmlDocumentElement();

    std::string tag() const override;
    void setTag(const std::string& tag) override;
    std::string content() const override;
    void setContent(const std::string& text) override;

    void addAttribute(const std::string& name, const std::string& value) override;
    void updateAttribute(const std::string& name, const std::string& value) override;
    bool hasAttributeWithValue(const std::string& name, const std::string& value) const override;
    std::string attribute(const std::string& name) const override;

    void addChildTree(foundation::XmlElement& child) override;
    bool hasChildWithTag(const std::string& tag) const override;
    std::unique_ptr<foundation::XmlElement> childWithTag(const std::string& tag) override;
    size_t childCount() const override;
    std::unique_ptr<foundation::XmlElement> child(size_t index) override;

    bool loadXmlFile(const std::string& path) override;
    bool saveXml(const std::string& path) override;
    std::string lastErrorText() const override;

    void compressAndEncrypt(const std::string& keyText) override;
    void decryptAndDecompress(const std::string& keyText) override;

    // The element and its subtree as XML text (no declaration). Throws VbError 5 for an invalid name.
    std::string toXml() const;
    // Replaces this element by the document element of the text; false (see lastErrorText) on failure.
    bool loadXmlText(const std::string& text);

    struct Node
    {
        std::string tag;
        std::string text;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::vector<std::shared_ptr<Node>> children;
    };

  private:
    explicit XmlDocumentElement(std::shared_ptr<Node> node);

    std::shared_ptr<Node> m_node;
    std::string m_lastError;
};

// A new, empty element.
std::unique_ptr<foundation::XmlElement> createElement();
// Makes this component the one the configuration tree and the set-up tools create elements from.
void installXmlComponent();

} // namespace platform::xml
