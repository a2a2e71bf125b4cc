#!/usr/bin/python3
"""Densities of a diagonal Gaussian mixture after 15 EM steps from given start labels.

Input file (little-endian int32 words): K, n, N, Q, then N·n sample bytes (one word each),
N start labels, Q·n query bytes. Prints one density per query, in double precision.
Components whose total responsibility falls below 1e-4 get weight 0; variances have a
floor of 25.
"""
import struct
import sys

import numpy as np


def main(source):
    data = open(source, "rb").read()
    words = np.frombuffer(data, "<i4")
    K, n, N, Q = (int(v) for v in words[:4])
    at = 4
    samples = words[at:at + N * n].reshape(N, n).astype(np.float64)
    at += N * n
    labels = words[at:at + N]
    at += N
    queries = words[at:at + Q * n].reshape(Q, n).astype(np.float64)

    R = np.zeros((N, K))
    R[np.arange(N), labels] = 1.0
    weights = np.zeros(K)
    means = np.zeros((K, n))
    variances = np.ones((K, n))

    def component_densities(x):
        p = np.zeros((x.shape[0], K))
        for k in range(K):
            if weights[k] == 0:
                continue
            norm = 1.0 / ((2 * np.pi) ** (n / 2.0) * np.sqrt(np.prod(variances[k])))
            p[:, k] = weights[k] * norm * np.exp(-0.5 * ((x - means[k]) ** 2 / variances[k]).sum(axis=1))
        return p

    for _ in range(15):
        for k in range(K):
            total = R[:, k].sum()
            weights[k] = 0.0
            if total < 1e-4:
                continue
            means[k] = (R[:, k:k + 1] * samples).sum(axis=0) / total
            variances[k] = np.maximum(25.0, (R[:, k:k + 1] * (samples - means[k]) ** 2).sum(axis=0) / total)
            weights[k] = total
        weights /= weights.sum()
        p = component_densities(samples)
        s = p.sum(axis=1, keepdims=True)
        R = np.where(s > 0, p / np.where(s > 0, s, 1), p)

    for d in component_densities(queries).sum(axis=1):
        print(repr(float(d)))


if __name__ == "__main__":
    main(sys.argv[1])
