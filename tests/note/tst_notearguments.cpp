/*
 * Checks that noteArgumentsFrom fills the note's five fields purely by position: each row gives a
 * command line and the five values expected back, which are compared as one list in the order
 * name, title, link, id, account.
 */
#include "note/notearguments.h"

#include <QTest>

class TestNoteArguments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void byPosition_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("values"); // name, title, link, id, account

        const QStringList five { "博客", "文章", "http://example.invalid/a", "57", "abc" };
        // clang-format off
        QTest::newRow("five values in order") << five << five;
        QTest::newRow("missing values are empty")
            << QStringList { "博客", "文章" } << QStringList { "博客", "文章", "", "", "" };
        // An empty command line still yields five fields, each an empty string.
        QTest::newRow("no values at all") << QStringList {} << QStringList { "", "", "", "", "" };
        QTest::newRow("values after the fifth are ignored") << (five + QStringList { "extra", "more" }) << five;
        QTest::newRow("an empty title keeps its place")
            << QStringList { "博客", "", "http://example.invalid/a", "57", "abc" }
            << QStringList { "博客", "", "http://example.invalid/a", "57", "abc" };
        // Option-like words and the -- separator are not interpreted; each fills its place like
        // any other text.
        QTest::newRow("values that look like options stay values")
            << QStringList { "-style", "-reverse", "--", "-platform", "x" }
            << QStringList { "-style", "-reverse", "--", "-platform", "x" };
        // clang-format on
    }

    void byPosition()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, values);

        const NoteArguments note = noteArgumentsFrom(arguments);
        // The list's order must match the values column's order, or every row would fail.
        QCOMPARE((QStringList { note.blogName, note.articleTitle, note.articleLink, note.id, note.account }),
            values);
    }
};

QTEST_APPLESS_MAIN(TestNoteArguments)
#include "tst_notearguments.moc"
