#pragma once

#include <QByteArray>

#include <memory>

class frmMain;

// Everything start-up does before the event loop runs: the application's names, the fonts,
// AppPath from the program's folder (the bytes the file system names it by), the book's folder
// (the one given, else beside the program, else the user's own; see store/BookFolder.h), and the
// main window
// loaded and shown, without waiting on it. Gives no window when the program was asked to end
// meanwhile (a signal while the start-up report showed): the caller then returns
// SessionEnd::ExitStatus() without running the event loop.
std::unique_ptr<frmMain> StartUp(const QByteArray& programFolder, const QByteArray& dataDir = {});
