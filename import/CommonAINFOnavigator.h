#pragma once

namespace importing {

// The additional-information map. The map is never read in this system: loading only resets it,
// so no run writes additional information.
class CommonAINFOnavigator
{
  public:
    void LoadMap() { m_loaded = false; }
    bool loaded() const { return m_loaded; }

  private:
    bool m_loaded = false;
};

// The process's one map, created at start-up.
CommonAINFOnavigator& AInfoNavigator();

} // namespace importing
