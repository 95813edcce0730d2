#pragma once

#include <vector>

// Channels recorded by a run, by the index of the channel count choice:
// 0..3 give 32, 64, 96, 128; anything else (also no selection) gives 64.
int channelCountForIndex(int index);
// 0, 1, ..., count - 1.
std::vector<unsigned int> loggerChannelList(int count);
