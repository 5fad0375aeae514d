/*
 * Table-driven checks of three text helpers: parseWholeNumber, which yields a 32-bit whole number
 * or an empty optional when it refuses the text; notAWholeNumberMessage, which quotes the text
 * into an error sentence; and trimBlanks. OptionalNumber is declared as a metatype so QTest
 * columns can carry it, and QCOMPARE compares the whole optional, so a refusal and a parsed value
 * never match.
 */
#include "common/base/textrules.h"

#include <QTest>

#include <optional>

using OptionalNumber = std::optional<qint32>;
// QTest::addColumn and QFETCH need a type known to the meta-type system.
Q_DECLARE_METATYPE(OptionalNumber)

class TestTextRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseWholeNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalNumber>("expected");

        // A default-made optional stands for a refused text in the rows below.
        const OptionalNumber refused;
        QTest::newRow("plain decimal") << "57" << OptionalNumber(57);
        // Only spaces are skipped, and only before the number: a leading tab, a trailing space and
        // a trailing line break are all refused.
        QTest::newRow("leading spaces skipped") << "  42" << OptionalNumber(42);
        QTest::newRow("plus sign") << "+42" << OptionalNumber(42);
        QTest::newRow("minus sign") << "-5" << OptionalNumber(-5);
        QTest::newRow("spaces then sign") << "  -5" << OptionalNumber(-5);
        QTest::newRow("leading zeros") << "007" << OptionalNumber(7);
        QTest::newRow("zero") << "0" << OptionalNumber(0);
        QTest::newRow("largest") << "2147483647" << OptionalNumber(2147483647);
        // The literal 2147483648 does not fit in a 32-bit int, so -2147483648 would take a wider
        // type; this expression stays an int.
        QTest::newRow("smallest") << "-2147483648" << OptionalNumber(-2147483647 - 1);
        // The bound applies to the value and not to the digit count: 21 digits still give 42.
        QTest::newRow("many leading zeros stay in range") << "000000000000000000042" << OptionalNumber(42);

        // Five prefixes select hex, and the hex digits may be in either case; a sign may come
        // before the prefix, as in -$10.
        QTest::newRow("hex after dollar") << "$1F" << OptionalNumber(31);
        QTest::newRow("hex after 0x") << "0x1f" << OptionalNumber(31);
        QTest::newRow("hex after 0X") << "0X1F" << OptionalNumber(31);
        QTest::newRow("hex after x") << "x1F" << OptionalNumber(31);
        QTest::newRow("hex after X") << "X1f" << OptionalNumber(31);
        QTest::newRow("negative hex") << "-$10" << OptionalNumber(-16);
        // Hex keeps the signed range: $7FFFFFFF passes, $80000000 is refused, and -$80000000
        // passes because its size equals the smallest value.
        QTest::newRow("largest hex") << "$7FFFFFFF" << OptionalNumber(2147483647);
        QTest::newRow("smallest hex") << "-$80000000" << OptionalNumber(-2147483647 - 1);

        QTest::newRow("empty") << "" << refused;
        QTest::newRow("spaces only") << "   " << refused;
        QTest::newRow("sign only") << "-" << refused;
        QTest::newRow("trailing line break") << "42\n" << refused;
        QTest::newRow("trailing space") << "42 " << refused;
        QTest::newRow("leading tab is no space") << "\t42" << refused;
        QTest::newRow("space inside") << "4 2" << refused;
        QTest::newRow("space after sign") << "- 5" << refused;
        QTest::newRow("two signs") << "+-5" << refused;
        QTest::newRow("letters") << "abc" << refused;
        // Without a prefix only decimal digits count, so F is refused.
        QTest::newRow("decimal with hex digit") << "1F" << refused;
        QTest::newRow("prefix without digits") << "0x" << refused;
        QTest::newRow("dollar without digits") << "$" << refused;
        // A prefix is taken only at the start, after an optional sign, so a zero before it is
        // refused.
        QTest::newRow("prefix after a zero") << "00x1" << refused;
        QTest::newRow("full-width digits") << QString::fromUtf8("\xEF\xBC\x94\xEF\xBC\x92") << refused;
        // One past either bound is refused, and a far larger value is refused as well, not
        // wrapped.
        QTest::newRow("one above largest") << "2147483648" << refused;
        QTest::newRow("one below smallest") << "-2147483649" << refused;
        QTest::newRow("far out of range") << "99999999999999999999" << refused;
        QTest::newRow("hex beyond signed range") << "$80000000" << refused;
        QTest::newRow("hex beyond 32 bits") << "0x100000000" << refused;
    }

    void parseWholeNumber()
    {
        QFETCH(QString, text);
        QFETCH(OptionalNumber, expected);
        // The leading :: reaches the free function, which this slot's own name would otherwise
        // hide.
        QCOMPARE(::parseWholeNumber(text), expected);
    }

    void notAWholeNumberMessage()
    {
        // The text is quoted as given, a line break included.
        QCOMPARE(::notAWholeNumberMessage(QStringLiteral("abc")),
            QStringLiteral("'abc' is not a valid integer value"));
        QCOMPARE(::notAWholeNumberMessage(QStringLiteral("42\n")),
            QStringLiteral("'42\n' is not a valid integer value"));
    }

    void trimBlanks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing to trim") << "a b"
                                         << "a b";
        QTest::newRow("spaces and line breaks") << " \r\n a b \r\n"
                                                << "a b";
        // Every character from NUL up to U+001F is trimmed at both ends, together with the space.
        QTest::newRow("every control character")
            << QStringLiteral("\x01\x1f\t\v\f") + QChar(0) + "x" + QChar(0) << "x";
        QTest::newRow("only blanks") << " \t\n"
                                     << "";
        // Only characters up to U+0020 count as blanks: the no-break space, the ideographic space
        // and DEL all stay.
        QTest::newRow("no-break space stays")
            << QStringLiteral(u"\u00A0x\u00A0") << QStringLiteral(u"\u00A0x\u00A0");
        QTest::newRow("ideographic space stays")
            << QStringLiteral(u"\u3000x\u3000") << QStringLiteral(u"\u3000x\u3000");
        QTest::newRow("delete stays") << QStringLiteral("\x7fx\x7f") << QStringLiteral("\x7fx\x7f");
        // Blanks are trimmed only at the ends; those between words stay as they are.
        QTest::newRow("blanks inside stay") << " a \t b "
                                            << "a \t b";
    }

    void trimBlanks()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::trimBlanks(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestTextRules)
#include "tst_textrules.moc"
