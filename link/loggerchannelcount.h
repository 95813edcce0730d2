#pragma once

// Channels of the device's data logger: a data answer holds at most this many
// values, a configuration names channels 0 to one less.
constexpr int kLoggerChannelCount = 128;
