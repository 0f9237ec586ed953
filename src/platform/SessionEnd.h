#pragma once

// Whether the program has been asked to end (a signal, the end of the desktop session) and with
// which exit status. Once it has, every event loop returns at once and every question still open
// ends without an answer; a handler that resumes after such a question must change nothing.
namespace SessionEnd {

bool Requested();

// Marks the end; the exit status kept is the worst one asked for (0 only if every request was 0).
void Request(int exitStatus);

int ExitStatus();

} // namespace SessionEnd
