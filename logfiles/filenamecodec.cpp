/*
 * Replaces Qt's UTF-8 locale codec with one that keeps bytes that are not valid UTF-8. Decoding
 * checks each sequence with sequenceLength and turns a byte that fits none into a lone low
 * surrogate; encoding turns that surrogate back into the byte, so such a file name can be decoded
 * and encoded without loss. Both directions must agree on the escape range.
 * installLosslessFileNames puts the codec in place, once and only under a UTF-8 locale.
 */
#include "filenamecodec.h"

#include <QTextCodec>

#include <cstring>

namespace {

// An invalid byte is or-ed in: 0xFF becomes 0xDCFF. Bytes below 0x80 are always valid, so escapes
// lie in 0xDC80 to 0xDCFF, which valid UTF-8 never yields on its own.
constexpr ushort kEscape = 0xDC00;

// Length of the valid UTF-8 sequence at p (at most n bytes there), 0 when it
// is invalid, -1 when it is valid so far but cut off by the end of the input.
int sequenceLength(const uchar* p, int n, uint& codePoint)
{
    const uchar lead = p[0];
    int length;
    uint minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        // 0x80 to 0xC1 and above 0xF4: continuation bytes, overlong leads and leads beyond
        // 0x10FFFF.
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (i >= n)
            return -1;
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        codePoint = codePoint << 6 | (p[i] & 0x3F);
        // Checked as soon as the bits are there, so a cut sequence that can
        // never become valid is not held back.
        if (i == 1 && length == 3 && ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] >= 0xA0)))
            return 0;
        if (i == 1 && length == 4 && ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] >= 0x90)))
            return 0;
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

class LosslessUtf8Codec : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (lossless file names)"); }
    // Not 106, the number of UTF-8, so installLosslessFileNames does not take this codec for the
    // one it replaces.
    int mibEnum() const override { return -106; }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override
    {
        // A sequence cut at the end of one call is finished by the next
        // (text streams decode in blocks): its bytes wait in the state.
        uchar pending[8];
        int held = 0;
        if (state && state->remainingChars > 0) {
            held = state->remainingChars;
            std::memcpy(pending, state->state_data, std::size_t(held));
            state->remainingChars = 0;
        }
        QString out;
        out.reserve(length + held);
        int i = 0;
        const auto byteAt = [&](int k) -> uchar {
            return k < held ? pending[k] : uchar(in[k - held]);
        };
        const int total = length + held;
        while (i < total) {
            uchar window[4];
            const int n = std::min(4, total - i);
            for (int k = 0; k < n; ++k)
                window[k] = byteAt(i + k);
            uint codePoint = 0;
            const int got = sequenceLength(window, n, codePoint);
            if (got < 0 && state) {
                // The cut part is at most three bytes, and it is all that remains. E2 82 in one
                // call and AC in the next give U+20AC. Without a state the bytes are escaped below
                // instead.
                state->remainingChars = n;
                std::memcpy(state->state_data, window, std::size_t(n));
                break;
            }
            if (got <= 0) {
                // Only one byte is given up, and the next is tried as a new start: E2 41 gives
                // 0xDCE2 and "A".
                out.append(QChar(ushort(kEscape | window[0])));
                ++i;
                continue;
            }
            if (codePoint > 0xFFFF) {
                out.append(QChar(QChar::highSurrogate(codePoint)));
                out.append(QChar(QChar::lowSurrogate(codePoint)));
            } else {
                out.append(QChar(ushort(codePoint)));
            }
            i += got;
        }
        return out;
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override
    {
        QByteArray out;
        // Three bytes per unit is the most needed: a surrogate pair takes four for two units.
        out.reserve(length * 3);
        for (int i = 0; i < length; ++i) {
            uint u = in[i].unicode();
            // Must come before the surrogate test below, which would turn an escape into "?".
            if (u >= (kEscape | 0x80) && u <= (kEscape | 0xFF)) {
                out.append(char(u & 0xFF));
                continue;
            }
            if (QChar::isHighSurrogate(u) && i + 1 < length && in[i + 1].isLowSurrogate()) {
                // Stepping over the low half keeps it from being taken for an escape: U+10080 is
                // D800 DC80.
                u = QChar::surrogateToUcs4(ushort(u), in[++i].unicode());
            } else if (QChar::isSurrogate(u)) {
                out.append('?');
                if (state)
                    ++state->invalidChars;
                continue;
            }
            if (u < 0x80) {
                out.append(char(u));
            } else if (u < 0x800) {
                out.append(char(0xC0 | u >> 6));
                out.append(char(0x80 | (u & 0x3F)));
            } else if (u < 0x10000) {
                out.append(char(0xE0 | u >> 12));
                out.append(char(0x80 | (u >> 6 & 0x3F)));
                out.append(char(0x80 | (u & 0x3F)));
            } else {
                out.append(char(0xF0 | u >> 18));
                out.append(char(0x80 | (u >> 12 & 0x3F)));
                out.append(char(0x80 | (u >> 6 & 0x3F)));
                out.append(char(0x80 | (u & 0x3F)));
            }
        }
        return out;
    }
};

} // namespace

void installLosslessFileNames()
{
    static bool installed = false;
    if (installed)
        return;
    const QTextCodec* current = QTextCodec::codecForLocale();
    if (!current || current->mibEnum() != 106)
        return;
    // Not set under another locale, so a later call looks again.
    installed = true;
    // Qt owns every codec made: it is deleted when the program ends.
    QTextCodec::setCodecForLocale(new LosslessUtf8Codec);
}
