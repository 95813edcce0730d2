#pragma once

#include "canrecords.h"

#include <QString>

#include <cstdio>
#include <string>

// Buffered CSV output on a stdio stream.
class CsvOut
{
public:
    explicit CsvOut(std::FILE* stream);
    ~CsvOut();

    void text(const char* text, std::size_t size);
    void text(const char* text);
    // Line-safe (one row per line whatever a label holds), quoted when it
    // holds a comma or a quote.
    void field(const QString& value);
    void number(long long value);
    // "12.345000": fixed, `decimals` digits after the point.
    void fixed(double value, int decimals);
    // Milliseconds as seconds with three decimals, exactly.
    void milliseconds(unsigned long long value);
    void hex(unsigned value);
    void hexBytes(const std::uint8_t* data, int size);
    void comma() { put(','); }
    void endLine();
    void put(char c);
    bool flush();

private:
    std::FILE* stream;
    std::string buffer;
};

// "12.345000,1,7df,3,0a1b2c": one frame as the frames command prints it.
void writeFrameRow(CsvOut& out, const CanFrames& frame);
