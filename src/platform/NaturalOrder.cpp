#include "platform/NaturalOrder.h"

#include <algorithm>
#include <vector>

namespace {

// A key that orders by plain comparison: case folded, and each run of digits written as a '0'
// marker, its length without leading zeros, then the digits, so longer numbers sort later.
QString naturalKey(const QString& name)
{
    QString key;
    key.reserve(name.size() + 4);
    const QString folded = name.toCaseFolded();
    for (qsizetype i = 0; i < folded.size();) {
        if (!folded[i].isDigit() || folded[i].unicode() > 0x7F) {
            key += folded[i++];
            continue;
        }
        qsizetype end = i;
        while (end < folded.size() && folded[end].unicode() >= u'0' &&
               folded[end].unicode() <= u'9')
            ++end;
        qsizetype first = i;
        while (first < end - 1 && folded[first] == u'0')
            ++first;
        key += u'0';
        key += QChar(char16_t(0x30 + (end - first)));
        key += QStringView(folded).mid(first, end - first);
        i = end;
    }
    return key;
}

} // namespace

void SortNaturally(QStringList& names)
{
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(size_t(names.size()));
    for (QString& name : names)
        keyed.emplace_back(naturalKey(name), std::move(name));
    std::sort(keyed.begin(), keyed.end());
    for (qsizetype i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[size_t(i)].second);
}
