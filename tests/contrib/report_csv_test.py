#!/usr/bin/env python3
"""contrib/q7-report-csv over report folders and files the tests write:
report_csv_test.py Q7_REPORT_CSV"""
import base64
import copy
import csv
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None


def record(output, status="decoded", finished="2024-05-01T10:00:00Z", **extra):
    """A file record as q7dec writes it; EXTRA sets fields of input/output/record."""
    r = {
        "type": "file", "schema": 1, "status": status,
        "exit_status": 0 if status in ("decoded", "skipped") else 1,
        "error": None if status in ("decoded", "skipped") else "q7dec: it failed",
        "input": {"path": output.replace("_dec.wav", ".wav"), "size_bytes": 1000,
                  "form": "RIFF", "sample_format": "s16", "channels": 2,
                  "sample_rate": 48000, "duration_seconds": 1.5,
                  "audio_sha256": "a" * 64},
        "output": {"path": output, "size_bytes": 1000, "audio_sha256": "b" * 64},
        "level": {"db": -12.5, "source": "given", "tone": None},
        "debug_band": None,
        "program": {"name": "q7dec", "version": "1.2.3", "kernel": "avx2"},
        "warnings": [{"code": "data-short", "text": "short"}],
        "bands": [], "decode_seconds": 0.5, "realtime_factor": 3.0,
        "host": "node1", "finished_at": finished,
    }
    for key, value in extra.items():
        where, _, field = key.partition("__")
        if field:
            r[where][field] = value
        else:
            r[where] = value
    return r


def with_absolute(r, working, raw_output=None):
    """The fields a record of the newer q7dec adds, for output path (bytes) RAW_OUTPUT."""
    r = copy.deepcopy(r)
    raw_output = raw_output or r["output"]["path"].encode()
    raw_input = raw_output.replace(b"_dec.wav", b".wav")
    for side, raw in (("input", raw_input), ("output", raw_output)):
        absolute = raw if raw.startswith(b"/") else working + b"/" + raw
        r[side]["path"] = raw.decode("utf-8", "replace")
        r[side]["path_bytes"] = base64.b64encode(raw).decode()
        r[side]["absolute_path"] = absolute.decode("utf-8", "replace")
        r[side]["absolute_path_bytes"] = base64.b64encode(absolute).decode()
    r["run_id"] = "run-1"
    r["working_folder"] = working.decode("utf-8", "replace")
    r["working_folder_bytes"] = base64.b64encode(working).decode()
    r["output"].update(sample_format="s24", dither=True, file_sha256="c" * 64)
    r["clipped"] = [{"channel": 1, "samples": 5, "first_frame": 10, "first_seconds": 0.0},
                    {"channel": 2, "samples": 0, "first_frame": None, "first_seconds": None}]
    return r


SUMMARY = {"type": "summary", "schema": 1, "decoded": 1, "run_id": "run-1", "not_attempted": []}


class ReportCsvTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name.encode()

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        """Writes bytes (or records, one per line) to NAME (bytes) under the test folder."""
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if not isinstance(data, bytes):
            data = b"".join(json.dumps(r).encode() + b"\n" for r in data)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_csv(self, *paths):
        args = [sys.executable, SCRIPT] + [os.fsdecode(p) for p in paths]
        done = subprocess.run(args, capture_output=True, check=False)
        rows = list(csv.DictReader(io.StringIO(done.stdout.decode("utf-8"))))
        return done.returncode, rows, done.stderr.decode("utf-8", "replace")

    def test_nested_folders_give_every_report_once(self):
        self.write(b"reports/a/one_dec.wav.json",
                   json.dumps(record("a/one_dec.wav"), indent=2).encode())
        self.write(b"reports/a/deeper/batch.jsonl", [record("b/two_dec.wav"), SUMMARY,
                                                     record("b/three_dec.wav", "failed")])
        self.write(b"reports/z.jsonl", [record("c/four_dec.wav", "skipped")])
        # Not reports: an output, a report still under its temporary name, a summary file.
        self.write(b"reports/a/one_dec.wav", b"RIFF")
        self.write(b"reports/a/.one_dec.wav.json.q7dec-Xy12", b'{"type": "fi')
        self.write(b"reports/q7dec-summary-1.json", json.dumps(SUMMARY).encode())
        code, rows, err = self.run_csv(os.path.join(self.dir, b"reports"))
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "")
        # A folder's own files first, then its sub-folders, each by name.
        self.assertEqual([r["output"] for r in rows],
                         ["c/four_dec.wav", "a/one_dec.wav", "b/two_dec.wav", "b/three_dec.wav"])
        self.assertEqual([r["status"] for r in rows], ["skipped", "decoded", "decoded", "failed"])
        # The older columns keep their places; the newer are empty without the fields.
        first = rows[3]
        self.assertEqual(list(first)[:5], ["input", "output", "status", "exit_status", "error"])
        self.assertEqual(first["error"], "q7dec: it failed")
        self.assertEqual(first["warning_codes"], "data-short")
        for column in ("input_absolute_path", "output_absolute_path", "output_sample_format",
                       "output_dither", "output_file_sha256", "run_id", "clipped_samples"):
            self.assertEqual(first[column], "", column)

    def test_damaged_records_are_named_and_the_good_rows_kept(self):
        good = [json.dumps(record(f"x{i}_dec.wav")).encode() for i in range(4)]
        middle = good[0] + b"\n" + good[1][:40] + b"\n" + good[2] + b"\n"
        self.write(b"r/middle.jsonl", middle)
        self.write(b"r/half.jsonl", good[3] + b"\n" + good[1][:-10])
        self.write(b"r/notutf8.jsonl", good[0].replace(b"x0_dec", b"x\xe9_dec") + b"\n")
        self.write(b"r/fields.jsonl", [{k: v for k, v in record("y_dec.wav").items()
                                        if k != "input"}])
        self.write(b"r/sub/caf\xe9_dec.wav.0123456789abcdef.json", b"")
        self.write(b"r/sub/wrong.json", b"[1, 2]")
        code, rows, err = self.run_csv(os.path.join(self.dir, b"r"),
                                       os.path.join(self.dir, b"missing.jsonl"))
        self.assertEqual(code, 1, err)
        self.assertEqual(sorted(r["output"] for r in rows),
                         ["x0_dec.wav", "x2_dec.wav", "x3_dec.wav"])
        lines = err.splitlines()
        expected = [
            ("r/fields.jsonl:1: damaged record (no 'input')",),
            ("r/half.jsonl:2: damaged record (not JSON", "cut short)"),
            ("r/middle.jsonl:2: damaged record (not JSON",),
            ("r/notutf8.jsonl:1: damaged record (not UTF-8 at byte",),
            ("r/sub/caf", "_dec.wav.0123456789abcdef.json: damaged record (not JSON"),
            ("r/sub/wrong.json: damaged record (not a record)",),
            ("missing.jsonl: cannot be read (No such file or directory)",),
        ]
        for parts in expected:
            self.assertTrue(any(all(p in line for p in parts) and line.startswith("q7-report-csv: ")
                                for line in lines), f"{parts} not in:\n{err}")
        self.assertIn("7 damaged record(s) or unreadable file(s)", err)

    def test_one_row_per_output_by_its_absolute_path(self):
        older = with_absolute(record("t_dec.wav", finished="2024-05-01T10:00:00Z"), b"/w")
        newer = with_absolute(record("../w/t_dec.wav", finished="2024-05-02T10:00:00Z",
                                     input__size_bytes=2000), b"/w/sub")
        newer["output"]["absolute_path"] = older["output"]["absolute_path"]
        newer["output"]["absolute_path_bytes"] = older["output"]["absolute_path_bytes"]
        skipped = with_absolute(record("t_dec.wav", "skipped", "2024-05-03T10:00:00Z"), b"/w")
        # Two names that read alike once their bytes that are not UTF-8 are replaced.
        e9 = with_absolute(record("x"), b"/w", b"caf\xe9_dec.wav")
        e8 = with_absolute(record("x", "failed"), b"/w", b"caf\xe8_dec.wav")
        # A record written from a name that is not UTF-8, escaped half surrogates and all.
        escaped = json.dumps(record("caf\udce9_dec.wav")).encode()
        # Newest decode first in the reading order: the later skip does not replace it.
        self.write(b"n/1.jsonl", [newer, older, skipped, e9, e8])
        self.write(b"n/2.jsonl", escaped + b"\n")
        code, rows, err = self.run_csv(os.path.join(self.dir, b"n"))
        self.assertEqual(code, 0, err)
        self.assertEqual(len(rows), 4, rows)
        t, cafe9, cafe8, cafesc = rows
        self.assertEqual((t["status"], t["finished_at"], t["output"]),
                         ("decoded", "2024-05-02T10:00:00Z", "../w/t_dec.wav"))
        self.assertEqual(t["output_absolute_path"], "/w/t_dec.wav")
        self.assertEqual(t["input_absolute_path"], "/w/sub/../w/t.wav")
        self.assertEqual((t["output_sample_format"], t["output_dither"], t["output_file_sha256"],
                          t["run_id"], t["clipped_samples"]), ("s24", "true", "c" * 64, "run-1", "5"))
        self.assertEqual((cafe9["output"], cafe9["status"]), ("caf\ufffd_dec.wav", "decoded"))
        self.assertEqual((cafe8["output"], cafe8["status"]), ("caf\ufffd_dec.wav", "failed"))
        self.assertEqual(cafe9["output_absolute_path"], "/w/caf\ufffd_dec.wav")
        self.assertEqual(cafesc["output"], "caf\ufffd_dec.wav")
        self.assertEqual(cafesc["input"], "caf\ufffd.wav")
        # --all: every record, in the order read.
        code, rows, err = self.run_csv("--all", os.path.join(self.dir, b"n"))
        self.assertEqual(code, 0, err)
        self.assertEqual([r["status"] for r in rows],
                         ["decoded", "decoded", "skipped", "decoded", "failed", "decoded"])

    def test_a_never_decoded_output_keeps_its_newest_record(self):
        self.write(b"f.jsonl", [record("q_dec.wav", "failed", "2024-05-02T00:00:00Z"),
                                record("q_dec.wav", "skipped", "2024-05-01T00:00:00Z")])
        code, rows, err = self.run_csv(os.path.join(self.dir, b"f.jsonl"))
        self.assertEqual((code, [r["status"] for r in rows]), (0, ["failed"]), err)

    def test_usage(self):
        for args in ([], ["--every"]):
            code, rows, err = self.run_csv(*args)
            self.assertEqual(code, 2)
            self.assertIn("q7-report-csv [--all] PATH...", err)


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
