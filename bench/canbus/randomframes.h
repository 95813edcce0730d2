#pragma once

#include "canframelist.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

// `count` frames of 8 random bytes, 0.5 ms apart, as on a busy bus, each
// with the id `idOf(its random bits)`. One list per `IdOf` is kept, of one
// size at a time: 10^7 frames take 240 MB.
template <typename IdOf>
const CanFrameList& randomFrames(std::size_t count, IdOf idOf)
{
    static std::unique_ptr<CanFrameList> frames;
    if (!frames || frames->size() != count) {
        frames.reset();
        frames = std::make_unique<CanFrameList>();
        frames->reserve(count);
        std::mt19937_64 random(42);
        double time = 0;
        CanFrames frame;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t bits = random();
            time += 0.0005;
            frame.timestamp = time;
            frame.bus = 1;
            frame.id = idOf(bits);
            frame.length = 8;
            std::memcpy(frame.data.data(), &bits, 8);
            frames->push_back(frame);
        }
    }
    return *frames;
}
