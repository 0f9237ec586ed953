#pragma once

#include <QByteArray>

// Where this user's own files go, as the environment and the account say: paths as bytes.
namespace UserFolders {

// $HOME when it is an absolute path, else the account's home folder; empty when neither says.
QByteArray Home();

// $XDG_DATA_HOME when it is an absolute path (a relative one is ignored, as the XDG base
// directory rules ask), else ~/.local/share; empty when there is no home to put it in.
QByteArray DataHome();

// `path` made absolute against the current folder; the root stands in for a current folder that
// cannot be told (deleted, or out of reach).
QByteArray Absolute(const QByteArray& path);

} // namespace UserFolders
