/* A preload library for the tests of the restore: the program it is loaded into is killed (SIGKILL,
 * as a crash or a power cut ends it) just after one of its renames, to show what each rename leaves.
 *
 *   OV_KILL_PROGRAM=qmtback      only in the program of that name (others load it and go on)
 *   OV_KILL_AFTER_RENAME=n       after its n-th rename, counted from its start
 *   OV_KILL_AFTER_MOVE=n         after its n-th rename once a restore's journal is in place
 *                                (the journal's own rename is move 0)
 *
 * Renames are rename, renameat and renameat2 (an exchange of two names counts as one). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int g_renames;
static int g_moves = -1; /* -1 until the journal is in place */

static int wanted(const char* name) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : -1;
}

static int active(void) {
  const char* program = getenv("OV_KILL_PROGRAM");
  return !program || !*program || strcmp(program, program_invocation_short_name) == 0;
}

static int isJournal(const char* path) {
  const char* slash = path ? strrchr(path, '/') : NULL;
  return slash && strcmp(slash, "/journal") == 0 && strstr(path, "/.qmtback-") != NULL;
}

static void after(int rc, const char* to) {
  if (rc != 0 || !active()) return;
  ++g_renames;
  if (g_moves < 0 && isJournal(to)) g_moves = 0;
  else if (g_moves >= 0) ++g_moves;
  if (g_renames == wanted("OV_KILL_AFTER_RENAME") || (g_moves >= 0 && g_moves == wanted("OV_KILL_AFTER_MOVE"))) {
    static const char text[] = "rename_kill: killed\n";
    (void)!write(2, text, sizeof text - 1);
    raise(SIGKILL);
  }
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const int rc = real(from, to);
  const int e = errno;
  after(rc, to);
  errno = e;
  return rc;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (!real) real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  const int rc = real(fromDir, from, toDir, to);
  const int e = errno;
  after(rc, to);
  errno = e;
  return rc;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  static int (*real)(int, const char*, int, const char*, unsigned int);
  if (!real) real = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
  const int rc = real(fromDir, from, toDir, to, flags);
  const int e = errno;
  after(rc, to);
  errno = e;
  return rc;
}
