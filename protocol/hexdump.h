#pragma once

#include <cstddef>
#include <ostream>
#include <string>

// Classic 16-bytes-per-row dump: offset, hex bytes, printable characters.
std::string hexDump(const void* data, std::size_t size);
void hexDump(std::ostream& out, const void* data, std::size_t size);
