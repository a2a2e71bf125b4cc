#!/usr/bin/python3
"""The alpha a direct sparse solve gives for the matte solver's system.

Input file: width, height (uint32 little-endian), then the image as width*height BGRA
bytes, the trimap and the known alpha (width*height bytes each). Writes width*height
alpha bytes to the output file: the unknowns (trimap 128 or 200) solved exactly, every
other pixel as given. Windows are 3x3, centred on interior unknown pixels, colours are
B, G, R / 255, regularised with 1e-5 / 9 on the covariance's diagonal; known pixels
with trimap 0 or alpha 0 add nothing to the right-hand side.
"""
import struct
import sys

import numpy as np
import scipy.sparse
import scipy.sparse.linalg


def main(source, target):
    data = open(source, "rb").read()
    w, h = struct.unpack_from("<II", data, 0)
    n = w * h
    image = np.frombuffer(data, np.uint8, n * 4, 8).reshape(h, w, 4)[:, :, :3] / 255.0
    trimap = np.frombuffer(data, np.uint8, n, 8 + 4 * n).reshape(h, w)
    alpha = np.frombuffer(data, np.uint8, n, 8 + 5 * n).reshape(h, w)
    unknown = (trimap == 128) | (trimap == 200)

    ys, xs = np.nonzero(unknown[1:h - 1, 1:w - 1])
    ys, xs = ys + 1, xs + 1
    # The nine pixels of every window, in raster order, so idx[:, i] < idx[:, j] for i < j.
    idx = np.stack([(ys + k // 3 - 1) * w + (xs + k % 3 - 1) for k in range(9)], axis=1)
    window = image.reshape(-1, 3)[idx]
    mu = window.mean(axis=1)
    cov = (np.einsum("nki,nkj->nij", window, window) / 9.0 - np.einsum("ni,nj->nij", mu, mu)
           + np.eye(3) * (1e-5 / 9.0))
    d = window - mu[:, None, :]
    affinity = (np.einsum("nki,nij,nlj->nkl", d, np.linalg.inv(cov), d) + 1.0) / 9.0
    first, second = np.triu_indices(9, 1)
    p = idx[:, first].reshape(-1)
    q = idx[:, second].reshape(-1)
    wpq = affinity[:, first, second].reshape(-1)

    flat_unknown = unknown.reshape(-1)
    flat_trimap = trimap.reshape(-1)
    flat_alpha = alpha.reshape(-1).astype(np.float64) / 255.0
    index = -np.ones(n, np.int64)
    index[flat_unknown] = np.arange(int(flat_unknown.sum()))
    m = int(flat_unknown.sum())
    rows, cols, vals = [], [], []
    diag = np.zeros(m)
    b = np.zeros(m)

    # Each pair couples both ways: p's row gets q as an unknown or as a boundary value.
    for a, c in ((p, q), (q, p)):
        mine = flat_unknown[a]
        a, c, weight = a[mine], c[mine], wpq[mine]
        np.add.at(diag, index[a], weight)
        both = flat_unknown[c]
        rows.append(index[a[both]])
        cols.append(index[c[both]])
        vals.append(-weight[both])
        boundary = ~both & (flat_trimap[c] != 0)
        np.add.at(b, index[a[boundary]], weight[boundary] * flat_alpha[c[boundary]])
    rows, cols, vals = np.concatenate(rows), np.concatenate(cols), np.concatenate(vals)

    result = alpha.copy().reshape(-1)
    if m:
        matrix = scipy.sparse.csr_matrix((vals, (rows, cols)), shape=(m, m)) + scipy.sparse.diags(diag)
        x = scipy.sparse.linalg.spsolve(matrix.tocsc(), b)
        result[flat_unknown] = (np.clip(x, 0.0, 1.0) * 255.0).astype(np.uint8)
    open(target, "wb").write(result.tobytes())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
