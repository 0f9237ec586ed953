#include "store/ContactSearch.h"

namespace {

bool isDigitSeparator(QChar ch)
{
    return ch == u' ' || ch == u'.' || ch == u'-' || ch == u'(' || ch == u')' || ch == u'[' ||
           ch == u']';
}

} // namespace

QString ContactSearch::Folded(QStringView text)
{
    // Decomposed, an accented letter is its base letter followed by marks, which go.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar ch : decomposed) {
        if (ch.category() != QChar::Mark_NonSpacing)
            folded += ch;
    }
    return folded.toCaseFolded();
}

QString ContactSearch::DigitsJoined(QStringView folded)
{
    QString joined;
    joined.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const QChar ch = folded[i];
        if (isDigitSeparator(ch) && !joined.isEmpty() && joined.back().isDigit()) {
            // Dropped only when the run of separators ends in a digit.
            qsizetype next = i;
            while (next < folded.size() && isDigitSeparator(folded[next]))
                ++next;
            if (next < folded.size() && folded[next].isDigit()) {
                i = next - 1;
                continue;
            }
        }
        joined += ch;
    }
    return joined;
}

ContactSearch::Query::Query(QStringView typed)
{
    const QString folded = Folded(typed.trimmed());
    bool anyDigit = false;
    bool onlyDigits = !folded.isEmpty();
    for (const QChar ch : folded) {
        anyDigit = anyDigit || ch.isDigit();
        onlyDigits = onlyDigits && (ch.isDigit() || isDigitSeparator(ch));
    }
    m_digits = anyDigit && onlyDigits;
    if (!m_digits) {
        m_folded = folded;
        return;
    }
    for (const QChar ch : folded) {
        if (ch.isDigit())
            m_folded += ch;
    }
}

bool ContactSearch::Query::FoundIn(QStringView text) const
{
    if (IsEmpty())
        return false;
    const QString folded = Folded(text);
    return (m_digits ? DigitsJoined(folded) : folded).contains(m_folded);
}
