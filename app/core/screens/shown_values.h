#pragma once

#include <utility>

namespace app {

// Keeps the value of a property that a view was last told of: true, with the new value kept, when it differs.
// A state whose properties are derived from the same fields recomputes them all after a change and signals only
// those that moved.
template <typename T>
bool updateShown(T &shown, T now)
{
    if (shown == now)
        return false;
    shown = std::move(now);
    return true;
}

}  // namespace app
