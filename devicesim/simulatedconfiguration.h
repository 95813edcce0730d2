#pragma once

#include "config.pb.h"

#include <QtGlobal>

#include <string>

// The configuration blocks the simulated firmware has stored.
namespace SimulatedConfiguration {

// The word an erased block starts with.
constexpr quint32 kErasedLength = 0xFFFFFFFFu;

// Block 0: the device's inputs and outputs, most routed to the logger
// channels of channelwaveforms.h, a few not logged.
config::ConfigData mainConfiguration();
// Block 6: the CAN and chassis inputs, on channels block 0 leaves free.
config::ConfigData chassisConfiguration();

// A block as the flash holds it: the 4-byte little-endian length, the
// message, then the unused remainder of its flash page.
std::string storedBlock(const config::ConfigData& data, int trailingBytes);
std::string erasedBlock();

} // namespace SimulatedConfiguration
