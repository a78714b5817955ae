/* The scope's answer to a client that asks for its set-up with "/scope-setup-request": the
 * set-up message ("/scope-setup", channel count, sample rate, slider count) again, as a bundle
 * that holds only it. The set-up handshake sends the same message bare; a client tells the
 * two apart by that, and answers only the handshake's with its reply and settings (which,
 * outside the handshake, would rebuild the running capture for nothing).
 *
 * The audio task, which parses the request, only marks it; the rebuild task sends the answer
 * through a socket of its own, encoded once at set-up, so that it shares no encoder with the
 * scope's other messages (setSlider sends from the effect's thread).
 */
#ifndef QUELL_CORE_SERVICES_SCOPE_SETUP_ANSWER_H
#define QUELL_CORE_SERVICES_SCOPE_SETUP_ANSWER_H

#include "OSCMessage.h"
#include "RealtimeSafe.h"
#include "UdpClient.h"

#include <atomic>
#include <string>

namespace tarn::scope {

class ScopeSetupAnswer {
public:
    /* Main thread, before the tasks run: the answer carries `setup` to 127.0.0.1:`port`. */
    void prepare(int port, const OSCMessage& setup);
    /* Any task, never waits: marks a request. Requests marked before an answer get one. */
    void ask() TARN_NONBLOCKING;
    /* The rebuild task (it makes a system call): sends the answer when a request is marked,
     * and clears the mark; whether it sent. */
    bool answerIfAsked();

private:
    std::string packet;
    UdpClient client;
    std::atomic<bool> asked{false};
};

} // namespace tarn::scope

#endif
