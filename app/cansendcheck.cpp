/*
 * Checks the texts of a CAN send form and builds the frame from them, or a note saying why there
 * is none. canSendRequest checks bus, id and payload in that order and stops at the first refusal.
 * Digits are checked and counted as text before they become a number, so a long entry cannot wrap
 * round to a valid one.
 */
#include "cansendcheck.h"

#include "canpayloadtext.h"

#include <QRegularExpression>

namespace {

// Digits without leading zeros, so any length of text can be compared and
// printed without overflowing a number.
QString significantDigits(const QString& digits)
{
    int first = 0;
    // The last digit stays even if it is zero, so "000" gives "0" and not an empty text.
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    return digits.mid(first).toLower();
}

QString typeName(bool extended)
{
    return extended ? QStringLiteral("extended") : QStringLiteral("standard");
}

} // namespace

// Rounds up to the next length: 9 bytes give 12 and 33 give 48. A size above 64 comes back
// unchanged, so the caller has to check the limit.
std::size_t canFdFrameLength(std::size_t size)
{
    static constexpr std::size_t kLengths[] = {12, 16, 20, 24, 32, 48, 64};
    if (size <= kClassicPayloadMax)
        return size;
    for (const std::size_t length : kLengths)
        if (size <= length)
            return length;
    return size;
}

QString canSendRefusal(unsigned id, bool extended, std::size_t payloadSize, bool fd)
{
    if (id > canIdMax(extended)) {
        return QStringLiteral("Not sent: id 0x%1 is beyond 0x%2, the largest %3 id")
            .arg(id, 0, 16)
            .arg(canIdMax(extended), 0, 16)
            .arg(typeName(extended));
    }
    if (payloadSize > canPayloadMax(fd)) {
        return QStringLiteral("Not sent: %1 data bytes, %2 frame carries at most %3")
            .arg(payloadSize)
            .arg(fd ? QStringLiteral("an FD") : QStringLiteral("a 2.0B"))
            .arg(canPayloadMax(fd));
    }
    return QString();
}

// On a refusal ok stays false, though bus, id and payload may already be filled; use them only
// when ok is set.
CanSendRequest canSendRequest(const QString& netIdText, const QString& idText, const QString& dataText,
                              bool extended, bool fd)
{
    CanSendRequest request;

    const QString netId = netIdText.trimmed();
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    if (!decimal.match(netId).hasMatch()) {
        request.note = QStringLiteral("Not sent: Net ID \"%1\" is not a bus number").arg(netId);
        return request;
    }
    const QString netDigits = significantDigits(netId);
    // The digit count is tested first, so toInt sees two digits at most. "0010" becomes "10" and
    // passes; "11" is refused.
    if (netDigits.size() > 2 || netDigits.toInt() > kCanNetIdMax) {
        request.note = QStringLiteral("Not sent: Net ID %1 is beyond %2").arg(netDigits).arg(kCanNetIdMax);
        return request;
    }
    request.bus = netDigits.toInt();

    QString id = idText.trimmed();
    if (id.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        id = id.mid(2);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]+$"));
    if (!hex.match(id).hasMatch()) {
        request.note = QStringLiteral("Not sent: MSG ID \"%1\" is not a hex number").arg(idText.trimmed());
        return request;
    }
    const QString idDigits = significantDigits(id);
    // Eight hex digits fill 32 bits, so the conversion below cannot overflow; canSendRefusal then
    // applies the limit of the id type.
    if (idDigits.size() > 8) {
        request.note = QStringLiteral("Not sent: id 0x%1 is beyond 0x%2, the largest %3 id")
                           .arg(idDigits)
                           .arg(canIdMax(extended), 0, 16)
                           .arg(typeName(extended));
        return request;
    }
    request.id = idDigits.toUInt(nullptr, 16);

    request.payload = canPayloadFromText(dataText);
    request.note = canSendRefusal(request.id, extended, request.payload.size(), fd);
    if (!request.note.isEmpty())
        return request;

    const std::size_t typed = request.payload.size();
    const std::size_t length = fd ? canFdFrameLength(typed) : typed;
    // The length is never below the typed size, so this only adds bytes: 9 typed FD bytes gain
    // three zeros, a classic payload stays as it is.
    request.payload.resize(length, '\0');
    request.ok = true;
    request.note = QStringLiteral("Sent id 0x%1 on Net ID %2, %3 data bytes")
                       .arg(request.id, 0, 16)
                       .arg(request.bus)
                       .arg(length);
    if (length != typed)
        request.note += QStringLiteral(" (%1 typed, padded with 0x00)").arg(typed);
    return request;
}
