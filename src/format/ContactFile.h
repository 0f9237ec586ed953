#pragma once

#include <QByteArrayView>
#include <QString>

namespace Format {

// Whether a file of contacts is read as vCard: it holds a "BEGIN:VCARD" line within the first
// `bytes` (its first 4 KiB are enough) or is named .vcf or .vcard. Any other is read as CSV.
bool IsVCardFile(const QString& fileName, QByteArrayView bytes);

// Whether a file of this name is one that the import takes: .vcf, .vcard, .csv, in any case.
bool IsContactFileName(const QString& fileName);

} // namespace Format
