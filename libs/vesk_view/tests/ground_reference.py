#!/usr/bin/env python3
"""The ground textures computed apart from the editor, for its tests to compare against.

Usage: ground_reference.py PALETTE LAYER OUT
Writes layer LAYER's texels (0 or 1) for palette flag PALETTE (0 or 1) to OUT as raw premultiplied
RGBA bytes, row by row.
"""
import math
import sys

M32 = 0xFFFFFFFF
R2 = 0.70710678118654752
DIRS = [(1, 0), (R2, R2), (0, 1), (-R2, R2), (-1, 0), (-R2, -R2), (0, -1), (R2, -R2)]
LAYERS = [
    # side, fine, coarse, seed
    (216, 10, 3, 0),
    (153, 7, 2, 0x9E3779B9),
]
PALETTE_ON = [0x26A596, 0x4A9A91, 0xC23D82, 0xC9622E, 0xE8BE4A, 0xA6AFB9, 0x6F7B84]
PALETTE_OFF = [0x52A655, 0xBF951F, 0xD0691F, 0xD6367A, 0x4D6CC6]
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def grad(x, y, seed):
    h = ((x * 0x27D4EB2D) ^ (seed * 0x85EBCA6B) ^ (y * 0x165667B1)) & M32
    h ^= h >> 15
    h = (h * 0x2C1B3C6D) & M32
    h ^= h >> 12
    h = (h * 0x29745C9D) & M32
    return DIRS[((h >> 8) ^ (h >> 23)) & 7]


def noise(p, seed, x, y):
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy
    x0, x1, y0, y1 = ix % p, (ix + 1) % p, iy % p, (iy + 1) % p

    def dot(gx, gy, dx, dy):
        a, b = grad(gx, gy, seed)
        return a * dx + b * dy

    d00 = dot(x0, y0, fx, fy)
    d10 = dot(x1, y0, fx - 1, fy)
    d01 = dot(x0, y1, fx, fy - 1)
    d11 = dot(x1, y1, fx - 1, fy - 1)
    fade = lambda t: t * t * t * (t * (6 * t - 15) + 10)
    u, v = fade(fx), fade(fy)
    top = d00 + (d10 - d00) * u
    bottom = d01 + (d11 - d01) * u
    return top + (bottom - top) * v


def octaves(q, seed, salts, u, v):
    n = lambda period, salt: noise(period, seed ^ salt, u * period, v * period)
    return (n(q, salts[0]) + 0.5 * n(2 * q, salts[1]) + 0.25 * n(4 * q, salts[2])) / 1.75


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def byte(v):
    v *= 255.0
    r = math.floor(abs(v) + 0.5) * (1 if v >= 0 else -1)
    return int(clamp(r, 0, 255))


def rasterize(palette, k):
    n, l, m, s = LAYERS[k]
    colours = PALETTE_ON if palette else PALETTE_OFF
    c = len(colours)
    out = bytearray()
    for j in range(n):
        for i in range(n):
            u, v = (i + 0.5) / n, (j + 0.5) / n
            a = octaves(l, s, (0x1D05, 0x1D04, 0x1D07), u, v)
            e = clamp((clamp(a * 0.5 / 0.707 + 0.5, 0, 1) - 0.48) / 0.16, 0, 1)
            sigma = (3 - 2 * e) * e * e * 0.15147185
            b = octaves(m, s, (0xC01042, 0xC01043, 0xC01040), u, v)
            h = clamp(b * 0.5 / 0.707 + 0.5, 0, 1)
            q = math.fmod(1.5 * c * h, c)
            i0 = min(c - 1, math.floor(q))
            i1 = (i0 + 1) % c
            t = q - i0
            w = (3 - 2 * t) * t * t
            d = (BAYER[j % 4][i % 4] / 16 - 0.5) / 255
            for shift in (16, 8, 0):
                p0, p1 = (colours[i0] >> shift) & 0xFF, (colours[i1] >> shift) & 0xFF
                out.append(byte(sigma * (p0 + (p1 - p0) * w) / 255 + d))
            out.append(byte(sigma + d))
    return out


if __name__ == "__main__":
    palette, layer, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    with open(path, "wb") as f:
        f.write(rasterize(palette, layer))
