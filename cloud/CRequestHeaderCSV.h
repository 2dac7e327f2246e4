/*
 * A single HTTP header name and value, kept in the order they were added.
 */
#pragma once

#include <string>

namespace cloud {

struct CRequestHeaderCSV
{
    std::string Key;
    std::string Value;
};

} // namespace cloud
