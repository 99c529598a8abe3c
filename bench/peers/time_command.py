#!/usr/bin/python3
"""time_command.py RUNS OUTPUT COMMAND...: the median wall time in seconds
of RUNS runs of COMMAND, each writing OUTPUT anew (removed before the run).

Started directly (vfork and exec) rather than from a shell, so that the
time is the command's own: start-up, reading, work, writing and exit."""
import os
import statistics
import subprocess
import sys
import time

runs, output, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
times = []
for _ in range(runs):
    try:
        os.unlink(output)
    except FileNotFoundError:
        pass
    start = time.perf_counter()
    subprocess.run(command, check=True)
    times.append(time.perf_counter() - start)
print(f"{statistics.median(times):.6f}")
