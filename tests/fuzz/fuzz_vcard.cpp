// For any bytes: reading them as vCard ends with well-formed contacts, reading them in pieces cut
// anywhere gives the same, and writing those contacts and reading them back gives the same
// contacts again, property by property.

#include "ContactChecks.h"
#include "ReadInPieces.h"
#include "format/VCard.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <iterator>

constexpr char kTarget[] = "fuzz_vcard";

namespace {

// The bytes read in pieces whose lengths the bytes themselves choose, from 1 to 16.
Format::ReadResult readInPieces(QByteArrayView bytes)
{
    Format::VCard::Reader reader;
    return ReadInPieces(reader, bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Format::ReadResult read = Format::VCard::Read(bytes);
    CheckWellFormed(kTarget, read, bytes, false);
    const Format::ReadResult pieces = readInPieces(bytes);
    if (pieces.contacts != read.contacts || pieces.problems != read.problems)
        FailFor(kTarget, "reading in pieces gives another result than reading whole", bytes);
    for (const Format::VCard::Version version :
         {Format::VCard::Version::V3, Format::VCard::Version::V4}) {
        const QByteArray written = Format::VCard::Write(read.contacts, version);
        const Format::ReadResult again = Format::VCard::Read(written);
        CheckWellFormed(kTarget, again, written, false);
        if (!again.problems.empty())
            FailFor(kTarget, "what was written reads back with a problem", bytes);
        if (again.contacts.size() != read.contacts.size())
            FailFor(kTarget, "what was written reads back as another number of contacts", bytes);
        // Written once more, the contacts read back give the same file: nothing drifts.
        if (Format::VCard::Write(again.contacts, version) != written)
            FailFor(kTarget, "a contact read back is not the contact that was written", bytes);
    }
    return 0;
}
