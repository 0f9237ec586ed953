#include "format/FreeText.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Format::FreeText::Found;
using Format::FreeText::Kind;

// Words that say what a value is. A place ("work", "home") gives its type to telephones and
// e-mail addresses alike; a telephone word only to telephones. A number word ("No.", "Nummer")
// and a joining word ("of", "de") only stand between a label and its value.
enum class Word { Phone, Email, Web, Place, Number, NotAPhone };

struct LabelWord
{
    QStringView text;
    Word what;
    QStringView type; // empty: the word names the kind of value only
};

constexpr std::array kWords = {
    LabelWord{u"mobile", Word::Phone, u"cell"},
    LabelWord{u"mob", Word::Phone, u"cell"},
    LabelWord{u"cell", Word::Phone, u"cell"},
    LabelWord{u"cellphone", Word::Phone, u"cell"},
    LabelWord{u"cellular", Word::Phone, u"cell"},
    LabelWord{u"handy", Word::Phone, u"cell"},
    LabelWord{u"mobil", Word::Phone, u"cell"},
    LabelWord{u"mobiltelefon", Word::Phone, u"cell"},
    LabelWord{u"portable", Word::Phone, u"cell"},
    LabelWord{u"móvil", Word::Phone, u"cell"},
    LabelWord{u"movil", Word::Phone, u"cell"},
    LabelWord{u"celular", Word::Phone, u"cell"},
    LabelWord{u"fax", Word::Phone, u"fax"},
    LabelWord{u"telefax", Word::Phone, u"fax"},
    LabelWord{u"pager", Word::Phone, u"pager"},
    LabelWord{u"tel", Word::Phone, {}},
    LabelWord{u"tél", Word::Phone, {}},
    LabelWord{u"phone", Word::Phone, {}},
    LabelWord{u"telephone", Word::Phone, {}},
    LabelWord{u"téléphone", Word::Phone, {}},
    LabelWord{u"telefon", Word::Phone, {}},
    LabelWord{u"telefonnummer", Word::Phone, {}},
    LabelWord{u"rufnummer", Word::Phone, {}},
    LabelWord{u"festnetz", Word::Phone, {}},
    LabelWord{u"teléfono", Word::Phone, {}},
    LabelWord{u"telefono", Word::Phone, {}},
    LabelWord{u"ph", Word::Phone, {}},
    LabelWord{u"work", Word::Place, u"work"},
    LabelWord{u"office", Word::Place, u"work"},
    LabelWord{u"business", Word::Place, u"work"},
    LabelWord{u"arbeit", Word::Place, u"work"},
    LabelWord{u"dienstlich", Word::Place, u"work"},
    LabelWord{u"geschäftlich", Word::Place, u"work"},
    LabelWord{u"geschaeftlich", Word::Place, u"work"},
    LabelWord{u"büro", Word::Place, u"work"},
    LabelWord{u"buero", Word::Place, u"work"},
    LabelWord{u"travail", Word::Place, u"work"},
    LabelWord{u"bureau", Word::Place, u"work"},
    LabelWord{u"trabajo", Word::Place, u"work"},
    LabelWord{u"oficina", Word::Place, u"work"},
    LabelWord{u"home", Word::Place, u"home"},
    LabelWord{u"private", Word::Place, u"home"},
    LabelWord{u"privat", Word::Place, u"home"},
    LabelWord{u"personal", Word::Place, u"home"},
    LabelWord{u"zuhause", Word::Place, u"home"},
    LabelWord{u"domicile", Word::Place, u"home"},
    LabelWord{u"maison", Word::Place, u"home"},
    LabelWord{u"casa", Word::Place, u"home"},
    LabelWord{u"particular", Word::Place, u"home"},
    LabelWord{u"other", Word::Place, u"other"},
    LabelWord{u"email", Word::Email, {}},
    LabelWord{u"e-mail", Word::Email, {}},
    LabelWord{u"mail", Word::Email, {}},
    LabelWord{u"web", Word::Web, {}},
    LabelWord{u"website", Word::Web, {}},
    LabelWord{u"homepage", Word::Web, {}},
    LabelWord{u"url", Word::Web, {}},
    LabelWord{u"no", Word::Number, {}},
    LabelWord{u"nr", Word::Number, {}},
    LabelWord{u"num", Word::Number, {}},
    LabelWord{u"number", Word::Number, {}},
    LabelWord{u"nummer", Word::Number, {}},
    LabelWord{u"numéro", Word::Number, {}},
    LabelWord{u"número", Word::Number, {}},
    LabelWord{u"numero", Word::Number, {}},
    LabelWord{u"n", Word::Number, {}},
    LabelWord{u"nº", Word::Number, {}},
    LabelWord{u"of", Word::Number, {}},
    LabelWord{u"de", Word::Number, {}},
    LabelWord{u"du", Word::Number, {}},
    LabelWord{u"del", Word::Number, {}},
    LabelWord{u"isbn", Word::NotAPhone, {}},
    LabelWord{u"iban", Word::NotAPhone, {}},
    LabelWord{u"bic", Word::NotAPhone, {}},
    LabelWord{u"swift", Word::NotAPhone, {}},
    LabelWord{u"id", Word::NotAPhone, {}},
    LabelWord{u"customer", Word::NotAPhone, {}},
    LabelWord{u"client", Word::NotAPhone, {}},
    LabelWord{u"account", Word::NotAPhone, {}},
    LabelWord{u"acct", Word::NotAPhone, {}},
    LabelWord{u"order", Word::NotAPhone, {}},
    LabelWord{u"invoice", Word::NotAPhone, {}},
    LabelWord{u"ref", Word::NotAPhone, {}},
    LabelWord{u"reference", Word::NotAPhone, {}},
    LabelWord{u"contract", Word::NotAPhone, {}},
    LabelWord{u"policy", Word::NotAPhone, {}},
    LabelWord{u"membership", Word::NotAPhone, {}},
    LabelWord{u"tax", Word::NotAPhone, {}},
    LabelWord{u"vat", Word::NotAPhone, {}},
    LabelWord{u"ssn", Word::NotAPhone, {}},
    LabelWord{u"kunde", Word::NotAPhone, {}},
    LabelWord{u"kunden", Word::NotAPhone, {}},
    LabelWord{u"kundennr", Word::NotAPhone, {}},
    LabelWord{u"kundennummer", Word::NotAPhone, {}},
    LabelWord{u"kd", Word::NotAPhone, {}},
    LabelWord{u"kdnr", Word::NotAPhone, {}},
    LabelWord{u"konto", Word::NotAPhone, {}},
    LabelWord{u"kontonr", Word::NotAPhone, {}},
    LabelWord{u"kontonummer", Word::NotAPhone, {}},
    LabelWord{u"kto", Word::NotAPhone, {}},
    LabelWord{u"bestellung", Word::NotAPhone, {}},
    LabelWord{u"bestellnr", Word::NotAPhone, {}},
    LabelWord{u"bestellnummer", Word::NotAPhone, {}},
    LabelWord{u"auftrag", Word::NotAPhone, {}},
    LabelWord{u"auftragsnr", Word::NotAPhone, {}},
    LabelWord{u"auftragsnummer", Word::NotAPhone, {}},
    LabelWord{u"rechnung", Word::NotAPhone, {}},
    LabelWord{u"rechnungsnr", Word::NotAPhone, {}},
    LabelWord{u"rechnungsnummer", Word::NotAPhone, {}},
    LabelWord{u"vertrag", Word::NotAPhone, {}},
    LabelWord{u"vertragsnr", Word::NotAPhone, {}},
    LabelWord{u"vertragsnummer", Word::NotAPhone, {}},
    LabelWord{u"referenz", Word::NotAPhone, {}},
    LabelWord{u"steuernummer", Word::NotAPhone, {}},
    LabelWord{u"steuernr", Word::NotAPhone, {}},
    LabelWord{u"steuer-id", Word::NotAPhone, {}},
    LabelWord{u"ust", Word::NotAPhone, {}},
    LabelWord{u"ust-id", Word::NotAPhone, {}},
    LabelWord{u"ust-idnr", Word::NotAPhone, {}},
    LabelWord{u"ustidnr", Word::NotAPhone, {}},
    LabelWord{u"idnr", Word::NotAPhone, {}},
    LabelWord{u"compte", Word::NotAPhone, {}},
    LabelWord{u"commande", Word::NotAPhone, {}},
    LabelWord{u"facture", Word::NotAPhone, {}},
    LabelWord{u"contrat", Word::NotAPhone, {}},
    LabelWord{u"référence", Word::NotAPhone, {}},
    LabelWord{u"tva", Word::NotAPhone, {}},
    LabelWord{u"siret", Word::NotAPhone, {}},
    LabelWord{u"siren", Word::NotAPhone, {}},
    LabelWord{u"cliente", Word::NotAPhone, {}},
    LabelWord{u"cuenta", Word::NotAPhone, {}},
    LabelWord{u"pedido", Word::NotAPhone, {}},
    LabelWord{u"factura", Word::NotAPhone, {}},
    LabelWord{u"contrato", Word::NotAPhone, {}},
    LabelWord{u"referencia", Word::NotAPhone, {}},
    LabelWord{u"nif", Word::NotAPhone, {}},
    LabelWord{u"cif", Word::NotAPhone, {}},
    LabelWord{u"iva", Word::NotAPhone, {}},
};

const LabelWord* labelWord(QStringView word)
{
    for (const LabelWord& w : kWords) {
        if (word.compare(w.text, Qt::CaseInsensitive) == 0)
            return &w;
    }
    return nullptr;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-';
}

// The words of a piece of a line: runs of letters, digits and "-", without "-" at their ends.
// `each` takes them in order until it returns false; returns whether it took every one. A long
// line is looked at a word at a time, never listed whole.
template <typename Each> bool forEachWord(QStringView text, Each each)
{
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isWordChar(text[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && isWordChar(text[end]))
            ++end;
        QStringView word = text.sliced(i, end - i);
        while (word.startsWith(u'-'))
            word = word.sliced(1);
        while (word.endsWith(u'-'))
            word.chop(1);
        if (!word.isEmpty() && !each(word))
            return false;
        i = end;
    }
    return true;
}

QList<QStringView> wordsOf(QStringView text)
{
    QList<QStringView> words;
    forEachWord(text, [&words](QStringView word) {
        words.append(word);
        return true;
    });
    return words;
}

struct Span
{
    qsizetype begin = 0;
    qsizetype end = 0;
    Found found;
};

bool isTaken(const std::vector<Span>& spans, qsizetype at)
{
    return std::any_of(spans.begin(), spans.end(),
                       [at](const Span& s) { return at >= s.begin && at < s.end; });
}

bool overlaps(const std::vector<Span>& spans, qsizetype begin, qsizetype end)
{
    return std::any_of(spans.begin(), spans.end(),
                       [&](const Span& s) { return begin < s.end && s.begin < end; });
}

// Where the text before `at` that may label a value starts: the end of the value before it.
qsizetype labelStart(const std::vector<Span>& spans, qsizetype at)
{
    qsizetype start = 0;
    for (const Span& s : spans) {
        if (s.end <= at)
            start = std::max(start, s.end);
    }
    return start;
}

struct Labels
{
    QStringList types;
    bool phoneWord = false; // a telephone word, or a place word, stands right before
    bool notAPhone = false;
    bool noWords = false; // nothing but spaces and punctuation
};

// The label words that stand right before a value, nearest first, up to the first other word.
Labels labelsBefore(QStringView before, Kind kind)
{
    Labels labels;
    const QList<QStringView> words = wordsOf(before);
    labels.noWords = words.isEmpty();
    bool nearest = true; // no label word but number words stands between this one and the value
    for (qsizetype i = words.size() - 1; i >= 0; --i) {
        const LabelWord* w = labelWord(words[i]);
        if (!w)
            break;
        if (w->what == Word::Number)
            continue;
        if (w->what == Word::NotAPhone) {
            labels.notAPhone = labels.notAPhone || nearest;
            break;
        }
        nearest = false;
        labels.phoneWord = labels.phoneWord || w->what == Word::Phone || w->what == Word::Place;
        const bool fits = w->what == Word::Place || (w->what == Word::Phone && kind == Kind::Phone);
        if (fits && !w->type.isEmpty() && !labels.types.contains(w->type))
            labels.types.prepend(w->type.toString());
    }
    return labels;
}

// "(mobile)" or "(work)" right after a value: its types, and where the brackets end.
qsizetype labelsAfter(QStringView line, qsizetype end, qsizetype limit, Kind kind,
                      QStringList& types)
{
    qsizetype i = end;
    while (i < limit && line[i].isSpace())
        ++i;
    if (i >= limit || line[i] != u'(')
        return end;
    const qsizetype close = line.indexOf(u')', i);
    if (close < 0 || close >= limit)
        return end;
    const QList<QStringView> words = wordsOf(line.sliced(i + 1, close - i - 1));
    if (words.isEmpty())
        return end;
    QStringList found;
    for (const QStringView word : words) {
        const LabelWord* w = labelWord(word);
        if (!w || w->what == Word::NotAPhone)
            return end;
        const bool fits = w->what == Word::Place || (w->what == Word::Phone && kind == Kind::Phone);
        if (fits && !w->type.isEmpty() && !found.contains(w->type))
            found.append(w->type.toString());
    }
    for (const QString& type : std::as_const(found)) {
        if (!types.contains(type))
            types.append(type);
    }
    return close + 1;
}

QString trimmedUrl(QString url)
{
    static const QString trailing = u".,;:!?'\"]}>"_s;
    for (;;) {
        if (url.isEmpty())
            break;
        const QChar last = url.back();
        if (trailing.contains(last)) {
            url.chop(1);
        } else if (last == u')' && url.count(u'(') < url.count(u')')) {
            url.chop(1);
        } else {
            break;
        }
    }
    return url;
}

void findWeb(const QString& line, std::vector<Span>& spans)
{
    // Most lines hold no address at all: the pattern is not run over them.
    const auto isW = [](QChar c) { return c == u'w' || c == u'W'; };
    bool www = false;
    for (qsizetype dot = line.indexOf(u'.'); dot >= 0 && !www; dot = line.indexOf(u'.', dot + 1))
        www = dot >= 3 && isW(line.at(dot - 1)) && isW(line.at(dot - 2)) && isW(line.at(dot - 3));
    if (!www && !line.contains(u"://"))
        return;
    static const QRegularExpression web(
        u"(?<![\\w@./])((?:https?|ftp)://[^\\s<>\"]+|www\\.[^\\s<>\"]+)"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = web.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString url = trimmedUrl(m.captured(1));
        // "www." alone, or a scheme with nothing after it, is no address.
        if (url.size() <= 4 || url.endsWith(u"://"_s))
            continue;
        spans.push_back(
            {m.capturedStart(1), m.capturedStart(1) + url.size(), Found{Kind::Web, url, {}}});
    }
}

void findEmail(const QString& line, std::vector<Span>& spans)
{
    if (!line.contains(u'@'))
        return;
    static const QRegularExpression email(u"(?<![\\w.!#$%&'*+/=?^`{|}~-])(?:mailto:)?"
                                          u"([\\w.!#$%&'*+/=?^`{|}~-]+@[\\w-]+(?:\\.[\\w-]+)+)"_s,
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = email.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString address = m.captured(1);
        while (address.endsWith(u'.') || address.endsWith(u'-'))
            address.chop(1);
        if (!address.contains(u'.', Qt::CaseSensitive) ||
            address.lastIndexOf(u'.') < address.indexOf(u'@'))
            continue;
        const qsizetype begin = m.capturedStart(0);
        const qsizetype end = m.capturedStart(1) + address.size();
        if (overlaps(spans, begin, end))
            continue;
        spans.push_back({begin, end, Found{Kind::Email, address, {}}});
    }
}

bool isPhoneSeparator(QChar c)
{
    return c == u' ' || c == u'-' || c == u'.' || c == u'/' || c == u'(' || c == u')' ||
           c == QChar(0x00A0) || c == QChar(0x2011) || c == QChar(0x2013);
}

// Whether the separators `run` between two groups of digits hold one number together. One or
// two are written inside numbers ("030-1234", "(030) 1234"); three only as a spaced mark, the
// area code set apart ("089 / 12 34 56", "0171 - 123"). A slash or a spaced mark after a group
// longer than an area code stands between two numbers ("0171 1234567 / 0171 7654321"), and a
// spaced mark after a number that starts with no area code between two years ("1985 - 2019").
bool joinsGroups(QStringView run, int groupBefore, bool areaCodeFirst)
{
    const bool spacedMark = run.size() == 3 && run[0] == u' ' && run[2] == u' ' &&
                            (run[1] == u'/' || run[1] == u'-' || run[1] == QChar(0x2013));
    if (run.size() > 2 && !(spacedMark && areaCodeFirst))
        return false;
    const bool between = spacedMark || run.contains(u'/');
    return !between || groupBefore <= 5;
}

// Numbers that are something else: dates, ZIP+4 codes, numbers with thousands separators,
// decimals.
bool isOtherNumber(const QString& text)
{
    static const QRegularExpression other(
        u"^(?:\\d{4}[-/.]\\d{1,2}[-/.]\\d{1,2}|\\d{1,2}[-/.]\\d{1,2}[-/.]\\d{2,4}|\\d{5}-\\d{4}|"
        u"\\d{1,3}(?:\\.\\d{3})+|\\d+\\.\\d+)$"_s);
    // A date's marks may be spaced as an area code's are: "04 / 03 / 1985".
    QString compact = text;
    compact.replace(u" / "_s, u"/"_s).replace(u" - "_s, u"-"_s);
    return other.match(compact).hasMatch();
}

// Whether the number at `i` stands apart, not in the middle of a word or of another number.
bool standsApart(const QString& line, qsizetype i)
{
    if (i == 0)
        return true;
    const QChar prev = line[i - 1];
    return !(
        prev.isLetterOrNumber() || prev == u'+' || prev == u'_' || prev == u'@' ||
        ((prev == u'.' || prev == u',' || prev == u'-') && i > 1 && isAsciiDigit(line[i - 2])));
}

// The digits of a number that starts at `i`, and where its last one ends; end is 0 when it
// has none.
struct DigitRun
{
    qsizetype end = 0;
    int digits = 0;
};

// Reads the groups of digits from `i` on as long as their separators join them into one number
// and no other value has taken them.
DigitRun scanNumber(const QString& line, qsizetype i, bool lead, const std::vector<Span>& spans)
{
    const QChar first = line[i];
    const bool areaCodeFirst = first == u'0' || first == u'(' || first == u'+';
    DigitRun run;
    int group = 0; // digits since the last separators
    qsizetype runStart = -1;
    for (qsizetype j = i + (lead ? 1 : 0); j < line.size() && !isTaken(spans, j); ++j) {
        const QChar ch = line[j];
        if (isAsciiDigit(ch)) {
            if (runStart >= 0) {
                if (!joinsGroups(QStringView(line).sliced(runStart, j - runStart), group,
                                 areaCodeFirst))
                    break;
                runStart = -1;
                group = 0;
            }
            ++run.digits;
            ++group;
            run.end = j + 1;
        } else if (isPhoneSeparator(ch) && (runStart < 0 || j - runStart < 3)) {
            if (runStart < 0)
                runStart = j;
        } else {
            break;
        }
    }
    return run;
}

// Adds the number read from `begin` as a telephone number, typed by its label, unless it reads as
// something else or its label says it is none.
void addPhone(const QString& line, qsizetype begin, DigitRun run, std::vector<Span>& spans)
{
    const qsizetype end = run.end;
    // Fewer than three digits are no telephone number, whatever the label.
    if (run.digits < 3 || run.digits > 15)
        return;
    // A number that runs on into letters ("12kg") is no telephone.
    if (end < line.size() && (line[end].isLetterOrNumber() || line[end] == u'@'))
        return;
    QString text = line.mid(begin, end - begin);
    if (text.startsWith(u'(') && !text.contains(u')')) {
        text.remove(0, 1);
        ++begin;
    }
    if (isOtherNumber(text))
        return;
    const qsizetype from = labelStart(spans, begin);
    const Labels labels = labelsBefore(QStringView(line).sliced(from, begin - from), Kind::Phone);
    const bool grouped = text.startsWith(u'+') || text.startsWith(u'(') || text.startsWith(u'0') ||
                         text.size() > run.digits;
    if (labels.notAPhone || !(labels.phoneWord || (run.digits >= 7 && grouped)))
        return;
    QStringList types = labels.types;
    // "Mobile: 0171 1234567 / 0171 7654321": a number listed right after another has its label.
    if (labels.noWords && !spans.empty() && spans.back().end == from &&
        spans.back().found.kind == Kind::Phone)
        types = spans.back().found.types;
    spans.push_back({begin, end, Found{Kind::Phone, text, types}});
}

void findPhone(const QString& line, std::vector<Span>& spans)
{
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = line[i];
        const bool lead = (c == u'+' || c == u'(') && i + 1 < n && isAsciiDigit(line[i + 1]);
        if ((!lead && !isAsciiDigit(c)) || isTaken(spans, i) || !standsApart(line, i)) {
            ++i;
            continue;
        }
        const DigitRun run = scanNumber(line, i, lead, spans);
        const qsizetype begin = i;
        i = std::max(run.end, i + 1);
        addPhone(line, begin, run, spans);
    }
}

} // namespace

Format::FreeText::LineFindings Format::FreeText::FindInLine(const QString& line)
{
    std::vector<Span> spans;
    findWeb(line, spans);
    findEmail(line, spans);
    findPhone(line, spans);
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });

    LineFindings findings;
    QString rest = line; // what the values and their labels leave of the line
    for (std::size_t k = 0; k < spans.size(); ++k) {
        Span& span = spans[k];
        const qsizetype from = k > 0 ? spans[k - 1].end : 0;
        if (span.found.kind != Kind::Phone) {
            const Labels labels =
                labelsBefore(QStringView(line).sliced(from, span.begin - from), span.found.kind);
            for (const QString& type : labels.types) {
                if (!span.found.types.contains(type))
                    span.found.types.append(type);
            }
        }
        const qsizetype limit = k + 1 < spans.size() ? spans[k + 1].begin : line.size();
        const qsizetype after =
            labelsAfter(line, span.end, limit, span.found.kind, span.found.types);
        for (qsizetype i = span.begin; i < after; ++i)
            rest[i] = u' ';
        findings.found.push_back(span.found);
    }
    findings.onlyValues = !findings.found.empty() && forEachWord(rest, [](QStringView word) {
        const LabelWord* w = labelWord(word);
        return w && w->what != Word::NotAPhone;
    });
    return findings;
}

namespace {

using Format::FreeText::Address;

// A line's text without the "\r" of a CR LF line end.
QStringView withoutCr(QStringView line)
{
    return line.endsWith(u'\r') ? line.chopped(1) : line;
}

bool isIndented(QStringView line)
{
    return !line.isEmpty() && (line[0] == u' ' || line[0] == u'\t');
}

// Words that say a line holds an address, and the places that give it a type.
bool isAddressWord(QStringView word)
{
    static constexpr std::array words = {
        QStringView(u"address"),       QStringView(u"adresse"),   QStringView(u"anschrift"),
        QStringView(u"postanschrift"), QStringView(u"dirección"), QStringView(u"direccion"),
        QStringView(u"domicilio"),     QStringView(u"postal"),    QStringView(u"mailing"),
    };
    return std::any_of(words.begin(), words.end(),
                       [word](QStringView w) { return word.compare(w, Qt::CaseInsensitive) == 0; });
}

// "Work address", "Adresse (privat)": the types its place words give, or nothing when a word
// is neither an address word nor a place.
std::optional<QStringList> addressLabel(QStringView label)
{
    QStringList types;
    const bool every = forEachWord(label, [&types](QStringView word) {
        if (isAddressWord(word))
            return true;
        const LabelWord* w = labelWord(word);
        if (!w || w->what != Word::Place)
            return false;
        if (!types.contains(w->type))
            types.append(w->type.toString());
        return true;
    });
    if (!every || label.trimmed().isEmpty())
        return std::nullopt;
    static const QString allowed = u" \t()-"_s;
    for (const QChar c : label) {
        if (!c.isLetter() && !allowed.contains(c))
            return std::nullopt;
    }
    return types;
}

// A line's label before ":" when it is an address label; `rest` is what follows it.
std::optional<QStringList> labelOfLine(QStringView line, QStringView& rest)
{
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    std::optional<QStringList> types = addressLabel(line.first(colon));
    if (types)
        rest = line.sliced(colon + 1).trimmed();
    return types;
}

struct Postal
{
    QString locality;
    QString region;
    QString code;
    bool codeFirst = false; // "10115 Berlin", not "Cupertino, CA 95014"
};

// "10115 Berlin", "D-10115 Berlin", "1234 AB Amsterdam", "111 51 Stockholm",
// "Cupertino, CA 95014", "Toronto, ON M5V 2T6", "Cupertino, California 95014", "London SW1A 1AA".
std::optional<Postal> postalLine(QStringView line)
{
    if (line.size() < 6 || line.size() > 70 || isIndented(line))
        return std::nullopt;
    // Most lines are let go here, before any pattern is run: a code starts or ends the line,
    // and no code has more than nine digits.
    const QStringView view = line.trimmed();
    const auto isUpper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    const qsizetype hyphen = view.indexOf(u'-');
    if (!isAsciiDigit(view.front()) && !(isUpper(view.front()) && hyphen > 0 && hyphen <= 3) &&
        !isAsciiDigit(view.back()) && !isUpper(view.back()))
        return std::nullopt;
    const auto digits = std::count_if(view.begin(), view.end(), isAsciiDigit);
    if (digits < 2 || digits > 9)
        return std::nullopt;
    // No part of a postal line holds a colon: a labelled line ("Birthday: 1999-09-15") is none.
    if (view.contains(u':'))
        return std::nullopt;
    const QString t = view.toString();
    const QRegularExpression::PatternOptions unicode =
        QRegularExpression::UseUnicodePropertiesOption;
    // A town's name starts with a capital: "1500 guests" is none.
    static const QString town = u"(\\p{Lu}[\\p{L}\\p{M}.'\u2019()\\- ]{0,39}?)"_s;
    static const QRegularExpression codeFirst(
        u"^(\\d{4} ?[A-Z]{2}(?= )|\\d{3} \\d{2}|(?:[A-Z]{1,3}-)?\\d{4,5})\\s+"_s + town + u"$"_s,
        unicode);
    static const QRegularExpression codeLast(
        u"^"_s + town +
            u",?\\s+([A-Z]{2})\\.?\\s+(\\d{5}(?:-\\d{4})?|[A-Z]\\d[A-Z] ?\\d[A-Z]\\d)$"_s,
        unicode);
    static const QRegularExpression regionNamed(
        u"^"_s + town + u",\\s*(\\p{L}[\\p{L} ]{1,29}?)\\s+(\\d{5}(?:-\\d{4})?)$"_s, unicode);
    static const QRegularExpression british(
        u"^"_s + town + u",?\\s+([A-Z]{1,2}\\d[A-Z\\d]? ?\\d[A-Z]{2})$"_s, unicode);
    QRegularExpressionMatch m = codeFirst.match(t);
    if (m.hasMatch())
        return Postal{m.captured(2).trimmed(), {}, m.captured(1), true};
    if ((m = codeLast.match(t)).hasMatch() || (m = regionNamed.match(t)).hasMatch())
        return Postal{m.captured(1).trimmed(), m.captured(2), m.captured(3)};
    if ((m = british.match(t)).hasMatch())
        return Postal{m.captured(1).trimmed(), {}, m.captured(2)};
    return std::nullopt;
}

// A post office box, or a street with its house number first or last: "Hauptstraße 5",
// "Straße des 17. Juni 12a", "1 Infinite Loop", "12, rue de Rivoli". Nothing for a line that
// holds a telephone number, an e-mail or a web address.
std::optional<std::pair<QString, QString>> streetLine(QStringView line)
{
    if (line.size() < 3 || line.size() > 70 || line.contains(u':') ||
        std::none_of(line.begin(), line.end(), isAsciiDigit))
        return std::nullopt;
    const QString t = line.trimmed().toString();
    const QRegularExpression::PatternOptions unicode =
        QRegularExpression::UseUnicodePropertiesOption;
    static const QRegularExpression box(
        u"^(?:P\\.? ?O\\.? ?Box|Post ?Office ?Box|Postfach|Apartado(?: de [Cc]orreos)?|"
        u"Bo[iî]te [Pp]ostale|B\\.?P\\.?) \\d[\\d ]{0,9}$"_s,
        QRegularExpression::CaseInsensitiveOption);
    // A house number after the street has three digits at most: four are a year ("in 2019").
    static const QString numberAfter = u"\\d{1,3}[a-zA-Z]?(?: ?[-/] ?\\d{1,3}[a-zA-Z]?)?"_s;
    static const QString number = u"\\d{1,5}[a-zA-Z]?(?: ?[-/] ?\\d{1,5}[a-zA-Z]?)?"_s;
    static const QRegularExpression numberLast(
        u"^\\p{L}[\\p{L}\\p{M}\\d.'\u2019\\- ]{1,60}?,? (?:Nr\\.? ?|No\\.? ?|n[°º] ?)?"_s +
            numberAfter + u"$"_s,
        unicode);
    static const QRegularExpression numberFirst(
        u"^"_s + number + u",? (?:bis |ter )?\\p{L}[\\p{L}\\p{M}.'\u2019\\- ]{1,60}$"_s, unicode);
    if (box.match(t).hasMatch())
        return std::pair{t, QString()};
    if (!numberLast.match(t).hasMatch() && !numberFirst.match(t).hasMatch())
        return std::nullopt;
    if (!Format::FreeText::FindInLine(t).found.empty())
        return std::nullopt;
    return std::pair{QString(), t};
}

// "Apt 4B", "Suite 200", "c/o Jane Doe", "Wohnung 3": what ADR calls the extended address.
bool isExtendedLine(QStringView line)
{
    if (line.size() > 50 || isIndented(line) || line.contains(u':'))
        return false;
    static const QRegularExpression extended(
        u"^(?:c/o|Apt\\.?|Apartment|Suite|Ste\\.?|Unit|Floor|Room|Building|Bldg\\.?|Wohnung|"
        u"Whg\\.?|Etage|Appartement|Appt\\.?|B[aâ]timent|B[aâ]t\\.?|Escalier|Piso|Planta|Puerta)"
        u"(?= |$).*$"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return extended.match(line.trimmed()).hasMatch();
}

bool isCountry(QStringView line)
{
    static constexpr QStringView countries =
        u"Germany|Deutschland|Allemagne|Alemania|Austria|Österreich|Autriche|Switzerland|"
        u"Schweiz|Suisse|Svizzera|Suiza|France|Frankreich|Francia|Spain|Spanien|España|"
        u"Espagne|Italy|Italien|Italia|Italie|Netherlands|The Netherlands|Nederland|"
        u"Niederlande|Pays-Bas|Países Bajos|Holland|Belgium|Belgien|Belgique|België|"
        u"Bélgica|Luxembourg|Luxemburg|Denmark|Dänemark|Danmark|Sweden|Schweden|Sverige|"
        u"Suède|Norway|Norwegen|Norge|Finland|Finnland|Suomi|Poland|Polen|Polska|Pologne|"
        u"Czech Republic|Czechia|Tschechien|Portugal|Ireland|Irland|Irlande|"
        u"United Kingdom|UK|U.K.|Great Britain|Großbritannien|England|Scotland|Wales|"
        u"Royaume-Uni|Reino Unido|United States|United States of America|USA|U.S.A.|U.S.|"
        u"Vereinigte Staaten|États-Unis|Estados Unidos|EE. UU.|EE.UU.|Canada|Kanada|"
        u"Canadá|Mexico|México|Mexiko|Mexique|Argentina|Chile|Colombia|Perú|Peru|Brazil|"
        u"Brasil|Brasilien|Australia|Australien|New Zealand|Japan|China|India|Greece|"
        u"Griechenland|Turkey|Türkei|Hungary|Ungarn|Croatia|Kroatien|Slovenia|Slowenien|"
        u"Liechtenstein|Monaco|Andorra";
    const QStringView t = line.trimmed();
    if (t.isEmpty() || t.size() > 30 || isIndented(line))
        return false;
    for (const QStringView name : countries.tokenize(u'|')) {
        if (t.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

struct LineAt
{
    qsizetype begin = 0;
    qsizetype end = 0; // before its line break
    // A line of postal code and town; "1600 Pennsylvania Avenue" reads as one too (codeFirst).
    bool postal = false;
    bool codeFirst = false;
};

// The label of a line alone ("Address:", "Work:") before an address.
std::optional<QStringList> labelLine(QStringView line)
{
    const QStringView t = line.trimmed();
    if (isIndented(line) || !t.endsWith(u':'))
        return std::nullopt;
    return addressLabel(t.chopped(1));
}

// The line of `text` that starts at `start`.
LineAt lineFrom(QStringView text, qsizetype start)
{
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0)
        end = text.size();
    return {start, end};
}

QStringView textOf(QStringView text, const LineAt& at)
{
    return withoutCr(text.sliced(at.begin, at.end - at.begin));
}

// The lines before the one looked at that no address took yet, nearest last: an address reaches
// four lines back from its postal code at most.
struct LinesBefore
{
    std::array<LineAt, 4> lines;
    std::size_t held = 0;

    void push(const LineAt& line)
    {
        if (held == lines.size())
            std::move(lines.begin() + 1, lines.end(), lines.begin());
        else
            ++held;
        lines[held - 1] = line;
    }
};

// What the lines before a postal code's give an address.
struct AddressHead
{
    qsizetype begin = 0; // where its first line starts
    QString extended;
    std::pair<QString, QString> street;
    QStringList types;
};

// The lines of an address that ends with the postal code `postal`, read back from it: an extended
// line, the street (maybe labelled), an extended line, a label. Nothing where no street is there.
std::optional<AddressHead> headBefore(QStringView text, const LinesBefore& before,
                                      const Postal& postal)
{
    const auto line = [&](std::size_t k) { return textOf(text, before.lines[k]); };
    std::size_t k = before.held;
    AddressHead head;
    if (k > 0 && isExtendedLine(line(k - 1)))
        head.extended = line(--k).trimmed().toString();
    // Two lines that both start with a postal code are two towns; a house number first is an
    // American habit, and there the town's line ends with its code.
    if (k == 0 || isIndented(line(k - 1)) ||
        (before.lines[k - 1].postal && (postal.codeFirst || !before.lines[k - 1].codeFirst)))
        return std::nullopt;
    QStringView streetText = line(--k);
    QStringView rest;
    std::optional<QStringList> types = labelOfLine(streetText, rest);
    if (types)
        streetText = rest;
    std::optional<std::pair<QString, QString>> street = streetLine(streetText);
    if (!street)
        return std::nullopt;
    head.street = std::move(*street);
    if (!types && head.extended.isEmpty() && k > 0 && isExtendedLine(line(k - 1)))
        head.extended = line(--k).trimmed().toString();
    if (!types && k > 0 && (types = labelLine(line(k - 1))))
        --k;
    head.begin = before.lines[k].begin;
    head.types = types.value_or(QStringList());
    return head;
}

// The line at `start` when it names a country, as the one after a postal code's may.
std::optional<LineAt> countryLine(QStringView text, qsizetype start)
{
    if (start > text.size())
        return std::nullopt;
    const LineAt next = lineFrom(text, start);
    if (!isCountry(textOf(text, next)))
        return std::nullopt;
    return next;
}

} // namespace

std::vector<Address> Format::FreeText::FindAddresses(QStringView text, std::size_t most)
{
    std::vector<Address> addresses;
    LinesBefore before;
    for (qsizetype start = 0; start <= text.size() && addresses.size() < most;) {
        LineAt here = lineFrom(text, start);
        start = here.end + 1;
        const std::optional<Postal> postal = postalLine(textOf(text, here));
        here.postal = postal.has_value();
        here.codeFirst = postal && postal->codeFirst;
        std::optional<AddressHead> head;
        if (postal)
            head = headBefore(text, before, *postal);
        if (!head) {
            before.push(here);
            continue;
        }
        Address found;
        found.begin = head->begin;
        found.end = here.end;
        QString country;
        if (const std::optional<LineAt> next = countryLine(text, start)) {
            country = textOf(text, *next).trimmed().toString();
            found.end = next->end;
            start = next->end + 1;
        }
        found.parts = QStringList{head->street.first,
                                  head->extended,
                                  head->street.second,
                                  postal->locality,
                                  postal->region,
                                  postal->code,
                                  country};
        found.types = std::move(head->types);
        addresses.push_back(std::move(found));
        before.held = 0;
    }
    return addresses;
}

namespace {

std::optional<int> monthNamed(QStringView word)
{
    static const std::array<std::pair<QStringView, int>, 35> months = {{
        {u"january", 1},  {u"jan", 1},       {u"januar", 1},    {u"jänner", 1},
        {u"february", 2}, {u"feb", 2},       {u"februar", 2},   {u"march", 3},
        {u"mar", 3},      {u"märz", 3},      {u"april", 4},     {u"apr", 4},
        {u"may", 5},      {u"mai", 5},       {u"june", 6},      {u"jun", 6},
        {u"juni", 6},     {u"july", 7},      {u"jul", 7},       {u"juli", 7},
        {u"august", 8},   {u"aug", 8},       {u"september", 9}, {u"sep", 9},
        {u"sept", 9},     {u"october", 10},  {u"oct", 10},      {u"oktober", 10},
        {u"okt", 10},     {u"november", 11}, {u"nov", 11},      {u"december", 12},
        {u"dec", 12},     {u"dezember", 12}, {u"dez", 12},
    }};
    for (const auto& [name, month] : months) {
        if (word.compare(name, Qt::CaseInsensitive) == 0)
            return month;
    }
    return std::nullopt;
}

std::optional<QString> isoDate(int year, int month, int day)
{
    if (!QDate::isValid(year, month, day))
        return std::nullopt;
    return u"%1-%2-%3"_s.arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

} // namespace

bool Format::FreeText::IsAmbiguousDate(const QString& text)
{
    // Only a date written with slashes can read as two days.
    if (!text.contains(u'/'))
        return false;
    static const QRegularExpression slashed(u"^\\s*(\\d{1,2})/(\\d{1,2})/(\\d{4})\\s*$"_s);
    const QRegularExpressionMatch m = slashed.match(text);
    return m.hasMatch() && !DateOf(text) && DateOf(text, DateOrder::MonthFirst) &&
           DateOf(text, DateOrder::DayFirst);
}

std::optional<QString> Format::FreeText::DateOf(const QString& text, DateOrder order)
{
    const QString t = text.trimmed();
    const QRegularExpression::PatternOptions options =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    // vCard's own forms stay as written: extended or basic, a time of day allowed after it.
    static const QRegularExpression written(
        u"^(?:(\\d{4})-(\\d{2})-(\\d{2})|(\\d{4})(\\d{2})(\\d{2}))"
        u"(?:T\\d{2}(?::?\\d{2}(?::?\\d{2})?)?(?:Z|[+-]\\d{2}(?::?\\d{2})?)?)?$"_s);
    static const QRegularExpression noYear(u"^--(\\d{2})-?(\\d{2})$"_s);
    static const QRegularExpression dotted(u"^(\\d{1,2})\\.\\s?(\\d{1,2})\\.\\s?(\\d{4})$"_s);
    static const QRegularExpression yearFirst(u"^(\\d{4})/(\\d{1,2})/(\\d{1,2})$"_s);
    static const QRegularExpression slashed(u"^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"_s);
    static const QRegularExpression dayFirst(
        u"^(\\d{1,2})(?:st|nd|rd|th)?\\.?\\s+(?:of\\s+)?(\\p{L}+)\\.?,?\\s+(\\d{4})$"_s, options);
    static const QRegularExpression monthFirst(
        u"^(\\p{L}+)\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?,?\\s+(\\d{4})$"_s, options);
    QRegularExpressionMatch m = written.match(t);
    if (m.hasMatch()) {
        const int first = m.capturedStart(1) >= 0 ? 1 : 4;
        if (!QDate::isValid(m.captured(first).toInt(), m.captured(first + 1).toInt(),
                            m.captured(first + 2).toInt()))
            return std::nullopt;
        return t;
    }
    if ((m = noYear.match(t)).hasMatch()) {
        if (!QDate::isValid(2000, m.captured(1).toInt(), m.captured(2).toInt()))
            return std::nullopt;
        return t;
    }
    if ((m = dotted.match(t)).hasMatch())
        return isoDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if ((m = yearFirst.match(t)).hasMatch())
        return isoDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if ((m = slashed.match(t)).hasMatch()) {
        // America writes the month first, most of the world the day: only a number above 12,
        // or the two the same, or the file's layout, says which is which.
        const int first = m.captured(1).toInt(), second = m.captured(2).toInt();
        const int year = m.captured(3).toInt();
        const bool monthFirst = order == DateOrder::MonthFirst || first == second ||
                                (order == DateOrder::Unknown && second > 12 && first <= 12);
        const bool dayFirst = order == DateOrder::DayFirst || (first > 12 && second <= 12);
        if (monthFirst)
            return isoDate(year, first, second);
        if (dayFirst)
            return isoDate(year, second, first);
        return std::nullopt;
    }
    if ((m = dayFirst.match(t)).hasMatch()) {
        if (const auto month = monthNamed(m.captured(2)))
            return isoDate(m.captured(3).toInt(), *month, m.captured(1).toInt());
        return std::nullopt;
    }
    if ((m = monthFirst.match(t)).hasMatch()) {
        if (const auto month = monthNamed(m.captured(1)))
            return isoDate(m.captured(3).toInt(), *month, m.captured(2).toInt());
    }
    return std::nullopt;
}
