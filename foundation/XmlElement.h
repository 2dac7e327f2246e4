#pragma once

#include <functional>
#include <memory>
#include <string>

namespace foundation {

// An element of an XML document as the configuration tree and the set-up tools use it. The
// implementation lives in platform/xml and is installed at start-up (setXmlElementFactory), which
// keeps this layer free of any XML library. Handles returned by childWithTag refer to the same
// element as the document, so changes through them show in the document.
class XmlElement
{
  public:
    virtual ~XmlElement() = default;

    virtual std::string tag() const = 0;
    virtual void setTag(const std::string& tag) = 0;
    // The element's own text.
    virtual std::string content() const = 0;
    virtual void setContent(const std::string& text) = 0;

    virtual void addAttribute(const std::string& name, const std::string& value) = 0;
    virtual void updateAttribute(const std::string& name, const std::string& value) = 0;
    virtual bool hasAttributeWithValue(const std::string& name, const std::string& value) const = 0;
    // The attribute's value, "" when missing.
    virtual std::string attribute(const std::string& name) const = 0;

    // Appends the element as the last child; the caller's handle keeps referring to it.
    virtual void addChildTree(XmlElement& child) = 0;
    virtual bool hasChildWithTag(const std::string& tag) const = 0;
    // The first direct child with that tag; nullptr when there is none.
    virtual std::unique_ptr<XmlElement> childWithTag(const std::string& tag) = 0;
    virtual size_t childCount() const = 0;
    virtual std::unique_ptr<XmlElement> child(size_t index) = 0;

    // Loads the file; this element becomes the document root. False on failure (see lastErrorText).
    virtual bool loadXmlFile(const std::string& path) = 0;
    // Writes this element and its subtree, replacing the file in one step (mode 0600).
    virtual bool saveXml(const std::string& path) = 0;
    virtual std::string lastErrorText() const = 0;

    // Turns the subtree into a compressed, encrypted stored form, and back. Throw VbError on failure;
    // a failed decryption leaves the element as it was.
    virtual void compressAndEncrypt(const std::string& keyText) = 0;
    virtual void decryptAndDecompress(const std::string& keyText) = 0;
};

using XmlElementFactory = std::function<std::unique_ptr<XmlElement>()>;

// The process-wide factory of new, empty elements; empty until the XML component is installed.
void setXmlElementFactory(XmlElementFactory factory);
// A new element; throws VbError 429 when no XML component is installed.
std::unique_ptr<XmlElement> createXmlElement();

} // namespace foundation
