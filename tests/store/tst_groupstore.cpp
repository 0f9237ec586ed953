#include "TestBook.h"

#include "platform/RunError.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"

#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

class tst_GroupStore : public QObject
{
    Q_OBJECT

private slots:
    void ensureMakesTheFolderOnceAndIgnoresItsExistence();
    void createMakesMarkerAndFolderSideBySide();
    void createOverAnExistingFolderKeepsItsContacts();
    void createWithoutGroupsFolderLeavesNothing();
    void namesThatCannotBeOneFileAreRefused_data();
    void namesThatCannotBeOneFileAreRefused();
    void markerSuffixCountsTowardsTheLimit();
    void ordinaryNamesAreKept_data();
    void ordinaryNamesAreKept();
    void folderOfCutsBySuffixLength_data();
    void folderOfCutsBySuffixLength();
    void deleteRemovesMarkerContactsAndFolder();
    void deleteOfMissingMarkerDeletesNothing();
    void deleteWithFolderRemovedByHandDropsTheMarker();
    void deleteWithSubFolderFailsAtRemoval();
    void deleteNeverFollowsALinkInPlaceOfTheFolder();
    void deleteRefusesEntriesOutsideTheirGroup_data();
    void deleteRefusesEntriesOutsideTheirGroup();
};

void tst_GroupStore::ensureMakesTheFolderOnceAndIgnoresItsExistence()
{
    TestBook book;
    GroupsFolderEnsure();
    QCOMPARE(book.tree(), QStringList{u"groups/"_s});
    book.write(u"groups/Friends Group"_s, {});
    GroupsFolderEnsure();
    QCOMPARE(book.tree(), sortedEntries({u"groups/"_s, u"groups/Friends Group"_s}));
    QCOMPARE(GroupList(), QFile::encodeName(book.groups()));
}

void tst_GroupStore::createMakesMarkerAndFolderSideBySide()
{
    TestBook book;
    GroupsFolderEnsure();
    GroupCreate(u"Friends"_s);
    QCOMPARE(book.tree(),
             sortedEntries({u"groups/"_s, u"groups/Friends Group"_s, u"groups/Friends/"_s}));
    QCOMPARE(book.read(u"groups/Friends Group"_s), QByteArray());
}

void tst_GroupStore::createOverAnExistingFolderKeepsItsContacts()
{
    TestBook book;
    book.makeFolder(u"groups/Friends"_s);
    book.write(u"groups/Friends/Jane"_s, "card");

    QCOMPARE(errorOf([] { GroupCreate(u"Friends"_s); }), RunErrorNo::FileAlreadyExists);
    QVERIFY(book.exists(u"groups/Friends Group"_s)); // the marker's step stays done
    QCOMPARE(book.read(u"groups/Friends/Jane"_s), QByteArray("card"));
}

void tst_GroupStore::createWithoutGroupsFolderLeavesNothing()
{
    TestBook book;
    QCOMPARE(errorOf([] { GroupCreate(u"Friends"_s); }), RunErrorNo::PathNotFound);
    QVERIFY(book.tree().isEmpty());
}

void tst_GroupStore::namesThatCannotBeOneFileAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty (a cancelled prompt)") << QString();
    QTest::newRow("dot") << u"."_s;
    QTest::newRow("dot dot") << u".."_s;
    QTest::newRow("climbs out") << u"../../etc/evil"_s;
    QTest::newRow("slash") << u"a/b"_s;
    QTest::newRow("absolute") << u"/tmp/x"_s;
    QTest::newRow("hidden") << u".secret"_s;
    QTest::newRow("newline") << u"a\nb"_s;
    QTest::newRow("tab") << u"a\tb"_s;
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    QTest::newRow("DEL") << QString(QStringLiteral("a") + QChar(0x7F));
    QTest::newRow("lone surrogate") << QString(QChar(0xD800));
    QTest::newRow("over 255 bytes") << QString(256, u'x');
    QTest::newRow("multibyte over 255 bytes") << QString(128, QChar(0x00E9));
}

void tst_GroupStore::namesThatCannotBeOneFileAreRefused()
{
    QFETCH(QString, name);
    TestBook book;
    GroupsFolderEnsure();
    GroupCreate(u"Friends"_s);
    const QByteArray folder = GroupFolderOf("Friends Group"_ba);
    book.write(u"groups/Friends/Jane"_s, "card");
    const QStringList withCard = book.tree();

    QCOMPARE(errorOf([&] { GroupCreate(name); }), RunErrorNo::BadFileName);
    QCOMPARE(errorOf([&] { ContactAdd(folder, name); }), RunErrorNo::BadFileName);
    QCOMPARE(errorOf([&] { ContactRename(folder, "Jane"_ba, name); }), RunErrorNo::BadFileName);
    QCOMPARE(book.tree(), withCard);
    QCOMPARE(book.read(u"groups/Friends/Jane"_s), QByteArray("card"));
}

void tst_GroupStore::markerSuffixCountsTowardsTheLimit()
{
    TestBook book;
    GroupsFolderEnsure();
    const QString name(250, u'x');
    QCOMPARE(errorOf([&] { GroupCreate(name); }), RunErrorNo::BadFileName);
    QCOMPARE(book.tree(), QStringList{u"groups/"_s});
    GroupCreate(u"Friends"_s);
    ContactAdd(GroupFolderOf("Friends Group"_ba), name);
    QVERIFY(book.exists(u"groups/Friends/"_s + name));
}

void tst_GroupStore::ordinaryNamesAreKept_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("two words") << u"Pizza Delivery"_s;
    QTest::newRow("dots inside") << u"St. John's.txt"_s;
    QTest::newRow("accents") << u"Zoë & Chloé"_s;
    QTest::newRow("backslash") << u"a\\b"_s;
    QTest::newRow("marker at 255 bytes") << QString(249, u'x');
}

void tst_GroupStore::ordinaryNamesAreKept()
{
    QFETCH(QString, name);
    TestBook book;
    GroupsFolderEnsure();
    GroupCreate(name);
    QCOMPARE(book.tree(), sortedEntries({u"groups/"_s, u"groups/"_s + name + u"/"_s,
                                         u"groups/"_s + name + u" Group"_s}));
    const QByteArray folder = GroupFolderOf(name.toUtf8() + " Group");
    QCOMPARE(folder, QFile::encodeName(book.groups() + u'/' + name));
    ContactAdd(folder, name);
    ContactSave(folder, name.toUtf8(), u"card"_s);
    QCOMPARE(book.read(u"groups/"_s + name + u'/' + name), QByteArray("card"));
    GroupDelete(GroupList(), name.toUtf8() + " Group");
    QCOMPARE(book.tree(), QStringList{u"groups/"_s});
}

void tst_GroupStore::folderOfCutsBySuffixLength_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("marker") << "Friends Group"_ba
                            << "Friends"_ba;
    QTest::newRow("not a marker") << "notes.txt"_ba
                                  << "not"_ba;
    QTest::newRow("suffix alone") << " Group"_ba << QByteArray();
    QTest::newRow("shorter than the suffix") << "abc"_ba << QByteArray();
    QTest::newRow("8-bit name, bytes kept") << "Jos\xE9 Group"_ba
                                            << "Jos\xE9"_ba;
}

void tst_GroupStore::folderOfCutsBySuffixLength()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, folder);
    TestBook book;
    QCOMPARE(GroupFolderOf(entry), QFile::encodeName(book.groups()) + '/' + folder);
}

void tst_GroupStore::deleteRemovesMarkerContactsAndFolder()
{
    TestBook book;
    GroupsFolderEnsure();
    GroupCreate(u"Friends"_s);
    GroupCreate(u"Work"_s);
    for (const char* name : {"Jane", "John Smith", "no.dots", ".qbx-left-over"})
        book.write(u"groups/Friends/"_s + QString::fromUtf8(name), "card");
    book.write(u"outside"_s, "keep");
    QVERIFY(QFile::link(book.path(u"outside"_s), book.path(u"groups/Friends/link"_s)));

    GroupDelete(GroupList(), "Friends Group"_ba);
    QCOMPARE(book.tree(), sortedEntries({u"groups/"_s, u"groups/Work Group"_s, u"groups/Work/"_s,
                                         u"outside"_s}));
    QCOMPARE(book.read(u"outside"_s), QByteArray("keep"));
}

void tst_GroupStore::deleteOfMissingMarkerDeletesNothing()
{
    TestBook book;
    GroupsFolderEnsure();
    GroupCreate(u"Friends"_s);
    book.write(u"groups/Friends/Jane"_s, "card");
    QVERIFY(QFile::remove(book.path(u"groups/Friends Group"_s)));
    const QStringList before = book.tree();

    QCOMPARE(errorOf([] { GroupDelete(GroupList(), "Friends Group"_ba); }),
             RunErrorNo::FileNotFound);
    QCOMPARE(book.tree(), before);
}

void tst_GroupStore::deleteWithFolderRemovedByHandDropsTheMarker()
{
    TestBook book;
    GroupsFolderEnsure();
    GroupCreate(u"Friends"_s);
    QVERIFY(QDir(book.path(u"groups/Friends"_s)).removeRecursively());

    QCOMPARE(errorOf([] { GroupDelete(GroupList(), "Friends Group"_ba); }),
             RunErrorNo::PathNotFound);
    QCOMPARE(book.tree(), QStringList{u"groups/"_s});
}

void tst_GroupStore::deleteWithSubFolderFailsAtRemoval()
{
    TestBook book;
    GroupsFolderEnsure();
    GroupCreate(u"Friends"_s);
    book.write(u"groups/Friends/Jane"_s, "card");
    book.makeFolder(u"groups/Friends/sub"_s);
    book.write(u"groups/Friends/sub/inner"_s, "inner");

    QCOMPARE(errorOf([] { GroupDelete(GroupList(), "Friends Group"_ba); }),
             RunErrorNo::PathFileAccess);
    QCOMPARE(book.tree(), sortedEntries({u"groups/"_s, u"groups/Friends/"_s,
                                         u"groups/Friends/sub/"_s, u"groups/Friends/sub/inner"_s}));
}

void tst_GroupStore::deleteNeverFollowsALinkInPlaceOfTheFolder()
{
    TestBook book;
    GroupsFolderEnsure();
    book.write(u"groups/Friends Group"_s, {});
    book.makeFolder(u"precious"_s);
    book.write(u"precious/file"_s, "keep");
    QVERIFY(QFile::link(book.path(u"precious"_s), book.path(u"groups/Friends"_s)));

    QVERIFY(errorOf([] { GroupDelete(GroupList(), "Friends Group"_ba); }) != 0);
    QCOMPARE(book.read(u"precious/file"_s), QByteArray("keep"));
}

void tst_GroupStore::deleteRefusesEntriesOutsideTheirGroup_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::newRow("suffix alone cuts to the groups folder") << " Group"_ba;
    QTest::newRow("not a marker") << "notes.txt"_ba;
    QTest::newRow("empty (no selection)") << QByteArray();
    QTest::newRow("dot cuts to the groups folder") << ". Group"_ba;
    QTest::newRow("climbs out") << ".. Group"_ba;
}

void tst_GroupStore::deleteRefusesEntriesOutsideTheirGroup()
{
    QFETCH(QByteArray, entry);
    TestBook book;
    GroupsFolderEnsure();
    GroupCreate(u"Friends"_s);
    book.write(u"groups/"_s + (entry.isEmpty() ? u"x"_s : QString::fromUtf8(entry)), {});
    book.write(u"keep"_s, "keep");
    const QStringList before = book.tree();

    QCOMPARE(errorOf([&] { GroupDelete(GroupList(), entry); }), RunErrorNo::BadFileName);
    QCOMPARE(book.tree(), before);
}

QTEST_GUILESS_MAIN(tst_GroupStore)
#include "tst_groupstore.moc"
