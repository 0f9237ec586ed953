#pragma once

#include "platform/Descriptor.h"

#include <QByteArray>

// What a killed save or import leaves behind, and how it is finished or tidied away.
namespace PosixFile {

// Tidies what killed saves and imports left in `folder`, where no running save or import holds
// it: the copies kept by an in-place rewrite finish the rewrite when the file (found by its
// inode, never through a link) is as the killed save left it, and are then deleted; the hidden
// folder of StagedFiles is emptied and removed; any other leftover is deleted. Nothing else is
// touched. Failures are ignored: it is tidying only, and a copy that could not be put back is kept
// for the next time.
void RemoveLeftoverTemporaries(const QByteArray& folder);

} // namespace PosixFile

namespace PosixFile::Steps {

// Settles what killed in-place rewrites of the inode `inode` left in the open folder `dir`.
// Gives the copy of the old content that a rewrite running now made, open, if there is one.
Descriptor settleCopiesOf(int dir, const QByteArray& folder, quint64 device, quint64 inode);

} // namespace PosixFile::Steps
