/* The UDP ports a scope takes unless its effect chooses others with Scope::setPorts: 8675
 * (control), 8676 (the client's messages) and 8677 (frames). On the host the simulated board
 * sets them from its command line (--sim-scope-ports) before the effect's setup, so that two
 * scope programs on one machine need not collide; on the board nothing changes them.
 *
 * Main thread, before the scopes' setup.
 */
#ifndef QUELL_CORE_SERVICES_SCOPE_PORTS_H
#define QUELL_CORE_SERVICES_SCOPE_PORTS_H

namespace tarn::scope {

struct ScopePorts {
    int control;
    int client;
    int frame;
};

/* 8675, 8676 and 8677. */
ScopePorts fixedPorts();
/* The ports the next scope set up takes. */
ScopePorts defaultPorts();
void setDefaultPorts(const ScopePorts& ports);

} // namespace tarn::scope

#endif
