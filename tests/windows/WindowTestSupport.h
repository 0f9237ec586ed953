#pragma once

#include "DialogScript.h"
#include "TestBook.h"

#include "platform/Accessibility.h"
#include "platform/ActionLink.h"
#include "platform/FileList.h"
#include "platform/FileName.h"
#include "platform/Fonts.h"
#include "windows/frmMain.h"

#include <QFrame>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

inline QSettings userSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillbox"));
}

inline QStringList entriesOf(const FileList* list)
{
    QStringList entries;
    // As the view shows them, read from its model.
    for (int i = 0; i < list->model()->rowCount(); ++i)
        entries << list->model()->index(i, 0).data().toString();
    return entries;
}

inline void clickLink(QWidget* window, const char* name)
{
    auto* link = Child<ActionLink>(window, name);
    // The empty part of a right-aligned link's box is the link too.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, link->height() / 2));
}

inline void select(FileList* list, const QString& entry)
{
    const int row = int(entriesOf(list).indexOf(entry));
    REQUIRE_FIXTURE(row >= 0, qPrintable(QStringLiteral("no entry ") + entry));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->EntryRect(row).center());
    REQUIRE_FIXTURE(FileName::Shown(list->SelectedEntry()) == entry,
                    qPrintable(QStringLiteral("could not select ") + entry));
}

// For a test program's initTestCase: settings kept away from the user's, and the program named
// and Tahoma made available as start-up does.
inline void PrepareAsStartUpDoes()
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication::setApplicationName(QStringLiteral("Quillbox"));
    Fonts::EnsureTahoma();
    Accessibility::Install();
}

// Every window a test opened is closed again: no dialog is left waiting, no window shown.
inline void VerifyNoWindowLeftOpen()
{
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(QStringLiteral("left open: ") + w->objectName()));
}

// A main window over a fresh program folder, loaded and shown as start-up does.
struct MainWindow
{
    TestBook book;
    frmMain main;

    explicit MainWindow(const QStringList& groups = {})
    {
        book.makeFolder(QStringLiteral("groups"));
        for (const QString& group : groups) {
            book.write(QStringLiteral("groups/") + group + QStringLiteral(" Group"), {});
            book.makeFolder(QStringLiteral("groups/") + group);
        }
        main.Form_Load();
        main.show();
        REQUIRE_FIXTURE(QTest::qWaitForWindowExposed(&main), "the main window was not shown");
    }
    FileList* list() { return Child<FileList>(&main, "filGroups"); }
    bool noticeShown() { return Child<QFrame>(&main, "picNoGroups")->isVisibleTo(&main); }
};
