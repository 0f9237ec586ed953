/*
 * Keeps the end request in two process-wide values; a later zero status never clears an earlier
 * nonzero one.
 */
#include "platform/SessionEnd.h"

namespace {
bool g_requested = false;
int g_exitStatus = 0;
} // namespace

bool SessionEnd::Requested()
{
    return g_requested;
}

void SessionEnd::Request(int exitStatus)
{
    g_requested = true;
    if (exitStatus != 0)
        g_exitStatus = exitStatus;
}

int SessionEnd::ExitStatus()
{
    return g_exitStatus;
}
