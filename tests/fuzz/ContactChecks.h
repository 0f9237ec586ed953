#pragma once

// What the fuzz targets of the contact formats check of every reading.

#include "format/Contact.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

// Ends the run, naming what went wrong and the input that did it.
[[noreturn]] inline void FailFor(const char* target, const char* what, const QByteArray& bytes)
{
    std::fprintf(stderr, "%s: %s for the bytes %s\n", target, what, bytes.toHex().constData());
    std::abort();
}

// Every contact begins on a line of its file and every property has a name and a value; every
// problem says where and what. `contactsHaveProperties`: a format that makes no empty contact.
inline void CheckWellFormed(const char* target, const Format::ReadResult& result,
                            const QByteArray& bytes, bool contactsHaveProperties)
{
    for (const Format::Contact& contact : result.contacts) {
        if (contact.line < 1 || (contactsHaveProperties && contact.properties.empty()))
            FailFor(target, "a contact without a line or properties", bytes);
        for (const Format::Property& p : contact.properties) {
            if (p.name.isEmpty() || p.values.isEmpty())
                FailFor(target, "a property without a name or value", bytes);
        }
    }
    for (const Format::Problem& problem : result.problems) {
        if (problem.line < 0 || problem.what.isEmpty())
            FailFor(target, "a problem without a line or words", bytes);
    }
}
