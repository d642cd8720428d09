"""The run around the record: not found, replacing "voskel2.cfg", refusals that
change nothing, the modes of the new file, left-overs of an interrupted run,
and the form of the error line."""

import os
import re
import stat
import subprocess
import tempfile
import unittest

import checks
import harness
import stop_sites
import v2_record

NOBODY = harness.UNPRIVILEGED
SAMPLE = harness.sample_bytes()
SAMPLE_RECORD = v2_record.SAMPLE_RECORD
AS_ANOTHER_USER = harness.needs_root(harness.AS_ANOTHER_USER)


def path(d, name):
    return os.path.join(d, name)


class NotFound(checks.Checks):
    def test_no_openable_voskel_cfg_is_reported_and_changes_nothing(self):
        def missing(d):
            pass

        def directory(d):
            os.mkdir(path(d, harness.OLD))
            harness.put(path(d, harness.OLD), "inside", b"kept")

        def dangling_link(d):
            os.symlink("nowhere.cfg", path(d, harness.OLD))

        def link_loop(d):
            os.symlink(harness.OLD, path(d, harness.OLD))

        def link_to_directory(d):
            os.mkdir(path(d, "settings"))
            os.symlink("settings", path(d, harness.OLD))

        def earlier_new_file(d):
            harness.put(d, harness.NEW, SAMPLE_RECORD[:-1] + b"\x00")

        for setup in (missing, directory, dangling_link, link_loop, link_to_directory, earlier_new_file):
            with self.subTest(setup.__name__), harness.scratch() as d:
                setup(d)
                before = harness.snapshot(d)
                self.assertNotFound(d, before, harness.run(d))

    @AS_ANOTHER_USER
    def test_voskel_cfg_unreadable_to_the_user_counts_as_absent(self):
        # (owner of voskel.cfg, its mode): nobody runs the program in a
        # directory of their own, where they could remove the file.
        for owner, mode in (("root", 0o600), ("root", 0o000), (NOBODY, 0o200), (NOBODY, 0o000)):
            with self.subTest(owner=owner, mode=oct(mode)), harness.scratch(owner=NOBODY) as d:
                harness.with_sample(d, owner, mode)
                before = harness.snapshot(d)
                self.assertNotFound(d, before, harness.run(d, user=NOBODY))

    def test_second_run_leaves_the_first_runs_file_alone(self):
        with harness.scratch() as d:
            harness.with_sample(d)
            self.assertUpgraded(d, harness.run(d))
            after_first = harness.snapshot(d)
            # Same inode and time as well as the same bytes: not rewritten.
            self.assertNotFound(d, after_first, harness.run(d))


class Replacing(checks.Checks):
    def test_existing_voskel2_cfg_of_any_length_is_replaced(self):
        for earlier in (b"", b"short", os.urandom(20000), SAMPLE_RECORD[::-1]):
            with self.subTest(length=len(earlier)), harness.scratch() as d:
                harness.with_sample(d)
                harness.put(d, harness.NEW, earlier)
                self.assertUpgraded(d, harness.run(d))

    @AS_ANOTHER_USER
    def test_upgrade_as_an_unprivileged_user(self):
        with harness.scratch(owner=NOBODY) as d:
            harness.with_sample(d, NOBODY, 0o644)
            self.assertUpgraded(d, harness.run(d, user=NOBODY, umask=0o022))
            st = os.lstat(path(d, harness.NEW))
            self.assertEqual(st.st_uid, harness.ids_of(NOBODY)[0])
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o644)

    def test_replaced_file_keeps_its_mode(self):
        # The mode is copied from the file replaced, not filtered by the umask;
        # voskel.cfg here narrows nothing.
        for mode, umask in ((0o640, 0o027), (0o600, 0o022), (0o664, 0o077), (0o606, 0o000)):
            with self.subTest(mode=oct(mode), umask=oct(umask)), harness.scratch() as d:
                harness.with_sample(d, mode=0o666)
                harness.put(d, harness.NEW, b"earlier", mode)
                self.assertUpgraded(d, harness.run(d, umask=umask))
                self.assertEqual(harness.mode_of(d, harness.NEW), mode)

    @harness.needs_root("shows what root running the upgrade does to another user's file")
    def test_root_replacing_a_users_file_leaves_it_theirs(self):
        # Root upgrading on a user's behalf must not take the settings away from them.
        with harness.scratch(owner=NOBODY) as d:
            harness.with_sample(d, NOBODY, 0o644)
            harness.put(d, harness.NEW, b"earlier", 0o640)
            harness.chown(path(d, harness.NEW), NOBODY)
            self.assertUpgraded(d, harness.run(d))
            st = os.lstat(path(d, harness.NEW))
            self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), harness.ids_of(NOBODY) + (0o640,))

    def test_new_file_gets_0666_less_the_umask(self):
        for umask, mode in ((0o027, 0o640), (0o022, 0o644), (0o077, 0o600), (0o000, 0o666), (0o002, 0o664)):
            with self.subTest(umask=oct(umask)), harness.scratch() as d:
                harness.with_sample(d, mode=0o666)
                self.assertUpgraded(d, harness.run(d, umask=umask))
                self.assertEqual(harness.mode_of(d, harness.NEW), mode)


    def test_new_file_is_never_more_open_than_the_settings_it_holds(self):
        # (voskel.cfg's mode, the older voskel2.cfg's or None, the umask, the new file's):
        # at most voskel.cfg's bits and the older file's (or 0666 less the
        # umask), never a set-id or sticky bit.
        cases = [(0o600, None, 0o000, 0o600), (0o640, None, 0o022, 0o640), (0o644, None, 0o077, 0o600),
                 (0o600, 0o666, 0o000, 0o600), (0o640, 0o604, 0o022, 0o600), (0o755, 0o755, 0o022, 0o755),
                 (0o755, 0o4755, 0o000, 0o755), (0o2775, 0o2775, 0o000, 0o775), (0o1666, 0o1666, 0o000, 0o666),
                 (0o6755, None, 0o000, 0o644)]
        for old_mode, new_mode, umask, expected in cases:
            with self.subTest(voskel_cfg=oct(old_mode), voskel2_cfg=new_mode and oct(new_mode), umask=oct(umask)), \
                    harness.scratch() as d:
                harness.with_sample(d, mode=old_mode)
                if new_mode is not None:
                    harness.put(d, harness.NEW, b"earlier", new_mode)
                self.assertUpgraded(d, harness.run(d, umask=umask))
                self.assertEqual(oct(harness.mode_of(d, harness.NEW)), oct(expected))

    @harness.needs_root("makes the files of another user")
    def test_older_voskel2_cfg_keeps_its_owner_only_when_it_is_plainly_the_users(self):
        # Root in a directory of its own; (voskel.cfg's owner, voskel2.cfg's
        # owner, a second name for voskel2.cfg, the new file's owner, or None
        # where voskel2.cfg is a third user's, which is never replaced).
        cases = [(NOBODY, NOBODY, False, NOBODY), ("root", NOBODY, False, None),
                 (NOBODY, "root", False, "root"), (NOBODY, NOBODY, True, "root")]
        for old_owner, new_owner, linked, expected in cases:
            with self.subTest(voskel_cfg=old_owner, voskel2_cfg=new_owner, hard_linked=linked), \
                    harness.scratch() as d, harness.scratch() as elsewhere:
                harness.with_sample(d, old_owner, 0o644)
                new = harness.put(d, harness.NEW, b"earlier", 0o644)
                harness.chown(new, new_owner)
                if linked:
                    os.link(new, path(elsewhere, "second name"))
                if expected is None:
                    before = harness.snapshot(d)
                    result = harness.run(d)
                    self.assertEqual((result.status, result.stdout), (5, harness.stop_line(5, "0002:0016")))
                    self.assertEqual(harness.snapshot(d), before)
                    continue
                self.assertUpgraded(d, harness.run(d))
                st = os.lstat(path(d, harness.NEW))
                self.assertEqual((st.st_uid, st.st_gid), harness.ids_of(expected))


class Refused(checks.Checks):
    def test_read_only_voskel2_cfg_is_not_replaced(self):
        # Read-only is "no write bit for anyone"; root is refused like anyone.
        for user in (None, NOBODY):
            for mode in (0o444, 0o400, 0o555, 0o000):
                with self.subTest(user=user or "root", mode=oct(mode)):
                    if user is not None:
                        harness.skip_case_unless_root(self, harness.AS_ANOTHER_USER)
                    elif mode & 0o400 == 0:
                        harness.skip_case_unless_root(self, "only root may read a file of mode 0")
                    with harness.scratch(owner=user) as d:
                        harness.with_sample(d, user)
                        new = harness.put(d, harness.NEW, b"the user's own version-2 settings", mode)
                        if user is not None:
                            harness.chown(new, user)
                        before = harness.snapshot(d)
                        self.assertStopped(d, before, harness.run(d, user=user), 5, stop_sites.kNewConfigReadOnly)

    def test_directory_named_voskel2_cfg_is_not_replaced(self):
        for contents in ({}, {"inside": b"kept"}):
            with self.subTest(contents=sorted(contents)), harness.scratch() as d:
                harness.with_sample(d)
                os.mkdir(path(d, harness.NEW))
                for name, data in contents.items():
                    harness.put(path(d, harness.NEW), name, data)
                before = harness.snapshot(d)
                self.assertStopped(d, before, harness.run(d), 5, stop_sites.kNewConfigIsDirectory)

    def test_read_only_voskel_cfg_is_refused_before_anything_is_written(self):
        # It could not be removed afterwards; root could read even mode 0.
        for mode in (0o444, 0o400, 0o555, 0o000):
            for earlier_new in (None, b"earlier version-2 file"):
                with self.subTest(mode=oct(mode), earlier_new=earlier_new), harness.scratch() as d:
                    if mode & 0o400 == 0:
                        harness.skip_case_unless_root(self, "only root may read a file of mode 0")
                    harness.with_sample(d, mode=mode)
                    if earlier_new is not None:
                        harness.put(d, harness.NEW, earlier_new)
                    before = harness.snapshot(d)
                    self.assertStopped(d, before, harness.run(d), 5, stop_sites.kOldConfigReadOnly)

    @AS_ANOTHER_USER
    def test_directory_unwritable_to_the_user_is_refused(self):
        # (owner of the directory, its mode); voskel.cfg belongs to the user
        # and is writable, so only the directory stands in the way.
        for owner, mode in (("root", 0o755), (NOBODY, 0o555), (NOBODY, 0o1555)):
            with self.subTest(owner=owner, mode=oct(mode)), harness.scratch(owner=owner) as d:
                harness.with_sample(d, NOBODY, 0o644)
                os.chmod(d, mode)
                before = harness.snapshot(d)
                self.assertStopped(d, before, harness.run(d, user=NOBODY), 5, stop_sites.kDirectoryWritable)

    def test_voskel2_cfg_link_loop_gives_way_to_a_plain_file(self):
        # A link is never followed, so one that leads nowhere is replaced too.
        with harness.scratch() as d:
            harness.with_sample(d)
            os.symlink(harness.NEW, path(d, harness.NEW))
            self.assertUpgraded(d, harness.run(d))
            self.assertFalse(os.path.islink(path(d, harness.NEW)))


class LeftOvers(checks.Checks):
    def test_stale_temporary_file_does_not_block_the_run(self):
        outside = tempfile.mkdtemp(prefix="voskel-e2e-outside-")
        try:
            victim = harness.put(outside, "victim", b"must stay as it is", 0o644)

            def regular(d):
                harness.put(d, harness.TEMP, SAMPLE_RECORD[:1000])

            def read_only(d):
                harness.put(d, harness.TEMP, b"half written", 0o444)

            def link_elsewhere(d):
                os.symlink(victim, path(d, harness.TEMP))

            def dangling_link(d):
                os.symlink(path(outside, "not-there"), path(d, harness.TEMP))

            def link_to_voskel_cfg(d):
                os.symlink(harness.OLD, path(d, harness.TEMP))

            def hard_link_elsewhere(d):
                os.link(victim, path(d, harness.TEMP))

            for setup in (regular, read_only, link_elsewhere, dangling_link, link_to_voskel_cfg,
                          hard_link_elsewhere):
                with self.subTest(setup.__name__), harness.scratch() as d:
                    harness.with_sample(d)
                    setup(d)
                    outside_before = harness.snapshot(outside)
                    self.assertUpgraded(d, harness.run(d))
                    self.assertUnchanged(outside, outside_before)
        finally:
            subprocess.run(["rm", "-rf", outside], check=False)


class StopLine(checks.Checks):
    # The codes and the words of each refusal are in the one table of
    # test_check_and_directories; here, how the two lines are written.
    def setup_failure(self, d):
        harness.with_sample(d)
        harness.put(d, harness.NEW, b"x", 0o444)

    def test_error_line_is_one_write_to_standard_output_and_its_words_one_to_standard_error(self):
        with harness.scratch() as d, tempfile.TemporaryDirectory() as logs:
            self.setup_failure(d)
            log = os.path.join(logs, "trace")
            result = harness.run(d, wrap=[harness.STRACE, "-f", "-qq", "-e", "trace=write,writev,pwrite64",
                                          "-e", "signal=none", "-xx", "-s", "200", "-o", log],
                                 env=harness.TRACED_ENV)
            self.assertEqual(result.stdout, harness.stop_line(5, stop_sites.kNewConfigReadOnly))
            with open(log, encoding="ascii") as f:
                writes = [line for line in f if re.search(r"\b(write|writev|pwrite64)\(", line)]
            self.assertEqual(len(writes), 2, writes)
            self.assertTrue(result.stderr.startswith(b"voskel-upgrade: voskel2.cfg is read-only"), result.stderr)
            for fd, text, write in ((1, harness.stop_line(5, stop_sites.kNewConfigReadOnly), writes[0]),
                                    (2, result.stderr, writes[1])):
                expected = "".join("\\x%02x" % b for b in text)
                self.assertIn('write(%d, "%s", %d) = %d' % (fd, expected, len(text), len(text)), write)


if __name__ == "__main__":
    unittest.main()
