#pragma once

#include "format/Contact.h"

#include <QByteArrayView>
#include <QString>

namespace Format {

// Reads a file of contacts of either format: vCard when it holds a "BEGIN:VCARD" line or is
// named .vcf or .vcard, else CSV.
ReadResult ReadContactFile(const QString& fileName, QByteArrayView bytes);

// Whether a file of this name is one that the import takes: .vcf, .vcard, .csv, in any case.
bool IsContactFileName(const QString& fileName);

} // namespace Format
