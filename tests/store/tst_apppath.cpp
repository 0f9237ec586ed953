#include "store/AppPath.h"
#include "store/GroupStore.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_AppPath : public QObject
{
    Q_OBJECT

private slots:
    void oneTrailingSeparator_data();
    void oneTrailingSeparator();
};

void tst_AppPath::oneTrailingSeparator_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("appPath");
    QTest::addColumn<QString>("groups");
    QTest::newRow("a program folder")
        << u"/opt/Apps/Book"_s << u"/opt/Apps/Book/"_s << u"/opt/Apps/Book/groups"_s;
    QTest::newRow("the root folder") << u"/"_s << u"/"_s << u"/groups"_s;
    QTest::newRow("already ending in one")
        << u"/opt/Book/"_s << u"/opt/Book/"_s << u"/opt/Book/groups"_s;
}

void tst_AppPath::oneTrailingSeparator()
{
    QFETCH(QString, folder);
    QFETCH(QString, appPath);
    QFETCH(QString, groups);
    SetAppPath(folder);
    QCOMPARE(AppPath(), appPath);
    QCOMPARE(GroupsFolder(), groups.toUtf8());
    QCOMPARE(WithTrailingBackslash(QString()), u"/"_s);
}

QTEST_GUILESS_MAIN(tst_AppPath)
#include "tst_apppath.moc"
