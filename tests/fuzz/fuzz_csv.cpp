// For any bytes: reading them as CSV ends with well-formed contacts, and writing those contacts
// and reading them back gives as many contacts again.

#include "ContactChecks.h"
#include "format/Csv.h"

#include <QByteArray>

#include <cstdint>

constexpr char kTarget[] = "fuzz_csv";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Format::ReadResult read = Format::Csv::Read(bytes);
    CheckWellFormed(kTarget, read, bytes, true);
    const QByteArray written = Format::Csv::Write(read.contacts);
    const Format::ReadResult again = Format::Csv::Read(written);
    CheckWellFormed(kTarget, again, written, true);
    if (!again.problems.empty())
        FailFor(kTarget, "what was written reads back with a problem", bytes);
    if (again.contacts.size() != read.contacts.size())
        FailFor(kTarget, "what was written reads back as another number of contacts", bytes);
    return 0;
}
