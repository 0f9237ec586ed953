#include "store/NameRules.h"

#include "platform/FileName.h"
#include "platform/RunError.h"

namespace {

[[noreturn]] void refuse(const char* reason)
{
    throw RunError::withReason(RunErrorNo::BadFileName, QString::fromLatin1(reason));
}

} // namespace

void CheckName(const QString& name, const QString& suffix)
{
    if (name.isEmpty())
        refuse("the name is empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        refuse("the name cannot be \".\" or \"..\"");
    if (name.startsWith(QLatin1Char('.')))
        refuse("the name cannot begin with \".\"");
    // The bytes the name is stored as, counted while no character is half of a UTF-16 pair:
    // until then each is stored as its UTF-8 and read back as itself.
    qsizetype bytes = 0;
    bool pairs = false;
    const auto count = [&](char16_t c) {
        pairs = pairs || (c >= 0xD800 && c <= 0xDFFF);
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    };
    for (const QChar ch : name) {
        if (ch == QLatin1Char('/'))
            refuse("the name cannot contain \"/\"");
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            refuse("the name cannot contain control characters");
        count(ch.unicode());
    }
    for (const QChar ch : suffix)
        count(ch.unicode());
    if (!pairs) {
        if (bytes > FileName::LongestName)
            refuse("the name is too long");
        return;
    }
    // A byte of a command-line name that is no UTF-8 is stored as it was given; any other
    // half of a UTF-16 pair has no bytes to stand for.
    const QByteArray stored = FileName::Typed(name + suffix);
    if (FileName::Escaped(stored) != name + suffix)
        refuse("the name holds characters that cannot be stored");
    if (stored.size() > FileName::LongestName)
        refuse("the name is too long");
}

void CheckEntry(const QByteArray& entry)
{
    if (entry.isEmpty())
        refuse("the name is empty");
    if (entry == "." || entry == "..")
        refuse("the name cannot be \".\" or \"..\"");
    if (entry.contains('/') || entry.contains('\0'))
        refuse("the name cannot contain \"/\"");
}

QByteArray NumberedName(const QByteArray& name, int number)
{
    if (number == 1)
        return name;
    const QByteArray suffix = " (" + QByteArray::number(number) + ')';
    return FileName::CutToBytes(name, FileName::LongestName - suffix.size()) + suffix;
}
