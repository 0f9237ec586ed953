#include "platform/NaturalOrder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Bytes as the allocator hands them out, not cleared: the pages of the part never written are
// never touched, so room kept for the worst case costs no memory.
class KeyBuffer
{
public:
    explicit KeyBuffer(std::size_t size)
        : m_bytes(std::make_unique_for_overwrite<char[]>(size)), m_size(size)
    {
    }
    char* data() const { return m_bytes.get(); }
    std::size_t size() const { return m_size; }
    // Room for at least `size` bytes, the `used` ones kept.
    void grow(std::size_t size, std::size_t used)
    {
        auto bytes = std::make_unique_for_overwrite<char[]>(size);
        std::memcpy(bytes.get(), m_bytes.get(), used);
        m_bytes = std::move(bytes);
        m_size = size;
    }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size;
};

// Writes at `out` the characters from `p` to `end` (UTF-8 bytes or ASCII characters), ASCII
// letters folded to lower case and each run of digits written as a '0' marker, its length
// without leading zeros, then the digits, so that longer numbers sort later. Returns the end of
// what it wrote, at most one byte more than the name for every digit run. `seen` gathers the
// bits of every character, so that the caller learns whether any was beyond ASCII.
template <typename Char>
char* writeNaturalKey(char* out, const Char* p, const Char* end, unsigned& seen)
{
    while (p < end) {
        const auto c = static_cast<unsigned>(*p);
        if (c - '0' > 9) {
            seen |= c;
            *out++ = char(c - 'A' <= 'Z' - 'A' ? c - 'A' + 'a' : c);
            ++p;
            continue;
        }
        const Char* run = p;
        while (p < end && static_cast<unsigned>(*p) - '0' <= 9)
            ++p;
        while (run < p - 1 && static_cast<unsigned>(*run) == '0')
            ++run;
        *out++ = '0';
        *out++ = char(p - run);
        while (run < p)
            *out++ = char(*run++);
    }
    return out;
}

// Appends the key of a name in UTF-8 at `used` in `keys`, growing it as needed: case folded,
// with the digit runs encoded as above. A key takes at most three bytes for every byte folded.
// Most names are ASCII: their key is written straight away, and only a name with other
// characters is folded by Qt and written again.
void appendNaturalKey(KeyBuffer& keys, std::size_t& used, std::string_view name)
{
    if (keys.size() - used < 3 * name.size())
        keys.grow(2 * keys.size() + 3 * name.size(), used);
    unsigned seen = 0;
    char* end = writeNaturalKey(keys.data() + used, name.data(), name.data() + name.size(), seen);
    if ((seen & 0x80) != 0) {
        const QByteArray folded =
            QString::fromUtf8(name.data(), qsizetype(name.size())).toCaseFolded().toUtf8();
        if (keys.size() - used < 3 * std::size_t(folded.size()))
            keys.grow(2 * keys.size() + 3 * std::size_t(folded.size()), used);
        end = writeNaturalKey(keys.data() + used, folded.constData(),
                              folded.constData() + folded.size(), seen);
    }
    used = std::size_t(end - keys.data());
}

// The length of the part at the start of `a` and `b` that they share, eight bytes at a time.
std::size_t sharedLength(std::string_view a, std::string_view b)
{
    const std::size_t length = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            break;
    }
    while (i < length && a[i] == b[i])
        ++i;
    return i;
}

struct Keyed
{
    std::uint64_t head;
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t index;
};

// Sorts by `head` alone, stably, a byte at a time from the lowest; a byte that every head shares
// costs one counting pass and no moving. Cheaper than comparisons for the thousands of names a
// book holds.
void radixSortByHead(std::vector<Keyed>& keyed)
{
    if (keyed.size() < 2)
        return;
    std::array<std::array<std::uint32_t, 256>, 8> counts{};
    for (const Keyed& k : keyed)
        for (std::size_t b = 0; b < 8; ++b)
            ++counts[b][(k.head >> (8 * b)) & 0xff];
    const std::size_t n = keyed.size();
    const auto other = std::make_unique_for_overwrite<Keyed[]>(n);
    Keyed* from = keyed.data();
    Keyed* to = other.get();
    for (std::size_t b = 0; b < 8; ++b) {
        auto& count = counts[b];
        if (count[(from[0].head >> (8 * b)) & 0xff] == n)
            continue;
        std::uint32_t at = 0;
        for (std::uint32_t& c : count)
            at += std::exchange(c, at);
        for (std::size_t i = 0; i < n; ++i)
            to[count[(from[i].head >> (8 * b)) & 0xff]++] = from[i];
        std::swap(from, to);
    }
    if (from != keyed.data())
        std::copy(from, from + n, keyed.data());
}

// The keys of names one after another in one buffer, each ending where `ends` says, with eight
// zero bytes after the last, so that eight bytes can be read at the start of any key.
struct Keys
{
    KeyBuffer bytes;
    std::vector<std::uint32_t> ends;

    std::string_view At(std::size_t i) const
    {
        const std::size_t start = i == 0 ? 0 : ends[i - 1];
        return std::string_view(bytes.data() + start, ends[i] - start);
    }
};

template <typename NameAt> Keys keysOf(std::size_t count, const NameAt& nameAt)
{
    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i)
        total += nameAt(i).size();
    Keys keys{KeyBuffer(3 * total + 16), {}};
    std::size_t used = 0;
    keys.ends.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        appendNaturalKey(keys.bytes, used, nameAt(i));
        keys.ends.push_back(std::uint32_t(used));
    }
    if (keys.bytes.size() < used + 8)
        keys.bytes.grow(used + 8, used);
    std::memset(keys.bytes.data() + used, 0, 8);
    return keys;
}

// Books often name every entry alike ("Group 1", "Group 2"...): the part that all keys share
// decides nothing, so comparing starts after it, and the next eight bytes, read as one
// big-endian number, decide most comparisons without touching the buffer.
std::vector<Keyed> keyedAfterSharedPart(const Keys& keys)
{
    const std::size_t count = keys.ends.size();
    std::size_t shared = count == 0 ? 0 : keys.At(0).size();
    for (std::size_t i = 1; i < count && shared > 0; ++i)
        shared = sharedLength(keys.At(0).substr(0, shared), keys.At(i));
    std::vector<Keyed> keyed;
    keyed.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string_view rest = keys.At(i).substr(shared);
        // The bytes past a short key belong to the next one and count as zero.
        std::uint64_t head = 0;
        std::memcpy(&head, rest.data(), 8);
        head = __builtin_bswap64(head);
        if (rest.empty())
            head = 0;
        else if (rest.size() < 8)
            head &= ~(~std::uint64_t(0) >> (8 * rest.size()));
        keyed.push_back(
            {head, std::uint32_t(rest.data() - keys.bytes.data()), std::uint32_t(rest.size()), i});
    }
    return keyed;
}

// The order of `count` names, the one at `i` given by `nameAt(i)`. Every key goes into one
// buffer; the sort then moves small records and compares bytes.
template <typename NameAt>
std::vector<std::uint32_t> orderOf(std::size_t count, const NameAt& nameAt)
{
    const Keys keys = keysOf(count, nameAt);
    std::vector<Keyed> keyed = keyedAfterSharedPart(keys);
    radixSortByHead(keyed);
    // Keys whose first eight bytes tie are put in order by the rest.
    const char* base = keys.bytes.data();
    const auto before = [base, &nameAt](const Keyed& a, const Keyed& b) {
        if (const int c = std::memcmp(base + a.start, base + b.start, std::min(a.length, b.length)))
            return c < 0;
        if (a.length != b.length)
            return a.length < b.length;
        // Names equal but for case keep a fixed order by their own bytes.
        return nameAt(a.index) < nameAt(b.index);
    };
    for (auto run = keyed.begin(); run != keyed.end();) {
        const std::uint64_t head = run->head;
        const auto next =
            std::find_if(run + 1, keyed.end(), [head](const Keyed& k) { return k.head != head; });
        if (next - run > 1)
            std::sort(run, next, before);
        run = next;
    }
    std::vector<std::uint32_t> order;
    order.reserve(count);
    for (const Keyed& k : keyed)
        order.push_back(k.index);
    return order;
}

} // namespace

std::vector<std::uint32_t> NaturalOrderOf(const std::vector<std::string_view>& names)
{
    return orderOf(names.size(), [&names](std::size_t i) { return names[i]; });
}

std::vector<std::uint32_t> NaturalOrderOf(const PosixFile::NameBuffer& names)
{
    return orderOf(names.size(), [&names](std::size_t i) { return names.at(i); });
}

void SortNaturally(std::vector<std::string_view>& names)
{
    std::vector<std::string_view> sorted;
    sorted.reserve(names.size());
    for (const std::uint32_t i : NaturalOrderOf(names))
        sorted.push_back(names[i]);
    names = std::move(sorted);
}

void SortNaturally(QStringList& names)
{
    std::vector<QByteArray> utf8;
    utf8.reserve(size_t(names.size()));
    std::vector<std::string_view> views;
    for (const QString& name : names) {
        utf8.push_back(name.toUtf8());
        views.emplace_back(utf8.back().constData(), size_t(utf8.back().size()));
    }
    SortNaturally(views);
    for (qsizetype i = 0; i < names.size(); ++i)
        names[i] = QString::fromUtf8(views[size_t(i)].data(), qsizetype(views[size_t(i)].size()));
}
