"""The library's names of its states and methods, by the codes that the
extension's arrays hold.  The tables come from the C++ library; nothing
here numbers the names itself."""

from __future__ import annotations

from typing import Any, Dict

import numpy as np
import numpy.typing as npt

from . import _core

STATE_NAMES: Dict[int, str] = dict(_core.state_names)
METHOD_NAMES: Dict[int, str] = dict(_core.method_names)
#: The code of the state "ok".
OK: int = next(code for code, name in STATE_NAMES.items() if name == "ok")


def _lookup(names: Dict[int, str], fill: Any) -> npt.NDArray[np.object_]:
    """An object array whose element `code` is that code's name; every
    other element, and one past the last code, is `fill`."""
    table = np.full(max(names) + 2, fill, dtype=object)
    for code, name in names.items():
        table[code] = name
    return table


_STATES = _lookup(STATE_NAMES, "")
_METHODS = _lookup(METHOD_NAMES, None)


def states(codes: Any) -> npt.NDArray[np.object_]:
    """The names of an array of state codes."""
    return _STATES[np.asarray(codes, dtype=np.intp)]


def methods(codes: Any, state_codes: Any) -> npt.NDArray[np.object_]:
    """The names of an array of method codes; None where the state is not
    ok (a result without an estimate has no method)."""
    names = _METHODS[np.asarray(codes, dtype=np.intp)]
    names[np.asarray(state_codes) != OK] = None
    return names


def state(code: int) -> str:
    return STATE_NAMES[int(code)]


def method(code: int, state_code: int) -> Any:
    return METHOD_NAMES[int(code)] if int(state_code) == OK else None
