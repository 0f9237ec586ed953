// For any card's bytes: the fast way a card is made searchable gives exactly the form of its
// decoded text, and a piece of that form is found where a plain search finds it.

#include "platform/CardCodec.h"
#include "store/ContactSearch.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& bytes)
{
    std::fprintf(stderr, "fuzz_search: %s for the card %s\n", what, bytes.toHex().constData());
    std::abort();
}

std::string_view view(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray card(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray form = ContactSearch::SearchableCard(card);
    if (form != ContactSearch::Searchable(CardCodec::Decode(card).text))
        fail("the card's bytes and its text give different forms", card);
    // Made over a copy of exactly the card's size, so that a write past it is caught.
    const std::unique_ptr<char[]> room(new char[size]);
    std::memcpy(room.get(), data, size);
    if (ContactSearch::SearchableCardOver(room.get(), qsizetype(size)) != form)
        fail("the form made over the card's bytes differs", card);
    if (form.isEmpty())
        return 0;
    // A piece chosen by the input itself, so the fuzzer steers it too.
    const qsizetype at = qsizetype(data[0]) % form.size();
    const QByteArray needle = form.mid(at, 1 + qsizetype(size % 29));
    const std::size_t plain = view(form).find(view(needle));
    if (ContactSearch::Find(form, needle) != qsizetype(plain))
        fail("the search and a plain search disagree", card);
    return 0;
}
