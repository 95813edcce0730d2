#pragma once

#include <QtGlobal>

#include <cstddef>

// Follows the bytes of one payload as they arrive and tells, as early as
// possible, when they cannot begin any payload of the announced length.
// It must never refuse bytes that begin a valid payload: the receiver
// resynchronises on its word.
class PayloadPrefixCheck
{
public:
    virtual ~PayloadPrefixCheck() = default;
    // A new payload of `length` bytes begins.
    virtual void start(quint32 length) = 0;
    // The next bytes of it (never past `length`); false once the bytes so far
    // cannot begin a valid payload. After false, nothing more is fed until
    // the next start().
    virtual bool take(const char* data, std::size_t size) = 0;
};

// The top level of the protocol buffers wire format, as every message's
// parser reads it: refuses a field number 0, the wire types 6 and 7, a
// varint of more than ten bytes, and a fixed-size or length-delimited value
// that runs past the payload's end. The contents of length-delimited values
// are not looked into, and after a group (wire types 3, 4) or a tag longer
// than five bytes, where parsers differ, it accepts the rest unread.
class WirePrefixCheck final : public PayloadPrefixCheck
{
public:
    void start(quint32 length) override;
    bool take(const char* data, std::size_t size) override;

private:
    enum class State { Tag, Varint, Length, Skip, Unchecked };

    State m_state = State::Tag;
    quint64 m_remaining = 0;   // payload bytes not yet taken
    quint64 m_value = 0;       // varint being read
    int m_varintBytes = 0;
    quint64 m_skip = 0;        // bytes of a value still to pass over
};
