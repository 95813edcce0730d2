/*
 * Turns a choice's index into a channel count, and a count into the channel numbers from 0; a
 * count of 0 or less gives an empty list.
 */
#include "loggerchannels.h"

#include "loggerchannelcount.h"

int channelCountForIndex(int index)
{
    switch (index) {
    case 0: return 32;
    case 1: return 64;
    case 2: return 96;
    case 3: return kLoggerChannelCount;
    default: return 64;
    }
}

std::vector<unsigned int> loggerChannelList(int count)
{
    std::vector<unsigned int> channels;
    for (int channel = 0; channel < count; ++channel)
        channels.push_back(unsigned(channel));
    return channels;
}
