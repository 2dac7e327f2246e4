#pragma once

#include "foundation/vb/Variant.h"
#include "foundation/vb/VbDate.h"

#include <string>
#include <vector>

namespace source {

// How a window date reaches a statement that is prepared once and re-executed per slot: the text in
// place of the literal, and the value bound to it. Citect and IP21 compare texts, the others dates.
std::string dateMarker(int dbmsType);
vb::Variant dateParameter(int dbmsType, vb::VbDate date);

// The builders paste a placeholder where a bound value goes (tags, source names, window dates, range
// bounds, status values), so that one statement text serves every variable and no text needs an
// escaping rule of the server.
std::string placeholder(char key);

namespace key {
constexpr char Tag = 'T';
constexpr char Source = 'C';
constexpr char FilterTag = 'F';
constexpr char FilterSource = 'G';
constexpr char Start = 'S';
constexpr char End = 'E';
constexpr char Low = 'L';
constexpr char High = 'H';
constexpr char Status = 'V'; // once per status value, bound in the order of the list
} // namespace key

struct BoundValue
{
    char key;
    std::string marker; // what replaces the placeholder: "?" or the dialect's date marker
    vb::Variant value;
};

struct BoundStatement
{
    std::string sql;
    std::vector<vb::Variant> parameters; // in the order of their markers
    std::vector<char> keys;              // the key of each parameter
};

// Replaces every placeholder of sql by its marker and lists the values in marker order; a key that
// appears twice is bound twice.
BoundStatement bindPlaceholders(const std::string& sql, const std::vector<BoundValue>& values);

} // namespace source
