#pragma once

// The longest text appendSixDecimals writes: sign, 309 digits, point, six, and room to spare.
constexpr int kMaxSixDecimals = 340;

// Writes value as printf's "%.6f" does, at out; returns the end. About ten
// times faster than printf for the times of CAN traces.
char* appendSixDecimals(char* out, double value);
