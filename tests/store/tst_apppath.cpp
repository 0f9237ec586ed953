/*
 * Checks how Book::In derives the groups folder and holder from a program folder, and how a Book
 * built straight from a groups path drops trailing separators. Also checks that
 * WithTrailingBackslash leaves exactly one trailing '/'.
 */
#include "store/AppPath.h"
#include "store/Book.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_AppPath : public QObject
{
    Q_OBJECT

private slots:
    void theBookOfAFolder_data();
    void theBookOfAFolder();
    void oneTrailingSeparator_data();
    void oneTrailingSeparator();
};

void tst_AppPath::theBookOfAFolder_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("groups");
    QTest::addColumn<QByteArray>("holder");
    QTest::newRow("a program folder") << "/opt/Apps/Book"_ba
                                      << "/opt/Apps/Book/groups"_ba
                                      << "/opt/Apps/Book"_ba;
    // The root keeps "/" as its holder, and its groups folder is "/groups", with no doubled
    // separator.
    QTest::newRow("the root folder") << "/"_ba
                                     << "/groups"_ba
                                     << "/"_ba;
    // A trailing '/' on the folder is dropped from the holder, and the folder is joined to
    // "groups" with a single '/'.
    QTest::newRow("already ending in one") << "/opt/Book/"_ba
                                           << "/opt/Book/groups"_ba
                                           << "/opt/Book"_ba;
}

void tst_AppPath::theBookOfAFolder()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, groups);
    QFETCH(QByteArray, holder);
    const Book beside = Book::In(folder);
    QCOMPARE(beside.GroupsFolder(), groups);
    QCOMPARE(beside.Holder(), holder);
    // A groups folder given with trailing separators is the same book.
    QCOMPARE(Book(groups + "//").GroupsFolder(), groups);
}

void tst_AppPath::oneTrailingSeparator_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << u"/opt/Book"_s << u"/opt/Book/"_s;
    QTest::newRow("one already") << u"/opt/Book/"_s << u"/opt/Book/"_s;
    QTest::newRow("the root folder") << u"/"_s << u"/"_s;
    // Every row expects '/' as the separator, and an empty path gives the root "/".
    QTest::newRow("empty") << QString() << u"/"_s;
}

void tst_AppPath::oneTrailingSeparator()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(WithTrailingBackslash(path), expected);
}

QTEST_GUILESS_MAIN(tst_AppPath)
#include "tst_apppath.moc"
