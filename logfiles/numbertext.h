#pragma once

// The longest text appendSixDecimals writes: sign, 309 digits, point, six, and room to spare.
constexpr int kMaxSixDecimals = 340;

// Number formatting for files of millions of lines, where printf would cost
// more than the reading. Each writes at out and returns the end.

// value as printf's "%.6f" gives it.
char* appendSixDecimals(char* out, double value);

// value in lower-case hex, at least minDigits wide, padded with pad in front.
char* appendHex(char* out, unsigned value, int minDigits = 1, char pad = '0');
