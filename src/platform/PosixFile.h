#pragma once

// The file system as the contact book uses it, over POSIX calls so that every failure keeps its
// real cause. Paths are the bytes the file system stores, never decoded text. Every function
// raises a RunError at its first failing step and closes whatever it opened on every path.
//
// No open ever waits: every file the program opens or creates must be a regular file, or must
// not exist yet where it is created. A folder, pipe, socket or device in its place fails at once
// with 75, saying what it is.
//
// Each concern has a header of its own; this one gathers them for callers that use several.

#include "platform/Descriptor.h"
#include "platform/FileKinds.h"
#include "platform/FileLocks.h"
#include "platform/FileRead.h"
#include "platform/FileWrite.h"
#include "platform/Folders.h"
#include "platform/Leftovers.h"
#include "platform/MemoryRoom.h"
#include "platform/StagedFiles.h"
