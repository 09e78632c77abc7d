// Start-up of the tool: Qt application, log folder and glog, the main window, the event loop.
//
// Log files go to the folder "log" under the working directory, one set per severity with
// the prefixes "log/INFO_", "log/WARNING_" and "log/ERROR_" and the extension "log_"; glog
// appends its own time-and-process part. Every message is also copied to standard error.
#ifndef SV_APP_STARTUP_H
#define SV_APP_STARTUP_H

// Title of the main window once the program runs (the form's own title is "Tarnwick").
extern const char* const SV_MAIN_WINDOW_TITLE;

// Creates "log" in the working directory (an existing folder is the normal case; a failure is
// left to glog to report) and configures glog: files under log/ as above, every severity
// also on standard error, no buffering, a new file after 1 MB, no logging on a full disk.
// pszProgramName (argv[0]) must stay valid for the life of the process. Call once.
void SV_InitLogging(const char* pszProgramName);

// The program: builds the application from argc/argv (which go to Qt; argv[0] also names
// the program for glog), requests desktop OpenGL, sets up logging, shows the main window
// titled SV_MAIN_WINDOW_TITLE and runs the event loop. Returns the loop's exit code.
int SV_RunApplication(int argc, char* argv[]);

#endif  // SV_APP_STARTUP_H
