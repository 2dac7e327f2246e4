#pragma once

#include <string>

namespace foundation {

class NVXguid
{
  public:
    // A new random GUID as 36 upper-case hex digits in groups of 8-4-4-4-12, without braces.
    static std::string GetNewGUID();
};

} // namespace foundation
