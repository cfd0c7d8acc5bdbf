/* A preload library for the journeys: another copy of a data file written over the data file in
 * place, as `cp` does (the same file, its bytes replaced), while the program it is loaded into
 * writes the data file's WAL.
 *
 *   OV_COPY_PROGRAM=ov_impex    only in the program of that name (others load it and go on)
 *   OV_COPY_FROM=path           the copy
 *   OV_COPY_TO=path             the data file written over; its WAL is path-wal
 *   OV_COPY_AT_WAL_BYTES=n      made at the first write to the WAL that reaches past its n-th byte,
 *                               before that write goes on; once per run
 *
 * Writes are write, pwrite and pwrite64. A line on standard error tells that the copy was made. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static int g_done;

static int active(void) {
  const char* program = getenv("OV_COPY_PROGRAM");
  return !g_done && getenv("OV_COPY_FROM") && getenv("OV_COPY_TO") &&
         (!program || !*program || strcmp(program, program_invocation_short_name) == 0);
}

/* Whether `fd` is the WAL of OV_COPY_TO. */
static int isWal(int fd) {
  char link[64], at[PATH_MAX], wal[PATH_MAX + 8];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, at, sizeof at - 1);
  if (n <= 0) return 0;
  at[n] = 0;
  char target[PATH_MAX];
  if (!realpath(getenv("OV_COPY_TO"), target)) return 0;
  snprintf(wal, sizeof wal, "%s-wal", target);
  return strcmp(at, wal) == 0;
}

/* The copy, by system calls of its own: none of them passes through the wrappers below. */
static void copyOver(void) {
  g_done = 1;
  const int in = (int)syscall(SYS_openat, AT_FDCWD, getenv("OV_COPY_FROM"), O_RDONLY | O_CLOEXEC);
  const int out = (int)syscall(SYS_openat, AT_FDCWD, getenv("OV_COPY_TO"), O_WRONLY | O_TRUNC | O_CLOEXEC);
  long copied = 0;
  if (in >= 0 && out >= 0) {
    char block[65536];
    ssize_t got;
    while ((got = (ssize_t)syscall(SYS_read, in, block, sizeof block)) > 0) {
      if ((ssize_t)syscall(SYS_write, out, block, (size_t)got) != got) break;
      copied += got;
    }
  }
  if (in >= 0) syscall(SYS_close, in);
  if (out >= 0) syscall(SYS_close, out);
  char text[128];
  const int len = snprintf(text, sizeof text, "copy_over: %ld bytes written over the data file\n", copied);
  (void)!syscall(SYS_write, 2, text, (size_t)len);
}

static void before(int fd, off_t offset, size_t count) {
  if (!active()) return;
  const char* at = getenv("OV_COPY_AT_WAL_BYTES");
  const long long bytes = at ? atoll(at) : 0;
  if ((long long)offset + (long long)count <= bytes || !isWal(fd)) return;
  const int e = errno;
  copyOver();
  errno = e;
}

ssize_t write(int fd, const void* buf, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (active()) {
    const int e = errno;
    const off_t offset = lseek(fd, 0, SEEK_CUR);  /* fails on a pipe or a socket */
    errno = e;
    if (offset >= 0) before(fd, offset, count);
  }
  return real(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
  before(fd, offset, count);
  return real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off64_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t, off64_t))dlsym(RTLD_NEXT, "pwrite64");
  before(fd, (off_t)offset, count);
  return real(fd, buf, count, offset);
}
