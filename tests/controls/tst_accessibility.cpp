// What assistive technology reads of a window: its controls in the order they show whatever
// their stacking, the control on top under a point, a notice panel as one label, and Qt's own
// dialogs as Qt describes them.
#include "controls/Accessibility.h"
#include "controls/NoticePanel.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

// A main window made from a plain widget, and a dialog, as the program's windows are.
class PlainWindow : public QWidget
{
    Q_OBJECT
};

class OwnDialog : public QDialog
{
    Q_OBJECT
};

class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Accessibility::Install(); }
    void readingOrder_data();
    void readingOrder();
    void pointerFindsTheControlOnTop();
    void noticeIsOneLabel();
    void qtDialogsKeepTheirOwn();
};

namespace {

QLabel* label(QWidget* window, const char* name, const QRect& box)
{
    auto* l = new QLabel(QString::fromLatin1(name), window);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(box);
    return l;
}

// Controls made and stacked in an order other than the one they show in: a line that lies
// beneath the two above it, a notice raised over a list.
void fill(QWidget* window)
{
    label(window, "under", {10, 24, 200, 17});
    label(window, "beside", {120, 10, 100, 17})->raise();
    label(window, "first", {10, 10, 100, 17})->raise();
    auto* list = new QListView(window);
    list->setObjectName(u"list"_s);
    list->setGeometry(10, 50, 200, 80);
    auto* button = new QPushButton(u"button"_s, window);
    button->setObjectName(u"button"_s);
    button->setGeometry(10, 140, 80, 25);
    auto* notice = new NoticePanel(window);
    notice->setObjectName(u"notice"_s);
    notice->setGeometry(13, 53, 190, 34);
    label(notice, "text of the notice", {4, 2, 180, 30});
    notice->raise();
    window->resize(220, 170);
}

QStringList childNames(QAccessibleInterface* window)
{
    QStringList names;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        if (!child)
            return {u"no child %1"_s.arg(i)};
        if (window->indexOfChild(child) != i)
            return {u"%1 says it is child %2, not %3"_s.arg(child->object()->objectName())
                        .arg(window->indexOfChild(child))
                        .arg(i)};
        names << child->object()->objectName();
    }
    return names;
}

} // namespace

void tst_Accessibility::readingOrder_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<int>("role");
    QTest::newRow("main window") << false << int(QAccessible::Window);
    QTest::newRow("dialog") << true << int(QAccessible::Dialog);
}

void tst_Accessibility::readingOrder()
{
    QFETCH(bool, dialog);
    QFETCH(int, role);
    std::unique_ptr<QWidget> window(dialog ? static_cast<QWidget*>(new OwnDialog)
                                           : new PlainWindow);
    fill(window.get());
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(window.get());
    QVERIFY(a11y);
    QCOMPARE(int(a11y->role()), role);
    QCOMPARE(childNames(a11y), QStringList({u"first"_s, u"beside"_s, u"under"_s, u"list"_s,
                                            u"notice"_s, u"button"_s}));
}

void tst_Accessibility::pointerFindsTheControlOnTop()
{
    PlainWindow window;
    fill(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&window);
    const auto at = [&](QPoint p) {
        QAccessibleInterface* hit =
            a11y->childAt(window.mapToGlobal(p).x(), window.mapToGlobal(p).y());
        return hit ? hit->object()->objectName() : u"nothing"_s;
    };
    QCOMPARE(at({20, 60}), u"notice"_s); // over the list, on its text
    QCOMPARE(at({100, 120}), u"list"_s); // below the notice
    QCOMPARE(at({20, 26}), u"first"_s);  // where the line beneath is covered
    QCOMPARE(at({20, 35}), u"under"_s);
    QCOMPARE(at({215, 160}), u"nothing"_s);
}

void tst_Accessibility::noticeIsOneLabel()
{
    PlainWindow window;
    fill(&window);
    auto* notice = window.findChild<NoticePanel*>(u"notice"_s);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(notice);
    QCOMPARE(a11y->role(), QAccessible::StaticText);
    QCOMPARE(a11y->text(QAccessible::Name), u"text of the notice"_s);
    QVERIFY(a11y->state().focusable);
    QCOMPARE(a11y->childCount(), 0); // its text is not read a second time
    notice->setAccessibleName(u"No groups yet"_s);
    QCOMPARE(a11y->text(QAccessible::Name), u"No groups yet"_s);
}

void tst_Accessibility::qtDialogsKeepTheirOwn()
{
    QMessageBox box(QMessageBox::Question, u"Title"_s, u"Delete the group?"_s,
                    QMessageBox::Yes | QMessageBox::No);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&box);
    QCOMPARE(a11y->role(), QAccessible::AlertMessage);
    QCOMPARE(a11y->text(QAccessible::Value), u"Delete the group?"_s);
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
