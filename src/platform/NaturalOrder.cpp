#include "platform/NaturalOrder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Appends to `key` the characters from `p` to `end` (UTF-8 bytes or ASCII characters), ASCII
// letters folded to lower case and each run of digits written as a '0' marker, its length
// without leading zeros, then the digits, so that longer numbers sort later.
template <typename Char> void appendNaturalKey(std::string& key, const Char* p, const Char* end)
{
    while (p < end) {
        const auto c = static_cast<unsigned>(*p);
        if (c < '0' || c > '9') {
            key += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            ++p;
            continue;
        }
        const Char* run = p;
        while (p < end && unsigned(*p) >= '0' && unsigned(*p) <= '9')
            ++p;
        while (run < p - 1 && unsigned(*run) == '0')
            ++run;
        key += '0';
        key += char(p - run);
        for (; run < p; ++run)
            key += char(*run);
    }
}

// A key that orders names by plain byte comparison: case folded, in UTF-8, with the digit runs
// encoded as above.
std::string naturalKey(const QString& name)
{
    std::string key;
    key.reserve(size_t(name.size()) + 8);
    const auto* begin = reinterpret_cast<const char16_t*>(name.constData());
    const char16_t* end = begin + name.size();
    if (std::all_of(begin, end, [](char16_t c) { return c < 0x80; })) {
        appendNaturalKey(key, begin, end); // most names: straight from the characters
    } else {
        const QByteArray folded = name.toCaseFolded().toUtf8();
        appendNaturalKey(key, folded.constData(), folded.constData() + folded.size());
    }
    return key;
}

} // namespace

void SortNaturally(QStringList& names)
{
    struct Keyed
    {
        std::string key;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        keyed.push_back({naturalKey(names[i]), i});
    // Names equal but for case keep a fixed order by their own text.
    std::sort(keyed.begin(), keyed.end(), [&names](const Keyed& a, const Keyed& b) {
        if (const int c = a.key.compare(b.key))
            return c < 0;
        return names[a.index] < names[b.index];
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const Keyed& k : keyed)
        sorted.append(names[k.index]);
    names = std::move(sorted);
}
