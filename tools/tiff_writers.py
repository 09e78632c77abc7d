#!/usr/bin/env python3
"""Writes honest TIFFs of the writers the image loader's TIFF rules are measured on.

    tools/tiff_writers.py FOLDER [WIDTHxHEIGHT ...]     (default sizes: 16x16 640x480 1920x1080)

For each size, a camera-like frame (shading, edges, noise) is written by every writer found on
the machine: libtiff's tiffcp, GDAL's gdal_translate, ImageMagick's convert, Pillow, tifffile and
OpenCV (Debian: libtiff-tools gdal-bin imagemagick python3-pil python3-tifffile python3-opencv),
in LZMA and ZSTD at their default and highest levels, deflate and LZW, in 8-bit RGB, 16-bit RGBA
of unassociated alpha and 8-bit grey, in its default strips, strips of one row and tiles of 16
and 256, contiguous and in separate planes (where the writer takes them). A writer that refuses a combination is
skipped silently. The file names say writer, size, samples, compression and layout:
build/tools/imageload_costs reads the folder (honest side of docs/measurements.md, "Image files").
"""
import itertools
import os
import shutil
import subprocess
import sys

import numpy as np

try:
    import cv2
except ImportError:
    cv2 = None
try:
    import tifffile
except ImportError:
    tifffile = None
try:
    from PIL import Image
except ImportError:
    Image = None


def frame(width, height, rng):
    y, x = np.mgrid[0:height, 0:width]
    checker = (((x // 96) + (y // 96)) % 2) * 150 + 50
    rgb = np.stack([x * 255 // max(width, 1), y * 255 // max(height, 1), checker], axis=-1)
    return np.clip(rgb + rng.integers(0, 12, rgb.shape), 0, 255).astype(np.uint8)


def run(cmd):
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


# Samples: name -> (array maker, tifffile photometric).
def samples_of(rgb):
    grey = rgb.mean(axis=-1).astype(np.uint8)
    alpha = np.full(rgb.shape[:2] + (1,), 200, np.uint8)
    rgba16 = np.concatenate([rgb, alpha], axis=-1).astype(np.uint16) * 257
    return {"rgb8": rgb, "rgba16": rgba16, "grey8": grey}


LAYOUTS = {"strips": {}, "rows1": {"rows": 1}, "tiles16": {"tile": 16}, "tiles256": {"tile": 256}}


def write_tifffile(folder, tag, arrays):
    if tifffile is None:
        return
    for (name, array), comp, (lay, opt), planar in itertools.product(
            arrays.items(), [("lzma", None), ("lzma", 9), ("zlib", None)], LAYOUTS.items(), ["contig", "separate"]):
        if name == "grey8" and planar == "separate":
            continue
        kw = {"photometric": "minisblack" if name == "grey8" else "rgb", "planarconfig": planar}
        if name == "rgba16":
            kw["extrasamples"] = ["unassalpha"]
        if "rows" in opt:
            kw["rowsperstrip"] = 1
        if "tile" in opt:
            kw["tile"] = (opt["tile"], opt["tile"])
        data = array if planar == "contig" or array.ndim == 2 else np.moveaxis(array, -1, 0)
        level = "" if comp[1] is None else str(comp[1])
        path = os.path.join(folder, f"tifffile_{tag}_{name}_{comp[0]}{level}_{lay}_{planar}.tif")
        try:
            tifffile.imwrite(path, data, compression=comp if comp[1] is not None else comp[0], **kw)
        except Exception:
            if os.path.exists(path):
                os.remove(path)


def write_libtiff_tools(folder, tag, base_files):
    """tiffcp, gdal_translate and convert from the uncompressed files tifffile wrote."""
    for name, base in base_files.items():
        for (comp, opt), (lay, lopt), planar in itertools.product(
                [("lzma", ""), ("lzma", ":p9"), ("zstd", ""), ("zstd", ":p22"), ("zip", ""), ("lzw", "")],
                LAYOUTS.items(), ["contig", "separate"]):
            if name == "grey8" and planar == "separate":
                continue
            level = opt.replace(":p", "")
            if shutil.which("tiffcp"):
                args = ["tiffcp", "-c", comp + opt, "-p", planar]
                if "rows" in lopt:
                    args += ["-r", "1"]
                if "tile" in lopt:
                    args += ["-t", "-w", str(lopt["tile"]), "-l", str(lopt["tile"])]
                run(args + [base, os.path.join(folder, f"tiffcp_{tag}_{name}_{comp}{level}_{lay}_{planar}.tif")])
            if shutil.which("gdal_translate"):
                gcomp = {"zip": "DEFLATE"}.get(comp, comp.upper())
                args = ["gdal_translate", "-q", "-of", "GTiff", "-co", "COMPRESS=" + gcomp,
                        "-co", "INTERLEAVE=" + ("BAND" if planar == "separate" else "PIXEL")]
                if comp == "lzma" and level:
                    args += ["-co", "LZMA_PRESET=" + level]
                if comp == "zstd" and level:
                    args += ["-co", "ZSTD_LEVEL=" + level]
                if "rows" in lopt:
                    args += ["-co", "BLOCKYSIZE=1"]
                if "tile" in lopt:
                    args += ["-co", "TILED=YES", "-co", f"BLOCKXSIZE={lopt['tile']}", "-co", f"BLOCKYSIZE={lopt['tile']}"]
                run(args + [base, os.path.join(folder, f"gdal_{tag}_{name}_{comp}{level}_{lay}_{planar}.tif")])
            if shutil.which("convert") and not level:
                icomp = {"zip": "Zip", "lzw": "LZW", "lzma": "LZMA", "zstd": "Zstd"}[comp]
                args = ["convert", base, "-compress", icomp, "-interlace", "plane" if planar == "separate" else "none"]
                if "rows" in lopt:
                    args += ["-define", "tiff:rows-per-strip=1"]
                if "tile" in lopt:
                    args += ["-define", f"tiff:tile-geometry={lopt['tile']}x{lopt['tile']}"]
                run(args + [os.path.join(folder, f"magick_{tag}_{name}_{comp}_{lay}_{planar}.tif")])


def write_pillow(folder, tag, arrays):
    if Image is None:
        return
    for name in ("rgb8", "grey8"):
        im = Image.fromarray(arrays[name])
        for comp in ("lzma", "zstd", "tiff_adobe_deflate"):
            path = os.path.join(folder, f"pil_{tag}_{name}_{comp}_strips_contig.tif")
            try:
                im.save(path, compression=comp)
            except Exception:
                if os.path.exists(path):
                    os.remove(path)


def write_opencv(folder, tag, arrays):
    if cv2 is None:
        return
    for name in ("rgb8", "grey8"):
        image = arrays[name][..., ::-1] if name == "rgb8" else arrays[name]
        for comp, code in (("lzma", 34925), ("zstd", 50000), ("lzw", 5), ("deflate", 8)):
            path = os.path.join(folder, f"opencv_{tag}_{name}_{comp}_strips_contig.tif")
            try:
                if not cv2.imwrite(path, np.ascontiguousarray(image), [cv2.IMWRITE_TIFF_COMPRESSION, code]):
                    raise RuntimeError
            except Exception:
                if os.path.exists(path):
                    os.remove(path)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    folder = sys.argv[1]
    sizes = sys.argv[2:] or ["16x16", "640x480", "1920x1080"]
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(1)
    for size in sizes:
        width, height = (int(v) for v in size.split("x"))
        tag = f"{width}x{height}"
        arrays = samples_of(frame(width, height, rng))
        write_tifffile(folder, tag, arrays)
        base_files = {}
        if tifffile is not None:
            for name, array in arrays.items():
                base = os.path.join(folder, f".base_{tag}_{name}.tif")
                tifffile.imwrite(base, array, photometric="minisblack" if name == "grey8" else "rgb",
                                 extrasamples=["unassalpha"] if name == "rgba16" else None)
                base_files[name] = base
        write_libtiff_tools(folder, tag, base_files)
        write_pillow(folder, tag, arrays)
        write_opencv(folder, tag, arrays)
        for base in base_files.values():
            os.remove(base)
    print(len([f for f in os.listdir(folder) if f.endswith(".tif")]), "files in", folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
