/*
 * Reads a DBC text into a DbcFile: messages with their signals, plus problems and warnings by
 * line. readDbc settles the encoding and hands the device to DbcReader, which adds BO_ and SG_
 * lines at once and gathers the wanted ";"-ended statements over as many lines as they take. Free
 * functions parse those through a Cursor into pending records, and resolve() applies them after
 * the last line, so a statement may precede the message it names. Unreadable messages and signals
 * become problems and reading goes on; a text without any statement gets an error instead.
 */
#include "dbcfile.h"

#include "cappedlinereader.h"

#include <QBuffer>
#include <QHash>
#include <QIODevice>

#include <cmath>

// The first signal of that name wins, so a later duplicate is not found here. The pointer leads
// into messageSignals and holds until that list changes.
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
    // The text is put in last, so a "%1" inside it stays as it is. A limit of zero or less gives
    // an empty list.
    for (int i = 0; i < file.problems.size() && i < limit; ++i)
        texts << QStringLiteral("line %1: %2").arg(file.problems[i].line).arg(file.problems[i].text);
    return texts;
}

namespace {

// Checks strictly, since the answer picks the decoding. The lead byte sets how many bytes follow
// and the smallest code allowed for that length. A Latin-1 degree sign, b0 alone, is no lead byte
// and fails; c2 b0 gives code 0xb0, which is at least 0x80, and passes.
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
        // Checked before the loop, so a sequence cut off by the end of the line is refused without
        // reading past it.
        if (end - p < following)
            return false;
        for (int k = 0; k < following; ++k, ++p) {
            if ((*p & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (*p & 0x3f);
        }
        // Refuses codes written longer than needed (c0 80 gives 0), codes above the Unicode range
        // and the surrogate halves.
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

// Letters and digits of other scripts count too, so a name with an umlaut stays in one piece.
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
    // On a mismatch the cursor has passed the white space but still stands at the character, so
    // the caller can try another one.
    bool take(QChar c)
    {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Matches a prefix without checking that the word ends there: "VAL_" would also match the
    // start of "VAL_TABLE_". The parsers are therefore chosen by the whole keyword first.
    bool takeWord(QLatin1String word)
    {
        skipSpace();
        if (!text_.midRef(at_).startsWith(word))
            return false;
        at_ += word.size();
        return true;
    }
    // Returns an empty string when the next character can't be part of a name; callers test for
    // that.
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
            // A sign inside a number is accepted straight after an exponent letter: "1e-3" is one
            // number, while "0-5" stops after the 0.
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
    // Takes digits without a sign. No digits, or a value beyond 64 bits, returns false.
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
        // The limit is the largest int, so the cast below can't change the value.
        if (!unsignedNumber(wide) || wide > 0x7fffffff)
            return false;
        value = int(wide);
        return true;
    }
    // A "..." string; a backslash keeps the next character.
    bool quoted(QString& value)
    {
        // Without an opening quote nothing but white space is consumed, so the caller can go on to
        // read another kind of value. A string still open at the end of the text returns false.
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
    // The next character after white space, or NUL at the end.
    QChar peek()
    {
        skipSpace();
        return at_ < text_.size() ? text_[at_] : QChar();
    }
    QString rest()
    {
        skipSpace();
        const QString value = text_.mid(at_);
        at_ = text_.size();
        return value;
    }

private:
    // A reference, not a copy: the text has to outlive the cursor and stay unchanged meanwhile.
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

// The form decides, not a list: capitals, digits and underscores, starting with a capital and
// ending in "_". Keywords this reader has no use for, such as "SIG_GROUP_", are thus still
// recognised as statements.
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
    // Semicolons inside a string don't count: in CM_ "a;b"; the one at index 6 is passed over and
    // 9 is returned. A backslash skips the next character, so an escaped quote doesn't close the
    // string. A quote written as two closes and reopens it, which leaves the state right.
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
    // The top bit of the written id marks a 29-bit frame and is no part of the id itself:
    // 2566844672 is 0x98fef100, which gives extended and id 0x18fef100.
    message.extended = (id & 0x80000000u) != 0;
    message.id = std::uint32_t(id & 0x7fffffffu);
    return true;
}

// "M", "mN", "mNM", and a lone "m" (or "mM") whose value only SG_MUL_VAL_
// gives.
bool parseMultiplexIndicator(const QString& word, DbcSignal& signal)
{
    if (word == QLatin1String("M")) {
        signal.multiplexer = true;
        return true;
    }
    if (word.isEmpty() || word[0] != QLatin1Char('m'))
        return false;
    // For "m3M" the trailing M marks the signal as a multiplexer as well, and the remaining "3"
    // becomes the value that selects it.
    QString digits = word.mid(1);
    if (digits.endsWith(QLatin1Char('M'))) {
        signal.multiplexer = true;
        digits.chop(1);
    }
    signal.multiplexed = true;
    if (digits.isEmpty())
        return true;
    bool ok = false;
    signal.multiplexValue = digits.toULongLong(&ok, 10);
    signal.multiplexValueGiven = ok;
    return ok;
}

bool parseSignal(const QString& line, DbcSignal& signal, QString& problem)
{
    // Reads the parts strictly from left to right. SG_ Speed : 8|16@1+ (0.01,0) [0|250] "km/h"
    // A1,A2 gives start bit 8, length 16, little-endian, unsigned, factor 0.01, offset 0 and two
    // receivers. After a failure the signal is half filled, and the caller drops it.
    Cursor cursor(line);
    cursor.takeWord(QLatin1String("SG_"));
    signal.name = cursor.identifier();
    if (signal.name.isEmpty()) {
        problem = QStringLiteral("signal without a name");
        return false;
    }
    // Returns false so that a caller can set the problem and leave in one statement. Both strings
    // go into one arg call, which keeps a "%2" in the name from being replaced.
    const auto fail = [&](const char* what) {
        problem = QStringLiteral("signal %1: %2").arg(signal.name, QLatin1String(what));
        return false;
    };
    if (!cursor.take(QLatin1Char(':'))) {
        // No colon right after the name means a multiplexer indicator stands between them.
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
    // Whatever can't be part of a name separates receivers, so commas and spaces both work. The
    // last name has no separator after it and is added after the loop.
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

// The pending records keep a statement's content until the messages are known. rawId is the id as
// written, extended bit included, because that is how messages are looked up; line lets a late
// problem point at its statement.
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

struct PendingValueNames
{
    std::uint64_t rawId = 0;
    QString signal;
    QMap<std::int64_t, QString> names;
    QString tableName; // when it names a VAL_TABLE_ instead
    int line = 0;
};

// None covers comments on the network, a node or a variable: they are parsed, so broken ones are
// reported, but not kept.
enum class CommentTarget { None, Message, Signal };

struct PendingComment
{
    CommentTarget target = CommentTarget::None;
    std::uint64_t rawId = 0;
    QString signal;
    QString text;
    int line = 0;
};

// BA_ "VFrameFormat" BO_ and BA_ "SystemSignalLongSymbol" SG_: the only
// attributes that change what is decoded or shown.
struct PendingAttribute
{
    QString name;
    std::uint64_t rawId = 0;
    QString signal;
    QString text;       // a string value
    int index = -1;     // an enumeration's value by position
    int line = 0;
};

const QLatin1String kFrameFormatAttribute("VFrameFormat");
const QLatin1String kLongNameAttribute("SystemSignalLongSymbol");
const QLatin1String kJ1939FrameFormat("J1939PG");

// A raw value of a value table: integers as written, also beyond 2^63 and
// with a point ("3.0", as some tools write).
bool rawValue(const QString& text, std::int64_t& value)
{
    bool ok = false;
    // Values without a minus are read as unsigned and keep their bits in the cast:
    // 18446744073709551615 is stored as -1.
    if (text.startsWith(QLatin1Char('-')))
        value = text.toLongLong(&ok, 10);
    else
        value = std::int64_t(text.toULongLong(&ok, 10));
    if (ok)
        return true;
    // Text that is not a plain integer gets a second chance: "3.0" gives 3, while "2.5" is
    // refused. The limit of 9.2e18 lies just below 2^63.
    const double wide = text.toDouble(&ok);
    // Within the 64 bits before the cast, which is undefined outside them.
    if (!ok || !(std::fabs(wide) < 9.2e18) || wide != std::trunc(wide))
        return false;
    value = std::int64_t(wide);
    return true;
}

// Pairs of value and "name" up to the closing ";".
bool parseValueNamePairs(Cursor& cursor, QMap<std::int64_t, QString>& names)
{
    // A missing ";" ends the loop too, because the empty number text then fails to read. A value
    // listed twice keeps its later name, and an empty list is accepted.
    while (!cursor.take(QLatin1Char(';'))) {
        std::int64_t value = 0;
        QString name;
        if (!rawValue(cursor.numberText(), value) || !cursor.quoted(name))
            return false;
        names.insert(value, name);
    }
    return true;
}

// VAL_ of a signal; false for one that names none (an environment variable's).
bool parseValueNames(const QString& text, PendingValueNames& valueNames, bool& ofSignal)
{
    Cursor cursor(text);
    cursor.takeWord(QLatin1String("VAL_"));
    // A signal's entry starts with the message id. If no number can be read, the result is still
    // true with ofSignal false, so the caller skips the entry without reporting it.
    ofSignal = cursor.unsignedNumber(valueNames.rawId);
    if (!ofSignal)
        return true;
    valueNames.signal = cursor.identifier();
    if (valueNames.signal.isEmpty())
        return false;
    // Pairs start with a number, so a letter or underscore here has to be the name of a value
    // table.
    const QChar next = cursor.peek();
    if (next.isLetter() || next == QLatin1Char('_'))
        valueNames.tableName = cursor.identifier();
    if (!valueNames.tableName.isEmpty())
        return cursor.take(QLatin1Char(';'));
    return parseValueNamePairs(cursor, valueNames.names);
}

bool parseValueTable(const QString& text, QString& name, QMap<std::int64_t, QString>& names)
{
    Cursor cursor(text);
    cursor.takeWord(QLatin1String("VAL_TABLE_"));
    name = cursor.identifier();
    return !name.isEmpty() && parseValueNamePairs(cursor, names);
}

bool parseComment(const QString& text, PendingComment& comment)
{
    Cursor cursor(text);
    cursor.takeWord(QLatin1String("CM_"));
    // Empty for a comment on the whole network, where the quoted text follows CM_ directly.
    const QString object = cursor.identifier();
    if (object == QLatin1String("SG_")) {
        comment.target = CommentTarget::Signal;
        if (!cursor.unsignedNumber(comment.rawId))
            return false;
        comment.signal = cursor.identifier();
        if (comment.signal.isEmpty())
            return false;
    } else if (object == QLatin1String("BO_")) {
        comment.target = CommentTarget::Message;
        if (!cursor.unsignedNumber(comment.rawId))
            return false;
    } else if (!object.isEmpty()) {
        cursor.identifier(); // the node's or variable's name
    }
    if (!cursor.quoted(comment.text))
        return false;
    // A quote written as two, as some tools do inside comments.
    QString more;
    // Each further string that follows directly is joined with one quote: "a ""b"" c" is read as
    // three strings and becomes a "b" c.
    while (cursor.peek() == QLatin1Char('"') && cursor.quoted(more))
        comment.text += QLatin1Char('"') + more;
    return cursor.take(QLatin1Char(';'));
}

// BA_DEF_ of the frame format: the names of its enumeration.
bool parseFrameFormatDefinition(const QString& text, QStringList& enumeration)
{
    Cursor cursor(text);
    cursor.takeWord(QLatin1String("BA_DEF_"));
    if (cursor.identifier() != QLatin1String("BO_"))
        return false;
    QString name;
    if (!cursor.quoted(name) || name != kFrameFormatAttribute || cursor.identifier() != QLatin1String("ENUM"))
        return false;
    QStringList names;
    // Collected in a local list first, so a definition that breaks off leaves an earlier
    // enumeration unchanged.
    do {
        QString entry;
        if (!cursor.quoted(entry))
            return false;
        names << entry;
    } while (cursor.take(QLatin1Char(',')));
    enumeration = names;
    return true;
}

// False for an attribute of no interest here, or one that does not read.
bool parseAttribute(const QString& text, PendingAttribute& attribute)
{
    Cursor cursor(text);
    cursor.takeWord(QLatin1String("BA_"));
    if (!cursor.quoted(attribute.name))
        return false;
    const bool frameFormat = attribute.name == kFrameFormatAttribute;
    if (!frameFormat && attribute.name != kLongNameAttribute)
        return false;
    // The object has to fit the attribute: BO_ for the frame format, SG_ for the long name. The
    // same attribute name on another object is ignored.
    if (cursor.identifier() != QLatin1String(frameFormat ? "BO_" : "SG_") || !cursor.unsignedNumber(attribute.rawId))
        return false;
    if (!frameFormat) {
        attribute.signal = cursor.identifier();
        if (attribute.signal.isEmpty())
            return false;
    }
    // A quoted value goes to text and leaves index at -1, which is how resolve() later tells the
    // two forms apart.
    if (cursor.quoted(attribute.text))
        return true;
    return cursor.smallNumber(attribute.index);
}

bool parseValueType(const QString& text, PendingValueType& valueType)
{
    Cursor cursor(text);
    cursor.takeWord(QLatin1String("SIG_VALTYPE_"));
    if (!cursor.unsignedNumber(valueType.rawId))
        return false;
    valueType.signal = cursor.identifier();
    // The result is not looked at, so the colon may be missing.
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
    // At least one range is needed: "0-3, 7-7" gives two. A range whose high end is below its low
    // end makes the statement unreadable.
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
    // The indentation matters: the list contains words such as CM_ that would otherwise be read as
    // statements. A line starting in the first column ends the list.
    if (line.isEmpty() || !line[0].isSpace())
        return false;
    for (const QChar c : line)
        if (!(c.isSpace() || isIdentifierChar(c)))
            return false;
    return true;
}

// The node names of a BU_ list that goes on over further lines.
bool isNodeEntry(const QString& line)
{
    bool any = false;
    for (const QChar c : line) {
        if (!(c.isSpace() || isIdentifierChar(c)))
            return false;
        any = any || !c.isSpace();
    }
    // A line that begins with a keyword is the next statement, even if it consists of name
    // characters only.
    return any && !isKeyword(firstWord(line));
}

class DbcReader
{
public:
    explicit DbcReader(QIODevice& in)
        : lines_(in, kMaxDbcLineBytes, CappedLineReader::Ends::Any)
    {
    }

    DbcFile read()
    {
        QByteArray bytes;
        LineRead read;
        while ((read = lines_.next(bytes)) != LineRead::End) {
            // Overlong lines are counted as well, so reported numbers match the lines of the file.
            ++lineNumber_;
            if (read == LineRead::Overlong) {
                // Inside an open statement the line is taken as part of it.
                if (!inStatement_)
                    report(lineNumber_, QStringLiteral("longer than %1 bytes").arg(kMaxDbcLineBytes));
                continue;
            }
            if (bytes.endsWith('\r'))
                bytes.chop(1);
            // Each line is decoded by itself, so one Latin-1 line does not affect UTF-8 lines
            // elsewhere in the file.
            readLine(decodeLine(bytes));
            // A DBC begins with its statements: a large file of something
            // else need not be read to its end to tell.
            if (statements_ == 0 && file_.problems.size() >= kMaxDbcProblems)
                break;
        }
        if (inStatement_)
            report(statementLine_, QStringLiteral("%1 not ended by \";\"").arg(statementKeyword_));
        // Replaces the collected problems, one for each odd line, by a single error.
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
        // Problems beyond the limit are dropped silently, which bounds the list for a badly
        // damaged file.
        if (file_.problems.size() < kMaxDbcProblems)
            file_.problems.append(DbcProblem{line, text});
    }

    void readLine(const QString& line)
    {
        if (inStatement_) {
            // Inside a string even a line starting with BO_ is text and belongs to the open
            // statement. Outside one, a keyword shows that the ";" was left out; the statement is
            // given up and the line is then read as a new one.
            if (statementInQuote_ || !isKeyword(firstWord(line))) {
                continueStatement(line, 0);
                return;
            }
            // A new statement begins: the open one lacked its ";".
            report(statementLine_, QStringLiteral("%1 not ended by \";\"").arg(statementKeyword_));
            inStatement_ = false;
        }
        const QString word = firstWord(line);
        // The line that ends a name list is not used up: it goes on through the checks below. An
        // empty line ends the list too.
        if (inNamespaceBlock_) {
            if (isNamespaceEntry(line))
                return;
            inNamespaceBlock_ = false;
        }
        if (inNodeBlock_) {
            if (isNodeEntry(line))
                return;
            inNodeBlock_ = false;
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
        // Counted before the statement is parsed: an unreadable BO_ line still shows that the file
        // is a DBC.
        ++statements_;
        if (word == QLatin1String("SG_")) {
            readSignal(line);
            return;
        }
        // SG_ lines have returned above, so they keep adding to the last message. Any other
        // keyword closes it, and a signal after that is reported as outside a message.
        currentMessage_ = -1;
        if (word == QLatin1String("BO_")) {
            readMessage(line);
        } else if (word == QLatin1String("NS_")) {
            inNamespaceBlock_ = true;
        } else if (word == QLatin1String("BU_")) {
            inNodeBlock_ = true;
        } else if (!isLineKeyword(word)) {
            inStatement_ = true;
            statementInQuote_ = false;
            statementLine_ = lineNumber_;
            statementKeyword_ = word;
            gather_ = isGathered(word);
            statementText_.clear();
            // The search starts behind the keyword, and a statement that ends on this same line is
            // finished at once.
            continueStatement(line, line.indexOf(word) + word.size());
        }
    }

    void continueStatement(const QString& line, int from)
    {
        // The end is searched for even when the text is not wanted, since the following lines
        // can't be read before the statement is over.
        const int end = statementEnd(line, from, statementInQuote_);
        // Once the text has reached the limit, further lines are left out, so a statement without
        // an end can't fill the memory. Lines are joined by a space to keep words apart; a line
        // break inside a comment becomes a space as well.
        if (gather_ && statementText_.size() < kMaxDbcLineBytes) {
            if (!statementText_.isEmpty())
                statementText_ += QLatin1Char(' ');
            // The ";" is kept because most of the parsers require it; what follows it on the line
            // is dropped.
            statementText_ += end < 0 ? line : line.left(end + 1);
        }
        if (end < 0)
            return;
        inStatement_ = false;
        if (gather_)
            finishStatement();
    }

    static bool isGathered(const QString& word)
    {
        // Statements with other keywords are passed over up to their ";" without storing their
        // text.
        static const char* const gathered[] = {"SIG_VALTYPE_", "SG_MUL_VAL_", "VAL_", "VAL_TABLE_",
                                               "CM_", "BA_", "BA_DEF_"};
        for (const char* keyword : gathered)
            if (word == QLatin1String(keyword))
                return true;
        return false;
    }

    void finishStatement()
    {
        const QString& keyword = statementKeyword_;
        const auto unreadable = [&] { report(statementLine_, QStringLiteral("unreadable %1").arg(keyword)); };
        if (keyword == QLatin1String("SIG_VALTYPE_")) {
            PendingValueType valueType;
            valueType.line = statementLine_;
            if (parseValueType(statementText_, valueType))
                valueTypes_.append(valueType);
            else
                unreadable();
        } else if (keyword == QLatin1String("SG_MUL_VAL_")) {
            PendingMultiplexing multiplexing;
            multiplexing.line = statementLine_;
            if (parseExtendedMultiplexing(statementText_, multiplexing))
                multiplexings_.append(multiplexing);
            else
                unreadable();
        } else if (keyword == QLatin1String("VAL_")) {
            PendingValueNames valueNames;
            valueNames.line = statementLine_;
            bool ofSignal = false;
            if (!parseValueNames(statementText_, valueNames, ofSignal))
                unreadable();
            else if (ofSignal)
                valueNames_.append(valueNames);
        } else if (keyword == QLatin1String("VAL_TABLE_")) {
            QString name;
            QMap<std::int64_t, QString> names;
            // A table defined again under the same name replaces the earlier one.
            if (parseValueTable(statementText_, name, names))
                valueTables_.insert(name, names);
            else
                unreadable();
        } else if (keyword == QLatin1String("CM_")) {
            PendingComment comment;
            comment.line = statementLine_;
            if (!parseComment(statementText_, comment))
                unreadable();
            else if (comment.target != CommentTarget::None)
                comments_.append(comment);
        } else if (keyword == QLatin1String("BA_DEF_")) {
            // The result is ignored: definitions of other attributes come through here too and are
            // not problems.
            parseFrameFormatDefinition(statementText_, frameFormats_);
        } else if (keyword == QLatin1String("BA_")) {
            PendingAttribute attribute;
            attribute.line = statementLine_;
            if (parseAttribute(statementText_, attribute))
                attributes_.append(attribute);
        }
    }

    void readMessage(const QString& line)
    {
        DbcMessage message;
        message.line = lineNumber_;
        QString problem;
        // After a failure currentMessage_ is still -1 from readLine, so the signals below are
        // reported instead of being added to the message before.
        if (!parseMessage(line, message, problem)) {
            report(lineNumber_, problem);
            return;
        }
        // Puts the extended bit back, so a standard 0x100 and an extended 0x100 are different
        // keys, and the ids written in later statements match directly.
        const std::uint64_t rawId = message.id | (message.extended ? 0x80000000u : 0u);
        currentMessage_ = file_.messages.size();
        // With a repeated id the map keeps the first message, so value names, comments and
        // attributes for that id go to it. The later message stays in the list with its own
        // signals.
        const auto earlier = messageByRawId_.constFind(rawId);
        if (earlier == messageByRawId_.constEnd()) {
            messageByRawId_.insert(rawId, currentMessage_);
        } else {
            const DbcMessage& first = file_.messages.at(earlier.value());
            file_.warnings << QStringLiteral("line %1: message %2 has the id 0x%3 of %4 (line %5); "
                                             "frames of that id decode as both")
                                  .arg(lineNumber_)
                                  .arg(message.name)
                                  .arg(message.id, 0, 16)
                                  .arg(first.name)
                                  .arg(first.line);
        }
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

    // The pointer leads into file_.messages. It stays valid in resolve(), which adds no messages.
    DbcMessage* messageOf(std::uint64_t rawId, int line)
    {
        const auto found = messageByRawId_.constFind(rawId);
        if (found == messageByRawId_.constEnd()) {
            report(line, QStringLiteral("no message with id %1").arg(rawId));
            return nullptr;
        }
        return &file_.messages[found.value()];
    }

    // Runs once after the last line, when the messages, value tables and the frame format
    // enumeration are complete. A record whose message or signal is missing is reported under its
    // own line and skipped, and the others still apply.
    void resolve()
    {
        for (const PendingValueType& valueType : valueTypes_) {
            DbcMessage* message = messageOf(valueType.rawId, valueType.line);
            if (!message)
                continue;
            DbcSignal* signal = signalOf(*message, valueType.signal, valueType.line);
            if (!signal)
                continue;
            switch (valueType.type) {
            case 0: signal->valueType = DbcValueType::Integer; break;
            case 1: signal->valueType = DbcValueType::Float32; break;
            case 2: signal->valueType = DbcValueType::Float64; break;
            default: report(valueType.line, QStringLiteral("unknown value type %1").arg(valueType.type)); break;
            }
        }
        for (const PendingMultiplexing& multiplexing : multiplexings_) {
            DbcMessage* message = messageOf(multiplexing.rawId, multiplexing.line);
            if (!message)
                continue;
            // Stored with the message before the signal is looked up, so the entry remains even if
            // that lookup fails.
            message->extendedMultiplexing.append(multiplexing.entry);
            // Some tools mark such a signal M or not at all: what selects it
            // is said here only.
            if (DbcSignal* signal = signalOf(*message, multiplexing.entry.signal, multiplexing.line))
                signal->multiplexed = true;
        }
        for (const PendingValueNames& valueNames : valueNames_) {
            DbcMessage* message = messageOf(valueNames.rawId, valueNames.line);
            DbcSignal* signal = message ? signalOf(*message, valueNames.signal, valueNames.line) : nullptr;
            if (!signal)
                continue;
            // The names come either from the statement itself or as a copy of the named table; an
            // unknown table leaves the signal's names as they were.
            if (valueNames.tableName.isEmpty()) {
                signal->valueNames = valueNames.names;
            } else if (valueTables_.contains(valueNames.tableName)) {
                signal->valueNames = valueTables_.value(valueNames.tableName);
            } else {
                report(valueNames.line, QStringLiteral("no value table %1").arg(valueNames.tableName));
            }
        }
        for (const PendingComment& comment : comments_) {
            DbcMessage* message = messageOf(comment.rawId, comment.line);
            if (!message)
                continue;
            if (comment.target == CommentTarget::Message)
                message->comment = comment.text;
            else if (DbcSignal* signal = signalOf(*message, comment.signal, comment.line))
                signal->comment = comment.text;
        }
        for (const PendingAttribute& attribute : attributes_) {
            DbcMessage* message = messageOf(attribute.rawId, attribute.line);
            if (!message)
                continue;
            if (attribute.name == kFrameFormatAttribute) {
                // An index is looked up in the enumeration: with J1939PG as its fourth entry, 3
                // selects it. An index outside the list gives an empty string and so no J1939.
                const QString format = attribute.index >= 0 ? frameFormats_.value(attribute.index) : attribute.text;
                message->j1939 = format == kJ1939FrameFormat;
            } else if (DbcSignal* signal = signalOf(*message, attribute.signal, attribute.line)) {
                signal->longName = attribute.text;
            }
        }
    }

    DbcSignal* signalOf(DbcMessage& message, const QString& name, int line)
    {
        // The cast is allowed because the message is not const here; it lets this lookup share
        // signalNamed.
        auto* signal = const_cast<DbcSignal*>(message.signalNamed(name));
        if (!signal)
            report(line, QStringLiteral("no signal %1 in message %2").arg(name, message.name));
        return signal;
    }

    CappedLineReader lines_;
    DbcFile file_;
    QHash<std::uint64_t, int> messageByRawId_; // the id as written, extended flag included
    QVector<PendingValueType> valueTypes_;
    QVector<PendingMultiplexing> multiplexings_;
    QVector<PendingValueNames> valueNames_;
    QHash<QString, QMap<std::int64_t, QString>> valueTables_;
    QVector<PendingComment> comments_;
    QVector<PendingAttribute> attributes_;
    QStringList frameFormats_; // VFrameFormat's enumeration
    int lineNumber_ = 0;
    // Keyword lines met so far; still zero at the end means the file is not a DBC.
    int statements_ = 0;
    int currentMessage_ = -1; // the message SG_ lines belong to
    bool inNamespaceBlock_ = false;
    bool inNodeBlock_ = false; // BU_ names may go on over further lines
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
    // Peeking leaves the position alone, so a file without a byte order mark is read from its
    // first byte.
    const QByteArray start = in.peek(3);
    const bool littleUtf16 = start.startsWith("\xff\xfe");
    if (littleUtf16 || start.startsWith("\xfe\xff")) {
        // Rare enough to be converted whole: a DBC of 27 MB is 54 MB as UTF-16.
        const QByteArray bytes = in.readAll().mid(2);
        // Two bytes make one character, so an odd byte at the end is dropped.
        QString text(bytes.size() / 2, Qt::Uninitialized);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
        // The mark decides the byte order: 41 00 in a little-endian file and 00 41 in a big-endian
        // one both give "A".
        for (int i = 0; i < text.size(); ++i, p += 2)
            text[i] = QChar(littleUtf16 ? ushort(p[0] | p[1] << 8) : ushort(p[0] << 8 | p[1]));
        QBuffer utf8;
        // Encoded again as UTF-8 without a mark, so the reader needs no second path for 16-bit
        // text.
        utf8.setData(text.toUtf8());
        utf8.open(QIODevice::ReadOnly);
        return DbcReader(utf8).read();
    }
    // The UTF-8 mark is consumed here; left in, it would stand before the first keyword and keep
    // that line from being recognised.
    if (start == "\xef\xbb\xbf")
        in.read(3);
    return DbcReader(in).read();
}
