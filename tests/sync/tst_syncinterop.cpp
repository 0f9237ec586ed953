/*
 * Checks that Quillbox's sync and the vdirsyncer program agree on one CardDAV address book, run
 * once against a Radicale server and once against a Xandikos server. Each test starts a server
 * over a temporary folder, fills a SyncTestGroup, and syncs it with a DavClient. It then drives
 * vdirsyncer over the same address book through the VdirSyncer helper, which writes vdirsyncer's
 * configuration and keeps a folder of .vcf files of its own. One test reads what Quillbox sent
 * from those files; the other edits them, has vdirsyncer push the edits, and checks what
 * Quillbox's next sync brings back.
 */
#include "SyncFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets DavServer::Kind be a QTest data column that QFETCH can read back.
Q_DECLARE_METATYPE(DavServer::Kind)

namespace {

// vdirsyncer, a second client of the same address book: a folder of .vcf files of its own
// ("filesystem" storage) paired with the address book ("carddav" storage).
class VdirSyncer
{
public:
    // State is kept under this instance's temporary folder, so each instance starts with no sync
    // history and nothing carries over between tests.
    VdirSyncer(const QUrl& book, DavServer::Kind kind)
    {
        REQUIRE_FIXTURE(m_dir.isValid(), "no temporary folder");
        // The filesystem storage is given this folder as its path, so the folder is made before
        // vdirsyncer first runs.
        QDir().mkpath(folder());
        const DavClientSettings login = LoginFor(kind);
        QString remote =
            u"[storage remote]\ntype = \"carddav\"\nurl = \"%1\"\n"_s.arg(book.toString());
        if (!login.user.isEmpty())
            remote += u"username = \"%1\"\npassword = \"%2\"\n"_s.arg(login.user, login.password);
        QFile config(configPath());
        // With collections set to null, the one URL and the one folder are synced as they are,
        // with no address books discovered under the URL; side a of the pair is the folder and
        // side b the server.
        const QByteArray text =
            (u"[general]\nstatus_path = \"%1/status/\"\n\n"
             "[pair book]\na = \"local\"\nb = \"remote\"\ncollections = null\n\n"
             "[storage local]\ntype = \"filesystem\"\npath = \"%2/\"\nfileext = \".vcf\"\n\n"_s.arg(
                 m_dir.path(), folder()) +
             remote)
                .toUtf8();
        REQUIRE_FIXTURE(config.open(QIODevice::WriteOnly) && config.write(text) == text.size(),
                        "vdirsyncer's configuration could not be written");
    }

    // Its own folder of contacts, a .vcf file each.
    QString folder() const { return m_dir.path() + u"/contacts"_s; }

    // "discover" (answered yes throughout) or "sync"; what it said where it failed.
    QString run(const QString& command)
    {
        QProcess process;
        // Merging the channels lets the failure message below carry vdirsyncer's error output
        // along with its standard output.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(u"vdirsyncer"_s, {u"-c"_s, configPath(), command});
        // The answers go in before any waiting and the channel is then closed, so a prompt past
        // the eighth reads end of input instead of hanging until the timeout.
        process.write(QByteArray("y\n").repeated(8));
        process.closeWriteChannel();
        // vdirsyncer talks to a server in another process: nothing here needs serving.
        if (!process.waitForFinished(60000)) {
            // The process is killed and reaped before returning, so no vdirsyncer outlives the
            // test.
            process.kill();
            process.waitForFinished();
            return u"vdirsyncer %1 did not end"_s.arg(command);
        }
        // A crash counts as a failure, as does a non-zero exit; success returns an empty string,
        // so callers compare with QString() and a failure shows its output in the test log.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return u"vdirsyncer %1 failed: %2"_s.arg(command,
                                                     QString::fromLocal8Bit(process.readAll()));
        return {};
    }

    // Each .vcf file by name.
    QMap<QString, QByteArray> files() const
    {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(folder()).entryList({u"*.vcf"_s}, QDir::Files)) {
            QFile file(folder() + u'/' + name);
            REQUIRE_FIXTURE(file.open(QIODevice::ReadOnly), "a .vcf file could not be read");
            files.insert(name, file.readAll());
        }
        return files;
    }

    // The name of the file that holds `text`, or nothing.
    QString fileHolding(const QByteArray& text) const
    {
        const QMap<QString, QByteArray> all = files();
        // The first match in file-name order wins; with no match, the empty name makes
        // files().value() return an empty array, which then fails the callers' checks.
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (it.value().contains(text))
                return it.key();
        return {};
    }

    void write(const QString& name, const QByteArray& vcard) const
    {
        QFile file(folder() + u'/' + name);
        REQUIRE_FIXTURE(file.open(QIODevice::WriteOnly) && file.write(vcard) == vcard.size(),
                        "a .vcf file could not be written");
    }

private:
    QString configPath() const { return m_dir.path() + u"/config"_s; }

    QTemporaryDir m_dir;
};

} // namespace

class tst_SyncInterop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quillboxCardsReadByVdirsyncer_data() { servers(); }
    void quillboxCardsReadByVdirsyncer();
    void vdirsyncerChangesReachGroup_data() { servers(); }
    void vdirsyncerChangesReachGroup();

private:
    // Both test functions share these rows, so each runs once per server kind.
    static void servers()
    {
        QTest::addColumn<DavServer::Kind>("kind");
        QTest::newRow("radicale") << DavServer::Kind::Radicale;
        QTest::newRow("xandikos") << DavServer::Kind::Xandikos;
    }
};

void tst_SyncInterop::initTestCase()
{
    // Skipping in initTestCase skips every test function, because vdirsyncer is started by name
    // from the search path.
    if (QStandardPaths::findExecutable(u"vdirsyncer"_s).isEmpty())
        QSKIP("vdirsyncer is not installed (script/test installs it)");
}

// What Quillbox sends, new and changed, vdirsyncer reads: its files hold the names and numbers.
void tst_SyncInterop::quillboxCardsReadByVdirsyncer()
{
    QFETCH(DavServer::Kind, kind);
    QTemporaryDir storage;
    QString error;
    const auto server = DavServer::start(kind, storage.path(), &error);
    QVERIFY2(server, qPrintable(error));
    SyncTestGroup group;
    group.write(u"Ann Smith"_s, "Mobile: +1 555 0100\r\nMet at the fair.\r\n");
    group.write(u"Bob"_s, "E-mail: bob@example.com\r\nPhone: +1 555 0101\r\n");
    group.connect(server->root(), server->addressBook());
    DavClient client(LoginFor(kind));
    // An empty notDone makes sure both cards reached the server before vdirsyncer counts its
    // files.
    const SyncSummary first = group.sync(client);
    QVERIFY2(first.succeeded() && first.notDone.isEmpty(), qPrintable(WhyNot(first)));

    VdirSyncer other(server->addressBook(), kind);
    QCOMPARE(other.run(u"discover"_s), QString());
    QCOMPARE(other.run(u"sync"_s), QString());
    QCOMPARE(other.files().size(), 2);
    const QByteArray ann = other.files().value(other.fileHolding("FN:Ann Smith"));
    QVERIFY2(ann.contains("+1 555 0100"), ann.constData());
    const QByteArray bob = other.files().value(other.fileHolding("FN:Bob"));
    QVERIFY2(bob.contains("bob@example.com") && bob.contains("+1 555 0101"), bob.constData());

    // Only Bob's phone changes, so exactly one card should be sent, and vdirsyncer's copy should
    // lose the old number.
    group.write(u"Bob"_s, "E-mail: bob@example.com\r\nPhone: +1 555 0177\r\n");
    const SyncSummary changed = group.sync(client);
    QVERIFY2(changed.succeeded() && changed.sent == 1, qPrintable(WhyNot(changed)));
    QCOMPARE(other.run(u"sync"_s), QString());
    QCOMPARE(other.files().size(), 2);
    const QByteArray bobNow = other.files().value(other.fileHolding("FN:Bob"));
    QVERIFY2(bobNow.contains("+1 555 0177") && !bobNow.contains("+1 555 0101"), bobNow.constData());
}

// A contact vdirsyncer adds, changes or deletes reaches the group at its next sync.
void tst_SyncInterop::vdirsyncerChangesReachGroup()
{
    QFETCH(DavServer::Kind, kind);
    QTemporaryDir storage;
    QString error;
    const auto server = DavServer::start(kind, storage.path(), &error);
    QVERIFY2(server, qPrintable(error));
    SyncTestGroup group;
    group.write(u"Ann"_s, "Mobile: +1 555 0100\r\n");
    group.write(u"Bob"_s, "Mobile: +1 555 0101\r\n");
    group.write(u"Cy"_s, "Mobile: +1 555 0102\r\n");
    group.connect(server->root(), server->addressBook());
    DavClient client(LoginFor(kind));
    QVERIFY(group.sync(client).succeeded());
    VdirSyncer other(server->addressBook(), kind);
    QCOMPARE(other.run(u"discover"_s), QString());
    QCOMPARE(other.run(u"sync"_s), QString());
    QCOMPARE(other.files().size(), 3);

    // Added: Dora. Changed: Bob's number, in the file as another program edits it. Deleted: Ann.
    other.write(u"dora.vcf"_s, VCardOf(u"Dora"_s, u"uid-dora"_s, u"+49 170 4"_s));
    // Bob's file keeps its name and all of its text except the number, as another program editing
    // it would leave it.
    const QString bobFile = other.fileHolding("FN:Bob");
    QByteArray bob = other.files().value(bobFile);
    QVERIFY(bob.contains("+1 555 0101"));
    bob.replace("+1 555 0101", "+1 555 0199");
    other.write(bobFile, bob);
    // Ann is deleted by removing her file; the vdirsyncer sync after this removes her resource
    // from the server.
    QVERIFY(QFile::remove(other.folder() + u'/' + other.fileHolding("FN:Ann")));
    QCOMPARE(other.run(u"sync"_s), QString());

    const SyncSummary summary = group.sync(client);
    QVERIFY2(summary.succeeded(), qPrintable(WhyNot(summary)));
    QCOMPARE(summary.notDone, QStringList());
    // Dora is new and Bob changed, which makes two fetched; Ann's resource is gone, which makes
    // one deleted here.
    QCOMPARE(summary.fetched, 2);
    QCOMPARE(summary.deletedHere, 1);
    const QMap<QString, QByteArray> cards = group.cards();
    QCOMPARE(cards.keys(), (QStringList{u"Bob"_s, u"Cy"_s, u"Dora"_s}));
    QVERIFY2(cards[u"Bob"_s].contains("+1 555 0199") && !cards[u"Bob"_s].contains("+1 555 0101"),
             cards[u"Bob"_s].constData());
    QVERIFY2(cards[u"Dora"_s].contains("+49 170 4"), cards[u"Dora"_s].constData());
    // Nothing touched Cy on either side, so his text must stay byte for byte as first written.
    QCOMPARE(cards[u"Cy"_s], QByteArray("Mobile: +1 555 0102\r\n"));
}

QTEST_GUILESS_MAIN(tst_SyncInterop)
#include "tst_syncinterop.moc"
