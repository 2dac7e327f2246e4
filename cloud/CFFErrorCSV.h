#pragma once

#include <string>
#include <vector>

namespace cloud {

// One member of an error answer.
class CFFErrorCSV
{
  public:
    std::string Code;
    std::string Description;

    // Cuts an error answer into entries by characters, one per member; never fails: what cannot be cut
    // ends in one entry with an empty Code and the answer without brackets as Description.
    static std::vector<CFFErrorCSV> ParseText(const std::string& sResponseText);
};

} // namespace cloud
