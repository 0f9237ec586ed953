#include "format/CardLayout.h"

#include "platform/FileName.h"

#include <QRegularExpression>

#include <array>

namespace {

using Format::Contact;
using Format::Property;

// A label and the property it stands for, with the one type it carries of its own, if any.
struct Label
{
    const char* text;
    const char* property;
    const char* type;
};

// In the order a label is looked for: a property's first match names it.
constexpr std::array kLabels = {
    Label{"Mobile", "TEL", "cell"},         Label{"Fax", "TEL", "fax"},
    Label{"Pager", "TEL", "pager"},         Label{"Phone", "TEL", nullptr},
    Label{"E-mail", "EMAIL", nullptr},      Label{"Home address", "ADR", "home"},
    Label{"Work address", "ADR", "work"},   Label{"Address", "ADR", nullptr},
    Label{"Birthday", "BDAY", nullptr},     Label{"Anniversary", "ANNIVERSARY", nullptr},
    Label{"Organization", "ORG", nullptr},  Label{"Title", "TITLE", nullptr},
    Label{"Role", "ROLE", nullptr},         Label{"Web", "URL", nullptr},
    Label{"Nickname", "NICKNAME", nullptr}, Label{"Categories", "CATEGORIES", nullptr},
};

// Types that say nothing a person needs: every e-mail address is an internet one, every
// telephone a voice one unless said otherwise.
bool isNoise(const QString& property, const QString& type)
{
    return (property == u"EMAIL" && (type == u"internet" || type == u"x400")) ||
           (property == u"TEL" && type == u"voice");
}

QString typeShown(const QString& type)
{
    return type == u"pref" ? QStringLiteral("preferred") : type;
}

QString typeStored(const QString& shown)
{
    return shown == u"preferred" ? QStringLiteral("pref") : shown;
}

bool isFileMetadata(const QString& name)
{
    return name == u"VERSION" || name == u"PRODID" || name == u"REV" || name == u"UID" ||
           name == u"BEGIN" || name == u"END";
}

QString joinedNonEmpty(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.trimmed().isEmpty())
            kept << part.trimmed();
    }
    return kept.join(separator);
}

// One line of a card holds one value: line breaks inside it become commas.
QString oneLine(QString value)
{
    value.replace(QLatin1String("\r\n"), QLatin1String(", "));
    value.replace(QLatin1Char('\n'), QLatin1String(", "));
    value.replace(QLatin1Char('\r'), QLatin1String(", "));
    return value;
}

QString valueShown(const Property& p)
{
    if (p.name == u"ADR") {
        // Post office box, extended address, street, then "postal code locality", region,
        // country: as an address is written on an envelope, on one line.
        const QStringList v = p.values;
        const auto at = [&](int i) { return i < v.size() ? v.at(i) : QString(); };
        const QString town = joinedNonEmpty({at(5), at(3)}, QStringLiteral(" "));
        return oneLine(
            joinedNonEmpty({at(0), at(1), at(2), town, at(4), at(6)}, QStringLiteral(", ")));
    }
    if (p.name == u"ORG")
        return oneLine(joinedNonEmpty(p.values, QStringLiteral(", ")));
    return oneLine(p.values.join(QLatin1Char(' ')));
}

QString nameFromN(const Property& n)
{
    // Family, given, additional, prefixes, suffixes.
    const auto at = [&](int i) { return i < n.values.size() ? n.values.at(i) : QString(); };
    return joinedNonEmpty({at(3), at(1), at(2), at(0), at(4)}, QStringLiteral(" "));
}

const Property* first(const Contact& contact, QStringView name)
{
    for (const Property& p : contact.properties) {
        if (p.name == name && !p.binary && !joinedNonEmpty(p.values, {}).isEmpty())
            return &p;
    }
    return nullptr;
}

} // namespace

QString Format::CardLayout::DisplayNameOf(const Contact& contact)
{
    if (const Property* fn = first(contact, u"FN"))
        return oneLine(fn->values.join(QLatin1Char(' '))).trimmed();
    if (const Property* n = first(contact, u"N"); n && !nameFromN(*n).isEmpty())
        return nameFromN(*n);
    for (const QStringView name : {u"ORG", u"EMAIL", u"TEL"}) {
        if (const Property* p = first(contact, name))
            return valueShown(*p).trimmed();
    }
    return QStringLiteral("Unnamed contact");
}

QString Format::CardLayout::SafeCardName(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar ch : name) {
        if (ch == u'/')
            safe += u'-';
        else if (ch.category() == QChar::Other_Control || ch == QChar::LineSeparator ||
                 ch == QChar::ParagraphSeparator)
            safe += u' ';
        else
            safe += ch;
    }
    safe = safe.trimmed();
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    safe = safe.trimmed();
    // Room for a number after it (" (999)").
    safe = FileName::Shown(FileName::CutToBytes(FileName::Typed(safe), FileName::LongestName - 6))
               .trimmed();
    return safe.isEmpty() ? QStringLiteral("Unnamed contact") : safe;
}

Format::CardLayout::Card Format::CardLayout::CardOf(const Contact& contact)
{
    Card card;
    card.name = DisplayNameOf(contact);
    QStringList lines;
    QStringList notes;
    for (const Property& p : contact.properties) {
        if (p.binary) {
            ++card.leftOut;
            continue;
        }
        if (p.name == u"FN" || p.name == u"N" || isFileMetadata(p.name))
            continue;
        if (p.name == u"NOTE") {
            for (const QString& v : p.values)
                notes << v;
            continue;
        }
        const QString value = valueShown(p);
        if (value.trimmed().isEmpty())
            continue;
        QString label = p.name;
        QString ownType;
        for (const Label& l : kLabels) {
            if (p.name != QLatin1String(l.property))
                continue;
            if (l.type && !p.types.contains(QLatin1String(l.type)))
                continue;
            label = QLatin1String(l.text);
            ownType = l.type ? QLatin1String(l.type) : QString();
            break;
        }
        QStringList shownTypes;
        for (const QString& type : p.types) {
            if (type != ownType && !isNoise(p.name, type) && !shownTypes.contains(typeShown(type)))
                shownTypes << typeShown(type);
        }
        if (!shownTypes.isEmpty())
            label += QStringLiteral(" (") + shownTypes.join(QStringLiteral(", ")) + u')';
        lines << label + QStringLiteral(": ") + value;
    }
    QString text = lines.join(QLatin1Char('\n'));
    for (QString note : notes) {
        note.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        note.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (!text.isEmpty())
            text += u'\n';
        text += note;
    }
    card.text = text;
    return card;
}

Format::Contact Format::CardLayout::ContactOf(const QString& cardName, const QString& text)
{
    Contact contact;
    contact.properties.push_back({{}, QStringLiteral("FN"), {}, {cardName}, false});
    // N split from the name: the last word the family name, the rest the given names.
    const QStringList words = cardName.split(u' ', Qt::SkipEmptyParts);
    const QString family = words.size() > 1 ? words.last() : cardName;
    const QString given = words.size() > 1 ? words.mid(0, words.size() - 1).join(u' ') : QString();
    contact.properties.push_back(
        {{}, QStringLiteral("N"), {}, {family, given, QString(), QString(), QString()}, false});

    static const QRegularExpression line(
        QStringLiteral("^([A-Za-z][A-Za-z -]*?)(?: \\(([^()]*)\\))?: (.*)$"));
    QStringList notes;
    for (const QString& row : text.split(u'\n')) {
        const QRegularExpressionMatch m = line.match(row);
        bool taken = false;
        if (m.hasMatch()) {
            const QString label = m.captured(1);
            QStringList types;
            if (m.hasCaptured(2)) {
                for (const QString& t : m.captured(2).split(QStringLiteral(", ")))
                    types << typeStored(t);
            }
            const QString value = m.captured(3);
            Property p;
            for (const Label& l : kLabels) {
                if (label == QLatin1String(l.text)) {
                    p.name = QLatin1String(l.property);
                    if (l.type)
                        types.prepend(QLatin1String(l.type));
                    break;
                }
            }
            // A property kept under its own name: upper case, as the formats write names.
            static const QRegularExpression ownName(QStringLiteral("^[A-Z][A-Z0-9-]*$"));
            if (p.name.isEmpty() && ownName.match(label).hasMatch())
                p.name = label;
            if (!p.name.isEmpty()) {
                p.types = types;
                if (p.name == u"ADR")
                    p.values = {QString(), QString(), value,    QString(),
                                QString(), QString(), QString()};
                else if (p.name == u"ORG")
                    p.values = {value};
                else
                    p.values = {value};
                contact.properties.push_back(std::move(p));
                taken = true;
            }
        }
        if (!taken)
            notes << row;
    }
    while (!notes.isEmpty() && notes.last().isEmpty())
        notes.removeLast();
    while (!notes.isEmpty() && notes.first().isEmpty())
        notes.removeFirst();
    if (!notes.isEmpty())
        contact.properties.push_back(
            {{}, QStringLiteral("NOTE"), {}, {notes.join(QLatin1Char('\n'))}, false});
    return contact;
}
