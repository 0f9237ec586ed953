// In-process cases: ours next to the floor for the same work, on fixtures made here in a
// temporary folder.
#include "controls/FileList.h"
#include "controls/Fonts.h"
#include "store/Book.h"
#include "store/ContactStore.h"
#include "store/GroupStore.h"
#include "windows/frmContactBrowser.h"
#include "windows/frmFindContact.h"
#include "windows/frmGroupBrowser.h"
#include "windows/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The same count serves the group-list case (10,000 group markers) and the delete case (10,000
// cards in one group), so each case and its floor work on the same number of entries.
constexpr int kEntries = 10000;

// One temporary folder for the whole run, made on first use. Every fixture's program folder lies
// under it, and main removes it by hand because the process ends without running the destructors
// of statics.
QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Each case passes its own name, so fixtures made under different names never share files. mkpath
// also makes any missing parents, so the program folder and its groups folder appear in one call.
QString makeProgramFolder(const char* name)
{
    const QString folder = workDir().path() + QLatin1Char('/') + QLatin1String(name);
    QDir().mkpath(folder + QStringLiteral("/groups"));
    return folder;
}

// Opens in write-only mode, which creates or truncates the file. The empty default makes an empty
// marker file. A failed open or a short write ends the process, so no case runs over a fixture
// that is not fully on disk.
void touch(const QString& path, const QByteArray& bytes = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot make %s", qPrintable(path));
}

// A card of about 10 MB, as lines of text with CR LF.
QByteArray tenMegabyteCard()
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 10'000'000; ++i)
        bytes +=
            "Line " + QByteArray::number(i) + " of a large card, with an address and notes\r\n";
    return bytes;
}

// --- refresh of the group list with 10,000 groups --------------------------------------------

QString groupListFolder()
{
    // The lambda runs once, on the first call, and makes 10,000 empty files named "Group number N
    // Group". It returns the groups folder itself, which both refresh cases read.
    static const QString folder = [] {
        const QString program = makeProgramFolder("list");
        for (int i = 0; i < kEntries; ++i)
            touch(program + QStringLiteral("/groups/Group number %1 Group").arg(i));
        return program + QStringLiteral("/groups");
    }();
    return folder;
}

void refresh_ours(benchmark::State& state)
{
    // The list is made and pointed at its folder outside the loop, so only Refresh is timed. Count
    // goes to DoNotOptimize so the refreshed result counts as used.
    FileList list(nullptr);
    list.SetFolder(QFile::encodeName(groupListFolder()));
    for (auto _ : state) {
        list.Refresh();
        benchmark::DoNotOptimize(list.Count());
    }
}

void refresh_floor(benchmark::State& state)
{
    const QByteArray folder = QFile::encodeName(groupListFolder());
    for (auto _ : state) {
        // A new vector each iteration, so the floor pays for its allocations as ours does.
        std::vector<std::string> names;
        DIR* dir = opendir(folder.constData());
        while (const dirent* entry = readdir(dir)) {
            // Skipping names that start with '.' drops "." and "..". The fixture holds only marker
            // files, so every other entry is kept.
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
        // std::string compares bytewise, giving the sort order the floor measures against.
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names.data());
    }
}

// --- open a 10 MB card ---------------------------------------------------------------------------

// A book of one group "Big" holding one card, with the card selected in the group window.
struct CardFixture
{
    // Declared first so it is set before the constructor body calls cardPath() and folder().
    QString program;
    std::unique_ptr<frmMain> main;
    // Members are destroyed in reverse order of declaration, so the group window goes before the
    // main window it was made from.
    std::unique_ptr<frmGroupBrowser> group;

    // Lays out a marker "Big Group", a folder "Big" and a card "Card" in it. Then it loads the
    // main window, selects its only group, and opens and loads that group's window with the card
    // selected. SelectEntry must come before SelectedGroupEntry, which reads the selection.
    CardFixture(const char* name, const QByteArray& card) : program(makeProgramFolder(name))
    {
        QDir().mkpath(program + QStringLiteral("/groups/Big"));
        touch(program + QStringLiteral("/groups/Big Group"));
        touch(cardPath(), card);
        const Book book = Book::In(QFile::encodeName(program));
        main = std::make_unique<frmMain>(book);
        main->Form_Load();
        main->findChild<FileList*>(QStringLiteral("filGroups"))->SelectEntry(0);
        group = std::make_unique<frmGroupBrowser>(main.get(), book, main->SelectedGroupEntry());
        group->Form_Load();
        group->findChild<FileList*>(QStringLiteral("filContacts"))->SelectEntry(0);
    }
    QString cardPath() const { return program + QStringLiteral("/groups/Big/Card"); }
    QByteArray folder() const { return QFile::encodeName(program + QStringLiteral("/groups/Big")); }
};

struct OpenFixture : CardFixture
{
    // The fixture's card is the 10 MB one, so the open cases time a large file.
    OpenFixture() : CardFixture("open", tenMegabyteCard()) {}
};

void open_ours(benchmark::State& state)
{
    // A static, made on the first call before the timed loop starts, so building the 10 MB card
    // and the windows is never timed.
    static OpenFixture fixture;
    for (auto _ : state) {
        // A new window is made and loaded each iteration and destroyed at its end, so teardown is
        // timed too. A load that reports false marks the case as skipped with an error.
        frmContactBrowser contact(fixture.group.get(), fixture.folder(), "Card");
        if (!contact.Form_Load())
            state.SkipWithError("the load was cancelled");
        benchmark::DoNotOptimize(&contact);
    }
}

void open_floor(benchmark::State& state)
{
    static OpenFixture fixture;
    const QString path = fixture.cardPath();
    for (auto _ : state) {
        // The floor reads the file whole and decodes it as UTF-8 into a bare text box. The box is
        // never shown, matching ours, which loads without showing.
        QPlainTextEdit edit;
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        edit.setPlainText(QString::fromUtf8(file.readAll()));
        benchmark::DoNotOptimize(&edit);
    }
}

// --- save a 10 MB card ---------------------------------------------------------------------------

void save_ours(benchmark::State& state)
{
    const QString program = makeProgramFolder("save-ours");
    QDir().mkpath(program + QStringLiteral("/groups/Big"));
    // ContactList gives the folder of group "Big Group" in a book over this program folder. The
    // group folder is made first, just above.
    const QByteArray folder = ContactList(Book::In(QFile::encodeName(program)), "Big Group");
    // The card's CR LF pairs become LF, so the text passed in has plain line breaks. Each
    // iteration saves the same text under the same name, with no encoding or version given.
    const QString text =
        QString::fromUtf8(tenMegabyteCard()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (auto _ : state)
        ContactSave(folder, "Card", text);
}

void save_floor(benchmark::State& state)
{
    const QString program = makeProgramFolder("save-floor");
    const QByteArray folder = QFile::encodeName(program + QStringLiteral("/groups"));
    const QByteArray bytes = tenMegabyteCard();
    // The floor writes the whole card to a temporary name and renames it over "Card", so the card
    // is replaced in one step.
    const QByteArray temp = folder + "/.new", card = folder + "/Card";
    for (auto _ : state) {
        const int fd = open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // write may accept fewer bytes than asked, so the loop goes on from where the last call
        // stopped.
        for (qsizetype done = 0; done < bytes.size();)
            done += write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        // fsync before the rename makes the floor wait for the data to reach the disk, as a
        // durable save must.
        fsync(fd);
        close(fd);
        rename(temp.constData(), card.constData());
    }
}

// --- delete a group with 10,000 contacts -----------------------------------------------------

QString makeBigGroup(const QString& program)
{
    // Rebuilds the group the delete cases remove: a marker and a folder of 10,000 four-byte cards.
    // It returns the folder's path.
    QDir().mkpath(program + QStringLiteral("/groups/Big"));
    touch(program + QStringLiteral("/groups/Big Group"));
    for (int i = 0; i < kEntries; ++i)
        touch(program + QStringLiteral("/groups/Big/Contact %1").arg(i), "card");
    return program + QStringLiteral("/groups/Big");
}

void delete_ours(benchmark::State& state)
{
    const QString program = makeProgramFolder("delete-ours");
    const QByteArray groups = Book::In(QFile::encodeName(program)).GroupsFolder();
    for (auto _ : state) {
        // Rebuilding writes 10,000 files, so timing is paused around it and only GroupDelete is
        // measured. The registration fixes the count at five iterations.
        state.PauseTiming();
        makeBigGroup(program);
        state.ResumeTiming();
        GroupDelete(groups, "Big Group");
    }
}

void delete_floor(benchmark::State& state)
{
    const QString program = makeProgramFolder("delete-floor");
    for (auto _ : state) {
        state.PauseTiming();
        // Paths are built while paused, so the floor's timed part holds only file-system calls.
        const QByteArray folder = QFile::encodeName(makeBigGroup(program));
        const QByteArray marker = folder + " Group";
        state.ResumeTiming();
        // The marker goes first, then the folder's contents, then the folder.
        unlink(marker.constData());
        // Entries are removed relative to this handle with unlinkat, so no full path is built per
        // file. fdopendir takes over the handle, and closedir closes it.
        const int fd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = fdopendir(fd);
        // All names are collected before any is removed, so the folder is not changed while it is
        // being read.
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        for (const std::string& name : names)
            unlinkat(fd, name.c_str(), 0);
        closedir(dir);
        rmdir(folder.constData());
    }
}

// --- open a card of one very long line -------------------------------------------------------
// Ours: the contact window loaded, shown and drawn. Floor: a bare text box of the same size,
// given the same text, shown and drawn, wrapping in the mode that is fastest for that text.

QByteArray oneLine(qsizetype size, bool words)
{
    // When words is set, every eighth byte (indices 7, 15, 23…) becomes a space, giving
    // seven-letter words. For example, size 16 gives "xxxxxxx xxxxxxx ". With no line break, the
    // whole card is one line.
    QByteArray line(size, 'x');
    if (words) {
        for (qsizetype i = 7; i < size; i += 8)
            line[i] = ' ';
    }
    return line;
}

struct LongLineFixture : CardFixture
{
    LongLineFixture(const char* name, qsizetype size, bool words)
        : CardFixture(name, oneLine(size, words))
    {
    }
};

void longLineOurs(benchmark::State& state, LongLineFixture& fixture)
{
    for (auto _ : state) {
        frmContactBrowser contact(fixture.group.get(), fixture.folder(), "Card");
        if (!contact.Form_Load())
            state.SkipWithError("the load was cancelled");
        // Showing and then grabbing renders the window to a pixmap, so layout and drawing of the
        // long line are timed, not only the load.
        contact.show();
        benchmark::DoNotOptimize(contact.grab());
        // Closing unedited writes nothing and must not wait either.
        contact.findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
    }
}

void longLineFloor(benchmark::State& state, LongLineFixture& fixture, bool words)
{
    for (auto _ : state) {
        QPlainTextEdit edit;
        // The size and font are fixed to match the contact window's text box, so both sides lay
        // out the same width of text.
        edit.setFixedSize(393, 201);
        edit.setFont(Fonts::Tahoma(9));
        // A line with no spaces gets WrapAnywhere. Text with spaces keeps the box's default mode.
        if (!words)
            edit.setWordWrapMode(QTextOption::WrapAnywhere);
        QFile file(fixture.cardPath());
        file.open(QIODevice::ReadOnly);
        edit.setPlainText(QString::fromUtf8(file.readAll()));
        edit.show();
        benchmark::DoNotOptimize(edit.grab());
    }
}

LongLineFixture& oneMegabyteWord()
{
    // 1 << 20 is 1,048,576 bytes. The 20 MB case below uses 20 << 20, which is 20,971,520 bytes.
    // Each fixture has its own name, so each has its own folder.
    static LongLineFixture fixture("line-1mb", 1 << 20, false);
    return fixture;
}
LongLineFixture& oneMegabyteOfWords()
{
    static LongLineFixture fixture("words-1mb", 1 << 20, true);
    return fixture;
}
LongLineFixture& twentyMegabyteLine()
{
    static LongLineFixture fixture("line-20mb", 20 << 20, false);
    return fixture;
}

void line1mb_ours(benchmark::State& state)
{
    longLineOurs(state, oneMegabyteWord());
}
void line1mb_floor(benchmark::State& state)
{
    longLineFloor(state, oneMegabyteWord(), false);
}
void words1mb_ours(benchmark::State& state)
{
    longLineOurs(state, oneMegabyteOfWords());
}
void words1mb_floor(benchmark::State& state)
{
    longLineFloor(state, oneMegabyteOfWords(), true);
}
void line20mb_ours(benchmark::State& state)
{
    longLineOurs(state, twentyMegabyteLine());
    // ru_maxrss is the peak resident size of the whole process so far, in KiB on Linux. Divided by
    // 1024 it gives MiB, and it also covers every case run earlier.
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = double(usage.ru_maxrss) / 1024.0;
}
void line20mb_floor(benchmark::State& state)
{
    longLineFloor(state, twentyMegabyteLine(), false);
}

// --- finding a contact in 10,000 cards of 100 groups ----------------------------------------

constexpr int kSearchGroups = 100;
// 100 groups of 100 cards of 2,048 bytes make 20,480,000 bytes, the 20 MB the comment below speaks
// of.
constexpr int kCardsPerGroup = 100;
constexpr qsizetype kCardSize = 2048;
// What the first search looks for; grep is given the same.
constexpr char kSearchWord[] = "plumber";

// 20 MB of cards: each a name, a phone number, an e-mail address and lines of notes; some
// names have accents, and one card in fifty mentions a plumber.
struct SearchBook
{
    QString program;
    qint64 cardBytes = 0;

    // Builds a new Book over the program folder on each call.
    Book book() const { return Book::In(QFile::encodeName(program)); }

    SearchBook() : program(makeProgramFolder("search"))
    {
        static const char* const first[] = {"Anna",  "Bob",  "Carla", "David", "Élodie", "Frank",
                                            "Grace", "José", "Karl",  "Lena",  "Zoë",    "Marc"};
        static const char* const last[] = {"Smith", "Jones", "Müller", "García", "Brown", "Dubois"};
        static const char* const words[] = {
            "street",   "phone", "mobile", "birthday", "met",   "conference", "lives",  "near",
            "the",      "park",  "office", "call",     "after", "six",        "family", "garden",
            "children", "dog",   "school", "work",     "and",   "house"};
        // A linear congruential generator with a fixed seed, so every run makes the same cards.
        // The low 8 bits are dropped before the modulo. Each call advances the seed, so the order
        // of the calls decides the content.
        std::uint32_t seed = 7;
        const auto next = [&seed](std::uint32_t below) {
            seed = seed * 1664525U + 1013904223U;
            return (seed >> 8) % below;
        };
        // Each group gets a marker "Group g Group" and a folder "Group g" for its cards.
        for (int g = 0; g < kSearchGroups; ++g) {
            const QString group = QStringLiteral("Group %1").arg(g);
            touch(program + QStringLiteral("/groups/") + group + QStringLiteral(" Group"));
            QDir().mkpath(program + QStringLiteral("/groups/") + group);
            for (int c = 0; c < kCardsPerGroup; ++c) {
                // The "g-c" suffix makes each name unique, for example "Anna Smith 3-17", even
                // when first and last names repeat.
                const QString name =
                    QStringLiteral("%1 %2 %3-%4")
                        .arg(QString::fromUtf8(first[next(12)]), QString::fromUtf8(last[next(6)]))
                        .arg(g)
                        .arg(c);
                // Area codes fall in 200–999, then 100–999 and 1000–9999. Mail names are numbers
                // below 100,000.
                QByteArray card =
                    name.toUtf8() + "\r\nPhone: +1 (" + QByteArray::number(200 + next(800)) + ") " +
                    QByteArray::number(100 + next(900)) + "-" +
                    QByteArray::number(1000 + next(9000)) +
                    "\r\nEmail: " + QByteArray::number(next(100000)) + "@example.com\r\n";
                // About one card in fifty, chosen by the same generator, gets the line the first
                // search finds.
                if (next(50) == 0)
                    card += "Our plumber's number is on the fridge\r\n";
                // Filler lines hold 5 to 14 words drawn from the 22 and are added until the card
                // holds at least 2,048 bytes. The truncation then cuts it to exactly 2,048,
                // possibly mid-word.
                while (card.size() < kCardSize) {
                    for (std::uint32_t w = 5 + next(10); w > 0; --w)
                        card += QByteArray(words[next(22)]) + ' ';
                    card += "\r\n";
                }
                card.truncate(kCardSize);
                touch(program + QStringLiteral("/groups/") + group + u'/' + name, card);
                cardBytes += card.size();
            }
        }
    }
};

SearchBook& searchBook()
{
    static SearchBook book;
    return book;
}

// The memory the process holds in RAM, after handing back what malloc holds freed: what a
// window's index takes is what this grows by. The count of malloc's own allocations would not
// do: memory the index maps for huge pages is not all resident, nor is all of it malloc's.
std::size_t residentAfterTrim()
{
    ::malloc_trim(0);
    // malloc_trim(0) first hands freed heap back to the kernel. Then the second field of statm,
    // the resident page count, is multiplied by the page size to give bytes.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    long size = 0, resident = 0;
    if (!statm || std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
        qFatal("cannot read /proc/self/statm");
    std::fclose(statm);
    return std::size_t(resident) * std::size_t(::sysconf(_SC_PAGESIZE));
}

// Opens the find window, types the word at once and draws the results.
void search_first_ours(benchmark::State& state)
{
    SearchBook& book = searchBook();
    // Each iteration makes, loads and shows a new window and sets the whole word at once, not key
    // by key. grab then draws the results.
    for (auto _ : state) {
        frmFindContact find(nullptr, book.book());
        find.Form_Load();
        find.show();
        find.findChild<QLineEdit*>(QStringLiteral("txtFind"))
            ->setText(QString::fromLatin1(kSearchWord));
        benchmark::DoNotOptimize(find.grab());
    }
    // The index's memory, once more and untimed: trimming the heap first would slow the runs
    // timed, which reuse what the run before freed.
    const std::size_t before = residentAfterTrim();
    {
        frmFindContact find(nullptr, book.book());
        find.Form_Load();
        state.counters["index_mib"] = double(residentAfterTrim() - before) / (1 << 20);
    }
    // 20,480,000 bytes over 2^20 comes to about 19.53 MiB.
    state.counters["cards_mib"] = double(book.cardBytes) / (1 << 20);
}

// The same words over the same folder with grep, as a process of its own.
void search_first_floor(benchmark::State& state)
{
    const QByteArray groups = QFile::encodeName(searchBook().program + QStringLiteral("/groups"));
    // -r searches the folder tree, -i ignores case, -l prints only file names, and -F takes the
    // word as a fixed string.
    const char* argv[] = {"grep", "-rilF", kSearchWord, groups.constData(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // grep's standard output goes to /dev/null, so writing its list to a terminal is not timed.
    // The file actions are set up once, outside the loop.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "grep", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            qFatal("cannot start grep");
        int status = 0;
        ::waitpid(pid, &status, 0);
        // grep exits with 0 only when something matched, so any other ending stops the run instead
        // of timing a search that found nothing.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            qFatal("grep found nothing");
    }
    posix_spawn_file_actions_destroy(&actions);
}

// Key by key in the open window, each keystroke's results drawn: names, digits and words typed
// and taken back. An iteration's time is its slowest keystroke.
void search_keystroke_ours(benchmark::State& state)
{
    // A static window, loaded and shown once by the initializer of loaded on the first call. Every
    // later run reuses it. Passing loaded to DoNotOptimize keeps the one-time step in use.
    static frmFindContact find(nullptr, searchBook().book());
    static const bool loaded = [] {
        find.Form_Load();
        find.show();
        return true;
    }();
    benchmark::DoNotOptimize(loaded);
    auto* box = find.findChild<QLineEdit*>(QStringLiteral("txtFind"));
    auto* results = find.findChild<QWidget*>(QStringLiteral("lstResults"));
    const QStringList typed = {QStringLiteral("plumber"), QStringLiteral("555 12"),
                               QStringLiteral("elodie"), QStringLiteral("zz")};
    const auto press = [box](int key, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(box, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(box, &up);
    };
    // Each string is typed character by character as press-and-release pairs, then taken back with
    // one Backspace per character. The box is empty again at the end, so each iteration starts
    // alike. The four strings have 21 characters, so there are 42 keys.
    std::vector<std::function<void()>> keys;
    for (const QString& text : typed) {
        for (const QChar ch : text)
            keys.emplace_back([press, ch] { press(Qt::Key_unknown, QString(ch)); });
        for (qsizetype i = 0; i < text.size(); ++i)
            keys.emplace_back([press] { press(Qt::Key_Backspace, QString()); });
    }
    for (auto _ : state) {
        double slowest = 0;
        for (const auto& key : keys) {
            const auto start = std::chrono::steady_clock::now();
            key();
            benchmark::DoNotOptimize(results->grab());
            // Each key is timed together with drawing its results, and the slowest one is kept.
            slowest = std::max(
                slowest,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // With UseManualTime in the registration, this time replaces the loop's own wall time.
        state.SetIterationTime(slowest);
    }
}

} // namespace

// Cases run in the order they are registered here, unless a filter is given on the command line.
BENCHMARK(search_first_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(search_first_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(search_keystroke_ours)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(refresh_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(refresh_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(open_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(open_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(save_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(save_floor)->Unit(benchmark::kMillisecond);
BENCHMARK(delete_ours)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(delete_floor)->Unit(benchmark::kMillisecond)->Iterations(5);
// One iteration each, since each long-line case loads, lays out and draws megabytes of text.
BENCHMARK(line1mb_ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(line1mb_floor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(words1mb_ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(words1mb_floor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(line20mb_ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(line20mb_floor)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // Made before any case runs, because the cases create widgets. QApplication takes out the
    // arguments it knows, and Initialize then reads the benchmark's flags from what remains.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The fixtures are function statics holding windows, which must not be destroyed after
    // the application: the process ends here, its output written, without destroying them.
    // Their files go first, which no destructor would remove.
    workDir().remove();
    // _Exit skips stdio's flushing and the atexit handlers, so both streams are flushed by hand
    // first.
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}
