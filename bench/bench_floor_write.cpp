// The floor for an import: the plainest loop that puts the same cards on disk. It reads every
// file of a folder (the cards one import wrote) into memory first, untimed; then, timed, makes
// the target folder and writes each file anew under the same name with the same bytes (create,
// write, close), and syncs the file system once at the end. Prints "seconds S".
//
// usage: bench_floor_write SOURCE_FOLDER TARGET_FOLDER
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Card
{
    std::string name;
    std::string bytes;
};

[[noreturn]] void fail(const char* what, const std::string& path)
{
    std::fprintf(stderr, "bench_floor_write: %s %s: %s\n", what, path.c_str(),
                 std::strerror(errno));
    std::exit(1);
}

std::vector<Card> readFolder(const std::string& folder)
{
    std::vector<Card> cards;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        fail("cannot open", folder);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string path = folder + '/' + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail("cannot open", path);
        Card card{entry->d_name, {}};
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0)
                fail("cannot read", path);
            card.bytes.append(buffer, size_t(n));
        }
        ::close(fd);
        cards.push_back(std::move(card));
    }
    ::closedir(dir);
    return cards;
}

void writeCard(int folder, const Card& card, const std::string& target)
{
    const int fd =
        ::openat(folder, card.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        fail("cannot create", target + '/' + card.name);
    if (::write(fd, card.bytes.data(), card.bytes.size()) != ssize_t(card.bytes.size()))
        fail("cannot write", target + '/' + card.name);
    if (::close(fd) != 0)
        fail("cannot close", target + '/' + card.name);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs("usage: bench_floor_write SOURCE_FOLDER TARGET_FOLDER\n", stderr);
        return 2;
    }
    const std::string target = argv[2];
    const std::vector<Card> cards = readFolder(argv[1]);

    const auto start = std::chrono::steady_clock::now();
    if (::mkdir(target.c_str(), 0777) != 0)
        fail("cannot make", target);
    const int folder = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        fail("cannot open", target);
    for (const Card& card : cards)
        writeCard(folder, card, target);
    if (::syncfs(folder) != 0)
        fail("cannot sync", target);
    ::close(folder);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::printf("seconds %.6f\n", elapsed.count());
    return 0;
}
