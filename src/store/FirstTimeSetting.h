#pragma once

// Whether the new-group explanation is still due after the next group creation. Read afresh
// each time; only the exact text "1" means it is. Never fails: a store that cannot be read
// reads as unset, so a settings problem never spoils a group's creation.
bool FirstTimeFlagRead();

// From now on the explanation never shows for this user.
void FirstTimeFlagClear();
