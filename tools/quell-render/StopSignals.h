// The stop signals (SIGINT, SIGTERM, SIGHUP) of the offline tools: caught, so that a tool
// stops between chunks, removes its temporary output and only then ends by the signal, as it
// would have without a handler.
#ifndef QUELL_TOOLS_QUELL_RENDER_STOP_SIGNALS_H
#define QUELL_TOOLS_QUELL_RENDER_STOP_SIGNALS_H

namespace quell {

// Installs the handlers; from then on a stop signal only records itself (one the process
// was started with ignored stays ignored).
void catchStopSignals();
// The stop signal that came, or 0.
int stopSignal();
// Ends the process by `signal`, its default action restored.
[[noreturn]] void endBySignal(int signal);

} // namespace quell

#endif
