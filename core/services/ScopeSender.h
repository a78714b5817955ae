/* The scope's frame sender: each finished frame goes to the client as one raw datagram of
 * 32-bit floats in host byte order, channel after channel, no header. A failed send is not
 * reported or retried; the next frame replaces it.
 */
#ifndef QUELL_CORE_SERVICES_SCOPE_SENDER_H
#define QUELL_CORE_SERVICES_SCOPE_SENDER_H

#include "ScopeCapture.h"
#include "UdpClient.h"

namespace tarn::scope {

class ScopeSender {
public:
    /* Main thread, before the send task runs: frames go to 127.0.0.1:`port`. */
    void setup(int port);
    /* Send task (it makes a system call): sends the capture's finished frame, if one waits,
     * and releases it. */
    void sendFinished(ScopeCapture& capture);

private:
    UdpClient client;
};

} // namespace tarn::scope

#endif
