/*
 * Helpers for contact properties: the shown name from N parts, media and date property names, a
 * UTF-8 byte order mark, a size error message, and cutting UTF-8 bytes between characters.
 */
#include "format/Properties.h"

#include "format/Contact.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

QString Format::Properties::NameShown(const QStringList& n)
{
    QString shown;
    // Parts are shown in this order; an index past the list's end counts as empty, and blank parts
    // are skipped.
    for (const int part : {Prefixes, Given, Additional, Family, Suffixes}) {
        const QStringView word =
            part < n.size() ? QStringView(n.at(part)).trimmed() : QStringView();
        if (word.isEmpty())
            continue;
        if (!shown.isEmpty())
            shown += u' ';
        shown += word;
    }
    return shown;
}

bool Format::Properties::IsMedia(QStringView name)
{
    constexpr std::array media = {QStringView(u"PHOTO"), QStringView(u"LOGO"),
                                  QStringView(u"SOUND"), QStringView(u"KEY")};
    return std::any_of(media.begin(), media.end(),
                       [name](QStringView known) { return Format::Same(name, known); });
}

bool Format::Properties::IsDate(QStringView name)
{
    constexpr std::array dates = {QStringView(u"BDAY"), QStringView(u"ANNIVERSARY"),
                                  QStringView(u"DEATHDATE")};
    return std::any_of(dates.begin(), dates.end(),
                       [name](QStringView known) { return Format::Same(name, known); });
}

QByteArrayView Format::Properties::WithoutBom(QByteArrayView bytes)
{
    return bytes.startsWith(Utf8Bom) ? bytes.sliced(Utf8Bom.size()) : bytes;
}

QString Format::Properties::TooLargeText(QStringView what)
{
    // The shift turns bytes into whole megabytes, dropping any remainder.
    return u"a %1 of more than %2 MB"_s.arg(what).arg(LargestRecord >> 20);
}

qsizetype Format::Properties::CharacterBoundary(QByteArrayView utf8, qsizetype at)
{
    at = std::min(at, utf8.size());
    if (at <= 0)
        return 0;
    // The first byte of the character that `at` may fall inside.
    qsizetype start = at - 1;
    // A UTF-8 character spans at most four bytes, so the walk back stops after three continuation
    // bytes.
    while (start > 0 && at - start < 4 && IsContinuation(utf8[start]))
        --start;
    const auto lead = static_cast<unsigned char>(utf8[start]);
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // For "a" then a three-byte character, `at` 3 backs up to start 1, whose lead byte gives
    // length 3; 1+3 exceeds 3, so 1 is returned, while `at` 4 stays 4.
    return start + length > at ? start : at;
}
