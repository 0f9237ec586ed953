/*
 * Data-driven Qt tests check two Format functions: IsVCardFile, which judges a file name plus its
 * bytes, and IsContactFileName, which judges a name alone. Each _data slot builds rows that its
 * paired slot fetches and compares against the expected flag.
 */
#include "format/ContactFile.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_ContactFile : public QObject
{
    Q_OBJECT

private slots:
    void readAsVCard_data();
    void readAsVCard();
    void namesTheImportTakes_data();
    void namesTheImportTakes();
};

void tst_ContactFile::readAsVCard_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("vcard");
    const QByteArray card = "BEGIN:VCARD\r\nFN:Jane\r\nEND:VCARD\r\n";
    QTest::newRow("a card, named .csv") << u"export.csv"_s << card << true;
    QTest::newRow("a card in lower case after blank lines and a byte order mark")
        << u"export.txt"_s << "\xEF\xBB\xBF\r\n\r\nbegin:vcard\r\nFN:J\r\nend:vcard\r\n"_ba << true;
    // The row expects a .VCF extension, in any case, to count as vCard even when the bytes look
    // like CSV.
    QTest::newRow("named .VCF, whatever it holds") << u"Phone.VCF"_s << "First Name\r\n"_ba << true;
    QTest::newRow("named .vcard") << u"a.vcard"_s << QByteArray() << true;
    QTest::newRow("CSV") << u"contacts.csv"_s << "First Name,Notes\r\nBEGIN,VCARD\r\n"_ba << false;
    // 4096 filler bytes put the card after the first 4 KiB, and the row expects it to go unseen.
    QTest::newRow("a card past the first 4 KiB")
        << u"notes.txt"_s << QByteArray(4096, 'x') + card << false;
    QTest::newRow(".vcf only in the middle of the name") << u"a.vcf.csv"_s << "x"_ba << false;
}

void tst_ContactFile::readAsVCard()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, vcard);
    QCOMPARE(Format::IsVCardFile(name, bytes), vcard);
}

void tst_ContactFile::namesTheImportTakes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    QTest::newRow(".vcf") << u"/home/jane/Phone.vcf"_s << true;
    QTest::newRow(".VCARD") << u"A.VCARD"_s << true;
    QTest::newRow(".Csv") << u"google.Csv"_s << true;
    QTest::newRow(".txt") << u"notes.txt"_s << false;
    QTest::newRow("no dot") << u"vcf"_s << false;
    // The trailing slash means the name no longer ends in .vcf, so it is rejected.
    QTest::newRow("a folder named .vcf, with a slash") << u"cards.vcf/"_s << false;
}

void tst_ContactFile::namesTheImportTakes()
{
    QFETCH(QString, name);
    QFETCH(bool, taken);
    QCOMPARE(Format::IsContactFileName(name), taken);
}

// No QApplication is created.
QTEST_APPLESS_MAIN(tst_ContactFile)
#include "tst_contactfile.moc"
