/*
 * Generates a DBC file as text in memory, so benchmarks can choose its size without a sample file.
 * The same arguments give the same bytes.
 */
#pragma once

#include <QByteArray>

// `messages` messages of `signalsPerMessage` signals in both byte orders, with
// the comments, attributes and value tables around them that tools write.
inline QByteArray dbcText(int messages, int signalsPerMessage)
{
    QByteArray text = "VERSION \"\"\r\n\r\nNS_ : \r\n\tNS_DESC_\r\n\tCM_\r\n\tBA_DEF_\r\n\tBA_\r\n\tVAL_\r\n\r\n"
                      "BS_:\r\n\r\nBU_: TCU ECM\r\n\r\n";
    // Integer division: 10 signals get 6 bits each and leave 4 of the 64 unused. Pass 1 to 64
    // signals.
    const int bits = 64 / signalsPerMessage;
    for (int m = 0; m < messages; ++m) {
        // The first 1000 ids stay within 11 bits (at most 0x4E7); later ones set bit 31, the DBC
        // mark for an extended id.
        const QByteArray id = QByteArray::number(m < 1000 ? 0x100 + m : 0x80000000u + 0x18000000u + unsigned(m));
        text += "BO_ " + id + " Message" + QByteArray::number(m) + ": 8 TCU\r\n";
        for (int s = 0; s < signalsPerMessage; ++s) {
            const bool motorola = s % 2 == 1;
            // Motorola signals start at their most significant bit, counted down within the byte:
            // s = 1 with 6 bits turns offset 6 into start bit 1.
            const int startBit = motorola ? (s * bits) / 8 * 8 + 7 - (s * bits) % 8 : s * bits;
            // The literal is split after \xb0 because the C would otherwise be read as another hex
            // digit.
            text += " SG_ Signal" + QByteArray::number(s) + " : " + QByteArray::number(startBit) + "|" +
                    QByteArray::number(bits) + (motorola ? "@0-" : "@1+") +
                    " (0.125,-40) [-40|100] \"\xb0" "C\" ECM,Tester\r\n";
        }
        text += "\r\n";
    }
    for (int m = 0; m < messages; ++m) {
        const QByteArray id = QByteArray::number(m < 1000 ? 0x100 + m : 0x80000000u + 0x18000000u + unsigned(m));
        text += "CM_ BO_ " + id + " \"Message " + QByteArray::number(m) + ",\r\nsent every 10 ms\";\r\n";
        text += "BA_ \"GenMsgCycleTime\" BO_ " + id + " 10;\r\n";
        text += "VAL_ " + id + " Signal0 0 \"Off\" 1 \"On\" 2 \"Error\" ;\r\n";
    }
    return text;
}
