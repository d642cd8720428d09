/* A FUSE file system for the tests, never shipped: it claims what its
 * command line says and writes a line for every request it gets, so that a
 * test sees what reached it. It holds
 *   /game             a directory, owned by OWNER
 *   /game/voskel.cfg  the bytes of the file SETTINGS, owned by OWNER
 *   /rootlink         a symbolic link to TARGET that claims root owns it
 * With "hang" as MODE it never answers a request about what /game holds
 * (a look-up in it, its listing), with "hang-top" one about what / holds:
 * the process that asked waits for ever, and after a kill waits on in the
 * kernel until the connection is aborted.
 *
 *   claims_fs MOUNTPOINT LOG MODE OWNER GROUP SETTINGS TARGET [-o OPTIONS]
 *
 * Built by the tests with the system's compiler against libfuse3. */
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Serves a tiny fixed tree through libfuse's low-level interface, where the kernel names files by
   inode number. The program's start fills the static state from the arguments and then hands a
   table of callbacks to the session loop; from there on that state is only read. A look-up turns a
   name into one of these numbers, and later requests bring the number back, to be turned into
   attributes or bytes. The callbacks log a request before they answer it, so even one that is
   refused or left hanging shows in the log. 1 is the number FUSE gives the root. */
enum { kRoot = 1, kGame = 2, kSettings = 3, kRootLink = 4 };

static int log_fd = -1;
static fuse_ino_t hang = 0;  /* the directory it does not answer for, or 0 */
static uid_t owner;
static gid_t group;
static const char *target;
/* Filled by a single read at the start, so at most the first 65536 bytes of SETTINGS are served. */
static char settings[64 * 1024];
static size_t settings_size;

/* One line a request, written at once: the test reads the log while this runs. */
static void note(const char *op, fuse_ino_t ino, const char *name) {
  /* A look-up of voskel.cfg in /game gives "lookup 2 voskel.cfg"; without a name the line still
     ends in the space, as in "getattr 3 ". */
  dprintf(log_fd, "%s %lu %s\n", op, (unsigned long)ino, name != NULL ? name : "");
}

/* Sets the common owner first and lets the inode's own case override it. An unknown inode gives -1
   with the record partly filled; callers that pass only the numbers above need not check. */
static int attributes(fuse_ino_t ino, struct stat *st) {
  memset(st, 0, sizeof *st);
  st->st_ino = ino;
  st->st_uid = owner;
  st->st_gid = group;
  switch (ino) {
    case kRoot: st->st_mode = S_IFDIR | 0755; st->st_nlink = 3; return 0;
    case kGame: st->st_mode = S_IFDIR | 0755; st->st_nlink = 2; return 0;
    /* The size has to agree with what on_read serves, since the kernel ends a file's reads at the
       size it was told. */
    case kSettings: st->st_mode = S_IFREG | 0644; st->st_nlink = 1; st->st_size = (off_t)settings_size; return 0;
    case kRootLink:
      st->st_mode = S_IFLNK | 0777;
      st->st_nlink = 1;
      st->st_uid = 0;
      st->st_gid = 0;
      st->st_size = (off_t)strlen(target);
      return 0;
  }
  return -1;
}

/* A hung request is noted and never answered. */
static int hung(fuse_ino_t ino) {
  /* 0 is no inode of this tree, so it can stand for no hanging at all. A caller that gets 1 must
     return without any reply. */
  if (hang == 0 || ino != hang) return 0;
  note("hang", ino, NULL);
  return 1;
}

static void on_init(void *data, struct fuse_conn_info *conn) {
  (void)data;
  (void)conn;
  note("init", 0, NULL);
}

/* Names are compared byte for byte, so VOSKEL.CFG is not found here though voskel.cfg is. */
static void on_lookup(fuse_req_t req, fuse_ino_t parent, const char *name) {
  note("lookup", parent, name);
  if (hung(parent)) return;
  fuse_ino_t ino = 0;
  if (parent == kRoot && strcmp(name, "game") == 0) ino = kGame;
  if (parent == kRoot && strcmp(name, "rootlink") == 0) ino = kRootLink;
  if (parent == kGame && strcmp(name, "voskel.cfg") == 0) ino = kSettings;
  if (ino == 0) {
    /* An error reply, unlike an entry with inode 0, is not kept by the kernel, so each look-up of
       a missing name arrives here again. */
    fuse_reply_err(req, ENOENT);
    return;
  }
  struct fuse_entry_param e;
  memset(&e, 0, sizeof e);
  e.ino = ino;
  /* For an hour the kernel may answer from its own cache, so a repeated look at a found name need
     not add a line to the log. */
  e.attr_timeout = 3600;
  e.entry_timeout = 3600;
  attributes(ino, &e.attr);
  fuse_reply_entry(req, &e);
}

static void on_getattr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  (void)fi;
  /* No hang check here: the attributes of a hanging directory itself are still answered, only its
     contents are not. */
  note("getattr", ino, NULL);
  struct stat st;
  if (attributes(ino, &st) != 0) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  fuse_reply_attr(req, &st, 3600);
}

static void on_readlink(fuse_req_t req, fuse_ino_t ino) {
  note("readlink", ino, NULL);
  if (ino != kRootLink) {
    fuse_reply_err(req, EINVAL);
    return;
  }
  fuse_reply_readlink(req, target);
}

static void on_opendir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  note("opendir", ino, NULL);
  if (hung(ino)) return;
  fuse_reply_open(req, fi);
}

static void on_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, struct fuse_file_info *fi) {
  (void)fi;
  note("readdir", ino, NULL);
  if (hung(ino)) return;
  const char *names[4] = {".", "..", NULL, NULL};
  /* The root is its own parent and the parent of /game, so ".." is the root in both listings. */
  fuse_ino_t inos[4] = {ino, kRoot, 0, 0};
  int count = 2;
  if (ino == kRoot) {
    names[count] = "game", inos[count++] = kGame;
    names[count] = "rootlink", inos[count++] = kRootLink;
  } else {
    names[count] = "voskel.cfg", inos[count++] = kSettings;
  }
  char buffer[4096];
  size_t used = 0;
  /* Each entry carries the index after its own as its offset, and the kernel sends that back to go
     on. In / "game" has index 2 and offset 3, so a request at 3 starts with "rootlink"; one at 4
     adds nothing, and the empty reply ends the listing. */
  for (int i = (int)off; i < count; ++i) {
    struct stat st;
    attributes(inos[i], &st);
    const size_t n = fuse_add_direntry(req, buffer + used, sizeof buffer - used, names[i], &st, i + 1);
    /* fuse_add_direntry returns the size an entry needs even when it does not fit, so the entry
       counts only after this test. */
    if (used + n > sizeof buffer || used + n > size) break;
    used += n;
  }
  fuse_reply_buf(req, buffer, used);
}

static void on_open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  note("open", ino, NULL);
  if ((fi->flags & O_ACCMODE) != O_RDONLY) {
    fuse_reply_err(req, EROFS);
    return;
  }
  fuse_reply_open(req, fi);
}

static void on_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, struct fuse_file_info *fi) {
  (void)fi;
  note("read", ino, NULL);
  /* Must come before the subtraction below, which would wrap round for an offset past the end. The
     empty reply means end of file. */
  if ((size_t)off >= settings_size) {
    fuse_reply_buf(req, NULL, 0);
    return;
  }
  /* With 100 bytes held, a read of 4096 at offset 96 is cut to 4. */
  if (size > settings_size - (size_t)off) size = settings_size - (size_t)off;
  fuse_reply_buf(req, settings + off, size);
}

/* Everything else is noted, and refused: nothing here may change. */
static void refuse(fuse_req_t req, const char *op, fuse_ino_t ino, const char *name) {
  note(op, ino, name);
  fuse_reply_err(req, EROFS);
}
/* A forget gets no answer, but the request must still be released, which fuse_reply_none does. The
   inodes are fixed, so no look-up counts are kept. */
static void on_forget(fuse_req_t req, fuse_ino_t ino, uint64_t n) {
  (void)n;
  note("forget", ino, NULL);
  fuse_reply_none(req);
}
static void on_forget_multi(fuse_req_t req, size_t count, struct fuse_forget_data *forgets) {
  (void)forgets;
  /* The number logged here is how many inodes are forgotten, not an inode. */
  note("forget", count, NULL);
  fuse_reply_none(req);
}
static void on_setattr(fuse_req_t req, fuse_ino_t ino, struct stat *a, int s, struct fuse_file_info *fi) {
  (void)a, (void)s, (void)fi;
  refuse(req, "setattr", ino, NULL);
}
static void on_mknod(fuse_req_t req, fuse_ino_t p, const char *name, mode_t m, dev_t d) {
  (void)m, (void)d;
  refuse(req, "mknod", p, name);
}
static void on_mkdir(fuse_req_t req, fuse_ino_t p, const char *name, mode_t m) {
  (void)m;
  refuse(req, "mkdir", p, name);
}
static void on_unlink(fuse_req_t req, fuse_ino_t p, const char *name) { refuse(req, "unlink", p, name); }
static void on_rmdir(fuse_req_t req, fuse_ino_t p, const char *name) { refuse(req, "rmdir", p, name); }
static void on_symlink(fuse_req_t req, const char *link, fuse_ino_t p, const char *name) {
  (void)link;
  refuse(req, "symlink", p, name);
}
static void on_rename(fuse_req_t req, fuse_ino_t p, const char *name, fuse_ino_t np, const char *nn, unsigned f) {
  (void)np, (void)nn, (void)f;
  /* Only the old directory and name reach the log, not the new ones. */
  refuse(req, "rename", p, name);
}
static void on_link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t np, const char *name) {
  (void)ino;
  refuse(req, "link", np, name);
}
static void on_write(fuse_req_t req, fuse_ino_t ino, const char *b, size_t s, off_t o, struct fuse_file_info *fi) {
  (void)b, (void)s, (void)o, (void)fi;
  refuse(req, "write", ino, NULL);
}
static void on_flush(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  (void)fi;
  note("flush", ino, NULL);
  fuse_reply_err(req, 0);
}
static void on_release(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  (void)fi;
  note("release", ino, NULL);
  fuse_reply_err(req, 0);
}
static void on_releasedir(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  (void)fi;
  note("releasedir", ino, NULL);
  fuse_reply_err(req, 0);
}
static void on_fsync(fuse_req_t req, fuse_ino_t ino, int d, struct fuse_file_info *fi) {
  (void)d, (void)fi;
  note("fsync", ino, NULL);
  fuse_reply_err(req, 0);
}
static void on_statfs(fuse_req_t req, fuse_ino_t ino) {
  note("statfs", ino, NULL);
  struct statvfs st;
  memset(&st, 0, sizeof st);
  st.f_bsize = 4096;
  st.f_namemax = 255;
  fuse_reply_statfs(req, &st);
}
static void on_access(fuse_req_t req, fuse_ino_t ino, int mask) {
  (void)mask;
  note("access", ino, NULL);
  /* Unlike getattr, an access check on the hanging directory is left unanswered too. */
  if (hung(ino)) return;
  fuse_reply_err(req, 0);
}
static void on_create(fuse_req_t req, fuse_ino_t p, const char *name, mode_t m, struct fuse_file_info *fi) {
  (void)m, (void)fi;
  refuse(req, "create", p, name);
}
static void on_getxattr(fuse_req_t req, fuse_ino_t ino, const char *name, size_t size) {
  (void)size;
  note("getxattr", ino, name);
  /* ENODATA says only that this attribute is absent. ENOSYS would make the kernel stop asking, and
     later requests would leave no line. */
  fuse_reply_err(req, ENODATA);
}
static void on_listxattr(fuse_req_t req, fuse_ino_t ino, size_t size) {
  (void)size;
  note("listxattr", ino, NULL);
  fuse_reply_err(req, ENOTSUP);
}
static void on_setxattr(fuse_req_t req, fuse_ino_t ino, const char *name, const char *v, size_t s, int f) {
  (void)v, (void)s, (void)f;
  refuse(req, "setxattr", ino, name);
}
static void on_removexattr(fuse_req_t req, fuse_ino_t ino, const char *name) { refuse(req, "removexattr", ino, name); }

/* A request whose operation is not listed here is answered by libfuse itself and never reaches the
   log. */
static const struct fuse_lowlevel_ops ops = {
    .init = on_init,
    .lookup = on_lookup,
    .forget = on_forget,
    .forget_multi = on_forget_multi,
    .getattr = on_getattr,
    .setattr = on_setattr,
    .readlink = on_readlink,
    .mknod = on_mknod,
    .mkdir = on_mkdir,
    .unlink = on_unlink,
    .rmdir = on_rmdir,
    .symlink = on_symlink,
    .rename = on_rename,
    .link = on_link,
    .open = on_open,
    .read = on_read,
    .write = on_write,
    .flush = on_flush,
    .release = on_release,
    .fsync = on_fsync,
    .opendir = on_opendir,
    .readdir = on_readdir,
    .releasedir = on_releasedir,
    .statfs = on_statfs,
    .setxattr = on_setxattr,
    .getxattr = on_getxattr,
    .listxattr = on_listxattr,
    .removexattr = on_removexattr,
    .access = on_access,
    .create = on_create,
};

int main(int argc, char **argv) {
  if (argc < 8) {
    fprintf(stderr, "usage: claims_fs MOUNTPOINT LOG MODE OWNER GROUP SETTINGS TARGET [-o OPTIONS]\n");
    return 2;
  }
  const char *mountpoint = argv[1];
  log_fd = open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  /* Any other word than these two leaves 0, and nothing hangs. */
  hang = strcmp(argv[3], "hang") == 0 ? kGame : strcmp(argv[3], "hang-top") == 0 ? kRoot : 0;
  owner = (uid_t)strtoul(argv[4], NULL, 10);
  group = (gid_t)strtoul(argv[5], NULL, 10);
  /* Taken before argv[7] is overwritten below; the string itself stays where it is. */
  target = argv[7];
  const int in = open(argv[6], O_RDONLY | O_CLOEXEC);
  if (log_fd < 0 || in < 0) {
    perror("claims_fs");
    return 2;
  }
  const ssize_t n = read(in, settings, sizeof settings);
  close(in);
  if (n < 0) {
    perror("claims_fs");
    return 2;
  }
  settings_size = (size_t)n;
  /* The program's name, then what follows TARGET (-o OPTIONS). */
  argv[7] = argv[0];
  /* With "-o x" after TARGET argc is 10, so libfuse gets three arguments: the program's name, "-o"
     and "x". Without options it gets the name alone. */
  struct fuse_args args = FUSE_ARGS_INIT(argc - 7, argv + 7);
  struct fuse_session *se = fuse_session_new(&args, &ops, sizeof ops, NULL);
  if (se == NULL) return 1;
  if (fuse_set_signal_handlers(se) != 0 || fuse_session_mount(se, mountpoint) != 0) {
    fuse_session_destroy(se);
    return 1;
  }
  /* The loop handles one request at a time, so the callbacks need no locks. A hung request does
     not block it, as its callback returns without replying. The signal handlers set above end the
     loop, so that the unmount below is reached. */
  const int status = fuse_session_loop(se);
  fuse_session_unmount(se);
  fuse_remove_signal_handlers(se);
  fuse_session_destroy(se);
  fuse_opt_free_args(&args);
  return status < 0 ? 1 : 0;
}
