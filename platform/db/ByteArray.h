#pragma once

// Binary values inside a vb::Variant (a Variant holds no byte array of its own): a binary column
// reads as an Object holding a ByteArray, and such a Variant binds as a long binary parameter.
//
//   vb::Variant v = platform::db::bytesValue(stream.read());
//   if (const auto* bytes = platform::db::asBytes(rs.value("FILEDATA"))) size = bytes->size();

#include "foundation/vb/Variant.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::db {

struct ByteArray : vb::VbObject
{
    std::vector<uint8_t> bytes;
    explicit ByteArray(std::vector<uint8_t> b)
        : bytes(std::move(b))
    {
    }
};

inline vb::Variant bytesValue(std::vector<uint8_t> bytes)
{
    return vb::Variant(std::shared_ptr<vb::VbObject>(std::make_shared<ByteArray>(std::move(bytes))));
}

// The bytes of a Variant that holds a ByteArray, else nullptr.
inline const std::vector<uint8_t>* asBytes(const vb::Variant& v)
{
    if (v.type() != vb::VarType::Object) {
        return nullptr;
    }
    const auto* array = dynamic_cast<const ByteArray*>(v.asObject().get());
    return array ? &array->bytes : nullptr;
}

} // namespace platform::db
