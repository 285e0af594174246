#!/usr/bin/env python3
"""The retry list of scripts/test: a test that failed and then passed is named with its first
failure line; one that passed at once, or failed both times, is not."""
import os
import subprocess
import sys
import tempfile

LOG = """\
  1/3 Test  #7: device.Flaky.PassesOnRetry .......***Failed    2.10 sec
Running main() from gtest_main.cc
/work/tests/device/flaky_test.cpp:12: Failure
Value of: contains(r.out, "x")
  2/3 Test  #8: device.Steady.Passes ..............   Passed    1.00 sec
  3/3 Test  #9: device.Broken.FailsTwice ..........***Failed    1.00 sec
/work/tests/device/broken_test.cpp:3: Failure
  4/4 Test #10: device.Slow.TimesOutOnce ..........***Timeout 300.01 sec
        Test  #7: device.Flaky.PassesOnRetry .......   Passed    2.00 sec
        Test  #9: device.Broken.FailsTwice ..........***Failed    1.00 sec
        Test #10: device.Slow.TimesOutOnce ..........   Passed    9.00 sec
"""

script = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "lib", "retried.py")
with tempfile.NamedTemporaryFile("w", suffix=".log", delete=False) as f:
    f.write(LOG)
out = subprocess.run([sys.executable, script, f.name], capture_output=True, text=True, check=True).stdout
os.unlink(f.name)
want = ("2 test(s) failed before passing on a retry:\n"
        "  device.Flaky.PassesOnRetry: /work/tests/device/flaky_test.cpp:12: Failure\n"
        "  device.Slow.TimesOutOnce: Timeout\n")
if out != want:
    sys.exit(f"got:\n{out}\nwant:\n{want}")
