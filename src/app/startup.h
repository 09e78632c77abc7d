// Start-up of the tool: Qt application, log folder and glog, the main window, the event loop.
//
// Log files go to the folder "log" under the working directory, one set per severity with
// the prefixes "log/INFO_", "log/WARNING_" and "log/ERROR_" and the extension "log_"; glog
// appends its own time-and-process part. Every message is also copied to standard error, with
// no buffering; a new file starts after 1 MB, and nothing is logged once the disk is full.
#ifndef SV_APP_STARTUP_H
#define SV_APP_STARTUP_H

// The program: builds the application from argc/argv (which go to Qt; argv[0] also names
// the program for glog), requests desktop OpenGL, creates "log" (an existing folder is the
// normal case; a failure is left to glog to report) and sets up logging, shows the main
// window titled "Tarnwick_v2.3" (in place of the form's "Tarnwick") and runs the event loop.
// Returns the loop's exit code. Call once per process.
int SV_RunApplication(int argc, char* argv[]);

#endif  // SV_APP_STARTUP_H
