#pragma once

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

// The message that answers a test: its text and title (empty: the default title).
struct SourceReadAnswer
{
    std::string prompt;
    std::string title;
};

// A range or dead-band box as the engine takes it: Empty for a blank box, else its number; nothing
// when the text is not a number.
std::optional<vb::Variant> boundValue(const std::string& box);

// One read through a fresh source value engine (made by makeEngine, the configured source when
// empty), released with its connection afterwards: validation, then the read, then the answer.
SourceReadAnswer runSourceReadTest(const SourceReadRequest& request,
                                   const std::function<std::unique_ptr<source::CustomSource>()>& makeEngine = {});

} // namespace ui
