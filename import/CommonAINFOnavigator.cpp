/*
 * Gives every caller the same map, created on the first call.
 */
#include "import/CommonAINFOnavigator.h"

namespace importing {

CommonAINFOnavigator& AInfoNavigator()
{
    static CommonAINFOnavigator navigator;
    return navigator;
}

} // namespace importing
