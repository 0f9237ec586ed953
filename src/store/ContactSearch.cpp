#include "store/ContactSearch.h"

#include "platform/CardCodec.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isDigitSeparator(char c)
{
    return c == ' ' || c == '.' || c == '-' || c == '(' || c == ')' || c == '[' || c == ']';
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Writes the searchable form of text that is already folded, dropping the runs of separators
// between two digits as it goes: a run is written, and taken back when a digit follows it.
class JoiningWriter
{
public:
    explicit JoiningWriter(qsizetype expected) { m_out.reserve(expected); }

    void Put(char c)
    {
        if (isDigit(c)) {
            if (m_afterDigit >= 0)
                m_out.truncate(m_afterDigit);
            m_out += c;
            m_afterDigit = m_out.size();
            return;
        }
        if (!isDigitSeparator(c))
            m_afterDigit = -1;
        m_out += c;
    }
    void Put(QByteArrayView bytes)
    {
        for (const char c : bytes)
            Put(c);
    }
    QByteArray Take() { return std::move(m_out); }

private:
    QByteArray m_out;
    // Where the last digit's end is while only separators followed it; -1 otherwise.
    qsizetype m_afterDigit = -1;
};

// Accents dropped and case folded: decomposed, an accented letter is its base letter followed
// by marks, which go. Folding is done character by character, so a text can be folded in parts.
QByteArray foldedUtf8(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar ch : decomposed) {
        if (ch.category() != QChar::Mark_NonSpacing)
            kept += ch;
    }
    // Qt folds one character to one; the sharp s, which folds to two, is the one that matters.
    return kept.toCaseFolded().replace(u'ß', QLatin1String("ss")).toUtf8();
}

bool isAscii(QByteArrayView bytes)
{
    for (const char c : bytes) {
        if (c & 0x80)
            return false;
    }
    return true;
}

} // namespace

QByteArray ContactSearch::Searchable(QStringView text)
{
    JoiningWriter out(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i].unicode() < 0x80) {
            out.Put(lowerAscii(char(text[i].unicode())));
            ++i;
            continue;
        }
        // Most text is ASCII; the runs between are folded whole.
        qsizetype end = i + 1;
        while (end < text.size() && text[end].unicode() >= 0x80)
            ++end;
        out.Put(foldedUtf8(text.mid(i, end - i)));
        i = end;
    }
    return out.Take();
}

QByteArray ContactSearch::SearchableCard(const QByteArray& bytes)
{
    if (!isAscii(bytes))
        return Searchable(CardCodec::Decode(bytes).text);
    // ASCII reads the same in every encoding a card may have: only its line ends are turned
    // into "\n" here, as the decoder does.
    JoiningWriter out(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            out.Put('\n');
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            continue;
        }
        out.Put(lowerAscii(c));
    }
    return out.Take();
}

qsizetype ContactSearch::Find(QByteArrayView haystack, QByteArrayView needle)
{
    const qsizetype n = needle.size();
    if (n == 0)
        return 0;
    if (haystack.size() < n)
        return -1;
    const char* hay = haystack.data();
    if (n == 1) {
        const void* at = std::memchr(hay, needle[0], std::size_t(haystack.size()));
        return at ? static_cast<const char*>(at) - hay : -1;
    }
    const qsizetype last = haystack.size() - n; // the last place the needle can start
    qsizetype i = 0;
#ifdef __SSE2__
    // Sixteen places at a time: those where the needle's first and last bytes both stand are
    // compared whole.
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i final = _mm_set1_epi8(needle[n - 1]);
    for (; i + 15 <= last; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + n - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, final))));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(hay + i + bit + 1, needle.data() + 1, std::size_t(n - 2)) == 0)
                return i + bit;
            mask &= mask - 1;
        }
    }
#endif
    const void* at =
        ::memmem(hay + i, std::size_t(haystack.size() - i), needle.data(), std::size_t(n));
    return at ? static_cast<const char*>(at) - hay : -1;
}

ContactSearch::Query::Query(QStringView typed)
{
    const QByteArray form = Searchable(typed.trimmed());
    bool anyDigit = false;
    bool onlyDigits = true;
    for (const char c : form) {
        anyDigit = anyDigit || isDigit(c);
        onlyDigits = onlyDigits && (isDigit(c) || isDigitSeparator(c));
    }
    if (anyDigit && onlyDigits) {
        // Digits alone: whatever stands between them in a card is set aside.
        for (const char c : form) {
            if (isDigit(c))
                m_needle += c;
        }
        return;
    }
    // Separators that begin or end the typed text next to a digit may stand between that
    // digit and another in a card, where the searchable form has dropped them.
    qsizetype begin = 0;
    while (begin < form.size() && isDigitSeparator(form[begin]))
        ++begin;
    if (begin == form.size() || !isDigit(form[begin]))
        begin = 0;
    qsizetype end = form.size();
    while (end > begin && isDigitSeparator(form[end - 1]))
        --end;
    if (end == begin || !isDigit(form[end - 1]))
        end = form.size();
    m_needle = form.mid(begin, end - begin);
}
