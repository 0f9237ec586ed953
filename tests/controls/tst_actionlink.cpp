// A link is a control: Tab reaches it, Enter and Space click it, a focus frame shows it has the
// focus, and assistive technology finds a link by its text that it can press.
#include "controls/Accessibility.h"
#include "controls/ActionLink.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_ActionLink : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test function, so all accessible interfaces queried below are made
    // after Accessibility::Install.
    void initTestCase() { Accessibility::Install(); }
    void keysClick_data();
    void keysClick();
    void focusShowsAFrame();
    void assistiveTechnologyPressesIt();
};

namespace {

// A shown window holding a plain widget that can take the focus by Tab, placed before the link, so
// that one Tab moves the focus onto the link.
struct Window
{
    QWidget window;
    ActionLink* link;
    QWidget* before;

    Window()
    {
        // Made before the link because Qt's default tab chain follows the order children are
        // created; made after it, the Tab in keysClick would not land on the link.
        before = new QWidget(&window);
        before->setFocusPolicy(Qt::TabFocus);
        link = new ActionLink(u"Create New Group"_s, &window, QCursor(Qt::PointingHandCursor),
                              ActionLink::Weight::Bold, Qt::AlignRight);
        link->setGeometry(0, 20, 120, 17);
        window.resize(140, 50);
        window.show();
        window.activateWindow();
        // The focus starts on `before`, so the link begins unfocused and focusShowsAFrame's first
        // grab shows it without a frame.
        before->setFocus();
    }
};

} // namespace

void tst_ActionLink::keysClick_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << 1;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << 1;
    // Only plain Enter, keypad Enter and Space click: Space with Ctrl, or a letter, must give 0
    // clicks.
    QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << int(Qt::ControlModifier) << 0;
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << 0;
}

void tst_ActionLink::keysClick()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, clicks);
    Window w;
    // Key presses and focus changes act only in the active window, so the test waits for it first.
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    QSignalSpy clicked(w.link, &ClickLabel::Click);
    QTest::keyClick(w.before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.link);
    QTest::keyClick(w.link, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), clicks);
}

void tst_ActionLink::focusShowsAFrame()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    const QImage unfocused = w.link->grab().toImage();
    w.link->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w.link->hasFocus());
    const QImage focused = w.link->grab().toImage();
    QVERIFY(focused != unfocused);
    w.before->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!w.link->hasFocus());
    // The image must match the first grab exactly, so the frame leaves nothing behind once the
    // focus moves away.
    QCOMPARE(w.link->grab().toImage(), unfocused);
}

void tst_ActionLink::assistiveTechnologyPressesIt()
{
    Window w;
    QSignalSpy clicked(w.link, &ClickLabel::Click);
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(w.link);
    QVERIFY(link);
    QCOMPARE(link->role(), QAccessible::Link);
    QCOMPARE(link->text(QAccessible::Name), u"Create New Group"_s);
    QVERIFY(link->state().focusable);
    QAccessibleActionInterface* actions = link->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    // QTRY_COMPARE waits, since the click may arrive after doAction returns.
    QTRY_COMPARE(clicked.count(), 1);
    w.link->setEnabled(false);
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Lets any queued click arrive, so a count still at 1 shows that the disabled link did not
    // click.
    QCoreApplication::processEvents();
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(tst_ActionLink)
#include "tst_actionlink.moc"
