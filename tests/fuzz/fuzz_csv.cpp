// For any bytes: reading them as CSV ends with well-formed contacts, reading them in pieces cut
// anywhere gives the same, and writing those contacts and reading them back gives as many
// contacts again.

#include "ContactChecks.h"
#include "ReadInPieces.h"
#include "format/Csv.h"
#include "platform/CardCodec.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <iterator>

constexpr char kTarget[] = "fuzz_csv";

namespace {

// The bytes read in pieces whose lengths the bytes themselves choose, from 1 to 16.
Format::ReadResult readInPieces(QByteArrayView bytes)
{
    Format::Csv::Reader reader(CardCodec::IsUtf8(Format::Properties::WithoutBom(bytes)));
    return ReadInPieces(reader, bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Format::ReadResult read = Format::Csv::Read(bytes);
    CheckWellFormed(kTarget, read, bytes, true);
    const Format::ReadResult pieces = readInPieces(bytes);
    if (pieces.contacts != read.contacts || pieces.problems != read.problems)
        FailFor(kTarget, "reading in pieces gives another result than reading whole", bytes);
    const QByteArray written = Format::Csv::Write(read.contacts);
    const Format::ReadResult again = Format::Csv::Read(written);
    CheckWellFormed(kTarget, again, written, true);
    if (!again.problems.empty())
        FailFor(kTarget, "what was written reads back with a problem", bytes);
    if (again.contacts.size() != read.contacts.size())
        FailFor(kTarget, "what was written reads back as another number of contacts", bytes);
    return 0;
}
