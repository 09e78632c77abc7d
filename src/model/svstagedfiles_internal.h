// Test hooks of the staged writes (svstagedfiles.h, svstagedfolder.h, svfolderlock.h); the
// tool never sets them, and unset they cost one test of a pointer or flag per step.
#ifndef SV_MODEL_SVSTAGEDFILES_INTERNAL_H
#define SV_MODEL_SVSTAGEDFILES_INTERNAL_H

// Longest wait for a folder's lock, in milliseconds; SV_FOLDER_LOCK_WAIT_MS unless a test
// shortens it.
extern int g_s32ISV_FolderLockWaitMs;

// Called between the steps of a commit that a kill may fall between: "renamed" after each
// staged file but the last is renamed over its target (ps8Name: the target's name),
// "swapped" after a staged folder was put in place and before the old one is cleared away,
// "aside" after the old folder was moved aside and before the new one is moved in (without
// RENAME_EXCHANGE). Null unless a test sets it.
extern void (*g_pfnISV_StagedStep)(const char* ps8Step, const char* ps8Name);

// True makes a staged folder take the way of a file system without RENAME_EXCHANGE.
extern bool g_bISV_StagedFolderWithoutExchange;

#endif  // SV_MODEL_SVSTAGEDFILES_INTERNAL_H
