/*
 * Checks the FileName conversions between raw path bytes and QString names with data-driven Qt
 * tests. Escaped turns bytes into a name and Typed turns a name back into bytes. Each escape row
 * runs both ways, so on those inputs the two must be exact inverses. Typed-name rows check that
 * real text, surrogate pairs included, goes out as plain UTF-8. Parent and Last are checked to
 * split a byte path at its final slash without decoding it.
 */
#include "platform/FileName.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_FileName : public QObject
{
    Q_OBJECT

private slots:
    void argumentBytesComeBackExactly_data();
    void argumentBytesComeBackExactly();
    void typedNamesAreUtf8_data();
    void typedNamesAreUtf8();
    void pathSplitsAtItsLastSlash_data();
    void pathSplitsAtItsLastSlash();
};

void tst_FileName::argumentBytesComeBackExactly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("escaped");
    // Each byte that is not part of valid UTF-8 shows as the lone low surrogate U+DC00 plus the
    // byte. So 0xFF becomes U+DCFF and 0x80 becomes U+DC80, code units that text decoded from
    // valid UTF-8 never holds alone.
    const auto escape = [](unsigned char byte) { return QChar(char16_t(0xDC00 + byte)); };
    QTest::newRow("ASCII") << "nb/out.vcf"_ba << u"nb/out.vcf"_s;
    QTest::newRow("UTF-8 kept as text") << "P\xC3\xA9ter"_ba << u"P\u00E9ter"_s;
    QTest::newRow("0xFF") << "out\xFF.vcf"_ba << u"out"_s + escape(0xFF) + u".vcf"_s;
    QTest::newRow("Windows-1252 0xE9") << "P\xE9ter"_ba << u"P"_s + escape(0xE9) + u"ter"_s;
    // 0xE2 opens a three-byte character, but only 0x82 follows before the end, so both bytes are
    // escaped one by one rather than dropped.
    QTest::newRow("a character cut short")
        << "a\xE2\x82"_ba << u"a"_s + escape(0xE2) + escape(0x82);
    QTest::newRow("a lone continuation byte") << "\x80x"_ba << escape(0x80) + u"x"_s;
    // Overlong forms, encoded surrogates and code points past U+10FFFF are refused as UTF-8. Each
    // of their bytes is escaped, although a loose decoder would read them as one character.
    QTest::newRow("overlong NUL") << "\xC0\x80"_ba << QString(escape(0xC0)) + escape(0x80);
    QTest::newRow("overlong slash")
        << "\xE0\x80\xAF"_ba << QString(escape(0xE0)) + escape(0x80) + escape(0xAF);
    QTest::newRow("an encoded surrogate")
        << "\xED\xB3\xBF"_ba << QString(escape(0xED)) + escape(0xB3) + escape(0xBF);
    QTest::newRow("beyond U+10FFFF")
        << "\xF4\x90\x80\x80"_ba
        << QString(escape(0xF4)) + escape(0x90) + escape(0x80) + escape(0x80);
    // The valid four-byte character is decoded as a surrogate pair and only the stray 0xFF after
    // it is escaped, so decoding resumes right after a good sequence.
    QTest::newRow("four bytes, then an escape")
        << "\xF0\x90\x82\x80\xFF"_ba << u"\U00010080"_s + escape(0xFF);
    // The byte order mark is ordinary text here: it is neither stripped nor escaped.
    QTest::newRow("a byte order mark kept") << "\xEF\xBB\xBFx"_ba << u"\uFEFFx"_s;
}

// Two different byte strings never meet in one name: every byte comes back, and a string made of
// escapes never reads as the UTF-8 character those bytes would spell.
void tst_FileName::argumentBytesComeBackExactly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, escaped);
    QCOMPARE(FileName::Escaped(bytes), escaped);
    QCOMPARE(FileName::Typed(escaped), bytes);
}

void tst_FileName::typedNamesAreUtf8_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("accented") << u"Zo\u00EB"_s << "Zo\xC3\xAB"_ba;
    // The pair is 0xD800 0xDE00 and must encode as four UTF-8 bytes, with no escape involved.
    QTest::newRow("outside the BMP") << u"\U0001F600 x"_s << "\xF0\x9F\x98\x80 x"_ba;
    // A pair whose second half lies where escapes do is one character, not a byte.
    QTest::newRow("a pair ending in U+DC80") << u"\U00010080"_s << "\xF0\x90\x82\x80"_ba;
}

void tst_FileName::typedNamesAreUtf8()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QCOMPARE(FileName::Typed(name), bytes);
    QCOMPARE(FileName::Escaped(bytes), name);
}

void tst_FileName::pathSplitsAtItsLastSlash_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("parent");
    QTest::addColumn<QByteArray>("last");
    QTest::newRow("nested") << "/home/a/groups"_ba
                            << "/home/a"_ba
                            << "groups"_ba;
    QTest::newRow("at the root") << "/groups"_ba
                                 << "/"_ba
                                 << "groups"_ba;
    // The root is its own parent and has an empty last part.
    QTest::newRow("the root") << "/"_ba
                              << "/"_ba
                              << ""_ba;
    // A bare name is looked for in the current folder, never at the root.
    QTest::newRow("bare name") << "out.vcf"_ba
                               << "."_ba
                               << "out.vcf"_ba;
    QTest::newRow("relative") << "sub/out.vcf"_ba
                              << "sub"_ba
                              << "out.vcf"_ba;
    // Bytes that are no UTF-8 are cut as bytes.
    QTest::newRow("not UTF-8") << "/b\xE9/c\xFF"_ba
                               << "/b\xE9"_ba
                               << "c\xFF"_ba;
}

void tst_FileName::pathSplitsAtItsLastSlash()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, parent);
    QFETCH(QByteArray, last);
    // Both helpers work on bytes alone, so the row that is not UTF-8 comes back cut but otherwise
    // unchanged.
    QCOMPARE(FileName::Parent(path), parent);
    QCOMPARE(FileName::Last(path), last);
}

QTEST_GUILESS_MAIN(tst_FileName)
#include "tst_filename.moc"
