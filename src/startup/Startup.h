#pragma once

#include <QByteArray>

#include <memory>

class Book;
class frmMain;

// The book, chosen once from the program's folder and the folder given by --data-dir (see
// store/BookFolder.h): the windows and every command open the same book.
Book OpenBook(const QByteArray& programFolder, const QByteArray& dataDir);

// Everything start-up does before the event loop runs: the application's names, the fonts, the
// book opened (OpenBook), and the main window loaded and shown, without waiting on it. Gives no
// window when the program was asked to end meanwhile (a signal while the start-up report showed):
// the caller then returns SessionEnd::ExitStatus() without running the event loop.
std::unique_ptr<frmMain> StartUp(const QByteArray& programFolder, const QByteArray& dataDir = {});
