/*
 * Formats a byte buffer as rows of text; the string overload collects what the stream overload
 * writes, and an empty buffer gives no output.
 */
#include "hexdump.h"

#include <sstream>

void hexDump(std::ostream& out, const void* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t row = 0; row < size; row += 16) {
        std::string line;
        line.reserve(80);
        // Eight digits, highest first: row 32 prints as 00000020. Offset bits above the lowest 32
        // are not shown.
        for (int shift = 28; shift >= 0; shift -= 4)
            line += digits[(row >> shift) & 0xF];
        line += "  ";
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 8)
                line += ' ';
            if (row + i < size) {
                line += digits[bytes[row + i] >> 4];
                line += digits[bytes[row + i] & 0xF];
                line += ' ';
            } else {
                // As wide as a printed byte, so the text column of a short last row stays aligned.
                line += "   ";
            }
        }
        line += " |";
        for (std::size_t i = 0; i < 16 && row + i < size; ++i) {
            const unsigned char c = bytes[row + i];
            line += (c >= 0x20 && c < 0x7F) ? char(c) : '.';
        }
        line += "|\n";
        out << line;
    }
}

std::string hexDump(const void* data, std::size_t size)
{
    std::ostringstream out;
    hexDump(out, data, size);
    return out.str();
}
