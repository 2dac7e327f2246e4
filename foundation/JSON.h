#pragma once

#include "foundation/JsonCollection.h"
#include "foundation/JsonDictionary.h"

#include <memory>
#include <string>
#include <string_view>

namespace foundation::JSON {

// Containers nested deeper than this end the parse with an error.
constexpr int MaxNesting = 512;

// A lenient parse of JSON text into JsonDictionary / JsonCollection objects (strings as text, numbers
// as Decimal, true/false as Boolean, null as Null). Never throws: errors are gathered in
// GetParserErrors() and the part read so far is returned; null when the text starts with neither
// "{" nor "[".
std::shared_ptr<vb::VbObject> Parse(std::string_view text);

// The errors of the last Parse, each ended by CR LF ("Invalid JSON" alone has none); empty when it went well.
std::string GetParserErrors();

} // namespace foundation::JSON
