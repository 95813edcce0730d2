/*
 * Checks DerivedExpression::parse through tables of definitions. Valid definitions are parsed and
 * then evaluated for a single step with fixed input values, so a label resolved wrongly or a wrong
 * precedence shows up as a wrong number. Faulty ones must give an exact message and position and
 * leave no program. Both paths use the same set of labels, and the expected numbers hold only for
 * that set.
 */
#include "derivedevaluator.h"

#include <QtTest>

#include <cmath>

namespace {

// The order fixes the numbers: "Engine speed" is ch0, "Öl temp" is ch6 and "Wheel.Speed" is sig0.
// "x" appears twice to be ambiguous, and signal row 1 differs from channel 0 only in case. Adding
// a label changes the counts in the out-of-range messages.
DerivedNames testNames()
{
    DerivedNames names;
    names.channels = QStringList{QStringLiteral("Engine speed"), QStringLiteral("Turbine speed"), QStringLiteral("data 3"),
                      QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("min pressure"),
                      QStringLiteral("Öl temp")};
    names.signalRows = QStringList{QStringLiteral("Wheel.Speed"), QStringLiteral("engine speed")};
    return names;
}

// Channel k holds values[k]; signal row k holds 100 + k.
double evaluateOnce(const DerivedExpression& expression)
{
    const double channelValues[] = {4, 2, 7, 1, 1, 3, 90};
    std::vector<double> slotValues;
    // Slots are filled in the order of inputs(), since step() gets bare values without labels.
    // There are seven channel values, so an index above 6 would read past the array.
    for (const DerivedInput& in : expression.inputs())
        slotValues.push_back(in.kind == DerivedInput::Channel ? channelValues[in.index] : 100 + in.index);
    DerivedEvaluator evaluator(expression);
    return evaluator.step(0, slotValues.data());
}

} // namespace

class TestDerivedParser : public QObject
{
    Q_OBJECT

private slots:
    void validDefinitions_data();
    void validDefinitions();
    void errors_data();
    void errors();
    void repeatedInputTakesOneSlot();
};

void TestDerivedParser::validDefinitions_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");

    QTest::newRow("labels with spaces") << "slip = Engine speed - Turbine speed" << "slip" << 2.0;
    QTest::newRow("numbers") << "slip=ch0-ch1" << "slip" << 2.0;
    QTest::newRow("quoted labels") << "r = 'Engine speed' / \"Turbine speed\"" << "r" << 2.0;
    // Signal row 1 matches letter for letter and gives 101; channel 0, which matches only without
    // regard to case, would give 4.
    QTest::newRow("exact case wins over another case") << "e = engine speed" << "e" << 101.0;
    QTest::newRow("other case when unique") << "e = TURBINE speed" << "e" << 2.0;
    QTest::newRow("runs of white space") << "s = Engine   speed*2" << "s" << 8.0;
    QTest::newRow("label ending in a number") << "d = data 3 + 1" << "d" << 8.0;
    QTest::newRow("label starting with a function name") << "m = min pressure * 2" << "m" << 6.0;
    QTest::newRow("non-ASCII label") << "t = Öl temp - 40" << "t" << 50.0;
    QTest::newRow("signal row by label") << "w = Wheel.Speed / 2" << "w" << 50.0;
    QTest::newRow("signal row by number") << "w = sig1 - sig0" << "w" << 1.0;
    // 15 + 0.5 + 2 + 0.1 = 17.6; digits may be missing on either side of the point.
    QTest::newRow("number forms") << "n = 1.5e1 + .5 + 2. + 1E-1" << "n" << 17.6;
    QTest::newRow("precedence") << "p = 2+3*ch0-(ch0-1)/2" << "p" << 12.5;
    // ((4 - 2) - 1) + ((4 / 2) / 2) = 1 + 1. Grouping from the right would give 3 and 4 instead.
    QTest::newRow("left to right") << "p = ch0 - ch1 - 1 + ch0 / ch1 / 2" << "p" << 2.0;
    QTest::newRow("unary minus") << "u = 2*-ch0 + -(-ch1)" << "u" << -6.0;
    // 4 > (2 + 1) gives 1, whereas (4 > 2) + 1 would give 2.
    QTest::newRow("comparisons below sums") << "c = ch0 > ch1 + 1" << "c" << 1.0;
    // Each comparison has its own decimal digit: 1 + 100 + 10000 for the three that hold with ch0
    // = 4, so a wrong one can be read off the sum.
    QTest::newRow("comparisons give 0 and 1")
        << "c = (ch0 >= 4) + (ch0 == 3)*10 + (ch0 != 3)*100 + (ch0 < 4)*1000 + (ch0 <= 4)*10000" << "c" << 10101.0;
    QTest::newRow("min max of several") << "c = min(ch0, ch1, 3) + max(ch0,ch1)" << "c" << 6.0;
    QTest::newRow("abs clamp") << "c = abs(ch1 - ch0) + clamp(ch0, 0, 3)" << "c" << 5.0;
    QTest::newRow("if with space before the bracket") << "g = if (ch0 > 3, 1, 2)" << "g" << 1.0;
    QTest::newRow("name with spaces") << "Gear ratio = ch0 / ch1" << "Gear ratio" << 2.0;
    // 4 / (2 - 2) must come out as NaN, not as infinity.
    QTest::newRow("division by zero has no value") << "z = ch0 / (ch1 - 2)" << "z" << qQNaN();
}

void TestDerivedParser::validDefinitions()
{
    QFETCH(QString, definition);
    QFETCH(QString, name);
    QFETCH(double, value);
    const DerivedExpression expression = DerivedExpression::parse(definition, testNames());
    QVERIFY2(expression.isValid(), qPrintable(expression.error().text()));
    QCOMPARE(expression.name(), name);
    const double result = evaluateOnce(expression);
    // NaN is unequal even to itself, so that row needs its own check.
    if (std::isnan(value))
        QVERIFY(std::isnan(result));
    else
        QCOMPARE(result, value);
}

void TestDerivedParser::errors_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("message");

    // Positions count from 1. An error at the end points one past the last character: this text
    // has 12, hence 13.
    QTest::newRow("no equals sign") << "slip ch0-ch1" << 13 << "expected \"name = expression\"";
    QTest::newRow("no name") << " = ch0" << 2 << "expected a name before \"=\"";
    QTest::newRow("operand missing at the end") << "y = ch0 -" << 10 << "expected a value at the end";
    QTest::newRow("empty expression") << "y =" << 4 << "expected a value at the end";
    QTest::newRow("two operators") << "y = 3 +* 2" << 8 << "expected a value, found \"*\"";
    // An unclosed bracket, call or quote is reported where it opens, not where the text ends.
    QTest::newRow("unclosed bracket") << "y = (ch0 - 1" << 5 << "\"(\" without \")\"";
    QTest::newRow("stray closing bracket") << "y = ch0 - 1)" << 12 << "unexpected \")\"";
    QTest::newRow("unknown character") << "y = ch0 $ 2" << 9 << "unexpected \"$\"";
    QTest::newRow("unknown function") << "y = foo(ch0)" << 5 << "unknown function \"foo\"";
    QTest::newRow("label used as a function") << "y = Engine speed(ch0)" << 5 << "unknown function \"Engine speed\"";
    QTest::newRow("too many arguments") << "y = abs(ch0, ch1)" << 5 << "abs takes 1 argument";
    QTest::newRow("too few arguments") << "y = 1 + clamp(ch0, 1)" << 9 << "clamp takes 3 arguments";
    QTest::newRow("min of one") << "y = min(ch0)" << 5 << "min takes 2 or more arguments";
    QTest::newRow("wrong separator") << "y = min(ch0; ch1)" << 12 << "expected \",\" or \")\", found \";\"";
    QTest::newRow("unclosed call") << "y = rate(ch0" << 5 << "rate( without \")\"";
    // A channel is refused even though ch1 could hold a positive value: the time must be a number
    // in the definition.
    QTest::newRow("filter time from a channel") << "y = lowpass(ch0, ch1)" << 5
                                                << "the seconds of lowpass must be a number above 0";
    QTest::newRow("zero window") << "y = mean(ch0, 0)" << 5 << "the seconds of mean must be a number above 0";
    QTest::newRow("negative time constant") << "y = lowpass(ch0, -1)" << 5
                                            << "the seconds of lowpass must be a number above 0";
    QTest::newRow("unknown label") << "y = Gearbox temp" << 5 << "unknown channel \"Gearbox temp\"";
    QTest::newRow("ambiguous label") << "y = 1 + x" << 9 << "\"x\" is ambiguous: it names ch3 and ch4; use ch3 or ch4";
    QTest::newRow("channel number out of range") << "y = ch7" << 5 << "no channel 7 (there are 7)";
    QTest::newRow("signal row out of range") << "y = sig2" << 5 << "no signal row 2 (there are 2)";
    QTest::newRow("unclosed quote") << "y = 'Engine speed" << 5 << "quote without its closing '";
    QTest::newRow("empty quotes") << "y = \"\"" << 5 << "empty name in quotes";
    QTest::newRow("bad number") << "y = 12abc" << 5 << "bad number \"12abc\"";
    // The error falls on the 201st bracket: 4 characters come before the first one and 200
    // brackets are within the limit, which gives position 205.
    QTest::newRow("brackets nested without end") << "y = " + QString(100000, QLatin1Char('(')) << 205
                                                 << "nested too deeply (more than 200 levels)";
    QTest::newRow("signs nested without end") << "y = " + QString(100000, QLatin1Char('-')) + "1" << 205
                                              << "nested too deeply (more than 200 levels)";
    // Each "abs(" is four characters and one level, so call 201 starts at 5 + 800 = 805.
    QTest::newRow("calls nested without end") << "y = " + QString("abs(").repeated(50000) << 5 + 4 * 200
                                              << "nested too deeply (more than 200 levels)";
}

void TestDerivedParser::errors()
{
    QFETCH(QString, definition);
    QFETCH(int, position);
    QFETCH(QString, message);
    const DerivedExpression expression = DerivedExpression::parse(definition, testNames());
    QVERIFY(!expression.isValid());
    QCOMPARE(expression.error().message, message);
    QCOMPARE(expression.error().position, position);
    QVERIFY(expression.program().empty());
}

void TestDerivedParser::repeatedInputTakesOneSlot()
{
    const DerivedExpression expression =
        DerivedExpression::parse(QStringLiteral("y = ch1 * 'Turbine speed' + Engine speed + ch0"), testNames());
    QVERIFY(expression.isValid());
    // ch1 and its label share the first slot, ch0 and its label the second, in order of first use.
    QCOMPARE(expression.inputs().size(), std::size_t(2));
    QCOMPARE(expression.inputs()[0].index, 1);
    QCOMPARE(expression.inputs()[1].index, 0);
    // 2 * 2 + 4 + 4 = 12.
    QCOMPARE(evaluateOnce(expression), 12.0);
}

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDerivedParser)
#include "tst_derivedparser.moc"
