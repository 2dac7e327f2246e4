#pragma once

#include <string>
#include <vector>

namespace source {

// One key of the source section: path, default and what it means.
struct SourceConfigKey
{
    std::string path;
    std::string defaultValue;
    std::string description;
};

// Every key of the V58237 section in declaration order (the section node first), the 100 tables and
// the two source templates included.
const std::vector<SourceConfigKey>& sourceConfigKeys();

} // namespace source
