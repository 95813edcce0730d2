/*
 * Turns the lines of a .trc text trace into CAN frames for file versions 1.x and 2.x. Header lines
 * update a Layout that decides how later message lines are read, so a header counts only for the
 * lines below it. A 1.x line is walked word by word, a 2.x line is looked up by column number.
 * Lines in the default 2.1 columns are first tried by a reader that does not split them; what it
 * declines goes to the general path. Both paths share one ReferenceTime, so frames keep one time
 * origin whichever path reads them.
 */
#include "pcantrace.h"

#include "linereading.h"
#include "textscan.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Where a 2.x line has each field, -1 where it has none.
struct Columns
{
    int type = -1;      // T
    int time = -1;      // O, milliseconds
    int bus = -1;       // B
    int id = -1;        // I
    int direction = -1; // d
    int length = -1;    // l, bytes: wins over the code
    int code = -1;      // L, DLC code
    int data = -1;      // D, the bytes to the end of the line
    std::size_t fixed = 0; // words before the bytes
    bool usable = false;
};

// ";$COLUMNS=N,O,T,B,I,d,R,L,D" without the commas.
Columns columnsOf(std::string_view letters)
{
    // A letter's position is the word index of its field; a letter listed twice keeps the last
    // position, and N and R only take up a place. NOTBIdRLD gives time 1, type 2, bus 3, id 4,
    // direction 5, code 7 and data 8.
    Columns columns;
    for (std::size_t k = 0; k < letters.size(); ++k) {
        const int at = int(k);
        switch (letters[k]) {
        case 'T': columns.type = at; break;
        case 'O': columns.time = at; break;
        case 'B': columns.bus = at; break;
        case 'I': columns.id = at; break;
        case 'd': columns.direction = at; break;
        case 'l': columns.length = at; break;
        case 'L': columns.code = at; break;
        case 'D': columns.data = at; break;
        default: break;
        }
    }
    columns.fixed = columns.data >= 0 ? std::size_t(columns.data) : letters.size();
    // D has to be the last column: it stands for as many words as there are bytes, so a column
    // after it would have no fixed index.
    columns.usable = columns.type >= 0 && columns.time >= 0 && columns.id >= 0
                     && (columns.length >= 0 || columns.code >= 0)
                     && (columns.data < 0 || std::size_t(columns.data) + 1 == letters.size());
    return columns;
}

// What the header lines have told so far. It starts as version 1.0, which is how a file without a
// version line is read; the columns matter only for major version 2.
struct Layout
{
    int major = 1;
    int minor = 0;
    bool listed = false; // the file gave its columns
    Columns columns;
};

// Columns a 2.x file has when it does not list them.
constexpr std::string_view kColumns20 = "NOTIdlD";
constexpr std::string_view kColumns21 = "NOTBIdRLD";

// Listed columns win in either order of the two header lines: a later version line leaves them
// alone, and a later column line replaces the version's defaults.
void readHeader(std::string_view line, Layout& layout)
{
    constexpr std::string_view version = ";$FILEVERSION=";
    constexpr std::string_view columns = ";$COLUMNS=";
    if (line.substr(0, version.size()) == version) {
        const std::string_view text = textscan::trimmed(line.substr(version.size()));
        const std::size_t dot = text.find('.');
        bool majorOk = false;
        bool minorOk = dot != std::string_view::npos;
        layout.major = textscan::toInt32(text.substr(0, dot), &majorOk);
        layout.minor = minorOk ? textscan::toInt32(text.substr(dot + 1), &minorOk) : 0;
        if (!majorOk)
            layout.major = -1; // a version this reader does not know
        if (layout.major == 2 && !layout.listed)
            layout.columns = columnsOf(layout.minor == 0 ? kColumns20 : kColumns21);
    } else if (line.substr(0, columns.size()) == columns) {
        std::string letters;
        for (char c : line.substr(columns.size()))
            if (c != ',' && !textscan::isSpace(c))
                letters.push_back(c);
        layout.columns = columnsOf(letters);
        layout.listed = true;
    }
}

// Bytes words[first, first + length) as hex, one byte per word.
LineKind readBytes(const textscan::Fields& words, std::size_t first, CanFrames& frame)
{
    // The length is checked against the array and the words before anything is indexed. Words
    // beyond the length are ignored: length 2 with 01 02 03 keeps 01 02.
    if (frame.length < 0 || frame.length > int(frame.data.size()) || words.size() < first + std::size_t(frame.length))
        return LineKind::Unreadable;
    // Decoded aside and copied only once every byte was read, so a bad word leaves the frame's
    // data as it was.
    std::uint8_t bytes[sizeof frame.data];
    for (int i = 0; i < frame.length; ++i) {
        if (!textscan::hexByte(words[first + std::size_t(i)], bytes[i]))
            return LineKind::Unreadable;
    }
    std::memcpy(frame.data.data(), bytes, std::size_t(frame.length));
    return LineKind::Frame;
}

// id and extended are set even when the word is no id.
bool readId(std::string_view word, int& id, bool& extended)
{
    bool ok = false;
    // Width counts as well as value: 0300 is a standard id, 00000300 the same number as an
    // extended one, and 1234 is extended because it exceeds 0x7ff.
    id = textscan::hexToInt32Slow(word, &ok);
    // PCAN-View writes standard ids in 4 digits, extended ones in 8.
    extended = word.size() == 8 || unsigned(id) > 0x7ff;
    return ok && !word.empty() && word.size() <= 8 && textscan::hexDigit(word.front()) >= 0;
}

bool readId(std::string_view word, CanFrames& frame)
{
    return readId(word, frame.id, frame.extended);
}

bool isDirection(std::string_view word)
{
    return word == "Rx" || word == "Tx";
}

//   1)  0  054F 3 01 73 FC                       1.0
//   1)  1059.9  Rx  0300  8  01 ...              1.1
//   1)  1059.9  1  Rx  0300  8  01 ...           1.2
//   1)  1059.9  1  Rx  0300  -  8  01 ...        1.3
LineKind readVersion1Line(const textscan::Fields& words, int minor, CanFrames& frame, double& time)
{
    if (words.size() < 2 || words[0].size() < 2 || words[0].back() != ')')
        return LineKind::Unreadable;
    bool ok = false;
    time = textscan::toDouble(words[1], &ok);
    if (!ok)
        return LineKind::Unreadable;
    // The next word to read; each optional field of the version moves it on by one. The id is word
    // 2 in 1.0, 3 in 1.1 and 4 in 1.2 and 1.3; the bytes start at word 4, 5, 6 and 7.
    std::size_t at = 2;
    if (minor >= 2) {
        if (words.size() <= at)
            return LineKind::Unreadable;
        frame.bus = textscan::toInt32(words[at++], &ok);
        if (!ok)
            return LineKind::Unreadable;
    }
    if (minor >= 1) {
        if (words.size() <= at)
            return LineKind::Unreadable;
        const std::string_view direction = words[at++];
        // Told apart before the id is read, so such a line is counted by its kind whatever words
        // follow.
        if (direction == "Error")
            return LineKind::Error;
        if (direction == "Warng")
            return LineKind::Status;
        if (!isDirection(direction))
            return LineKind::Unreadable;
    }
    if (words.size() <= at || !readId(words[at++], frame))
        return LineKind::Unreadable;
    if (minor >= 3 && (words.size() <= at || words[at++] != "-"))
        return LineKind::Unreadable;
    if (words.size() <= at)
        return LineKind::Unreadable;
    frame.length = textscan::toInt32(words[at++], &ok);
    if (!ok || frame.length > 8)
        return LineKind::Unreadable;
    if (words.size() > at && words[at] == "RTR")
        return LineKind::Remote;
    return readBytes(words, at, frame);
}

// Turns a CAN FD length code into bytes: codes 0 to 8 are the length itself, then 9 is 12, 13 is
// 32 and 15 is 64. Other codes give -1, which the caller refuses as a negative length.
int fdLength(int code)
{
    static const int lengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return code >= 0 && code < 16 ? lengths[code] : -1;
}

//       1      1059.900 DT 1      0300 Rx -  8    00 01 ...   (2.1 columns)
LineKind readVersion2Line(const textscan::Fields& words, const Columns& columns, CanFrames& frame, double& time)
{
    if (!columns.usable || words.size() <= std::size_t(columns.type))
        return LineKind::Unreadable;
    const std::string_view type = words[std::size_t(columns.type)];
    const bool fd = type == "FD" || type == "FB" || type == "FE" || type == "BI";
    // The type is judged before the word count, so an error or status line shorter than a frame
    // line is still counted as its kind and not as unreadable.
    if (type != "DT" && !fd) {
        if (type == "RR")
            return LineKind::Remote;
        if (type == "ER")
            return LineKind::Error;
        if (type == "EC" || type == "ST" || type == "EV")
            return LineKind::Status;
        return LineKind::Unreadable;
    }
    // From here the fields before the bytes can be indexed without further checks, because in
    // usable columns they all lie below fixed.
    if (words.size() < columns.fixed)
        return LineKind::Unreadable;
    frame.fd = fd;
    frame.brs = type == "FB" || type == "BI";
    bool ok = false;
    time = textscan::toDouble(words[std::size_t(columns.time)], &ok);
    if (!ok || !readId(words[std::size_t(columns.id)], frame))
        return LineKind::Unreadable;
    if (columns.bus >= 0) {
        frame.bus = textscan::toInt32(words[std::size_t(columns.bus)], &ok);
        if (!ok)
            return LineKind::Unreadable;
    }
    if (columns.direction >= 0 && !isDirection(words[std::size_t(columns.direction)]))
        return LineKind::Unreadable;
    if (columns.length >= 0) {
        frame.length = textscan::toInt32(words[std::size_t(columns.length)], &ok);
    } else {
        const int code = textscan::toInt32(words[std::size_t(columns.code)], &ok);
        // A classic frame's codes above 8 still carry 8 bytes.
        frame.length = fd ? fdLength(code) : std::min(code, 8);
    }
    if (!ok || frame.length < 0 || (!fd && frame.length > 8))
        return LineKind::Unreadable;
    // Without a D column there is nowhere to take bytes from, so only an empty frame is complete.
    if (columns.data < 0)
        return frame.length == 0 ? LineKind::Frame : LineKind::Unreadable;
    return readBytes(words, std::size_t(columns.data), frame);
}

// The columns of a 2.1 file that does not list others, where lines read
// straight: "N O DT B I Rx|Tx R L D...", a classic data frame.
bool hasDefaultColumns21(const Columns& c)
{
    // The plain reader takes words by position, so each field must sit exactly here. R at 6 is not
    // checked because Columns does not record it.
    return c.usable && c.time == 1 && c.type == 2 && c.bus == 3 && c.id == 4 && c.direction == 5 && c.length < 0
           && c.code == 7 && c.data == 8;
}

// A data frame line of those columns, read without splitting it: true only
// for a line readVersion2Line reads as this frame. The words between time
// and id (" DT 1   ") and between id and bytes (" Rx -  8") are passed over
// where they repeat the line before's.
class PlainVersion21Lines
{
public:
    bool read(std::string_view line, InlineFrame& frame, double& time);

private:
    // The text between time and id as last parsed. bus is the number read from it, so the two must
    // change together, as must directionAndCode and length.
    textscan::RepeatedText typeAndBus;
    int bus = 0;
    textscan::RepeatedText directionAndCode;
    int length = 0;
};

// The frame is written only in the last step, so a declined line reaches the general path with the
// frame untouched by this one.
bool PlainVersion21Lines::read(std::string_view line, InlineFrame& frame, double& time)
{
    // A remembered text is compared only while at least this many characters are left in the line;
    // nearer the end the words are parsed instead.
    constexpr std::ptrdiff_t kRepeat = std::ptrdiff_t(textscan::RepeatedText::kMaxLength);
    const char* const end = line.data() + line.size();
    textscan::WordCursor words(line);
    if (words.word().empty() || !words.blanks() || !textscan::plainDecimal(words.word(), time))
        return false;
    // The remembered words end in blanks: a longer run leaves an empty id.
    if (end - words.position() >= kRepeat && typeAndBus.startsAt(words.position())) {
        words.skip(typeAndBus.length());
    } else {
        const char* const start = words.position();
        if (!words.blanks() || words.word() != "DT" || !words.blanks())
            return false;
        bool ok = false;
        const int number = textscan::toInt32(words.word(), &ok);
        if (!ok || !words.blanks())
            return false;
        // Set only once the whole run has parsed, so a line given up earlier leaves bus fitting
        // the text remembered before.
        bus = number;
        typeAndBus.rememberWithin(start, words.position(), end);
    }
    int id = 0;
    bool extended = false;
    if (!readId(words.word(), id, extended))
        return false;
    // The remembered words end in the code: the bytes' blanks must follow.
    if (end - words.position() >= kRepeat && directionAndCode.startsAt(words.position())) {
        words.skip(directionAndCode.length());
    } else {
        const char* const start = words.position();
        if (!words.blanks() || !isDirection(words.word()) || !words.blanks() || words.word().empty()
            || !words.blanks())
            return false;
        bool ok = false;
        const int code = textscan::toInt32(words.word(), &ok);
        if (!ok || code < 0)
            return false;
        length = std::min(code, 8); // a classic frame's codes above 8 still carry 8 bytes
        directionAndCode.rememberWithin(start, words.position(), end);
    }
    // Bytes past the length stay 0. A bus outside 0 to 65535 does not fit the 16 bits handed to
    // setClassic, so such a line is left to readVersion2Line.
    std::uint8_t bytes[8] = {};
    if (bus < 0 || bus > 0xffff || !words.hexByteWords(bytes, length) || (!words.atEnd() && !words.blanks()))
        return false;
    frame.setClassic(id, std::uint16_t(bus), extended, length, bytes);
    return true;
}

} // namespace

// Judges by the first 64 KiB alone. A head that holds nothing but header lines counts as a trace
// too.
bool looksLikePcanTrace(QIODevice& in)
{
    const QByteArray head = in.peek(1 << 16);
    std::string_view rest(head.constData(), std::size_t(head.size()));
    rest = textscan::trimmed(rest);
    if (rest.empty() || rest.front() != ';')
        return false;
    // The first message line tells: PCAN-View separates its fields with spaces.
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of("\r\n");
        const std::string_view line = textscan::trimmed(rest.substr(0, end));
        if (!line.empty() && line.front() != ';')
            return line.find('\t') == std::string_view::npos;
        if (end == std::string_view::npos)
            break;
        // Takes off a single line-end character; the empty line this leaves inside a CR LF pair is
        // passed over by the test above.
        rest.remove_prefix(end + 1);
    }
    return true;
}

ReadResult readPcanTrace(QIODevice& in, const ReadOptions& options)
{
    if (options.trace)
        options.trace(QByteArrayLiteral("trc file!"));
    ReadResult result;
    textscan::Fields words;
    Layout layout;
    // Worked out again at each header line, so that a message line tests one flag instead of every
    // column.
    bool plainColumns = false;
    PlainVersion21Lines plainLines;
    ReferenceTime reference;

    LineLoopSettings settings;
    settings.stopAtEmptyLine = false;
    settings.breakAtCr = true;
    const auto usual = [&](std::string_view line, InlineFrame& frame) {
        double time = 0;
        // A file of another version can list the same columns, so the flag alone is not enough.
        if (layout.major != 2 || !plainColumns || !plainLines.read(line, frame, time))
            return false;
        // File times are milliseconds: with the first frame at 1059.9, one at 1160.4 gets 0.1005
        // s.
        frame.timestamp = reference.since(time) / 1000;
        return true;
    };
    readFrameLines(in, options, result, settings, usual, [&](std::string_view line, CanFrames& frame) {
        if (line.empty())
            return LineKind::NoFrame;
        if (line.front() == ';') {
            readHeader(line, layout);
            plainColumns = hasDefaultColumns21(layout.columns);
            return LineKind::NoFrame;
        }
        double time = 0;
        textscan::splitWords(line, words);
        // Stays so for a version without a reader, such as 1.4, 3.0 or the -1 of an unparsable
        // one, and its lines are then counted as skipped.
        LineKind kind = LineKind::Unreadable;
        if (layout.major == 1 && layout.minor >= 0 && layout.minor <= 3)
            kind = readVersion1Line(words, layout.minor, frame, time);
        else if (layout.major == 2)
            kind = readVersion2Line(words, layout.columns, frame, time);
        // Only a frame may touch the reference: time can still be 0 when another kind returns
        // early, and the origin has to come from the first frame.
        if (kind == LineKind::Frame)
            frame.timestamp = reference.since(time) / 1000;
        return kind;
    });
    result.report.summary = summaryLine(QStringLiteral("Read trc file. %1 canbus frames"), result.report);
    return result;
}
