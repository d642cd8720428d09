/* The least that a durable upgrade has to do, as a yardstick for a normal
 * run of voskel-upgrade: read "voskel.cfg" to its end, write one 5442-byte
 * record to a temporary file, flush it, rename it over "voskel2.cfg", flush
 * the directory so that the new name is on disk, remove the old file and
 * flush the directory again, so that the removal is on disk too (a removed
 * "voskel.cfg" that came back after a power cut would be upgraded again,
 * over settings changed since). It parses nothing and writes nothing to the console. Any failure ends it
 * with status 1 and the name of the call, so a broken batch is not mistaken
 * for a fast one. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kRecordSize = 5442 };

static unsigned char input[64 * 1024];
static unsigned char record[kRecordSize];

static void Fail(const char* what) {
  perror(what);
  exit(1);
}

int main(void) {
  int fd = open("voskel.cfg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open voskel.cfg");
  size_t total = 0;
  for (;;) {
    const ssize_t n = read(fd, input, sizeof input);
    if (n < 0) Fail("read voskel.cfg");
    if (n == 0) break;
    /* Some of what was read goes into the record, so the read is not idle. */
    if (total == 0) memcpy(record, input, (size_t)n < sizeof record ? (size_t)n : sizeof record);
    total += (size_t)n;
  }
  if (close(fd) != 0) Fail("close voskel.cfg");

  fd = open("voskel2.cfg.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail("create voskel2.cfg.tmp");
  if (write(fd, record, sizeof record) != (ssize_t)sizeof record) Fail("write voskel2.cfg.tmp");
  if (fsync(fd) != 0) Fail("fsync voskel2.cfg.tmp");
  if (close(fd) != 0) Fail("close voskel2.cfg.tmp");
  if (rename("voskel2.cfg.tmp", "voskel2.cfg") != 0) Fail("rename");

  const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) Fail("open .");
  if (fsync(dir) != 0) Fail("fsync .");

  if (unlink("voskel.cfg") != 0) Fail("unlink voskel.cfg");
  if (fsync(dir) != 0) Fail("fsync . after the removal");
  if (close(dir) != 0) Fail("close .");
  return 0;
}
