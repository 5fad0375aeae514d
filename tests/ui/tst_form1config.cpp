// config.xml through the main window: what a start-up load leaves in the
// controls (also when it fails part way), and the exact bytes Save writes.

#include "common/base/textrules.h"
#include "common/core/notesettings.h"
#include "main/ui/form1.h"
#include "main/ui/formtexts.h"
#include "main/ui/memobox.h"
#include "main/ui/radiogroup.h"
#include "main/ui/spinedit.h"
#include "tests/support/tempworkdir.h"
#include "tests/ui/boxrecorder.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTest>

namespace {

// Drives config.xml through the main window's start-up load and its Save button, and checks the
// result. Each load case writes a file, builds a TForm1 and reads the controls it filled, plus any
// error box. Each save case sets the controls, saves, and compares the exact bytes on disk. A file
// that fails part way must keep what was loaded before the failure and leave the rest at the
// initial values. BoxRecorder is built before the window so that the load's own box is counted.
const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Lays the file out as Save writes it: CRLF after the declaration, after the root start tag and
// after the inside part, and no line break after </config>. For example, configFile("a=\"1\"")
// gives the declaration, CRLF, <config a="1">, CRLF, <filter></filter>, CRLF, </config>.
QByteArray configFile(const QByteArray &rootAttributes, const QByteArray &inside = "<filter></filter>")
{
    return declaration + "\r\n<config " + rootAttributes + ">\r\n" + inside + "\r\n</config>";
}

// Every attribute the load reads, each with a valid value, so rows built on it fail only because
// of their filter part.
const QByteArray allAttributes
    = R"(auto_close="0" close_interval="30" auto_visit="0" request_interval="5" language="1")";

// Only auto_close varies. The other values match the initial state, so a row checks only the
// auto_close tick.
QByteArray withAutoClose(const QByteArray &value)
{
    return configFile(
        "auto_close=\"" + value + R"(" close_interval="1" auto_visit="0" request_interval="1" language="0")");
}

// Only language varies. The other values match the initial state, as in withAutoClose.
QByteArray withLanguage(const QByteArray &value)
{
    return configFile(
        R"(auto_close="0" close_interval="1" auto_visit="0" request_interval="1" language=")" + value + "\"");
}

// The six things a load sets, read back in one go so each row can compare them field by field.
struct ControlState {
    bool autoClose;
    bool autoVisit;
    QString closeText;
    QString requestText;
    int language;
    QStringList filterLines;
};

// language is the radio group's item index, where -1 means no button is selected. filterLines are
// the filter editor's lines as they are.
ControlState stateOf(const TForm1 &form)
{
    return { form.chk_autoclose->isChecked(), form.chk_autovisit->isChecked(), form.se_close->text(),
        form.se_req->text(), form.RzRadioGroup1->itemIndex(), form.RzRichEdit1->lines() };
}

} // namespace

class TestForm1Config : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void load_data();
    void load();
    void save_data();
    void save();
    void save_isReadBackByTheNextStart();
    void save_writesNoSelectionAsMinusOne();
    void save_refusesTextThatIsNotWellFormed_data();
    void save_refusesTextThatIsNotWellFormed();
    void save_reportsTheSystemWhenTheFileCannotBeWritten();
};

// One row per file. The seven expected columns describe what the window shows right after
// construction, with the load already done.
void TestForm1Config::load_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: no config.xml at all
    QTest::addColumn<bool>("autoClose");
    QTest::addColumn<bool>("autoVisit");
    QTest::addColumn<QString>("closeText");
    QTest::addColumn<QString>("requestText");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("filterLines");
    QTest::addColumn<QString>("error"); // empty: no error box; else the box's exact text

    // A default QString is empty, which the error column treats as "no error box expected".
    const QString none;
    const QStringList noLines;
    // clang-format off
    QTest::newRow("file as the window writes it")
        << configFile(R"(auto_close="-1" close_interval="30" auto_visit="0" request_interval="5" language="1")",
                      "<filter>\r\n<item><![CDATA[abc]]></item>\r\n<item><![CDATA[中文　词]]></item>\r\n</filter>")
        << true << false << "30" << "5" << 1 << QStringList{"abc", "中文　词"} << none;
    // An empty file column means nothing is written, so the load fails on opening. The expected
    // text gets its full stop from withFullStop.
    QTest::newRow("missing file leaves the initial values")
        << QByteArray()
        << false << false << "1" << "1" << 0 << noLines
        << withFullStop(QStringLiteral("Cannot open \"config.xml\": No such file or directory"));

    // Only the exact text "0" unticks, so "false", "00" and even an empty value all tick the box.
    QTest::newRow("auto_close false ticks")
        << withAutoClose("false") << true << false << "1" << "1" << 0 << noLines << none;
    QTest::newRow("auto_close 1 ticks")
        << withAutoClose("1") << true << false << "1" << "1" << 0 << noLines << none;
    QTest::newRow("auto_close 00 ticks")
        << withAutoClose("00") << true << false << "1" << "1" << 0 << noLines << none;
    QTest::newRow("auto_close empty ticks")
        << withAutoClose("") << true << false << "1" << "1" << 0 << noLines << none;
    QTest::newRow("auto_close 0 unticks")
        << withAutoClose("0") << false << false << "1" << "1" << 0 << noLines << none;
    // An absent auto_visit ticks the box rather than failing the load.
    QTest::newRow("no auto_visit ticks it")
        << configFile(R"(auto_close="0" close_interval="1" request_interval="1" language="0")")
        << false << true << "1" << "1" << 0 << noLines << none;

    // Interval attributes are copied into the boxes as text, with no number or range check: "0"
    // and "abc" both load.
    QTest::newRow("interval texts stay raw")
        << configFile(R"(auto_close="0" close_interval="0" auto_visit="0" request_interval="abc" language="0")")
        << false << false << "0" << "abc" << 0 << noLines << none;

    // language 7 is expected to land on index 2, and -5 on no selection (-1). A leading $ is read
    // as hexadecimal, so "$1" selects index 1.
    QTest::newRow("language 7 selects English")
        << withLanguage("7") << false << false << "1" << "1" << 2 << noLines << none;
    QTest::newRow("language -5 selects nothing")
        << withLanguage("-5") << false << false << "1" << "1" << -1 << noLines << none;
    QTest::newRow("language in hexadecimal")
        << withLanguage("$1") << false << false << "1" << "1" << 1 << noLines << none;
    // Shows the load order. auto_close, then both intervals are applied before the bad language
    // stops the load. The language stays at 0 and the filter item "a" is never read.
    QTest::newRow("language not a number fails after the intervals")
        << configFile(R"(auto_close="-1" close_interval="7" auto_visit="0" request_interval="9" language="1.5")",
                      "<filter><item>a</item></filter>")
        << true << false << "7" << "9" << 0 << noLines << withFullStop(notAWholeNumberMessage("1.5"));
    QTest::newRow("language empty fails")
        << withLanguage("") << false << false << "1" << "1" << 0 << noLines
        << withFullStop(notAWholeNumberMessage(""));

    // The flags and close_interval are applied, but then request_interval is missing. The request
    // box keeps "1" and language="2" is never reached.
    QTest::newRow("no request_interval keeps what came before")
        << configFile(R"(auto_close="-1" close_interval="25" auto_visit="-1" language="2")",
                      "<filter><item>a</item></filter>")
        << true << true << "25" << "1" << 0 << noLines
        << withFullStop(missingAttributeMessage("request_interval"));
    // close_interval is read after both flags and before request_interval. The request box stays
    // at "1" even though the file gives 3.
    QTest::newRow("no close_interval keeps the flags")
        << configFile(R"(auto_close="0" auto_visit="-1" request_interval="3" language="2")")
        << false << true << "1" << "1" << 0 << noLines
        << withFullStop(missingAttributeMessage("close_interval"));

    // The root's first child node is taken as the list. Here that is the comment, which has no
    // children, so no lines load and no error is shown.
    QTest::newRow("comment before the filter list gives no lines")
        << configFile(allAttributes, "<!-- words --><filter><item>a</item></filter>")
        << false << false << "30" << "5" << 1 << noLines << none;
    // Neither the root, the list nor the item names are checked. Both <w> and <x> give lines, and
    // a declaration without an encoding still loads.
    QTest::newRow("other root and list names load alike")
        << QByteArray(R"(<?xml version="1.0"?><settings auto_close="0" close_interval="30" auto_visit="0")"
                      R"( request_interval="5" language="1"><words><w><![CDATA[a]]></w><x>b</x></words></settings>)")
        << false << false << "30" << "5" << 1 << QStringList{"a", "b"} << none;
    // Every child node is one line. An empty element gives "", a comment gives its own text, CDATA
    // keeps its spaces, and bare text "y" is a line too.
    QTest::newRow("each child gives one line")
        << configFile(allAttributes, "<filter><item/><!--note--><item><![CDATA[ x ]]></item>y</filter>")
        << false << false << "30" << "5" << 1 << QStringList{"", "note", " x ", "y"} << none;
    // LF line ends and indentation are accepted. Both flags are absent and so ticked.
    QTest::newRow("indentation between elements is not a node")
        << QByteArray("<?xml version=\"1.0\"?>\n<config close_interval=\"2\" request_interval=\"3\" language=\"0\">\n"
                      "    <filter>\n        <item>a</item>\n    </filter>\n</config>\n")
        << true << true << "2" << "3" << 0 << QStringList{"a"} << none;
    // Only XML's own white space (space, tab, CR, LF) is ignorable; Unicode's
    // other spaces are text like any other.
    QTest::newRow("ideographic space alone is a line")
        << configFile(allAttributes, "<filter><item>\xE3\x80\x80</item></filter>")
        << false << false << "30" << "5" << 1 << QStringList{QStringLiteral("\u3000")} << none;
    QTest::newRow("no-break space alone is a line")
        << configFile(allAttributes, "<filter><item>\xC2\xA0</item></filter>")
        << false << false << "30" << "5" << 1 << QStringList{QStringLiteral("\u00A0")} << none;
    // Character references become the characters themselves, and a reference to a space still
    // counts as text.
    QTest::newRow("reference to the ideographic space is a line")
        << configFile(allAttributes, "<filter><item>&#x3000;</item><item>&#12288;&#xA0;</item></filter>")
        << false << false << "30" << "5" << 1
        << QStringList{QStringLiteral("\u3000"), QStringLiteral("\u3000\u00A0")} << none;
    // References and plain characters in one element join into a single line.
    QTest::newRow("references inside a word give one text")
        << configFile(allAttributes, "<filter><item>a&#x3000;b&amp;c</item></filter>")
        << false << false << "30" << "5" << 1 << QStringList{QStringLiteral("a\u3000b&c")} << none;
    // An element holding only space, tab, CR and LF gives an empty line, not a missing one.
    QTest::newRow("XML white space alone is no text")
        << configFile(allAttributes, "<filter><item> \t\r\n </item><item>b</item></filter>")
        << false << false << "30" << "5" << 1 << QStringList{"", "b"} << none;
    // Unlike indentation, a U+3000 between elements is a text node and so a line of its own.
    QTest::newRow("ideographic space between elements is a node")
        << configFile(allAttributes, "<filter>\xE3\x80\x80<item>a</item></filter>")
        << false << false << "30" << "5" << 1 << QStringList{QStringLiteral("\u3000"), "a"} << none;
    // A prefix without a namespace declaration does not fail the load, and the element is read
    // like any other item.
    QTest::newRow("undeclared prefix is part of the name")
        << configFile(allAttributes, "<filter><w:item>a</w:item></filter>")
        << false << false << "30" << "5" << 1 << QStringList{"a"} << none;
    // A UTF-8 byte-order mark before the declaration is skipped, and the word after it still reads
    // correctly.
    QTest::newRow("byte-order mark is read")
        << QByteArray("\xEF\xBB\xBF") + configFile(allAttributes, "<filter><item>词</item></filter>")
        << false << false << "30" << "5" << 1 << QStringList{"词"} << none;
    // Lines are added as the items are read. The nested element stops the load after "a", so "c"
    // never arrives.
    QTest::newRow("element holding an element keeps the lines before it")
        << configFile(allAttributes, "<filter><item>a</item><item><b>x</b></item><item>c</item></filter>")
        << false << false << "30" << "5" << 1 << QStringList{"a"}
        << withFullStop(QStringLiteral("The element \"item\" holds more than a single text"));
    // A self-closing root with no declaration still applies all five attributes before the missing
    // list is reported.
    QTest::newRow("root without children keeps the attributes")
        << QByteArray(R"(<config auto_close="-1" close_interval="8" auto_visit="0" request_interval="6" language="2"/>)")
        << true << false << "8" << "6" << 2 << noLines
        << withFullStop(QStringLiteral("The root element of config.xml has no child node"));
    // clang-format on
}

// Compares each control with its row, then the boxes: none for a clean load, or exactly one error
// box with the given text.
void TestForm1Config::load()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, autoClose);
    QFETCH(bool, autoVisit);
    QFETCH(QString, closeText);
    QFETCH(QString, requestText);
    QFETCH(int, language);
    QFETCH(QStringList, filterLines);
    QFETCH(QString, error);

    // The file must be in place before TForm1 is built, since the load runs during construction.
    TempWorkDir dir;
    if (!file.isEmpty())
        dir.writeFile("config.xml", file);
    // Built before the form so the box a failing load shows is recorded.
    BoxRecorder recorder;
    TForm1 form;

    const ControlState state = stateOf(form);
    QCOMPARE(state.autoClose, autoClose);
    QCOMPARE(state.autoVisit, autoVisit);
    QCOMPARE(state.closeText, closeText);
    QCOMPARE(state.requestText, requestText);
    QCOMPARE(state.language, language);
    QCOMPARE(state.filterLines, filterLines);
    if (error.isEmpty()) {
        QVERIFY(recorder.boxes.isEmpty());
    } else {
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.boxes.at(0).kind, BoxKind::Error);
        QCOMPARE(recorder.boxes.at(0).text, error);
    }
    // Whether the load succeeds or fails, it must leave working false and exi_thread unset.
    QVERIFY(!form.working);
    QVERIFY(!form.exi_thread);
}

// Each row sets the six controls and gives the exact bytes Save must write: CRLF line ends,
// attributes in a fixed order, ticks as -1 and 0, and one CDATA item per kept line.
void TestForm1Config::save_data()
{
    QTest::addColumn<bool>("autoClose");
    QTest::addColumn<QString>("closeText");
    QTest::addColumn<bool>("autoVisit");
    QTest::addColumn<QString>("requestText");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("filterText");
    QTest::addColumn<QByteArray>("expected");

    // clang-format off
    QTest::newRow("initial state")
        << false << "1" << false << "1" << 0 << ""
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                      "<config auto_close=\"0\" close_interval=\"1\" auto_visit=\"0\" request_interval=\"1\" language=\"0\">\r\n"
                      "<filter>\r\n"
                      "</filter>\r\n"
                      "</config>");
    // Lines are trimmed and then blank lines are dropped: "  abc  ", "", "   ", "d" becomes the
    // two items abc and d.
    QTest::newRow("blank lines dropped, words trimmed")
        << false << "1" << false << "1" << 0 << "  abc  \n\n   \nd"
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                      "<config auto_close=\"0\" close_interval=\"1\" auto_visit=\"0\" request_interval=\"1\" language=\"0\">\r\n"
                      "<filter>\r\n"
                      "<item><![CDATA[abc]]></item>\r\n"
                      "<item><![CDATA[d]]></item>\r\n"
                      "</filter>\r\n"
                      "</config>");
    // Interval texts go out raw, no selection is written as -1, and the tab before the word is
    // trimmed while the trailing U+3000 stays. Markup inside a word is kept as is within CDATA.
    QTest::newRow("ticks, raw texts, nothing selected, UTF-8 words")
        << true << "0" << true << "10000" << -1 << "\t中文\u3000\n<b>&amp;"
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                      "<config auto_close=\"-1\" close_interval=\"0\" auto_visit=\"-1\" request_interval=\"10000\" language=\"-1\">\r\n"
                      "<filter>\r\n"
                      "<item><![CDATA[\xE4\xB8\xAD\xE6\x96\x87\xE3\x80\x80]]></item>\r\n"
                      "<item><![CDATA[<b>&amp;]]></item>\r\n"
                      "</filter>\r\n"
                      "</config>");
    // clang-format on
}

// Uses a valid old file so the load shows no box. The only box recorded is then the one from Save.
void TestForm1Config::save()
{
    QFETCH(bool, autoClose);
    QFETCH(QString, closeText);
    QFETCH(bool, autoVisit);
    QFETCH(QString, requestText);
    QFETCH(int, language);
    QFETCH(QString, filterText);
    QFETCH(QByteArray, expected);

    TempWorkDir dir;
    // A longer old file shows that the new one replaces it whole.
    dir.writeFile("config.xml", configFile(allAttributes, "<filter>" + QByteArray(4000, ' ') + "</filter>"));
    BoxRecorder recorder;
    TForm1 form;
    form.chk_autoclose->setChecked(autoClose);
    form.se_close->setText(closeText);
    form.chk_autovisit->setChecked(autoVisit);
    form.se_req->setText(requestText);
    form.RzRadioGroup1->setItemIndex(language);
    form.RzRichEdit1->setPlainText(filterText);

    // A real click goes through the button's signal connection, not only through the handler.
    QTest::mouseClick(form.btn2, Qt::LeftButton);

    QCOMPARE(dir.readFile("config.xml"), expected);
    QCOMPARE(recorder.boxes.size(), 1);
    QCOMPARE(recorder.boxes.at(0).kind, BoxKind::Plain);
    QCOMPARE(recorder.boxes.at(0).text, FormText::saveSucceeded);
    // Saving leaves the window as it was.
    QCOMPARE(form.RzRichEdit1->toPlainText(), filterText);
    // QDir::Files with Hidden lists every file, so no temporary or backup file may be left next to
    // config.xml.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "config.xml" });
}

// With no config.xml at start, box 0 is the first window's load error and box 1 is its save
// notice. A clean second load adds no box.
void TestForm1Config::save_isReadBackByTheNextStart()
{
    TempWorkDir dir;
    BoxRecorder recorder;
    {
        // The inner scope destroys the first window before the second is built, so the second one
        // loads only what was written.
        TForm1 form;
        form.chk_autovisit->setChecked(true);
        form.se_close->setText("12");
        form.RzRadioGroup1->setItemIndex(-1);
        form.RzRichEdit1->setPlainText("  abc  \n\n   \nd");
        // Calling btn2Click() directly runs the same save as a click.
        form.btn2Click();
    }
    // Its constructor loads the file just saved. Trimmed lines, the untouched auto_close and
    // language -1 must all survive the round trip.
    TForm1 next;
    const ControlState state = stateOf(next);
    QCOMPARE(state.filterLines, (QStringList { "abc", "d" }));
    QCOMPARE(state.autoClose, false);
    QCOMPARE(state.autoVisit, true);
    QCOMPARE(state.closeText, QString("12"));
    QCOMPARE(state.language, -1);
    // The first window's missing file was the only failure.
    QCOMPARE(recorder.boxes.size(), 2);
    QCOMPARE(recorder.boxes.at(1).kind, BoxKind::Plain);
}

// -5 loads as no selection, so the saved value must be -1, not the -5 the file held.
void TestForm1Config::save_writesNoSelectionAsMinusOne()
{
    TempWorkDir dir;
    dir.writeFile("config.xml", withLanguage("-5"));
    BoxRecorder recorder;
    TForm1 form;

    form.btn2Click();

    // The attribute is last on the root line, hence the closing > and CRLF.
    QVERIFY(dir.readFile("config.xml").contains(" language=\"-1\">\r\n"));
}

// Each row puts one text into the output that would break the XML. "]]>" ends a CDATA section
// early, U+0001 is not allowed in XML 1.0, and a quote, < or & would break an attribute value.
void TestForm1Config::save_refusesTextThatIsNotWellFormed_data()
{
    QTest::addColumn<QString>("filterText");
    QTest::addColumn<QString>("closeText");
    QTest::addColumn<QString>("requestText");

    QTest::newRow("filter word closing the CDATA section") << "ok\na]]>b"
                                                           << "1"
                                                           << "1";
    QTest::newRow("filter word with a control character") << QString("a\u0001b") << "1"
                                                          << "1";
    QTest::newRow("interval text with a quote") << ""
                                                << "1\"2"
                                                << "1";
    QTest::newRow("interval text with a less-than sign") << ""
                                                         << "1"
                                                         << "<";
    QTest::newRow("interval text with an ampersand") << ""
                                                     << "1"
                                                     << "a&b";
}

// Save must refuse these texts. It leaves the old file byte for byte, shows one error box, and
// leaves no stray file.
void TestForm1Config::save_refusesTextThatIsNotWellFormed()
{
    QFETCH(QString, filterText);
    QFETCH(QString, closeText);
    QFETCH(QString, requestText);

    TempWorkDir dir;
    const QByteArray old = configFile(allAttributes, "<filter><item>old</item></filter>");
    dir.writeFile("config.xml", old);
    BoxRecorder recorder;
    TForm1 form;
    form.RzRichEdit1->setPlainText(filterText);
    form.se_close->setText(closeText);
    form.se_req->setText(requestText);

    form.btn2Click();

    QCOMPARE(dir.readFile("config.xml"), old);
    QCOMPARE(recorder.boxes.size(), 1);
    QCOMPARE(recorder.boxes.at(0).kind, BoxKind::Error);
    // QVERIFY2 prints the box text if the check fails.
    QVERIFY2(recorder.boxes.at(0).text.contains("Line: "), qPrintable(recorder.boxes.at(0).text));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "config.xml" });
}

// A folder named config.xml makes both the load and the save fail.
void TestForm1Config::save_reportsTheSystemWhenTheFileCannotBeWritten()
{
    TempWorkDir dir;
    // Creating a file inside it gives the folder content that must survive the failed save.
    dir.makeFolder("config.xml/inside");
    BoxRecorder recorder;
    TForm1 form;
    // Clearing the boxes leaves only what the save adds.
    recorder.boxes.clear(); // the load's own failure

    form.btn2Click();

    QCOMPARE(recorder.boxes.size(), 1);
    QCOMPARE(recorder.boxes.at(0).kind, BoxKind::Error);
    // The fixed prefix is followed by the system's message, which is not compared.
    QVERIFY2(recorder.boxes.at(0).text.startsWith("Cannot save \"config.xml\": "),
        qPrintable(recorder.boxes.at(0).text));
    QVERIFY(QFileInfo(dir.filePath("config.xml")).isDir());
    QVERIFY(dir.exists("config.xml/inside"));
    // With Files only, folders are not listed, so an empty list means the failed save left no file
    // behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(TestForm1Config)
#include "tst_form1config.moc"
