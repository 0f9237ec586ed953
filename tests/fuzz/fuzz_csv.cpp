// For any bytes: reading them as CSV ends with well-formed contacts, and writing those contacts
// and reading them back gives as many contacts again.

#include "format/Csv.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& bytes)
{
    std::fprintf(stderr, "fuzz_csv: %s for the bytes %s\n", what, bytes.toHex().constData());
    std::abort();
}

void checkWellFormed(const Format::ReadResult& result, const QByteArray& bytes)
{
    for (const Format::Contact& contact : result.contacts) {
        if (contact.line < 1 || contact.properties.empty())
            fail("a contact without a line or properties", bytes);
        for (const Format::Property& p : contact.properties) {
            if (p.name.isEmpty() || p.values.isEmpty())
                fail("a property without a name or value", bytes);
        }
    }
    for (const Format::Problem& problem : result.problems) {
        if (problem.line < 0 || problem.what.isEmpty())
            fail("a problem without a line or words", bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Format::ReadResult read = Format::Csv::Read(bytes);
    checkWellFormed(read, bytes);
    const QByteArray written = Format::Csv::Write(read.contacts);
    const Format::ReadResult again = Format::Csv::Read(written);
    checkWellFormed(again, written);
    if (!again.problems.empty())
        fail("what was written reads back with a problem", bytes);
    if (again.contacts.size() != read.contacts.size())
        fail("what was written reads back as another number of contacts", bytes);
    return 0;
}
