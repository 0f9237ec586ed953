#include "store/ContactSearch.h"

#include "platform/CardCodec.h"
#include "platform/FileName.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool isDigit(char c)
{
    return unsigned(c) - '0' <= 9;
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
    explicit JoiningWriter(qsizetype expected)
        : m_out(expected, Qt::Uninitialized), m_data(m_out.data()), m_room(m_out.size())
    {
    }
    // Writes over `bytes`, which the caller reads ahead of what is written.
    explicit JoiningWriter(QByteArray&& bytes)
        : m_out(std::move(bytes)), m_data(m_out.data()), m_room(m_out.size())
    {
    }
    // Writes over the `size` bytes at `bytes`, which stay the caller's, until the form outgrows
    // them and moves to room of its own.
    JoiningWriter(char* bytes, qsizetype size) : m_data(bytes), m_room(size), m_theirs(true) {}

    const char* Data() const { return m_data; }
    qsizetype Size() const { return m_size; }

    // A byte at a time into the room made for them: as many bytes as the text has units at
    // first, and the units still to come after each run.
    void Put(char c)
    {
        char* out = m_data + m_size;
        char* afterDigit = m_afterDigit < 0 ? nullptr : m_data + m_afterDigit;
        Append(c, out, afterDigit);
        m_size = out - m_data;
        m_afterDigit = afterDigit ? afterDigit - m_data : -1;
    }
    // The one rule: a digit takes back the separators written since the digit before it.
    static void Append(char c, char*& out, char*& afterDigit)
    {
        if (isDigit(c)) {
            if (afterDigit)
                out = afterDigit;
            *out++ = c;
            afterDigit = out;
            return;
        }
        if (!isDigitSeparator(c))
            afterDigit = nullptr;
        *out++ = c;
    }
    // Card bytes up to the first that is not ASCII, whose place it gives; line ends become
    // "\n" as the decoder makes them. The bulk of every card goes through here.
    const char* PutAscii(const char* p, const char* end)
    {
        char* out = m_data + m_size;
        char* afterDigit = m_afterDigit < 0 ? nullptr : m_data + m_afterDigit;
        while (p < end) {
            // Sixteen bytes at a time up to the first digit, CR or byte above ASCII, while no
            // digit stands before them whose separators might still have to go; that byte, and
            // those after a digit, one at a time.
            if (!afterDigit && end - p >= 16) {
                const int plain = PutPlain16(p, out);
                p += plain;
                out += plain;
                if (plain == 16)
                    continue;
            }
            if (!PutOne(p, end, out, afterDigit))
                break;
            ++p;
        }
        m_size = out - m_data;
        m_afterDigit = afterDigit ? afterDigit - m_data : -1;
        return p;
    }
    // One byte of ASCII at `p`, false when it is not ASCII; a CR LF is taken whole.
    static bool PutOne(const char*& p, const char* end, char*& out, char*& afterDigit)
    {
        const char c = *p;
        if (c & 0x80)
            return false;
        if (c == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
        Append(c == '\r' ? '\n' : lowerAscii(c), out, afterDigit);
        return true;
    }
    // Of the sixteen bytes at `p`, those before the first digit, CR or byte above ASCII,
    // folded; gives how many. `out` has room for sixteen, but may lie less than sixteen bytes
    // behind the bytes still to read, which a whole store would overwrite.
    static int PutPlain16(const char* p, char* out)
    {
#ifdef __SSE2__
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
        const __m128i careful = _mm_or_si128(digit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(careful, v)));
        const int plain = mask == 0 ? 16 : __builtin_ctz(mask);
        if (plain == 0)
            return 0;
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)),
                                            _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
        const __m128i folded = _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
        if (std::uintptr_t(out) + 16 <= std::uintptr_t(p) + unsigned(plain)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), folded);
        } else {
            alignas(16) char kept[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(kept), folded);
            std::memcpy(out, kept, std::size_t(plain));
        }
        return plain;
#else
        Q_UNUSED(p);
        Q_UNUSED(out);
        return 0;
#endif
    }
    // A folded run, with `rest` units of text still to come.
    void PutRun(QByteArrayView bytes, qsizetype rest)
    {
        if (m_size + bytes.size() + rest > m_room) {
            m_room = qMax(2 * m_room, m_size + bytes.size() + rest);
            if (m_theirs) // what is written so far moves from the caller's bytes
                m_out = QByteArray(m_data, m_size);
            m_theirs = false;
            m_out.resize(m_room);
            m_data = m_out.data();
        }
        for (const char c : bytes)
            Put(c);
    }
    // The form; over the caller's bytes, it refers to them.
    QByteArray Take()
    {
        if (m_theirs)
            return QByteArray::fromRawData(m_data, m_size);
        m_out.truncate(m_size);
        return std::move(m_out);
    }

private:
    QByteArray m_out;
    char* m_data;
    qsizetype m_room;
    bool m_theirs = false; // writing over the caller's bytes
    qsizetype m_size = 0;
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

// The folded forms of the characters of U+0080..U+07FF, the accented letters of most names and
// cards, as each is first folded alone: its bytes, and its size plus one in the top byte; 0
// while not yet folded, or when longer than seven bytes.
constexpr char16_t kKeptFrom = 0x80;
constexpr char16_t kKeptTo = 0x800;
std::atomic<std::uint64_t> keptFolds[kKeptTo - kKeptFrom] = {};

// A folded run of characters, short ones kept without an allocation.
class FoldedRun
{
public:
    explicit FoldedRun(QStringView run)
    {
        const char16_t c = run.size() == 1 ? run[0].unicode() : 0;
        if (c < kKeptFrom || c >= kKeptTo) {
            m_long = foldedUtf8(run);
            return;
        }
        std::atomic<std::uint64_t>& kept = keptFolds[c - kKeptFrom];
        std::uint64_t packed = kept.load(std::memory_order_relaxed);
        if (packed == 0) {
            m_long = foldedUtf8(run);
            if (m_long.size() > 7)
                return;
            packed = std::uint64_t(m_long.size() + 1) << 56;
            for (qsizetype i = 0; i < m_long.size(); ++i)
                packed |= std::uint64_t(static_cast<unsigned char>(m_long[i])) << (8 * i);
            kept.store(packed, std::memory_order_relaxed);
            return;
        }
        m_size = qsizetype(packed >> 56) - 1;
        for (qsizetype i = 0; i < m_size; ++i)
            m_short[i] = char(packed >> (8 * i));
    }
    QByteArrayView View() const
    {
        return m_size < 0 ? QByteArrayView(m_long) : QByteArrayView(m_short, m_size);
    }

private:
    QByteArray m_long;
    char m_short[8] = {};
    qsizetype m_size = -1; // -1: the form is m_long
};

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
        out.PutRun(FoldedRun(text.mid(i, end - i)).View(), text.size() - end);
        i = end;
    }
    return out.Take();
}

namespace {

// The searchable form of a card's `size` bytes in UTF-8, which `out` writes over.
QByteArray searchableUtf8Card(JoiningWriter& out, qsizetype size)
{
    // Read as the decoder reads it, without turning the whole card into text: ASCII is folded
    // here, the runs of other characters are decoded and folded whole, and line ends become
    // "\n". The form is written over the card's own bytes, behind the reading: folded ASCII is
    // never longer than what it was made from. A folded run may be ("\uFDFA" is 3 bytes and
    // folds to 33); before one would overtake the reading, the bytes still to read are moved
    // aside.
    QByteArray aside;
    bool inPlace = true;
    const char* p = out.Data();
    const char* end = p + size;
    while ((p = out.PutAscii(p, end)) < end) {
        const char* run = p + 1;
        while (run < end && (*run & 0x80))
            ++run;
        // QString::fromUtf8 would drop a byte order mark that starts the run, which the
        // card's text keeps.
        const QByteArrayView bytesOfRun(p, run - p);
        // One character of two bytes, the most common run, is decoded here.
        const char16_t pair =
            bytesOfRun.size() == 2 ? char16_t((p[0] & 0x1F) << 6 | (p[1] & 0x3F)) : char16_t(0);
        const FoldedRun foldedRun(pair ? QStringView(&pair, 1)
                                  : bytesOfRun.startsWith("\xEF\xBB\xBF")
                                      ? QStringView(CardCodec::DecodeText(bytesOfRun))
                                      : QStringView(QString::fromUtf8(bytesOfRun)));
        const QByteArrayView folded = foldedRun.View();
        if (inPlace && out.Size() + folded.size() > run - out.Data()) {
            aside = QByteArray(run, end - run);
            inPlace = false;
            run = aside.constData();
            end = run + aside.size();
        }
        out.PutRun(folded, end - run);
        p = run;
    }
    return out.Take();
}

} // namespace

QByteArray ContactSearch::SearchableCard(QByteArray bytes)
{
    if (!CardCodec::IsUtf8(bytes))
        return Searchable(CardCodec::Decode(bytes).text);
    const qsizetype size = bytes.size();
    JoiningWriter out(std::move(bytes));
    return searchableUtf8Card(out, size);
}

QByteArray ContactSearch::SearchableCardOver(char* bytes, qsizetype size)
{
    const QByteArray card = QByteArray::fromRawData(bytes, size);
    if (!CardCodec::IsUtf8(card))
        return Searchable(CardCodec::Decode(card).text);
    JoiningWriter out(bytes, size);
    return searchableUtf8Card(out, size);
}

QByteArray ContactSearch::SearchableName(QByteArrayView name)
{
    // An ASCII name shows as its bytes: folded here, without the text made first.
    for (const char c : name) {
        if (c & 0x80)
            return Searchable(FileName::Shown(name));
    }
    JoiningWriter out(name.size());
    for (const char c : name)
        out.Put(lowerAscii(c));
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
