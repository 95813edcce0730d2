#pragma once

#include <QByteArray>

#include <cstddef>

// "(12.345000) can1 7df#0a1b2c3d\n": one relayed frame as the capture file
// stores it. Extended ids are padded to 8 hex digits, standard ones to 3;
// CAN FD frames carry "#1" (bit-rate switch) or "#0" after the "#".
QByteArray candumpLine(int bus, int timeMs, int id, bool extended, bool fd, bool brs,
                       const char* data, std::size_t size);

// "(12.345000) can2   5#0102\n": the line of files converted from other
// formats: time in seconds, a standard id right-aligned in three spaces.
// Extended ids are zero-padded to 8 digits and CAN FD frames carry the FD
// marker, as in the capture.
QByteArray convertedCandumpLine(double timestampSeconds, qint64 bus, int id,
                                const unsigned char* data, int length,
                                bool extended = false, bool fd = false, bool brs = false);
