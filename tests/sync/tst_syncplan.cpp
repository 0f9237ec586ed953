/*
 * Checks PlanSync, which takes the saved rows that pair cards with server resources, the digests
 * of the cards here, and what the server reports now. It returns the steps to take and two flags
 * for too many deletes. The helpers build rows whose card text is the card's own name, and they
 * turn a plan into one string per step, so each test compares a whole plan as a list of strings.
 * The tests cover every mix of changes here and there, in a whole listing and in a list of changes
 * since a token; pairing with no rows; cards renamed here; and the guard against deleting too
 * much.
 */
#include "sync/SyncPlan.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// "?" covers a value outside the listed cases.
QString kindName(StepKind kind)
{
    switch (kind) {
    case StepKind::Nothing:
        return u"nothing"_s;
    case StepKind::UploadChange:
        return u"upload-change"_s;
    case StepKind::UploadNew:
        return u"upload-new"_s;
    case StepKind::Download:
        return u"download"_s;
    case StepKind::DeleteHere:
        return u"delete-here"_s;
    case StepKind::DeleteThere:
        return u"delete-there"_s;
    case StepKind::KeepBoth:
        return u"keep-both"_s;
    case StepKind::BringBack:
        return u"bring-back"_s;
    case StepKind::Record:
        return u"record"_s;
    case StepKind::Forget:
        return u"forget"_s;
    }
    return u"?"_s;
}

// Steps as "kind card href etag", so that a failure shows the whole plan.
QStringList described(const SyncPlan& plan)
{
    // Empty fields keep their spaces: a new card ann with no href or ETag yet reads "upload-new
    // ann  ", ending in two spaces.
    QStringList out;
    for (const SyncStep& step : plan.steps)
        out << kindName(step.kind) + u' ' + QString::fromUtf8(step.card) + u' ' +
                   QString::fromUtf8(step.href) + u' ' + QString::fromUtf8(step.etag);
    return out;
}

QByteArray digestOf(const char* text)
{
    return SyncDigest(QByteArray(text));
}

SyncRow rowFor(const QByteArray& name)
{
    // The digest is that of the card's own name, so a card here whose text is "jane" matches
    // jane's row as unchanged.
    return SyncRow{name, "/ab/" + name + ".vcf", "\"1\"", name + "-uid", digestOf(name)};
}

// The cards "name=text" as the plan takes them: each name with the digest of its text.
QHash<QByteArray, QByteArray> digestsOf(const QStringList& cards)
{
    // Split at the first '=': the name is what comes before it, and the text is everything after,
    // so the text may itself contain '='.
    QHash<QByteArray, QByteArray> digests;
    for (const QString& card : cards)
        digests.insert(card.section(u'=', 0, 0).toUtf8(),
                       SyncDigest(card.section(u'=', 1).toUtf8()));
    return digests;
}

} // namespace

class tst_SyncPlan : public QObject
{
    Q_OBJECT

private slots:
    void eachSideAgainstTheState_data();
    void eachSideAgainstTheState();
    void contactsNoRowKnows_data();
    void contactsNoRowKnows();
    void cardRenamedHere_data();
    void cardRenamedHere();
    void massDeleteGuard_data();
    void massDeleteGuard();
};

// How jane's card here and her resource there stand against her row.
enum class Local { Same, Changed, Deleted };
enum class Remote { Same, Changed, Deleted };

void tst_SyncPlan::eachSideAgainstTheState_data()
{
    QTest::addColumn<Local>("local");
    QTest::addColumn<Remote>("remote");
    QTest::addColumn<bool>("changesOnly");
    QTest::addColumn<QString>("step");

    const struct
    {
        const char* name;
        Local local;
        Remote remote;
        const char* step;
    } table[] = {
        {"same/same", Local::Same, Remote::Same, "nothing jane /ab/jane.vcf \"1\""},
        {"changed/same", Local::Changed, Remote::Same, "upload-change jane /ab/jane.vcf \"1\""},
        {"same/changed", Local::Same, Remote::Changed, "download jane /ab/jane.vcf \"2\""},
        {"changed/changed", Local::Changed, Remote::Changed, "keep-both jane /ab/jane.vcf \"2\""},
        {"deleted/same", Local::Deleted, Remote::Same, "delete-there jane /ab/jane.vcf \"1\""},
        {"deleted/changed", Local::Deleted, Remote::Changed, "bring-back jane /ab/jane.vcf \"2\""},
        {"same/deleted", Local::Same, Remote::Deleted, "delete-here jane /ab/jane.vcf "},
        {"changed/deleted", Local::Changed, Remote::Deleted, "upload-new jane /ab/jane.vcf "},
        {"deleted/deleted", Local::Deleted, Remote::Deleted, "forget jane /ab/jane.vcf "},
    };
    // Each case runs twice, as "same/same whole listing" and as "same/same since the token", and
    // must plan the same step both ways.
    for (const bool changesOnly : {false, true})
        for (const auto& row : table)
            QTest::addRow("%s %s", row.name, changesOnly ? "since the token" : "whole listing")
                << row.local << row.remote << changesOnly << QString::fromLatin1(row.step);
}

// Another contact, the same on both sides, stands beside the one under test: in a list of
// changes it is left out, and must still be nothing to do.
void tst_SyncPlan::eachSideAgainstTheState()
{
    QFETCH(Local, local);
    QFETCH(Remote, remote);
    QFETCH(bool, changesOnly);
    QFETCH(QString, step);

    const SyncRow jane = rowFor("jane");
    const SyncRow bob = rowFor("bob");
    QHash<QByteArray, QByteArray> cards{{bob.card, bob.digest}};
    if (local != Local::Deleted)
        cards.insert(jane.card, local == Local::Same ? jane.digest : digestOf("jane, changed"));
    // In a whole listing, an href that is missing counts as deleted. In a changes-only listing, it
    // counts as unchanged, so bob is left out and a deletion goes into server.deleted.
    ServerNow server;
    server.changesOnly = changesOnly;
    if (!changesOnly)
        server.etags.insert(bob.href, bob.etag);
    // A changed resource gets the ETag "2" against the row's "1".
    if (remote == Remote::Changed || (remote == Remote::Same && !changesOnly))
        server.etags.insert(jane.href, remote == Remote::Same ? jane.etag : "\"2\"");
    if (remote == Remote::Deleted && changesOnly)
        server.deleted.insert(jane.href);

    const SyncPlan plan = PlanSync({jane, bob}, cards, server);
    // jane's step comes before bob's, in the order the rows are passed.
    QCOMPARE(described(plan), (QStringList{step, u"nothing bob /ab/bob.vcf \"1\""_s}));
}

void tst_SyncPlan::contactsNoRowKnows_data()
{
    QTest::addColumn<QStringList>("cards");  // "name=text"
    QTest::addColumn<QStringList>("server"); // "href=text"; the ETag is "e-" + href
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("new card") << QStringList{u"ann=A"_s} << QStringList{}
                              << QStringList{u"upload-new ann  "_s};
    QTest::newRow("new resource") << QStringList{} << QStringList{u"/ab/x=A"_s}
                                  << QStringList{u"download  /ab/x e-/ab/x"_s};
    // "record" pairs a card with a resource of the same text and moves neither: ann=A meets
    // /ab/2=A.
    QTest::newRow("lost state: the same texts on both sides are recorded")
        << QStringList{u"ann=A"_s, u"bob=B"_s} << QStringList{u"/ab/1=B"_s, u"/ab/2=A"_s}
        << QStringList{u"record ann /ab/2 e-/ab/2"_s, u"record bob /ab/1 e-/ab/1"_s};
    QTest::newRow("different texts are two contacts")
        << QStringList{u"ann=A"_s} << QStringList{u"/ab/1=B"_s}
        << QStringList{u"upload-new ann  "_s, u"download  /ab/1 e-/ab/1"_s};
    // Two cards share text A but only one resource has it: one card is recorded against it and the
    // other is uploaded, so nothing is paired twice.
    QTest::newRow("two cards of one text, one resource of it: paired once")
        << QStringList{u"ann=A"_s, u"ann (2)=A"_s} << QStringList{u"/ab/1=A"_s}
        << QStringList{u"record ann /ab/1 e-/ab/1"_s, u"upload-new ann (2)  "_s};
    // /ab/1 has no digest, so it cannot match ann; ann is uploaded and /ab/1 downloaded.
    QTest::newRow("a resource not fetched yet is never taken for a card")
        << QStringList{u"ann=A"_s} << QStringList{u"/ab/1="_s}
        << QStringList{u"upload-new ann  "_s, u"download  /ab/1 e-/ab/1"_s};
}

// No row for anything, as after a lost state: the plan makes nothing twice.
void tst_SyncPlan::contactsNoRowKnows()
{
    QFETCH(QStringList, cards);
    QFETCH(QStringList, server);
    QFETCH(QStringList, steps);

    const QHash<QByteArray, QByteArray> cardDigests = digestsOf(cards);
    ServerNow now;
    for (const QString& resource : server) {
        const QByteArray href = resource.section(u'=', 0, 0).toUtf8();
        const QByteArray text = resource.section(u'=', 1).toUtf8();
        // Every resource gets an ETag, but a resource given with empty text gets no digest, like
        // one not fetched yet.
        now.etags.insert(href, "e-" + href);
        if (!text.isEmpty())
            now.newDigests.insert(href, SyncDigest(text));
    }
    QCOMPARE(described(PlanSync({}, cardDigests, now)), steps);
}

void tst_SyncPlan::cardRenamedHere_data()
{
    QTest::addColumn<QStringList>("cards");  // "name=text"; the rows' cards are jane and bob
    QTest::addColumn<QStringList>("server"); // "href=etag"; the rows' ETags are "1"
    QTest::addColumn<QStringList>("steps");

    const QStringList both{u"/ab/jane.vcf=\"1\""_s, u"/ab/bob.vcf=\"1\""_s};
    const QString bob = u"nothing bob /ab/bob.vcf \"1\""_s;
    // A card named Jane Doe with the text "jane" has the digest of jane's row, and no card named
    // jane remains, so the plan treats it as a rename and keeps jane's href.
    QTest::newRow("renamed, the same there")
        << QStringList{u"Jane Doe=jane"_s, u"bob=bob"_s} << both
        << QStringList{u"upload-change Jane Doe /ab/jane.vcf \"1\""_s, bob};
    QTest::newRow("renamed, changed there")
        << QStringList{u"Jane Doe=jane"_s, u"bob=bob"_s}
        << QStringList{u"/ab/jane.vcf=\"2\""_s, u"/ab/bob.vcf=\"1\""_s}
        << QStringList{u"keep-both Jane Doe /ab/jane.vcf \"2\""_s, bob};
    QTest::newRow("renamed, deleted there")
        << QStringList{u"Jane Doe=jane"_s, u"bob=bob"_s} << QStringList{u"/ab/bob.vcf=\"1\""_s}
        << QStringList{u"upload-new Jane Doe /ab/jane.vcf "_s, bob};
    // The new text matches no row's digest, so jane's resource is deleted there and the card is
    // uploaded as new, with no href.
    QTest::newRow("renamed and rewritten: no telling, deleted and made")
        << QStringList{u"Jane Doe=jane, new"_s, u"bob=bob"_s} << both
        << QStringList{u"delete-there jane /ab/jane.vcf \"1\""_s, bob, u"upload-new Jane Doe  "_s};
    // Robert's text matches bob's row, so Robert takes bob's href; jane's card is gone here while
    // her resource is unchanged, so it is deleted there.
    QTest::newRow("one new card of the text of two rows: one rename")
        << QStringList{u"Robert=bob"_s} << both
        << QStringList{u"delete-there jane /ab/jane.vcf \"1\""_s,
                       u"upload-change Robert /ab/bob.vcf \"1\""_s};
}

void tst_SyncPlan::cardRenamedHere()
{
    QFETCH(QStringList, cards);
    QFETCH(QStringList, server);
    QFETCH(QStringList, steps);

    const QHash<QByteArray, QByteArray> cardDigests = digestsOf(cards);
    ServerNow now;
    for (const QString& resource : server)
        now.etags.insert(resource.section(u'=', 0, 0).toUtf8(), resource.section(u'=', 1).toUtf8());
    QCOMPARE(described(PlanSync({rowFor("jane"), rowFor("bob")}, cardDigests, now)), steps);
}

void tst_SyncPlan::massDeleteGuard_data()
{
    QTest::addColumn<int>("contacts");
    QTest::addColumn<int>("goneThere"); // each deletes a card here
    QTest::addColumn<int>("goneHere");  // each deletes a resource there
    QTest::addColumn<bool>("tooManyHere");
    QTest::addColumn<bool>("tooManyThere");

    // A flag is set only past half: 2 of 4 deletes is not too many, 3 of 4 is, and so is the one
    // delete of a single contact.
    QTest::newRow("none") << 4 << 0 << 0 << false << false;
    QTest::newRow("half here") << 4 << 2 << 0 << false << false;
    QTest::newRow("more than half here") << 4 << 3 << 0 << true << false;
    QTest::newRow("all here, of one") << 1 << 1 << 0 << true << false;
    QTest::newRow("half there") << 4 << 0 << 2 << false << false;
    QTest::newRow("more than half there") << 4 << 0 << 3 << false << true;
    QTest::newRow("all there, of one") << 1 << 0 << 1 << false << true;
    QTest::newRow("one of five each way") << 5 << 1 << 1 << false << false;
    // c0 and c1 are gone here and c2 and c3 are gone there, yet only the flag for this side is
    // expected to be set.
    QTest::newRow("two each of four") << 4 << 2 << 2 << true << false;
}

// The cards kept here count against the deletes here: two deletes of four rows where two cards
// are already gone leave two cards, both deleted.
void tst_SyncPlan::massDeleteGuard()
{
    QFETCH(int, contacts);
    QFETCH(int, goneThere);
    QFETCH(int, goneHere);
    QFETCH(bool, tooManyHere);
    QFETCH(bool, tooManyThere);

    QList<SyncRow> rows;
    QHash<QByteArray, QByteArray> cards;
    ServerNow server;
    for (int i = 0; i < contacts; ++i) {
        const SyncRow row = rowFor("c" + QByteArray::number(i));
        rows.append(row);
        // The first goneHere rows lose their card but keep their resource, which plans
        // delete-there. The next goneThere rows keep their card but lose their resource, which
        // plans delete-here. For 4, 0, 3, c0 to c2 are gone here and c3 is untouched.
        if (i >= goneHere)
            cards.insert(row.card, row.digest);
        if (i < goneHere || i >= goneHere + goneThere)
            server.etags.insert(row.href, row.etag);
    }
    const SyncPlan plan = PlanSync(rows, cards, server);
    // Counts the plan's steps of one kind, so the deletes on each side can be checked against the
    // table.
    const auto count = [&](StepKind kind) {
        return int(std::count_if(plan.steps.cbegin(), plan.steps.cend(),
                                 [&](const SyncStep& step) { return step.kind == kind; }));
    };
    QCOMPARE(count(StepKind::DeleteHere), goneThere);
    QCOMPARE(count(StepKind::DeleteThere), goneHere);
    QCOMPARE(plan.tooManyDeletesHere, tooManyHere);
    QCOMPARE(plan.tooManyDeletesThere, tooManyThere);
}

QTEST_GUILESS_MAIN(tst_SyncPlan)
#include "tst_syncplan.moc"
