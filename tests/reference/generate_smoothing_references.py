"""Reference values of the eigenvalue clipping, by numpy's eigh.

The input is the smoothing test's three items with the tables (45, 5, 5,
45), (45, 5, 5, 45) and (5, 45, 45, 5): for margins of one half, Sheppard's
theorem gives a / n = 1/4 + arcsin(r) / (2 pi), so r = +-sin(0.4 pi).  The
procedure is the documented one (psych's cor.smooth): eigenvalues below
1e-12 raised to 1e-10, rescaled to sum to the number of items, the matrix
rebuilt and scaled back to a unit diagonal.  Prints r_smoothed in the
condensed order (0,1), (0,2), (1,2) and the smallest eigenvalue of the
result with its diagonal set to 1.

    /usr/bin/python3 tests/reference/generate_smoothing_references.py
"""

import numpy as np

r = np.sin(0.4 * np.pi)
R = np.array([[1.0, r, r], [r, 1.0, -r], [r, -r, 1.0]])
lam, v = np.linalg.eigh(R)
lam = np.where(lam < 1e-12, 1e-10, lam)
lam *= len(lam) / lam.sum()
rebuilt = v @ np.diag(lam) @ v.T
d = 1 / np.sqrt(np.diag(rebuilt))
rebuilt = d[:, None] * rebuilt * d[None, :]
smoothed = [0.5 * (rebuilt[i, j] + rebuilt[j, i]) for i, j in ((0, 1), (0, 2), (1, 2))]
np.fill_diagonal(rebuilt, 1.0)
print("r:", repr(r))
print("r_smoothed:", ", ".join(repr(x) for x in smoothed))
print("smallest eigenvalue after:", repr(np.linalg.eigvalsh(rebuilt).min()))
