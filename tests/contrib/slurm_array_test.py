#!/usr/bin/env python3
"""contrib/slurm/q7-decode-array.sh outside Slurm: the tasks' environment set
by hand, q7dec replaced by a stand-in that keeps what it was given.
slurm_array_test.py Q7_DECODE_ARRAY"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

# Keeps its arguments and standard input, and exits as told.
STAND_IN = """#!/bin/sh
printf '%s\\n' "$@" > "$STAND_IN_DIR/args.$SLURM_ARRAY_TASK_ID"
cat > "$STAND_IN_DIR/paths.$SLURM_ARRAY_TASK_ID"
exit "${STAND_IN_EXIT:-0}"
"""


class SlurmArrayTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.q7dec = os.path.join(self.dir, "q7dec")
        with open(self.q7dec, "w", encoding="ascii") as f:
            f.write(STAND_IN)
        os.chmod(self.q7dec, 0o755)

    def tearDown(self):
        self.tmp.cleanup()

    def list_file(self, data):
        path = os.path.join(self.dir, "list")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def task(self, task, args, array=None, **env):
        """Task TASK of an array ARRAY = (first, last, step) or last task; None: none given."""
        environment = {k: v for k, v in os.environ.items()
                       if not k.startswith(("SLURM_", "Q7_"))}
        environment.update(Q7DEC=self.q7dec, STAND_IN_DIR=self.dir, SLURM_ARRAY_JOB_ID="41",
                           SLURM_ARRAY_TASK_ID=str(task), **env)
        if isinstance(array, int):
            array = (0, array, None)
        if array is not None:
            environment.update(SLURM_ARRAY_TASK_MIN=str(array[0]), SLURM_ARRAY_TASK_MAX=str(array[1]))
            if array[2] is not None:
                environment["SLURM_ARRAY_TASK_STEP"] = str(array[2])
        for name in ("paths", "args"):
            try:
                os.remove(os.path.join(self.dir, f"{name}.{task}"))
            except FileNotFoundError:
                pass
        done = subprocess.run(["bash", SCRIPT] + args, env=environment, cwd=self.dir,
                              capture_output=True, check=False)
        paths = None
        if os.path.exists(os.path.join(self.dir, f"paths.{task}")):
            with open(os.path.join(self.dir, f"paths.{task}"), "rb") as f:
                paths = [p for p in f.read().split(b"\0") if p]
        return done.returncode, paths, done.stderr.decode("utf-8", "replace")

    def slices(self, args, tasks, first=0, step=1, **env):
        """The paths each of TASKS tasks (FIRST, FIRST + STEP, ...) hands to q7dec (None: not run)."""
        out = []
        ids = [first + i * step for i in range(tasks)]
        for t in ids:
            code, paths, err = self.task(t, args, (first, ids[-1], step), **env)
            self.assertEqual(code, 0, err)
            out.append(paths)
        return out

    def test_lists_are_read_as_q7dec_reads_them(self):
        # CRLF and LF lines, empty lines, bytes that are not UTF-8, a last line
        # without its line end; a NUL list with newlines and CRs in names.
        cases = [
            ([], b"a 1.wav\r\n\r\nb.wav\r\n\ncaf\xe9.wav\r\n-l.wav\nlast\r",
             [b"a 1.wav", b"b.wav", b"caf\xe9.wav", b"-l.wav", b"last"]),
            (["-0"], b"two\nlines.wav\0\0cr\r.wav\0caf\xe9.wav",
             [b"two\nlines.wav", b"cr\r.wav", b"caf\xe9.wav"]),
        ]
        for flag, data, expected in cases:
            with self.subTest(flag=flag):
                lst = self.list_file(data)
                got = self.slices(flag + [lst], 1)
                self.assertEqual(got, [expected])

    def test_the_array_shares_the_list_once_over(self):
        paths = [f"d{i // 7}/t{i}.wav".encode() for i in range(23)]
        lst = self.list_file(b"\n".join(paths) + b"\n")
        # The slices follow from the array's size, whatever its range, or from Q7_CHUNK.
        for tasks, env, sizes in ((4, {}, [6, 6, 6, 5]), (10, {}, [3] * 7 + [2, None, None]),
                                  (30, {}, [1] * 23 + [None] * 7),
                                  (4, {"first": 1}, [6, 6, 6, 5]),
                                  (3, {"first": 5, "step": 10}, [8, 8, 7]),
                                  (5, {"Q7_CHUNK": "10"}, [10, 10, 3, None, None]),
                                  (3, {"Q7_CHUNK": "010"}, [10, 10, 3])):
            with self.subTest(tasks=tasks, env=env):
                got = self.slices([lst], tasks, **env)
                self.assertEqual([None if s is None else len(s) for s in got], sizes)
                self.assertEqual([p for s in got if s for p in s], paths)

    def test_q7dec_gets_the_slice_its_options_and_the_shared_report_folder(self):
        lst = self.list_file(b"x.wav\ny.wav\n")
        code, _, err = self.task(1, [lst, "-l", "auto"], 1)
        self.assertEqual(code, 0, err)
        with open(os.path.join(self.dir, "args.1"), encoding="utf-8") as f:
            args = f.read().splitlines()
        report = os.path.join(self.dir, "q7dec-reports") + "/"
        self.assertEqual(args, ["-j", "1", "--skip-existing", "--report", report,
                                "-l", "auto", "-0", "--files-from", "-"])
        self.assertTrue(os.path.isdir(os.path.dirname(report)))
        self.assertIn("task 1: paths 2 to 2 of 2 (alone: --array=1 --export=ALL,Q7_CHUNK=1)", err)
        elsewhere = os.path.join(self.dir, "reports here")
        code, _, err = self.task(0, [lst], 1, Q7_REPORTS=elsewhere)
        self.assertEqual(code, 0, err)
        with open(os.path.join(self.dir, "args.0"), encoding="utf-8") as f:
            self.assertIn(elsewhere + "/", f.read().splitlines())

    def test_exit_status_is_q7decs_and_usage_errors_exit_2(self):
        lst = self.list_file(b"x.wav\n")
        for status in ("1", "143"):
            with self.subTest(status=status):
                code, paths, _ = self.task(0, [lst], 0, STAND_IN_EXIT=status)
                self.assertEqual((code, paths), (int(status), [b"x.wav"]))
        usage = [([], {}, 0), ([os.path.join(self.dir, "none")], {}, 0),
                 ([lst], {"Q7_CHUNK": "0"}, 0), ([lst], {"Q7_CHUNK": "00"}, 0),
                 ([lst], {"Q7_CHUNK": "x"}, 0), ([lst], {"Q7_CHUNK": "-1"}, 0),
                 ([lst], {}, None)]
        for args, env, last in usage:
            with self.subTest(args=args, env=env):
                code, paths, err = self.task(0, args, last, **env)
                self.assertEqual((code, paths), (2, None), err)
                self.assertIn("q7-decode-array: ", err)


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
