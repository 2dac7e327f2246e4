#pragma once

namespace importing {

// The additional-information map. The map is never read in this system: loading leaves it empty,
// so no run writes additional information.
class CommonAINFOnavigator
{
  public:
    void LoadMap() {}
};

// The process's one map, created at start-up.
CommonAINFOnavigator& AInfoNavigator();

} // namespace importing
