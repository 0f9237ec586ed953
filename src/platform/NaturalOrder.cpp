#include "platform/NaturalOrder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes at `out` the characters from `p` to `end` (UTF-8 bytes or ASCII characters), ASCII
// letters folded to lower case and each run of digits written as a '0' marker, its length
// without leading zeros, then the digits, so that longer numbers sort later. Returns the end of
// what it wrote, at most one byte more than the name for every digit run.
template <typename Char> char* writeNaturalKey(char* out, const Char* p, const Char* end)
{
    while (p < end) {
        const auto c = static_cast<unsigned>(*p);
        if (c - '0' > 9) {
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
void appendNaturalKey(std::string& keys, std::size_t& used, std::string_view name)
{
    const auto ascii = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    };
    QByteArray folded;
    std::string_view source = name;
    if (!ascii(name)) {
        folded = QString::fromUtf8(name.data(), qsizetype(name.size())).toCaseFolded().toUtf8();
        source = std::string_view(folded.constData(), std::size_t(folded.size()));
    }
    if (keys.size() - used < 3 * source.size())
        keys.resize(2 * keys.size() + 3 * source.size());
    char* out = keys.data() + used;
    used = std::size_t(writeNaturalKey(out, source.data(), source.data() + source.size()) -
                       keys.data());
}

} // namespace

std::vector<std::uint32_t> NaturalOrderOf(const std::vector<std::string_view>& names)
{
    // Every key goes into one buffer; the sort then moves small records and compares bytes.
    std::size_t total = 0;
    for (const std::string_view name : names)
        total += name.size();
    std::string keys(3 * total + 16, '\0');
    std::size_t used = 0;
    std::vector<std::uint32_t> ends;
    ends.reserve(names.size());
    for (const std::string_view name : names) {
        appendNaturalKey(keys, used, name);
        ends.push_back(std::uint32_t(used));
    }
    // Books often name every entry alike ("Group 1", "Group 2"...): the part that all keys
    // share decides nothing, so comparing starts after it, and the next eight bytes, read as
    // one big-endian number, decide most comparisons without touching the buffer.
    const auto keyAt = [&keys, &ends](std::size_t i) {
        const std::size_t start = i == 0 ? 0 : ends[i - 1];
        return std::string_view(keys.data() + start, ends[i] - start);
    };
    std::size_t shared = names.empty() ? 0 : keyAt(0).size();
    for (std::size_t i = 1; i < names.size() && shared > 0; ++i) {
        const std::string_view first = keyAt(0).substr(0, shared), key = keyAt(i);
        shared =
            std::size_t(std::mismatch(first.begin(), first.end(), key.begin(), key.end()).first -
                        first.begin());
    }
    struct Keyed
    {
        std::uint64_t head;
        std::uint32_t start;
        std::uint32_t length;
        std::uint32_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        const std::string_view rest = keyAt(i).substr(shared);
        std::uint64_t head = 0;
        for (std::size_t b = 0; b < 8; ++b)
            head = (head << 8) | (b < rest.size() ? static_cast<unsigned char>(rest[b]) : 0U);
        keyed.push_back(
            {head, std::uint32_t(rest.data() - keys.data()), std::uint32_t(rest.size()), i});
    }
    const char* base = keys.data();
    std::sort(keyed.begin(), keyed.end(), [base, &names](const Keyed& a, const Keyed& b) {
        if (a.head != b.head)
            return a.head < b.head;
        if (const int c = std::memcmp(base + a.start, base + b.start, std::min(a.length, b.length)))
            return c < 0;
        if (a.length != b.length)
            return a.length < b.length;
        // Names equal but for case keep a fixed order by their own bytes.
        return names[a.index] < names[b.index];
    });
    std::vector<std::uint32_t> order;
    order.reserve(names.size());
    for (const Keyed& k : keyed)
        order.push_back(k.index);
    return order;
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
