/* A base for effects' helpers over the digital channels of the block context. It holds
 * nothing and does nothing yet; its virtual destructor lets helpers be deleted through it. */
#ifndef QUELL_API_DIGITAL_CHANNEL_MANAGER_H
#define QUELL_API_DIGITAL_CHANNEL_MANAGER_H

class DigitalChannelManager {
public:
    DigitalChannelManager();
    virtual ~DigitalChannelManager();
};

#endif
