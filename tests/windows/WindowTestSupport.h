#pragma once

#include "DialogScript.h"
#include "TestBook.h"

#include "controls/Accessibility.h"
#include "controls/ActionLink.h"
#include "controls/FileList.h"
#include "controls/Fonts.h"
#include "platform/FileName.h"
#include "platform/PosixFile.h"
#include "windows/ContactTransfer.h"
#include "windows/frmContactBrowser.h"
#include "windows/frmGroupBrowser.h"
#include "windows/frmMain.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

// Pieces of `pieceSize` characters for every card longer than that, the progress shown after
// `delay` ms, for the life of this object.
struct LoadPieces
{
    LoadPieces(qsizetype pieceSize, int delay)
    {
        frmContactBrowser::SetLoadPieces(pieceSize, delay);
    }
    ~LoadPieces() { frmContactBrowser::SetLoadPieces(qsizetype(1) << 20, 1000); }
};

// Clicks the Cancel button of the next progress dialog shown once its bar reaches `permille`, as
// the bar moves (or does `act` in its place): the work stops at a point that depends on its
// input alone.
class CancelAt : public QObject
{
public:
    explicit CancelAt(int permille, std::function<void(QProgressDialog*)> act = {})
        : m_permille(permille), m_act(std::move(act))
    {
        qApp->installEventFilter(this);
        // The work waits at the point until the dialog has acted, so that it cannot run to its
        // end between two looks at its progress.
        ContactTransfer::SetStepHook([this](int reached) {
            if (reached >= m_permille && !m_released.load())
                m_hold.acquire();
        });
    }
    ~CancelAt() override
    {
        release();
        ContactTransfer::SetStepHook({});
        qApp->removeEventFilter(this);
    }
    bool shown() const { return m_shown; }
    bool acted() const { return m_acted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QProgressDialog*>(watched);
        if (event->type() != QEvent::Show || !dialog || m_shown)
            return false;
        m_shown = true;
        connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged, this,
                [this, dialog](int value) {
                    if (m_acted || value < m_permille)
                        return;
                    m_acted = true;
                    if (m_act)
                        m_act(dialog);
                    else
                        dialog->findChild<QPushButton*>()->click();
                    release();
                });
        return false;
    }

private:
    void release()
    {
        if (!m_released.exchange(true))
            m_hold.release();
    }

    int m_permille;
    std::function<void(QProgressDialog*)> m_act;
    std::atomic<bool> m_released{false};
    QSemaphore m_hold;
    bool m_shown = false;
    bool m_acted = false;
};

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
// The desktop's trash of one test, away from the real user's: deletes go there. Removed by the
// names' bytes, as a card's name may be no UTF-8.
class TrashHome
{
public:
    TrashHome()
    {
        REQUIRE_FIXTURE(m_dir.isValid(), "cannot make a temporary folder");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    }
    ~TrashHome()
    {
        ::nftw(
            QFile::encodeName(m_dir.path()).constData(),
            [](const char* path, const struct stat*, int, struct FTW*) {
                std::remove(path);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
    TrashHome(const TrashHome&) = delete;
    TrashHome& operator=(const TrashHome&) = delete;
    QString trash() const { return m_dir.path() + QStringLiteral("/Trash"); }
    // A file where the trash's folder would be: no trash can be used, deletes are for good.
    void block() const
    {
        QFile file(trash());
        REQUIRE_FIXTURE(file.open(QIODevice::WriteOnly), "cannot block the trash");
    }

private:
    QTemporaryDir m_dir;
};

struct MainWindow
{
    TrashHome trashHome;
    TestBook book;
    frmMain main{book.book()};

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

// The main window with the group Friends selected, and Friends' window loaded and shown over it
// as a plain window, so the test can work it while the dialogs it opens are modal.
struct GroupWindow : MainWindow
{
    std::unique_ptr<frmGroupBrowser> group;

    explicit GroupWindow(const QMap<QString, QByteArray>& cards = {})
        : MainWindow({QStringLiteral("Friends")})
    {
        for (auto it = cards.cbegin(); it != cards.cend(); ++it)
            book.write(QStringLiteral("groups/Friends/") + it.key(), it.value());
        select(list(), QStringLiteral("Friends Group"));
        group = std::make_unique<frmGroupBrowser>(&main, book.book(), main.SelectedGroupEntry());
        // As the main window does when it opens a group.
        QObject::connect(group.get(), &frmGroupBrowser::ContactRenamed, &main,
                         &frmMain::RefreshGroups);
        group->Form_Load();
        group->show();
        REQUIRE_FIXTURE(QTest::qWaitForWindowExposed(group.get()),
                        "the group window was not shown");
    }
    ~GroupWindow()
    {
        group.reset();
        main.close();
    }
    FileList* contacts() { return Child<FileList>(group.get(), "filContacts"); }
    QByteArray card(const QString& name)
    {
        return book.read(QStringLiteral("groups/Friends/") + name);
    }

    // The group's cards by their file names' bytes, for names that are no UTF-8.
    QByteArray cardPath(const QByteArray& name)
    {
        return QFile::encodeName(book.path(QStringLiteral("groups/Friends"))) + '/' + name;
    }
    void writeCard(const QByteArray& name, const QByteArray& bytes)
    {
        const int fd = ::open(cardPath(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        REQUIRE_FIXTURE(fd >= 0, "cannot make the card");
        REQUIRE_FIXTURE(::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size(),
                        "cannot write the card");
        ::close(fd);
    }
    QByteArray cardBytes(const QByteArray& name)
    {
        try {
            return PosixFile::ReadWholeFile(cardPath(name));
        } catch (const RunError&) {
            return "<missing>";
        }
    }
    QList<QByteArray> cardNames()
    {
        QList<QByteArray> names;
        const PosixFile::NameBuffer found = PosixFile::PlainFileNames(
            QFile::encodeName(book.path(QStringLiteral("groups/Friends"))));
        for (std::size_t i = 0; i < found.size(); ++i)
            names << QByteArray(found.at(i).data(), qsizetype(found.at(i).size()));
        std::sort(names.begin(), names.end());
        return names;
    }
    quint64 inodeOf(const QByteArray& name)
    {
        const std::optional<PosixFile::FileStamp> stamp = PosixFile::StampOf(cardPath(name));
        return stamp ? stamp->inode : 0;
    }
    // Selects the entry whose file name is exactly `name`; its text may look like another's.
    void selectCard(const QByteArray& name)
    {
        contacts()->Refresh();
        for (int row = 0; row < contacts()->Count(); ++row) {
            contacts()->SelectEntry(row);
            if (contacts()->SelectedEntry() == name)
                return;
        }
        QFAIL("no entry of that name");
    }
    void doubleClick(const QString& entry)
    {
        const int row = int(entriesOf(contacts()).indexOf(entry));
        REQUIRE_FIXTURE(row >= 0, qPrintable(QStringLiteral("no entry ") + entry));
        // A person's double-click: a click, then the second press that the system reports as
        // a double-click.
        const QPoint at = contacts()->EntryRect(row).center();
        QTest::mouseClick(contacts()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(contacts()->viewport(), Qt::LeftButton, {}, at);
    }
};

// The entries of the context menu that `open` brings up, and whether each can be chosen; the
// entry `pick` is chosen from the keyboard, or the menu is closed.
struct MenuSeen
{
    QStringList entries;
    QList<bool> enabled;
};

inline MenuSeen useMenu(const std::function<void()>& open, const QString& pick)
{
    MenuSeen seen;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer.stop();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            seen.entries << action->text();
            seen.enabled << action->isEnabled();
            if (action->text() == pick && action->isEnabled())
                chosen = action;
        }
        if (chosen) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    timer.start(5);
    open();
    return seen;
}

// How a person asks for the context menu of `control`, a list.
enum class MenuBy { RightButton, MenuKey, ShiftF10 };

inline void askForMenu(QWidget* control, MenuBy by)
{
    auto* list = qobject_cast<FileList*>(control);
    switch (by) {
    case MenuBy::RightButton: {
        QWidget* target = list ? list->viewport() : control;
        QWidget* window = control->window();
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                          target->mapTo(window, target->rect().center()));
        break;
    }
    case MenuBy::MenuKey: {
        // What the platform sends the focused control for the Menu key.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(),
                                control->mapToGlobal(QPoint()));
        QApplication::sendEvent(control, &event);
        break;
    }
    case MenuBy::ShiftF10:
        QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier);
        break;
    }
}
