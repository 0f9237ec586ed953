#include "windows/ContactTransfer.h"

#include "controls/Dialogs.h"
#include "format/ContactFile.h"
#include "platform/RunError.h"
#include "platform/SessionEnd.h"
#include "store/ContactExport.h"
#include "store/ContactImport.h"
#include "store/Transfer.h"
#include "store/TransferControl.h"
#include "windows/ErrorReport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <exception>
#include <limits>
#include <memory>

using Reports::TextOf;
using Reports::Transfer;

namespace {

int g_progressDelay = 1000;
// Where the last file dialog ended, so that the next one starts there.
QString g_lastFolder;

QString startFolder()
{
    return g_lastFolder.isEmpty() ? QDir::homePath() : g_lastFolder;
}

QStringList localFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

std::function<void(int)> g_stepHook;
bool g_working = false;
bool g_ranAside = false;

// The work of runAside on a thread of its own; what it raises is kept in `failure`.
std::unique_ptr<QThread> threadFor(const std::function<void(TransferControl&)>& work,
                                   TransferControl& control, std::exception_ptr& failure)
{
    return std::unique_ptr<QThread>(QThread::create([&work, &control, &failure] {
        g_ranAside = QThread::currentThread() != qApp->thread();
        try {
            work(control);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
}

void setUpProgress(QProgressDialog& progress, const QString& title, const QString& name)
{
    progress.setObjectName(name);
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Shown by a timer of runAside's, never by the dialog's own guess of the time left.
    progress.setMinimumDuration(std::numeric_limits<int>::max());
}

// Where runAside waits for its work: an event loop that the work's end, the dialog's Cancel and
// the timer that shows the dialog wake, while another timer moves the dialog's bar.
class AsideWait
{
public:
    AsideWait(QThread& thread, QProgressDialog& progress, TransferControl& control)
        : m_progress(progress), m_control(control)
    {
        QObject::connect(&thread, &QThread::finished, &m_loop, [this] {
            m_finished = true;
            wake();
        });
        QObject::connect(&progress, &QProgressDialog::canceled, &m_loop, [this] {
            m_control.stop = true;
            wake();
        });
        m_shower.setSingleShot(true);
        QObject::connect(&m_shower, &QTimer::timeout, &m_loop, [this] {
            if (!m_control.Stopped())
                m_progress.show();
            wake();
        });
        QObject::connect(&m_ticker, &QTimer::timeout, &progress, [this] {
            const int value = m_control.permille.load(std::memory_order_relaxed);
            if (m_progress.isVisible() && !m_progress.wasCanceled() && value > m_progress.value())
                m_progress.setValue(std::min(999, value));
        });
    }

    // Waits for the work, once started, to end; the application's end tells it to stop.
    void untilFinished()
    {
        m_shower.start(g_progressDelay);
        m_ticker.start(20);
        while (!m_finished) {
            m_woken = false;
            const bool input = m_progress.isVisible() && !m_control.Stopped();
            m_loop.exec(input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
            // Left by none of the above: the application is ending (the session, or Qt after the
            // display was lost), and an event loop would return at once from now on.
            if (!m_woken || SessionEnd::Requested()) {
                m_control.stop = true;
                break;
            }
        }
    }

private:
    void wake()
    {
        m_woken = true;
        m_loop.quit();
    }

    QProgressDialog& m_progress;
    TransferControl& m_control;
    QEventLoop m_loop;
    QTimer m_shower;
    QTimer m_ticker;
    bool m_finished = false;
    bool m_woken = false;
};

// Runs `work` on a thread of its own, so that the windows keep painting and answering while it
// runs; whether it ran to its end rather than being stopped. A progress dialog, which can stop
// it, shows once the work has taken the delay; until then, and while a stopped work comes to its
// end, the user's input waits, so that nothing else starts meanwhile. The work touches no widget:
// it reads `control`'s stop and keeps its progress there. An error it raises is raised here, on
// the window's thread. The end of the session stops it at once and waits for it.
bool runAside(QWidget* parent, const QString& title, const QString& label, const QString& name,
              const std::function<void(TransferControl&)>& work)
{
    if (SessionEnd::Requested())
        return false;
    TransferControl control;
    control.afterStep = g_stepHook;
    std::exception_ptr failure;
    const std::unique_ptr<QThread> thread = threadFor(work, control, failure);
    QProgressDialog progress(label, TextOf(Transfer::ProgressCancel), 0, 1000, parent);
    setUpProgress(progress, title, name);
    AsideWait wait(*thread, progress, control);

    g_working = true;
    thread->start();
    wait.untilFinished();
    thread->wait();
    g_working = false;
    if (failure)
        std::rethrow_exception(failure);
    return !control.Stopped();
}

// The formats the export's file dialog offers, in its filters' order; the first is proposed.
struct Offered
{
    Transfer filter;
    ExportFormat format;
};
constexpr Offered kOffered[] = {{Transfer::VCard3Filter, ExportFormat::VCard3},
                                {Transfer::VCard4Filter, ExportFormat::VCard4},
                                {Transfer::CsvFilter, ExportFormat::Csv}};

ExportFormat formatOfFilter(const QString& filter)
{
    for (const Offered& offered : kOffered) {
        if (TextOf(offered.filter) == filter)
            return offered.format;
    }
    return kOffered[0].format;
}

// A name the file dialog can propose for `subject`: no folder separators in it.
QString fileNameFor(const QString& subject)
{
    QString name = subject;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name.trimmed().isEmpty() ? QStringLiteral("contacts") : name;
}

} // namespace

QStringList ContactTransfer::AskFilesToImport(QWidget* parent)
{
    QFileDialog dialog(parent, TextOf(Transfer::ImportTitle), startFolder());
    dialog.setObjectName(QStringLiteral("ImportFiles"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters({TextOf(Transfer::ImportFilter), TextOf(Transfer::AllFilesFilter)});
    if (dialog.exec() != QDialog::Accepted || SessionEnd::Requested())
        return {};
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty())
        g_lastFolder = QFileInfo(files.constFirst()).absolutePath();
    return files;
}

namespace {

// Of the files dropped, those the import takes (.vcf, .vcard, .csv), or the others.
QStringList droppedFiles(const QMimeData* data, bool contactFiles)
{
    QStringList files = localFiles(data);
    files.removeIf([contactFiles](const QString& file) {
        return Format::IsContactFileName(file) != contactFiles;
    });
    return files;
}

// Watches one window's drag and drop events.
class DropFilter : public QObject
{
public:
    DropFilter(QWidget* window, ContactTransfer::DropImport import)
        : QObject(window), m_window(window), m_import(std::move(import))
    {
        window->setAcceptDrops(true);
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (takes(drag->mimeData()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!takes(drop->mimeData()))
                return true;
            const QStringList files = droppedFiles(drop->mimeData(), true);
            const QStringList refused = droppedFiles(drop->mimeData(), false);
            drop->acceptProposedAction();
            QMetaObject::invokeMethod(
                this, [this, files, refused] { m_import(files, refused); }, Qt::QueuedConnection);
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool takes(const QMimeData* data) const
    {
        // Only while no other window is open over it, and no import or export is at work: one
        // started meanwhile would write into the same group at the same time.
        const QWidget* modal = QApplication::activeModalWidget();
        return (modal == nullptr || modal == m_window) && !g_working &&
               !droppedFiles(data, true).isEmpty();
    }

    QWidget* m_window;
    ContactTransfer::DropImport m_import;
};

} // namespace

void ContactTransfer::AcceptDroppedFiles(QWidget* window, DropImport import)
{
    new DropFilter(window, std::move(import));
}

ContactTransfer::Search ContactTransfer::FindContact(QWidget* parent, ContactImporter& importer)
{
    const bool done =
        runAside(parent, TextOf(Transfer::ProgressTitle), TextOf(Transfer::ProgressReading),
                 QStringLiteral("ImportProgress"),
                 [&importer](TransferControl& control) { RunImport(importer, &control); });
    if (!done)
        return Search::Stopped;
    return importer.HoldsContact() ? Search::Found : Search::NoContact;
}

ImportSummary ContactTransfer::Import(QWidget* parent, ContactImporter& importer,
                                      const QByteArray& folder, const QString& group)
{
    importer.Into(folder);
    ImportSummary summary;
    // Finishing syncs and names what was written, which takes a while for many cards: it is
    // part of the work, stopped or not.
    runAside(parent, TextOf(Transfer::ProgressTitle), TextOf(Transfer::ProgressImport).arg(group),
             QStringLiteral("ImportProgress"), [&importer, &summary](TransferControl& control) {
                 RunImport(importer, &control);
                 summary = importer.Finish();
             });
    return summary;
}

void ContactTransfer::ShowSummary(QWidget* parent, const QString& group,
                                  const ImportSummary& summary)
{
    Dialogs::MsgBox(parent, ImportSummaryText(group, summary), ImportSummaryStyle(summary),
                    TextOf(Transfer::ImportTitle));
}

void ContactTransfer::Export(QWidget* parent, const Book& book, const QByteArray& folder,
                             const std::vector<QByteArray>& names, const QString& subject,
                             Reports::Report report)
{
    const ExportFormat proposed = kOffered[0].format;
    QFileDialog dialog(
        parent, TextOf(names.empty() ? Transfer::ExportGroupTitle : Transfer::ExportContactTitle),
        startFolder());
    dialog.setObjectName(QStringLiteral("ExportFile"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const Offered& offered : kOffered)
        filters << TextOf(offered.filter);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    dialog.setDefaultSuffix(ExportSuffix(proposed));
    dialog.selectFile(fileNameFor(subject) + QLatin1Char('.') + ExportSuffix(proposed));
    // A name typed without its ending gets the chosen format's; the dialog changes the ending
    // of a name that has one itself.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
        dialog.setDefaultSuffix(ExportSuffix(formatOfFilter(f)));
    });
    if (dialog.exec() != QDialog::Accepted || SessionEnd::Requested() ||
        dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    g_lastFolder = QFileInfo(path).absolutePath();
    const ExportFormat format = formatOfFilter(dialog.selectedNameFilter());
    const QByteArray target = QFile::encodeName(path);
    try {
        // A file stopped before its last card is not written at all.
        runAside(parent, TextOf(Transfer::ProgressExportTitle),
                 TextOf(Transfer::ProgressExport).arg(subject), QStringLiteral("ExportProgress"),
                 [&](TransferControl& control) {
                     const ExportedFile file = ExportCards(folder, format, names, &control);
                     if (!file.stopped)
                         WriteExportFile(book, target, file.bytes);
                 });
    } catch (const RunError& e) {
        ShowErrorReport(parent, report, e, subject);
    }
}

bool ContactTransfer::Working()
{
    return g_working;
}

bool ContactTransfer::LastWorkRanAside()
{
    return g_ranAside;
}

void ContactTransfer::SetStepHook(std::function<void(int permille)> hook)
{
    g_stepHook = std::move(hook);
}

void ContactTransfer::SetProgressDelay(int milliseconds)
{
    g_progressDelay = milliseconds;
}

int ContactTransfer::ProgressDelay()
{
    return g_progressDelay;
}
