#pragma once

// Whether the new-group explanation is still due after the next group creation. Read afresh
// each time; only the exact text "1" means it is.
bool FirstTimeFlagRead();

// From now on the explanation never shows for this user.
void FirstTimeFlagClear();
