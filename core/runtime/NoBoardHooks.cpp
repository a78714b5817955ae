// The program entry's hooks on the board itself: there is no simulated board to add.

#include "ProgramHooks.h"

namespace tarn {

const ProgramHooks* programHooks() {
    return nullptr;
}

} // namespace tarn
