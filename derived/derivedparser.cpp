/*
 * Turns a definition such as "P = ch0 + 2 * ch1" into a flat postfix program and a list of the
 * inputs it reads. DerivedExpression::parse splits at the first equals sign and hands the rest to
 * DerivedParser, whose methods each handle one level of precedence, from comparison through sum,
 * term and unary to primary, and append an operation once its operands are in place. They share
 * the cursor into the text, the running stack height and the output expression. A parsing step
 * that fails has recorded an error and its callers return at once, so the first error is the one
 * reported.
 */
#include "derivedexpression.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

struct FunctionInfo
{
    const char* name;
    DerivedOp::Code code;
    int minArgs;
    int maxArgs; // -1: any number from minArgs on
    bool stateful;
};

// lowpass and mean must keep at least two arguments, because call() reads the second one without a
// further check.
const FunctionInfo kFunctions[] = {
    {"abs", DerivedOp::Abs, 1, 1, false},
    {"min", DerivedOp::Min, 2, -1, false},
    {"max", DerivedOp::Max, 2, -1, false},
    {"clamp", DerivedOp::Clamp, 3, 3, false},
    {"if", DerivedOp::If, 3, 3, false},
    {"rate", DerivedOp::Rate, 1, 1, true},
    {"delta", DerivedOp::Delta, 1, 1, true},
    {"lowpass", DerivedOp::Lowpass, 2, 2, true},
    {"mean", DerivedOp::Mean, 2, 2, true},
    {"integral", DerivedOp::Integral, 1, 1, true},
};

// The comparison is case-sensitive, so "Min(1, 2)" is an unknown function. The pointer leads into
// the static table and stays valid.
const FunctionInfo* findFunction(const QString& word)
{
    for (const FunctionInfo& f : kFunctions) {
        if (word == QLatin1String(f.name))
            return &f;
    }
    return nullptr;
}

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

// Digits and dots may continue a name but not start one: "Bank1.temp" is a single name, while ".5"
// goes to number().
bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.');
}

// With an upper limit the text gives minArgs alone, so it fits only entries whose two limits are
// equal, as in "clamp takes 3 arguments".
QString argumentCountText(const FunctionInfo& f)
{
    if (f.maxArgs < 0)
        return QStringLiteral("%1 takes %2 or more arguments").arg(QLatin1String(f.name)).arg(f.minArgs);
    return QStringLiteral("%1 takes %2 argument%3")
        .arg(QLatin1String(f.name))
        .arg(f.minArgs)
        .arg(f.minArgs == 1 ? QString() : QStringLiteral("s"));
}

// Labels compare with runs of white space as one space.
QString normalised(const QString& name)
{
    return name.simplified();
}

} // namespace

// Recursive descent over the text, emitting the program in evaluation order.
class DerivedParser
{
public:
    DerivedParser(const QString& text, int offset, const DerivedNames& names, DerivedExpression& out)
        : text(text), pos(offset), names(names), out(out)
    {
    }

    // One expression has to use up the whole text: "1 2" parses the 1 and then fails on the 2.
    bool parseAll()
    {
        if (!expression())
            return false;
        skipSpace();
        if (pos < text.size())
            return fail(pos, QStringLiteral("unexpected \"%1\"").arg(text.mid(pos, 1)));
        return true;
    }

    DerivedError error;

private:
    // Takes a 0-based position and stores it 1-based. The result is always false, so callers can
    // return it directly.
    bool fail(int at, const QString& message)
    {
        error.position = at + 1;
        error.message = message;
        return false;
    }

    void skipSpace()
    {
        while (pos < text.size() && text.at(pos).isSpace())
            ++pos;
    }

    // Skips white space even when the token does not match, so afterwards pos stands on the next
    // visible character or at the end.
    bool peek(const char* token)
    {
        skipSpace();
        return text.midRef(pos).startsWith(QLatin1String(token));
    }

    bool take(const char* token)
    {
        if (!peek(token))
            return false;
        pos += int(qstrlen(token));
        return true;
    }

    // Tracks how high the evaluation stack gets, so that depth ends as the room a run needs. "ch0
    // + 2 * ch1" emits Input, Constant, Input, Multiply, Add with heights 1, 2, 3, 2, 1, giving a
    // depth of 3. A finished subexpression leaves the stack exactly one higher than it found it.
    void push(DerivedOp::Code code, int index = 0, double value = 0, int popped = 0, int pushed = 1)
    {
        DerivedOp op;
        op.code = code;
        op.index = index;
        op.value = value;
        out.ops.push_back(op);
        stack += pushed - popped;
        out.depth = std::max(out.depth, stack);
    }

    // Brackets, calls and signs nest by recursion: bounded, so no text can exhaust the stack.
    bool expression()
    {
        // The whole expression is level 1, so 199 brackets inside one another pass and the 200th
        // fails. A failure leaves the count raised, but parsing ends there.
        if (++nesting > kMaxNesting)
            return fail(pos, QStringLiteral("nested too deeply (more than %1 levels)").arg(kMaxNesting));
        const bool ok = comparison();
        --nesting;
        return ok;
    }

    bool comparison()
    {
        if (!sum())
            return false;
        for (;;) {
            DerivedOp::Code code;
            // Two-character operators are tried first; otherwise "<" would match the start of "<="
            // and leave a stray "=" behind.
            if (take("<="))
                code = DerivedOp::LessEqual;
            else if (take(">="))
                code = DerivedOp::GreaterEqual;
            else if (take("=="))
                code = DerivedOp::Equal;
            else if (take("!="))
                code = DerivedOp::NotEqual;
            else if (take("<"))
                code = DerivedOp::Less;
            else if (take(">"))
                code = DerivedOp::Greater;
            else
                return true;
            if (!sum())
                return false;
            // Comparisons chain from the left: "a < b < c" compares the result of "a < b" with c.
            push(code, 0, 0, 2);
        }
    }

    bool sum()
    {
        if (!term())
            return false;
        for (;;) {
            DerivedOp::Code code;
            if (take("+"))
                code = DerivedOp::Add;
            else if (take("-"))
                code = DerivedOp::Subtract;
            else
                return true;
            if (!term())
                return false;
            // Emitting inside the loop makes the operators group from the left: "7 - 2 - 1"
            // becomes 7 2 Subtract 1 Subtract, which is 4 and not 6.
            push(code, 0, 0, 2);
        }
    }

    bool term()
    {
        if (!unary())
            return false;
        for (;;) {
            DerivedOp::Code code;
            if (take("*"))
                code = DerivedOp::Multiply;
            else if (take("/"))
                code = DerivedOp::Divide;
            else
                return true;
            if (!unary())
                return false;
            push(code, 0, 0, 2);
        }
    }

    bool unary()
    {
        // A run of signs recurses here without passing through expression(), so the limit has to
        // be checked again.
        if (nesting > kMaxNesting)
            return fail(pos, QStringLiteral("nested too deeply (more than %1 levels)").arg(kMaxNesting));
        if (take("-") || take("+")) {
            // take() has just moved past the sign, so the character before pos tells which one it
            // was.
            const bool minus = text.at(pos - 1) == QLatin1Char('-');
            ++nesting;
            const bool ok = unary();
            --nesting;
            if (!ok)
                return false;
            // A plus sign emits nothing. Negate follows its operand directly, so in "-a * b" it
            // applies to a before the product.
            if (minus)
                push(DerivedOp::Negate, 0, 0, 1);
            return true;
        }
        return primary();
    }

    bool primary()
    {
        skipSpace();
        if (pos >= text.size())
            return fail(pos, QStringLiteral("expected a value at the end"));
        const QChar c = text.at(pos);
        if (c == QLatin1Char('(')) {
            // The position of the opening bracket is kept so that a missing partner is reported
            // there and not where the text ran out.
            const int open = pos++;
            if (!expression())
                return false;
            if (!take(")"))
                return fail(open, QStringLiteral("\"(\" without \")\""));
            return true;
        }
        if (c.isDigit() || c == QLatin1Char('.'))
            return number();
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            return quotedName();
        if (isNameStart(c))
            return bareName();
        return fail(pos, QStringLiteral("expected a value, found \"%1\"").arg(c));
    }

    bool number()
    {
        // \G ties the match to pos; without it the search could skip ahead to a later number.
        static const QRegularExpression pattern(QStringLiteral("\\G(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
        const QRegularExpressionMatch match = pattern.match(text, pos);
        const int start = pos;
        if (!match.hasMatch())
            return fail(start, QStringLiteral("expected a number"));
        pos += match.capturedLength();
        // A number running straight into name characters is refused as a whole: "1.2.3" matches
        // "1.2" and is then reported as "1.2.3", and "2e" fails in the same way.
        if (pos < text.size() && (isNamePart(text.at(pos)))) {
            int end = pos;
            while (end < text.size() && isNamePart(text.at(end)))
                ++end;
            return fail(start, QStringLiteral("bad number \"%1\"").arg(text.mid(start, end - start)));
        }
        push(DerivedOp::Constant, 0, match.captured(0).toDouble());
        return true;
    }

    bool quotedName()
    {
        const int start = pos;
        // The closing quote must be the same character, so a name in double quotes may hold an
        // apostrophe. Operators and brackets inside the quotes are plain text, and the name is not
        // looked up as a function.
        const QChar quote = text.at(pos++);
        const int close = text.indexOf(quote, pos);
        if (close < 0)
            return fail(start, QStringLiteral("quote without its closing %1").arg(quote));
        const QString name = text.mid(pos, close - pos);
        pos = close + 1;
        if (name.trimmed().isEmpty())
            return fail(start, QStringLiteral("empty name in quotes"));
        return input(name, start);
    }

    bool bareName()
    {
        const int start = pos;
        int end = pos;
        // Words separated by white space make one name: "Engine speed".
        // There is no implied product, so two words side by side can only be one name.
        for (;;) {
            while (end < text.size() && isNamePart(text.at(end)))
                ++end;
            int next = end;
            while (next < text.size() && (text.at(next) == QLatin1Char(' ') || text.at(next) == QLatin1Char('\t')))
                ++next;
            // Requiring next > end means at least one blank was crossed. Later words may start
            // with a digit, so "Engine speed 2" is one name, but a line break ends the name.
            if (next < text.size() && next > end && isNamePart(text.at(next)))
                end = next;
            else
                break;
        }
        const QString name = text.mid(start, end - start);
        pos = end;
        // A bracket after the name, even after white space, always makes it a function call, so a
        // channel label cannot be used there.
        if (peek("(")) {
            const FunctionInfo* f = findFunction(name);
            if (!f)
                return fail(start, QStringLiteral("unknown function \"%1\"").arg(name));
            return call(*f, start);
        }
        return input(name, start);
    }

    bool call(const FunctionInfo& f, int at)
    {
        take("(");
        // Holds the index of the first operation of each argument, which lets the check below see
        // what the second argument compiled to.
        std::vector<std::size_t> argumentStarts;
        int count = 0;
        // An empty list is handled apart because expression() would fail on the ")"; "abs()" then
        // gets the message about the argument count.
        if (!peek(")")) {
            for (;;) {
                argumentStarts.push_back(out.ops.size());
                if (!expression())
                    return false;
                ++count;
                if (take(","))
                    continue;
                if (take(")"))
                    break;
                skipSpace();
                if (pos >= text.size())
                    return fail(at, QStringLiteral("%1( without \")\"").arg(QLatin1String(f.name)));
                return fail(pos, QStringLiteral("expected \",\" or \")\", found \"%1\"").arg(text.mid(pos, 1)));
            }
        } else {
            take(")");
        }
        if (count < f.minArgs || (f.maxArgs >= 0 && count > f.maxArgs))
            return fail(at, argumentCountText(f));
        double seconds = 0;
        if (f.code == DerivedOp::Lowpass || f.code == DerivedOp::Mean) {
            // The time constant or window is fixed for the whole run.
            const std::size_t second = argumentStarts[1];
            // The second argument must have compiled to exactly one Constant. "0.5" and "(+0.5)"
            // qualify, as brackets and plus emit nothing; "1 + 1" makes three operations and "-1"
            // two, so both fail.
            if (out.ops.size() != second + 1 || out.ops[second].code != DerivedOp::Constant
                || !(out.ops[second].value > 0))
                return fail(at, QStringLiteral("the seconds of %1 must be a number above 0").arg(QLatin1String(f.name)));
            seconds = out.ops[second].value;
            // The constant moves from the program into the operation itself: "lowpass(ch0, 0.5)"
            // ends as Input, Lowpass with value 0.5 and one operand. The stack height and count
            // must drop with it, or push() would pop one value too many.
            out.ops.pop_back();
            --stack;
            --count;
        }
        int index = 0;
        // Each stateful call gets its own state, so two calls of "rate(ch0)" do not share one. For
        // min and max the index carries the number of operands instead: 3 for "min(a, b, c)".
        if (f.stateful)
            index = out.states++;
        else if (f.code == DerivedOp::Min || f.code == DerivedOp::Max)
            index = count;
        push(f.code, index, seconds, count);
        return true;
    }

    bool input(const QString& written, int at)
    {
        const QString name = normalised(written);
        // The lower-case forms "ch3" and "sig0" always mean a position counted from 0, even in
        // quotes or when a label reads the same; "CH3" is looked up as a label.
        static const QRegularExpression numbered(QStringLiteral("^(ch|sig)(\\d+)$"));
        const QRegularExpressionMatch match = numbered.match(name);
        DerivedInput in;
        if (match.hasMatch()) {
            in.kind = match.captured(1) == QLatin1String("ch") ? DerivedInput::Channel : DerivedInput::Signal;
            bool ok = false;
            // ok turns false when the digits overflow an int, and that is reported like any other
            // number out of range.
            in.index = match.captured(2).toInt(&ok);
            const int count = in.kind == DerivedInput::Channel ? names.channels.size() : names.signalRows.size();
            if (!ok || in.index >= count)
                return fail(at, in.kind == DerivedInput::Channel
                                    ? QStringLiteral("no channel %1 (there are %2)").arg(match.captured(2)).arg(count)
                                    : QStringLiteral("no signal row %1 (there are %2)").arg(match.captured(2)).arg(count));
        } else if (!byLabel(name, at, in)) {
            return false;
        }
        // Repeated inputs share a slot: "ch1 + ch0 + ch1" has the slots ch1, ch0 and reads 0, 1,
        // 0.
        const auto found = std::find(out.inputSlots.begin(), out.inputSlots.end(), in);
        const int slot = int(found - out.inputSlots.begin());
        if (found == out.inputSlots.end())
            out.inputSlots.push_back(in);
        push(DerivedOp::Input, slot);
        return true;
    }

    bool byLabel(const QString& name, int at, DerivedInput& in)
    {
        // Exact case is tried over both lists before case is ignored, so "Speed" finds its channel
        // even if another is called "speed". Two matches in one pass fail at once, without trying
        // the next.
        for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            std::vector<DerivedInput> matches;
            for (int i = 0; i < names.channels.size(); ++i) {
                if (normalised(names.channels[i]).compare(name, cs) == 0)
                    matches.push_back({DerivedInput::Channel, i});
            }
            for (int i = 0; i < names.signalRows.size(); ++i) {
                if (normalised(names.signalRows[i]).compare(name, cs) == 0)
                    matches.push_back({DerivedInput::Signal, i});
            }
            if (matches.size() == 1) {
                in = matches.front();
                return true;
            }
            // The arg() call with several strings replaces all markers in one pass, so a label
            // containing "%2" is left as written.
            if (matches.size() > 1)
                return fail(at, QStringLiteral("\"%1\" is ambiguous: it names %2 and %3; use %4 or %5")
                                    .arg(name, inputText(matches[0]), inputText(matches[1]), inputText(matches[0]),
                                         inputText(matches[1])));
        }
        return fail(at, QStringLiteral("unknown channel \"%1\"").arg(name));
    }

    static QString inputText(const DerivedInput& in)
    {
        return QStringLiteral("%1%2").arg(in.kind == DerivedInput::Channel ? QStringLiteral("ch") : QStringLiteral("sig"))
            .arg(in.index);
    }

    // The text, names and output are held by reference and must outlive the parser.
    const QString& text;
    int pos;
    const DerivedNames& names;
    DerivedExpression& out;
    int stack = 0;
    int nesting = 0;
    static constexpr int kMaxNesting = 200;
};

DerivedExpression DerivedExpression::parse(const QString& definition, const DerivedNames& names)
{
    DerivedExpression result;
    result.text = definition;
    // Only the first equals sign separates the name: "A = x == 1" defines A as a comparison. The
    // parser gets the full text with an offset, so error positions count from the start of the
    // definition.
    const int equals = definition.indexOf(QLatin1Char('='));
    if (equals < 0) {
        result.problem = {definition.size() + 1, QStringLiteral("expected \"name = expression\"")};
        return result;
    }
    result.channelName = definition.left(equals).simplified();
    if (result.channelName.isEmpty()) {
        result.problem = {equals + 1, QStringLiteral("expected a name before \"=\"")};
        return result;
    }
    DerivedParser parser(definition, equals + 1, names, result);
    if (!parser.parseAll()) {
        result.problem = parser.error;
        // A failed parse keeps its text, name and problem but drops the half-built program and its
        // inputs.
        result.ops.clear();
        result.inputSlots.clear();
        return result;
    }
    result.valid = true;
    return result;
}
