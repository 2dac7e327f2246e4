#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"

namespace source {
class CustomSource;
}

namespace ui {

// What the source read test window holds, as the operator typed it.
struct SourceReadRequest
{
    std::string tag;
    std::string statistic;
    vb::VbDate start;
    vb::VbDate end;
    std::string filterOp;
    std::string filterTag;
    std::string filterValue;
    std::string highRange; // "" for no bound
    std::string lowRange;
    std::string deadBand;
    bool textRead = false; // GetTextResult instead of GetDoubleResult
};

// The message that answers a test: its text, title (empty: the default title) and icon code.
struct SourceReadAnswer
{
    std::string prompt;
    std::string title;
    int32_t icon = 0;
};

// A range or dead-band box as the engine takes it: Empty for a blank box, else its number; nothing
// when the text is not a number.
std::optional<vb::Variant> boundValue(const std::string& box);

// One read through a fresh source value engine (made by makeEngine, the configured source when
// empty), released with its connection afterwards: validation, then the read, then the answer. A read
// that did not end in a value says whether the connection failed, the operator called its opening off or
// the read ran past its command time-out, and logs which at level 0.
SourceReadAnswer runSourceReadTest(const SourceReadRequest& request,
                                   const std::function<std::unique_ptr<source::CustomSource>()>& makeEngine = {});

} // namespace ui
