"""Heatmap of the tetrachoric matrix of simulated two-factor binary items,
beside the latent correlations that produced them.

Twelve items load on two correlated factors (six each); each item is its
latent response cut at a threshold.  The tetrachoric matrix of the binary
items recovers the latent correlation matrix.

    .venv/bin/python python/examples/two_factor_heatmap.py [OUTPUT.png]

The default output is docs/python-two-factor-heatmap.png.
"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import tetrachoric  # noqa: E402

RESPONDENTS = 5000
FACTOR_CORRELATION = 0.3


def latent_model():
    """Loadings (items x 2), thresholds and the items' latent correlations."""
    loadings = np.zeros((12, 2))
    loadings[:6, 0] = [0.85, 0.8, 0.75, 0.7, 0.6, 0.5]
    loadings[6:, 1] = [0.85, 0.8, 0.75, 0.7, 0.6, 0.5]
    phi = np.array([[1, FACTOR_CORRELATION], [FACTOR_CORRELATION, 1]])
    latent = loadings @ phi @ loadings.T
    np.fill_diagonal(latent, 1.0)
    thresholds = np.tile([-1.0, -0.5, 0.0, 0.3, 0.8, 1.2], 2)
    return loadings, phi, thresholds, latent


def simulate(rng):
    loadings, phi, thresholds, latent = latent_model()
    factors = rng.multivariate_normal([0, 0], phi, size=RESPONDENTS)
    unique = np.sqrt(1 - np.sum((loadings @ phi) * loadings, axis=1))
    responses = factors @ loadings.T + rng.standard_normal((RESPONDENTS, 12)) * unique
    names = [f"A{i + 1}" for i in range(6)] + [f"B{i + 1}" for i in range(6)]
    items = pd.DataFrame((responses > thresholds).astype(np.int8), columns=names)
    return items, pd.DataFrame(latent, index=names, columns=names)


def main(output):
    items, latent = simulate(np.random.default_rng(2024))
    m = tetrachoric.matrix(items)
    error = np.abs(m.r.to_numpy() - latent.to_numpy())[np.triu_indices(12, 1)]

    fig, axes = plt.subplots(1, 2, figsize=(11, 5), constrained_layout=True)
    panels = [(latent, "Latent correlations (the model)"),
              (m.r, f"Tetrachoric r of the binary items (n = {RESPONDENTS})")]
    for ax, (values, title) in zip(axes, panels):
        image = ax.imshow(values.to_numpy(), vmin=-1, vmax=1, cmap="RdBu_r")
        ax.set_xticks(range(12), values.columns, rotation=90)
        ax.set_yticks(range(12), values.index)
        ax.set_title(title, fontsize=11)
    fig.colorbar(image, ax=axes, shrink=0.8, label="correlation")
    fig.suptitle(f"Two factors, six items each, factor correlation {FACTOR_CORRELATION}; "
                 f"largest |r - latent| = {error.max():.3f}, mean {error.mean():.3f}",
                 fontsize=11)
    output.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(output, dpi=100)
    print(f"{output}: mean |r - latent| {error.mean():.4f}, largest {error.max():.4f}")


if __name__ == "__main__":
    root = pathlib.Path(__file__).resolve().parents[2]
    main(pathlib.Path(sys.argv[1]) if len(sys.argv) > 1
         else root / "docs" / "python-two-factor-heatmap.png")
