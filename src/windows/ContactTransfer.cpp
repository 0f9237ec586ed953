#include "windows/ContactTransfer.h"

#include "controls/Dialogs.h"
#include "format/ContactFile.h"
#include "platform/RunError.h"
#include "platform/SessionEnd.h"
#include "store/ContactExport.h"
#include "store/ContactImport.h"
#include "windows/ErrorReport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QProgressDialog>
#include <QUrl>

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

// Steps the importer until it is done, the user cancels or the session ends; whether it was
// done. A progress dialog shows once the work has taken the delay; until then the user's input
// waits, so that nothing else starts meanwhile.
bool runSteps(QWidget* parent, ContactImporter& importer, const QString& label)
{
    QProgressDialog progress(label, TextOf(Transfer::ProgressCancel), 0, 1000, parent);
    progress.setObjectName(QStringLiteral("ImportProgress"));
    progress.setWindowTitle(TextOf(Transfer::ProgressTitle));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(g_progressDelay);
    progress.setValue(0);
    const qint64 total = std::max<qint64>(1, importer.BytesTotal());
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (;;) {
        if (progress.wasCanceled() || SessionEnd::Requested())
            return false;
        if (!importer.Step())
            return true;
        const int value = int(std::min<qint64>(999, importer.BytesDone() * 1000 / total));
        if (value > progress.value())
            progress.setValue(value);
        if (sinceEvents.elapsed() >= 10 || progress.wasCanceled()) {
            QCoreApplication::processEvents(
                progress.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
            sinceEvents.restart();
        }
    }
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
        // Only while no other window is open over it.
        const QWidget* modal = QApplication::activeModalWidget();
        return (modal == nullptr || modal == m_window) && !droppedFiles(data, true).isEmpty();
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
    if (!runSteps(parent, importer, TextOf(Transfer::ProgressReading)))
        return Search::Stopped;
    return importer.HoldsContact() ? Search::Found : Search::NoContact;
}

ImportSummary ContactTransfer::Import(QWidget* parent, ContactImporter& importer,
                                      const QByteArray& folder, const QString& group)
{
    importer.Into(folder);
    runSteps(parent, importer, TextOf(Transfer::ProgressImport).arg(group));
    return importer.Finish();
}

void ContactTransfer::ShowSummary(QWidget* parent, const QString& group,
                                  const ImportSummary& summary)
{
    Dialogs::MsgBox(parent, ImportSummaryText(group, summary), ImportSummaryStyle(summary),
                    TextOf(Transfer::ImportTitle));
}

void ContactTransfer::Export(QWidget* parent, const QByteArray& folder,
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
    try {
        WriteExportFile(QFile::encodeName(path), ExportCards(folder, format, names).bytes);
    } catch (const RunError& e) {
        ShowErrorReport(parent, report, e, subject);
    }
}

void ContactTransfer::SetProgressDelay(int milliseconds)
{
    g_progressDelay = milliseconds;
}

int ContactTransfer::ProgressDelay()
{
    return g_progressDelay;
}
