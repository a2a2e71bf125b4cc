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

    pairs = {}
    for cy in range(1, h - 1):
        for cx in range(1, w - 1):
            if not unknown[cy, cx]:
                continue
            idx = [(cy + k // 3 - 1) * w + (cx + k % 3 - 1) for k in range(9)]
            window = image[cy - 1:cy + 2, cx - 1:cx + 2].reshape(9, 3)
            mu = window.mean(axis=0)
            cov = window.T @ window / 9.0 - np.outer(mu, mu) + np.eye(3) * (1e-5 / 9.0)
            d = window - mu
            affinity = (d @ np.linalg.inv(cov) @ d.T + 1.0) / 9.0
            for i in range(9):
                for j in range(i, 9):
                    key = (idx[i], idx[j])
                    pairs[key] = pairs.get(key, 0.0) + affinity[i, j]

    flat_unknown = unknown.reshape(-1)
    flat_trimap = trimap.reshape(-1)
    flat_alpha = alpha.reshape(-1).astype(np.float64) / 255.0
    index = -np.ones(n, np.int64)
    index[flat_unknown] = np.arange(int(flat_unknown.sum()))
    m = int(flat_unknown.sum())
    rows, cols, vals = [], [], []
    diag = np.zeros(m)
    b = np.zeros(m)

    def couple(p, q, wpq):
        if not flat_unknown[p]:
            return
        diag[index[p]] += wpq
        if flat_unknown[q]:
            rows.append(index[p])
            cols.append(index[q])
            vals.append(-wpq)
        elif flat_trimap[q] != 0:
            b[index[p]] += wpq * flat_alpha[q]

    for (p, q), wpq in pairs.items():
        if p == q:
            continue
        couple(p, q, wpq)
        couple(q, p, wpq)

    result = alpha.copy().reshape(-1)
    if m:
        matrix = scipy.sparse.csr_matrix((vals, (rows, cols)), shape=(m, m)) + scipy.sparse.diags(diag)
        x = scipy.sparse.linalg.spsolve(matrix.tocsc(), b)
        result[flat_unknown] = (np.clip(x, 0.0, 1.0) * 255.0).astype(np.uint8)
    open(target, "wb").write(result.tobytes())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
