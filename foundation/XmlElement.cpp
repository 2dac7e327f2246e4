/*
 * Keeps one element factory for the whole process and builds every new element through it.
 * Installing a factory again replaces the previous one.
 */
#include "foundation/XmlElement.h"

#include "foundation/vb/VbError.h"

namespace foundation {

namespace {

XmlElementFactory& factoryInstance()
{
    // A function-local static is built on first use, so it exists even when the factory is
    // installed during other static initialisation.
    static XmlElementFactory factory;
    return factory;
}

} // namespace

void setXmlElementFactory(XmlElementFactory factory)
{
    factoryInstance() = std::move(factory);
}

std::unique_ptr<XmlElement> createXmlElement()
{
    const XmlElementFactory& factory = factoryInstance();
    if (!factory) {
        vb::raiseError(429, "ActiveX component can't create object: no XML component installed");
    }
    return factory();
}

} // namespace foundation
