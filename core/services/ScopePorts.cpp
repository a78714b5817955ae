/*
 * Keeps one process-wide set of scope ports, which starts as Scope's constants and which
 * setDefaultPorts replaces whole.
 */
#include "ScopePorts.h"

#include "Scope.h"

namespace tarn::scope {

namespace {
ScopePorts gPorts = fixedPorts();
}

ScopePorts fixedPorts() {
    return {Scope::kControlPort, Scope::kClientPort, Scope::kFramePort};
}

ScopePorts defaultPorts() {
    return gPorts;
}

void setDefaultPorts(const ScopePorts& ports) {
    gPorts = ports;
}

} // namespace tarn::scope
