/*
 * Reads a JSON array element by 1-based index, raising SubscriptOutOfRange for any index outside 1
 * to Count().
 */
#include "foundation/JsonCollection.h"

#include "foundation/vb/VbError.h"

namespace foundation {

const vb::Variant& JsonCollection::item(int32_t index) const
{
    if (index < 1 || index > Count()) {
        vb::raiseError(vb::err::SubscriptOutOfRange);
    }
    return m_values[static_cast<size_t>(index) - 1];
}

} // namespace foundation
