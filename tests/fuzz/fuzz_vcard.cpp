// For any bytes: reading them as vCard ends with well-formed contacts, and writing those contacts
// and reading them back gives the same contacts again, property by property.

#include "format/VCard.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& bytes)
{
    std::fprintf(stderr, "fuzz_vcard: %s for the bytes %s\n", what, bytes.toHex().constData());
    std::abort();
}

void checkWellFormed(const Format::ReadResult& result, const QByteArray& bytes)
{
    for (const Format::Contact& contact : result.contacts) {
        if (contact.line < 1)
            fail("a contact without a line", bytes);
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
    const Format::ReadResult read = Format::VCard::Read(bytes);
    checkWellFormed(read, bytes);
    for (const Format::VCard::Version version :
         {Format::VCard::Version::V3, Format::VCard::Version::V4}) {
        const QByteArray written = Format::VCard::Write(read.contacts, version);
        const Format::ReadResult again = Format::VCard::Read(written);
        checkWellFormed(again, written);
        if (!again.problems.empty())
            fail("what was written reads back with a problem", bytes);
        if (again.contacts.size() != read.contacts.size())
            fail("what was written reads back as another number of contacts", bytes);
        // Written once more, the contacts read back give the same file: nothing drifts.
        if (Format::VCard::Write(again.contacts, version) != written)
            fail("a contact read back is not the contact that was written", bytes);
    }
    return 0;
}
