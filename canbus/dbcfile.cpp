#include "dbcfile.h"

#include "cappedlinereader.h"

#include <QHash>
#include <QIODevice>

const DbcSignal* DbcMessage::signalNamed(const QString& signalName) const
{
    for (const DbcSignal& signal : messageSignals)
        if (signal.name == signalName)
            return &signal;
    return nullptr;
}

QStringList dbcProblemTexts(const DbcFile& file, int limit)
{
    QStringList texts;
    for (int i = 0; i < file.problems.size() && i < limit; ++i)
        texts << QStringLiteral("line %1: %2").arg(file.problems[i].line).arg(file.problems[i].text);
    return texts;
}

namespace {

bool isUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* const end = p + bytes.size();
    while (p != end) {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        int following = 0;
        unsigned minimum = 0;
        unsigned code = 0;
        if ((c & 0xe0) == 0xc0) {
            following = 1;
            minimum = 0x80;
            code = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            following = 2;
            minimum = 0x800;
            code = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            following = 3;
            minimum = 0x10000;
            code = c & 0x07;
        } else {
            return false;
        }
        if (end - p < following)
            return false;
        for (int k = 0; k < following; ++k, ++p) {
            if ((*p & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (*p & 0x3f);
        }
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }
    return true;
}

// Tools write UTF-8 or Latin-1 (CANdb++ writes the code page); a line that is
// not valid UTF-8 is Latin-1.
QString decodeLine(const QByteArray& bytes)
{
    return isUtf8(bytes) ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// A cursor over one statement's text.
class Cursor
{
public:
    explicit Cursor(const QString& text)
        : text_(text)
    {
    }

    void skipSpace()
    {
        while (at_ < text_.size() && text_[at_].isSpace())
            ++at_;
    }
    bool take(QChar c)
    {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool takeWord(QLatin1String word)
    {
        skipSpace();
        if (!text_.midRef(at_).startsWith(word))
            return false;
        at_ += word.size();
        return true;
    }
    QString identifier()
    {
        skipSpace();
        const int begin = at_;
        while (at_ < text_.size() && isIdentifierChar(text_[at_]))
            ++at_;
        return text_.mid(begin, at_ - begin);
    }
    // Digits, sign, point and exponent: the caller converts and so checks it.
    QString numberText()
    {
        skipSpace();
        const int begin = at_;
        if (at_ < text_.size() && (text_[at_] == QLatin1Char('-') || text_[at_] == QLatin1Char('+')))
            ++at_;
        while (at_ < text_.size()) {
            const QChar c = text_[at_];
            const bool exponentSign = (c == QLatin1Char('-') || c == QLatin1Char('+')) && at_ > begin
                                      && (text_[at_ - 1] == QLatin1Char('e') || text_[at_ - 1] == QLatin1Char('E'));
            if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('E')
                  || exponentSign))
                break;
            ++at_;
        }
        return text_.mid(begin, at_ - begin);
    }
    bool number(double& value)
    {
        bool ok = false;
        value = numberText().toDouble(&ok);
        return ok;
    }
    bool unsignedNumber(std::uint64_t& value)
    {
        skipSpace();
        const int begin = at_;
        while (at_ < text_.size() && text_[at_].isDigit())
            ++at_;
        bool ok = false;
        value = text_.midRef(begin, at_ - begin).toULongLong(&ok, 10);
        return ok;
    }
    bool smallNumber(int& value)
    {
        std::uint64_t wide = 0;
        if (!unsignedNumber(wide) || wide > 0x7fffffff)
            return false;
        value = int(wide);
        return true;
    }
    // A "..." string; a backslash keeps the next character.
    bool quoted(QString& value)
    {
        if (!take(QLatin1Char('"')))
            return false;
        value.clear();
        while (at_ < text_.size()) {
            const QChar c = text_[at_++];
            if (c == QLatin1Char('"'))
                return true;
            if (c == QLatin1Char('\\') && at_ < text_.size())
                value += text_[at_++];
            else
                value += c;
        }
        return false;
    }
    QString rest()
    {
        skipSpace();
        const QString value = text_.mid(at_);
        at_ = text_.size();
        return value;
    }

private:
    const QString& text_;
    int at_ = 0;
};

// The first word of a line: letters, digits and underscores.
QString firstWord(const QString& line)
{
    int begin = 0;
    while (begin < line.size() && line[begin].isSpace())
        ++begin;
    int end = begin;
    while (end < line.size() && isIdentifierChar(line[end]))
        ++end;
    return line.mid(begin, end - begin);
}

bool isKeyword(const QString& word)
{
    if (word == QLatin1String("VERSION") || word == QLatin1String("FILTER"))
        return true;
    if (word.size() < 2 || !word.endsWith(QLatin1Char('_')))
        return false;
    for (const QChar c : word)
        if (!(c.isUpper() || c.isDigit() || c == QLatin1Char('_')))
            return false;
    return word[0].isUpper();
}

// Keywords whose statement is the rest of the line, not ended by ";".
bool isLineKeyword(const QString& word)
{
    return word == QLatin1String("VERSION") || word == QLatin1String("NS_") || word == QLatin1String("BS_")
           || word == QLatin1String("BU_") || word == QLatin1String("BO_") || word == QLatin1String("SG_");
}

// Where the ";" that ends a statement lies, from `from` on, with `inQuote`
// carried over from the lines before; -1 when the line does not end it.
int statementEnd(const QString& line, int from, bool& inQuote)
{
    for (int i = from; i < line.size(); ++i) {
        const QChar c = line[i];
        if (inQuote) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                inQuote = false;
        } else if (c == QLatin1Char('"')) {
            inQuote = true;
        } else if (c == QLatin1Char(';')) {
            return i;
        }
    }
    return -1;
}

bool parseMessage(const QString& line, DbcMessage& message, QString& problem)
{
    Cursor cursor(line);
    cursor.takeWord(QLatin1String("BO_"));
    std::uint64_t id = 0;
    if (!cursor.unsignedNumber(id) || id > 0xffffffffu) {
        problem = QStringLiteral("message without a readable id");
        return false;
    }
    message.name = cursor.identifier();
    if (message.name.isEmpty() || !cursor.take(QLatin1Char(':'))) {
        problem = QStringLiteral("message %1 without a name").arg(id);
        return false;
    }
    if (!cursor.smallNumber(message.size)) {
        problem = QStringLiteral("message %1 without a readable size").arg(message.name);
        return false;
    }
    message.transmitter = cursor.identifier();
    message.extended = (id & 0x80000000u) != 0;
    message.id = std::uint32_t(id & 0x7fffffffu);
    return true;
}

bool parseMultiplexIndicator(const QString& word, DbcSignal& signal)
{
    if (word == QLatin1String("M")) {
        signal.multiplexer = true;
        return true;
    }
    if (word.size() < 2 || word[0] != QLatin1Char('m'))
        return false;
    QString digits = word.mid(1);
    if (digits.endsWith(QLatin1Char('M'))) {
        signal.multiplexer = true;
        digits.chop(1);
    }
    bool ok = false;
    signal.multiplexValue = digits.toULongLong(&ok, 10);
    signal.multiplexed = ok;
    return ok;
}

bool parseSignal(const QString& line, DbcSignal& signal, QString& problem)
{
    Cursor cursor(line);
    cursor.takeWord(QLatin1String("SG_"));
    signal.name = cursor.identifier();
    if (signal.name.isEmpty()) {
        problem = QStringLiteral("signal without a name");
        return false;
    }
    const auto fail = [&](const char* what) {
        problem = QStringLiteral("signal %1: %2").arg(signal.name, QLatin1String(what));
        return false;
    };
    if (!cursor.take(QLatin1Char(':'))) {
        const QString indicator = cursor.identifier();
        if (!parseMultiplexIndicator(indicator, signal) || !cursor.take(QLatin1Char(':')))
            return fail("unreadable multiplexer indicator");
    }
    if (!cursor.smallNumber(signal.startBit) || !cursor.take(QLatin1Char('|')) || !cursor.smallNumber(signal.length))
        return fail("unreadable start bit or length");
    if (!cursor.take(QLatin1Char('@')))
        return fail("no byte order");
    if (cursor.take(QLatin1Char('0')))
        signal.bigEndian = true;
    else if (!cursor.take(QLatin1Char('1')))
        return fail("byte order is neither 0 nor 1");
    if (cursor.take(QLatin1Char('-')))
        signal.isSigned = true;
    else if (!cursor.take(QLatin1Char('+')))
        return fail("sign is neither + nor -");
    if (!cursor.take(QLatin1Char('(')) || !cursor.number(signal.factor) || !cursor.take(QLatin1Char(','))
        || !cursor.number(signal.offset) || !cursor.take(QLatin1Char(')')))
        return fail("unreadable (factor,offset)");
    if (!cursor.take(QLatin1Char('[')) || !cursor.number(signal.minimum) || !cursor.take(QLatin1Char('|'))
        || !cursor.number(signal.maximum) || !cursor.take(QLatin1Char(']')))
        return fail("unreadable [minimum|maximum]");
    if (!cursor.quoted(signal.unit))
        return fail("unreadable unit");
    QString receiver;
    for (const QChar c : cursor.rest()) {
        if (isIdentifierChar(c)) {
            receiver += c;
        } else if (!receiver.isEmpty()) {
            signal.receivers << receiver;
            receiver.clear();
        }
    }
    if (!receiver.isEmpty())
        signal.receivers << receiver;
    return true;
}

} // namespace

namespace {

struct PendingValueType
{
    std::uint64_t rawId = 0;
    QString signal;
    int type = 0;
    int line = 0;
};

struct PendingMultiplexing
{
    std::uint64_t rawId = 0;
    DbcExtendedMultiplexing entry;
    int line = 0;
};

bool parseValueType(const QString& text, PendingValueType& valueType)
{
    Cursor cursor(text);
    cursor.takeWord(QLatin1String("SIG_VALTYPE_"));
    if (!cursor.unsignedNumber(valueType.rawId))
        return false;
    valueType.signal = cursor.identifier();
    cursor.take(QLatin1Char(':'));
    return !valueType.signal.isEmpty() && cursor.smallNumber(valueType.type) && cursor.take(QLatin1Char(';'));
}

bool parseExtendedMultiplexing(const QString& text, PendingMultiplexing& multiplexing)
{
    Cursor cursor(text);
    cursor.takeWord(QLatin1String("SG_MUL_VAL_"));
    DbcExtendedMultiplexing& entry = multiplexing.entry;
    if (!cursor.unsignedNumber(multiplexing.rawId))
        return false;
    entry.signal = cursor.identifier();
    entry.switchName = cursor.identifier();
    if (entry.signal.isEmpty() || entry.switchName.isEmpty())
        return false;
    do {
        DbcMultiplexRange range;
        if (!cursor.unsignedNumber(range.low) || !cursor.take(QLatin1Char('-')) || !cursor.unsignedNumber(range.high)
            || range.high < range.low)
            return false;
        entry.ranges.append(range);
    } while (cursor.take(QLatin1Char(',')));
    return cursor.take(QLatin1Char(';'));
}

// The indented names under "NS_ :".
bool isNamespaceEntry(const QString& line)
{
    if (line.isEmpty() || !line[0].isSpace())
        return false;
    for (const QChar c : line)
        if (!(c.isSpace() || isIdentifierChar(c)))
            return false;
    return true;
}

class DbcReader
{
public:
    explicit DbcReader(QIODevice& in)
        : lines_(in, kMaxDbcLineBytes)
    {
    }

    DbcFile read()
    {
        QByteArray bytes;
        LineRead read;
        while ((read = lines_.next(bytes)) != LineRead::End) {
            ++lineNumber_;
            if (read == LineRead::Overlong) {
                // Inside an open statement the line is taken as part of it.
                if (!inStatement_)
                    report(lineNumber_, QStringLiteral("longer than %1 bytes").arg(kMaxDbcLineBytes));
                continue;
            }
            if (bytes.endsWith('\r'))
                bytes.chop(1);
            readLine(decodeLine(bytes));
            // A DBC begins with its statements: a large file of something
            // else need not be read to its end to tell.
            if (statements_ == 0 && file_.problems.size() >= kMaxDbcProblems)
                break;
        }
        if (inStatement_)
            report(statementLine_, QStringLiteral("%1 not ended by \";\"").arg(statementKeyword_));
        if (statements_ == 0) {
            file_.messages.clear();
            file_.problems.clear();
            file_.error = QStringLiteral("not a DBC file: none of its lines is a DBC statement (BO_, SG_, ...)");
            return file_;
        }
        resolve();
        return file_;
    }

private:
    void report(int line, const QString& text)
    {
        if (file_.problems.size() < kMaxDbcProblems)
            file_.problems.append(DbcProblem{line, text});
    }

    void readLine(const QString& line)
    {
        if (inStatement_) {
            if (statementInQuote_ || !isKeyword(firstWord(line))) {
                continueStatement(line, 0);
                return;
            }
            // A new statement begins: the open one lacked its ";".
            report(statementLine_, QStringLiteral("%1 not ended by \";\"").arg(statementKeyword_));
            inStatement_ = false;
        }
        const QString word = firstWord(line);
        if (inNamespaceBlock_) {
            if (isNamespaceEntry(line))
                return;
            inNamespaceBlock_ = false;
        }
        if (word.isEmpty()) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1String("//")))
                report(lineNumber_, QStringLiteral("not a DBC statement"));
            return;
        }
        if (!isKeyword(word)) {
            report(lineNumber_, QStringLiteral("not a DBC statement"));
            return;
        }
        ++statements_;
        if (word == QLatin1String("SG_")) {
            readSignal(line);
            return;
        }
        currentMessage_ = -1;
        if (word == QLatin1String("BO_")) {
            readMessage(line);
        } else if (word == QLatin1String("NS_")) {
            inNamespaceBlock_ = true;
        } else if (!isLineKeyword(word)) {
            inStatement_ = true;
            statementInQuote_ = false;
            statementLine_ = lineNumber_;
            statementKeyword_ = word;
            gather_ = word == QLatin1String("SIG_VALTYPE_") || word == QLatin1String("SG_MUL_VAL_");
            statementText_.clear();
            continueStatement(line, line.indexOf(word) + word.size());
        }
    }

    void continueStatement(const QString& line, int from)
    {
        const int end = statementEnd(line, from, statementInQuote_);
        if (gather_ && statementText_.size() < kMaxDbcLineBytes) {
            if (!statementText_.isEmpty())
                statementText_ += QLatin1Char(' ');
            statementText_ += end < 0 ? line : line.left(end + 1);
        }
        if (end < 0)
            return;
        inStatement_ = false;
        if (gather_)
            finishStatement();
    }

    void finishStatement()
    {
        if (statementKeyword_ == QLatin1String("SIG_VALTYPE_")) {
            PendingValueType valueType;
            valueType.line = statementLine_;
            if (parseValueType(statementText_, valueType))
                valueTypes_.append(valueType);
            else
                report(statementLine_, QStringLiteral("unreadable SIG_VALTYPE_"));
        } else {
            PendingMultiplexing multiplexing;
            multiplexing.line = statementLine_;
            if (parseExtendedMultiplexing(statementText_, multiplexing))
                multiplexings_.append(multiplexing);
            else
                report(statementLine_, QStringLiteral("unreadable SG_MUL_VAL_"));
        }
    }

    void readMessage(const QString& line)
    {
        DbcMessage message;
        message.line = lineNumber_;
        QString problem;
        if (!parseMessage(line, message, problem)) {
            report(lineNumber_, problem);
            return;
        }
        const std::uint64_t rawId = message.id | (message.extended ? 0x80000000u : 0u);
        currentMessage_ = file_.messages.size();
        if (!messageByRawId_.contains(rawId))
            messageByRawId_.insert(rawId, currentMessage_);
        file_.messages.append(message);
    }

    void readSignal(const QString& line)
    {
        if (currentMessage_ < 0) {
            report(lineNumber_, QStringLiteral("signal outside a message (no BO_ above it)"));
            return;
        }
        DbcSignal signal;
        signal.line = lineNumber_;
        QString problem;
        if (parseSignal(line, signal, problem))
            file_.messages[currentMessage_].messageSignals.append(signal);
        else
            report(lineNumber_, problem);
    }

    DbcMessage* messageOf(std::uint64_t rawId, int line)
    {
        const auto found = messageByRawId_.constFind(rawId);
        if (found == messageByRawId_.constEnd()) {
            report(line, QStringLiteral("no message with id %1").arg(rawId));
            return nullptr;
        }
        return &file_.messages[found.value()];
    }

    void resolve()
    {
        for (const PendingValueType& valueType : valueTypes_) {
            DbcMessage* message = messageOf(valueType.rawId, valueType.line);
            if (!message)
                continue;
            DbcSignal* signal = const_cast<DbcSignal*>(message->signalNamed(valueType.signal));
            if (!signal) {
                report(valueType.line, QStringLiteral("no signal %1 in message %2").arg(valueType.signal, message->name));
                continue;
            }
            switch (valueType.type) {
            case 0: signal->valueType = DbcValueType::Integer; break;
            case 1: signal->valueType = DbcValueType::Float32; break;
            case 2: signal->valueType = DbcValueType::Float64; break;
            default: report(valueType.line, QStringLiteral("unknown value type %1").arg(valueType.type)); break;
            }
        }
        for (const PendingMultiplexing& multiplexing : multiplexings_)
            if (DbcMessage* message = messageOf(multiplexing.rawId, multiplexing.line))
                message->extendedMultiplexing.append(multiplexing.entry);
    }

    CappedLineReader lines_;
    DbcFile file_;
    QHash<std::uint64_t, int> messageByRawId_; // the id as written, extended flag included
    QVector<PendingValueType> valueTypes_;
    QVector<PendingMultiplexing> multiplexings_;
    int lineNumber_ = 0;
    int statements_ = 0;
    int currentMessage_ = -1; // the message SG_ lines belong to
    bool inNamespaceBlock_ = false;
    // A statement ended by ";" that has not met it yet.
    bool inStatement_ = false;
    bool statementInQuote_ = false;
    bool gather_ = false; // its text is wanted
    int statementLine_ = 0;
    QString statementKeyword_;
    QString statementText_;
};

} // namespace

DbcFile readDbc(QIODevice& in)
{
    return DbcReader(in).read();
}
