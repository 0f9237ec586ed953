#include "format/ContactFile.h"

namespace {

bool endsWithAny(const QString& name, std::initializer_list<const char*> suffixes)
{
    for (const char* suffix : suffixes) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool holdsVCard(QByteArrayView bytes)
{
    // Only the start is looked at: a vCard file begins with its first card, after a few blank
    // lines or a byte-order mark at most.
    const QByteArray head =
        bytes.first(qMin<qsizetype>(bytes.size(), 4096)).toByteArray().toUpper();
    return head.contains("BEGIN:VCARD");
}

} // namespace

bool Format::IsContactFileName(const QString& fileName)
{
    return endsWithAny(fileName, {".vcf", ".vcard", ".csv"});
}

bool Format::IsVCardFile(const QString& fileName, QByteArrayView bytes)
{
    return holdsVCard(bytes) || endsWithAny(fileName, {".vcf", ".vcard"});
}
