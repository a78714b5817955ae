// An empty base for digital-channel helpers.

#include "DigitalChannelManager.h"

DigitalChannelManager::DigitalChannelManager() = default;
DigitalChannelManager::~DigitalChannelManager() = default;
