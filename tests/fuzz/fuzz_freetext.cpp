// For any bytes as a card: what the free-text finder takes from a line is a piece of that line
// (a telephone number the digits of one, in their order), and every part of an address found
// over several lines is a piece of the card, its lines whole lines of it, in order.

#include "format/FreeText.h"
#include "platform/CardCodec.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

namespace FreeText = Format::FreeText;

// Shared with fail, so every failure prints the bytes that led to it; it is set first in each run,
// before any check.
QByteArray input;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_freetext: %s for the bytes %s\n", what, input.toHex().constData());
    std::abort();
}

// Keeps only the ASCII digits, in order; for example, "+1 (555) 12-3" gives "1555123".
QString digitsOf(QStringView text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

// A phone value passes on its digits alone, so spaces or dashes the finder drops or adds do not
// matter. Any other kind must be a literal piece of the line.
void checkLine(const QString& line)
{
    const FreeText::LineFindings findings = FreeText::FindInLine(line);
    if (findings.onlyValues && findings.found.empty())
        fail("a line said to hold only values holds none");
    for (const FreeText::Found& found : findings.found) {
        if (found.value.isEmpty())
            fail("an empty value");
        if (found.kind == FreeText::Kind::Phone) {
            const QString digits = digitsOf(found.value);
            // Both sides lose their non-digits, so "555-1234" found on "Tel 555 1234" compares
            // "5551234" with "5551234". Fewer than three digits always fails.
            if (digits.size() < 3 || !digitsOf(line).contains(digits))
                fail("a telephone number whose digits are not the line's");
        } else if (!line.contains(found.value)) {
            fail("a value that is not a piece of its line");
        }
        for (const QString& type : found.types) {
            if (type != u"cell" && type != u"work" && type != u"home" && type != u"fax" &&
                type != u"pager" && type != u"other")
                fail("a type that is none of vCard's");
        }
    }
}

void checkAddresses(const QString& text, std::size_t most)
{
    const std::vector<FreeText::Address> addresses = FreeText::FindAddresses(text, most);
    if (addresses.size() > most)
        fail("more addresses than asked for");
    // One past the previous end skips the line break that closed it, so two addresses can never
    // share a line.
    qsizetype after = 0;
    for (const FreeText::Address& address : addresses) {
        if (address.begin < after || address.end < address.begin || address.end > text.size())
            fail("an address out of order or outside the card");
        // An address must start at the text's start or just after a "\n", and end at the text's
        // end or just before one.
        if ((address.begin > 0 && text[address.begin - 1] != u'\n') ||
            (address.end < text.size() && text[address.end] != u'\n'))
            fail("an address that takes part of a line");
        if (address.parts.size() != 7)
            fail("an address without its seven parts");
        // Exactly one of parts 0 and 2 must be non-empty, and parts 3 and 5 always must be.
        if (address.parts[0].isEmpty() == address.parts[2].isEmpty() ||
            address.parts[3].isEmpty() || address.parts[5].isEmpty())
            fail("an address without a street or box, a town and a postal code");
        const QStringView lines =
            QStringView(text).sliced(address.begin, address.end - address.begin);
        for (const QString& part : address.parts) {
            if (!lines.contains(part))
                fail("a part of an address that is not a piece of its lines");
        }
        after = address.end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    input = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = CardCodec::Decode(input).text;
    // The bound is inclusive, so empty text and the empty line after a final "\n" are checked too;
    // "a\n" checks "a" and then "".
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        checkLine(text.sliced(start, end - start));
        start = end + 1;
    }
    // A large limit and a limit of one, so the cap is checked as well as the findings.
    checkAddresses(text, 10000);
    checkAddresses(text, 1);
    return 0;
}
