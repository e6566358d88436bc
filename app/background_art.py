#!/usr/bin/env python3
"""Paints the main window's background: an abstract, blue-toned rocky sea shore.

Usage: python3 app/background_art.py > bg.ppm && convert bg.ppm -quality 85 app/background.jpg

Plain Python only (no imaging packages); the picture is fully determined by SEED.
"""
import math
import random
import sys

W, H = 1024, 768
SEED = 1010


def value_noise(cells_x, cells_y, rng):
    grid = [[rng.random() for _ in range(cells_x + 2)] for _ in range(cells_y + 2)]

    def sample(x, y):
        # x, y in [0, 1): smooth interpolation between random lattice values
        gx, gy = x * cells_x, y * cells_y
        ix, iy = int(gx), int(gy)
        fx, fy = gx - ix, gy - iy
        sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        a = grid[iy][ix] + (grid[iy][ix + 1] - grid[iy][ix]) * sx
        b = grid[iy + 1][ix] + (grid[iy + 1][ix + 1] - grid[iy + 1][ix]) * sx
        return a + (b - a) * sy

    return sample


def fractal(samplers, x, y):
    total, weight, amp = 0.0, 0.0, 1.0
    for s in samplers:
        total += s(x, y) * amp
        weight += amp
        amp *= 0.5
    return total / weight


def mix(c1, c2, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def main():
    rng = random.Random(SEED)
    rock = [value_noise(n, n, rng) for n in (4, 9, 19, 41, 83)]
    sea = [value_noise(n * 6, n, rng) for n in (3, 7, 15)]
    cloud = [value_noise(n * 2, n, rng) for n in (3, 6, 13)]
    shore = value_noise(7, 1, rng)

    sky_top, sky_low = (70, 110, 170), (170, 200, 225)
    sea_far, sea_near = (40, 80, 140), (15, 45, 95)
    rock_dark, rock_light = (18, 26, 44), (92, 108, 132)
    foam = (215, 230, 240)
    horizon = int(H * 0.34)

    out = bytearray()
    for y in range(H):
        v = y / H
        for x in range(W):
            u = x / W
            # the shore line rises towards the right, with a ragged edge
            edge = 0.62 - 0.22 * u + 0.10 * (shore(u, 0.5) - 0.5)
            r_n = fractal(rock, u, v)
            if y < horizon:
                t = y / horizon
                c = mix(sky_top, sky_low, t)
                cl = fractal(cloud, u, v * 2.0)
                c = mix(c, (230, 238, 245), max(0.0, cl - 0.55) * 1.8)
            elif v < edge + 0.12 * (r_n - 0.5):
                t = (y - horizon) / max(1, H - horizon)
                c = mix(sea_far, sea_near, t * 1.6)
                w = fractal(sea, u, v)
                ripple = math.sin((y - horizon) * (0.25 + t * 0.6) + w * 9.0)
                c = mix(c, (120, 160, 205), max(0.0, ripple) * 0.18 * (1 - t))
                # foam where the sea meets the rocks
                gap = (edge + 0.12 * (r_n - 0.5)) - v
                if gap < 0.02:
                    c = mix(c, foam, (0.02 - gap) / 0.02 * (0.5 + w * 0.5))
            else:
                depth = (v - edge) * 3.0
                c = mix(rock_light, rock_dark, r_n * 1.1 + depth * 0.35)
                crack = abs(rock[2](u, v) - rock[3](u, v))
                if crack < 0.025:
                    c = mix(c, rock_dark, 0.6)
                # light from the upper left on the rock faces
                shade = rock[1](u + 0.004, v + 0.004) - rock[1](u, v)
                c = mix(c, (150, 170, 200), max(0.0, -shade) * 12.0)
            g = (rng.random() - 0.5) * 10.0
            out += bytes(max(0, min(255, int(ch + g))) for ch in c)

    sys.stdout.buffer.write(b"P6\n%d %d\n255\n" % (W, H))
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main()
