#pragma once

#include <QString>

#include <string>

// The bytes typed into the CAN send form: hex digits of either case, any
// other character ignored, paired from the right; an odd leading digit is a
// byte of its own ("1 22 33" -> 01 22 33, "abc" -> 0a bc).
std::string canPayloadFromText(const QString& text);
