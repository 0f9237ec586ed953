/*
 * Registers DavFailure with Qt's meta-type system and gives QTest a name for each of its values,
 * so a failed comparison of two failures prints names rather than numbers.
 */
#pragma once

#include "sync/DavClient.h"

#include <QMetaType>
#include <QtGlobal>

Q_DECLARE_METATYPE(DavFailure)

// A failure by its name in a failed comparison.
inline char* toString(DavFailure failure)
{
    // Indexed by the enumerator's integer value, so the order here must stay the same as the order
    // in DavFailure's declaration.
    static const char* const names[] = {"None",
                                        "Network",
                                        "TimedOut",
                                        "TooLarge",
                                        "TooManyRedirects",
                                        "RedirectRefused",
                                        "AuthenticationFailed",
                                        "UntrustedCertificate",
                                        "Cancelled"};
    // QTest deletes the returned copy with delete[] after printing it, which is why qstrdup is
    // used.
    return qstrdup(names[static_cast<int>(failure)]);
}
