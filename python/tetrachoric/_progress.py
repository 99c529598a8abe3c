"""Progress display of long matrix computations: a tqdm bar per stage
(counting, estimating, smoothing) when tqdm is installed, otherwise one
line on standard error rewritten in place."""

from __future__ import annotations

import sys
import time
from typing import Any, Callable, Optional, Union

ProgressCallback = Callable[[str, int, int], Any]


class _Bars:
    """Reports (stage, done, total) to a tqdm bar per stage."""

    def __init__(self) -> None:
        self._stage: Optional[str] = None
        self._bar: Any = None
        self._done = 0
        self._start = 0.0
        try:
            from tqdm.auto import tqdm

            self._tqdm: Any = tqdm
        except ImportError:
            self._tqdm = None

    def __call__(self, stage: str, done: int, total: int) -> None:
        if stage != self._stage:
            self.close()
            self._stage, self._done, self._start = stage, 0, time.monotonic()
            if self._tqdm is not None:
                # Whole pairs, grouped by thousands: tqdm's unit_scale would
                # show 3 pairs as "3.00"; it still scales the rate.
                self._bar = self._tqdm(total=total, desc=stage, unit="pair", unit_scale=True,
                                       leave=True,
                                       bar_format="{l_bar}{bar}| {n:,}/{total:,} pairs "
                                                  "[{elapsed}<{remaining}, {rate_fmt}]")
        if self._bar is not None:
            self._bar.update(done - self._done)
        else:
            elapsed = time.monotonic() - self._start
            share = done / total if total else 1.0
            left = elapsed / share - elapsed if share > 0 else float("nan")
            sys.stderr.write(f"\r{stage}: {done}/{total} pairs ({share:.0%}), "
                             f"{left:.0f} s left ")
            if done >= total:
                sys.stderr.write("\n")
            sys.stderr.flush()
        self._done = done

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()
            self._bar = None


class reporter:
    """The callback the extension calls, from `progress` as the user gave
    it: False (none), True (a display) or a callable(stage, done, total)."""

    def __init__(self, progress: Union[bool, ProgressCallback]) -> None:
        if isinstance(progress, bool):
            self._bars: Optional[_Bars] = _Bars() if progress else None
            self.callback: Optional[ProgressCallback] = self._bars
        elif callable(progress):
            self._bars, self.callback = None, progress
        else:
            raise TypeError("progress must be True, False or a callable(stage, done, total), "
                            f"not {type(progress).__name__}")

    def __enter__(self) -> "reporter":
        return self

    def __exit__(self, *exc: Any) -> None:
        if self._bars is not None:
            self._bars.close()
