#!/usr/bin/python3
"""Writes honest TIFFs of the writers the image loader's TIFF rules are measured on.

    tools/tiff_writers.py [-j JOBS] [-k] FOLDER [WIDTHxHEIGHT ...] 2>/dev/null
                                 (default sizes: 16x16 640x480 1920x1080; JOBS writers at once, 4;
                                  -k keeps the files already in FOLDER: a run resumed)

For each size, a camera-like frame (shading, edges, noise) is written by every writer found on
the machine, in every sample layout, compression and segment layout it writes:

- writers: libtiff's tiffcp, GDAL's gdal_translate, ImageMagick's convert, Pillow, tifffile and
  OpenCV (Debian: libtiff-tools gdal-bin imagemagick python3-pil python3-tifffile python3-opencv;
  run with Debian's /usr/bin/python3, whose packages these are);
- samples (the file name's third word): RGB, RGBA of unassociated (rgbau) and associated (rgbaa)
  alpha, grey, grey with alpha (greyau), min-is-white, palette, YCbCr, CIELab and CMYK, of 8 and
  16 bits where the writer writes them;
- compressions: none, LZW, deflate, PackBits, JPEG (tiffcp's jpegrgb: RGB, not YCbCr), LZMA and
  ZSTD at their default and highest levels (lzma9, zstd22), WebP and LERC;
- layouts: the writer's default strips, strips of one row, tiles of 16, 256 (tiffcp's and GDAL's
  default tiles) and 512, in contiguous samples and in separate planes (but for the presets
  slow_to_write leaves out: hundreds of encoders a file).

tiffcp and gdal_translate convert uncompressed base files that tifffile writes first; a writer that
refuses a combination is skipped silently. A file is named writer_size_samples_compression_layout_
planes.tif; build/tools/imageload_honest reads the folder (docs/measurements.md, "Image files",
"Honest writers' files").
"""
import concurrent.futures
import itertools
import os
import shutil
import subprocess
import sys
import warnings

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

warnings.simplefilter("ignore")


def frame(width, height, rng):
    y, x = np.mgrid[0:height, 0:width]
    checker = (((x // 96) + (y // 96)) % 2) * 150 + 50
    rgb = np.stack([x * 255 // max(width, 1), y * 255 // max(height, 1), checker], axis=-1)
    return np.clip(rgb + rng.integers(0, 12, rgb.shape), 0, 255).astype(np.uint8)


# ---- Sample layouts ---------------------------------------------------------------------------
# name -> (array H x W [x S], tifffile keywords); 16-bit arrays are uint16.
def samples_of(rgb):
    height, width = rgb.shape[:2]
    y, x = np.mgrid[0:height, 0:width]
    alpha = (64 + (x + y) * 191 // max(width + height - 2, 1)).astype(np.uint8)[..., None]
    grey = rgb.mean(axis=-1).astype(np.uint8)
    premultiplied = (rgb.astype(np.uint16) * alpha // 255).astype(np.uint8)
    wide = lambda a: a.astype(np.uint16) * 257
    lab = cv2.cvtColor(rgb, cv2.COLOR_RGB2LAB) if cv2 is not None else rgb
    lab8 = lab.copy()
    lab8[..., 1:] = (lab[..., 1:].astype(np.int16) - 128).astype(np.int8).view(np.uint8)
    lab16 = np.empty(lab.shape, np.uint16)
    lab16[..., 0] = lab[..., 0].astype(np.uint16) * 257
    lab16[..., 1:] = ((lab[..., 1:].astype(np.int32) - 128) * 256).astype(np.int16).view(np.uint16)
    k = 255 - rgb.max(axis=-1)
    cmy = ((255 - rgb.astype(np.int32) - k[..., None]) * 255 // np.maximum(255 - k[..., None], 1)).astype(np.uint8)
    cmyk = np.concatenate([cmy, k[..., None].astype(np.uint8)], axis=-1)
    ycrcb = cv2.cvtColor(rgb, cv2.COLOR_RGB2YCrCb) if cv2 is not None else rgb
    ycbcr = ycrcb[..., [0, 2, 1]]
    kinds = {
        "rgb8": (rgb, {"photometric": "rgb"}),
        "rgb16": (wide(rgb), {"photometric": "rgb"}),
        "rgbau8": (np.concatenate([rgb, alpha], -1), {"photometric": "rgb", "extrasamples": ["unassalpha"]}),
        "rgbau16": (wide(np.concatenate([rgb, alpha], -1)), {"photometric": "rgb", "extrasamples": ["unassalpha"]}),
        "rgbaa8": (np.concatenate([premultiplied, alpha], -1), {"photometric": "rgb", "extrasamples": ["assocalpha"]}),
        "rgbaa16": (wide(np.concatenate([premultiplied, alpha], -1)), {"photometric": "rgb", "extrasamples": ["assocalpha"]}),
        "grey8": (grey, {"photometric": "minisblack"}),
        "grey16": (wide(grey), {"photometric": "minisblack"}),
        "greyau8": (np.concatenate([grey[..., None], alpha], -1), {"photometric": "minisblack", "extrasamples": ["unassalpha"]}),
        "miniswhite8": (255 - grey, {"photometric": "miniswhite"}),
        "ycbcr8": (ycbcr, {"photometric": "ycbcr", "subsampling": (1, 1)}),
        "cielab8": (lab8, {"photometric": "cielab"}),
        "cielab16": (lab16, {"photometric": "cielab"}),
        "cmyk8": (cmyk, {"photometric": "separated"}),
        "cmyk16": (wide(cmyk), {"photometric": "separated"}),
    }
    if Image is not None:
        quantized = Image.fromarray(rgb).quantize(256)
        palette = np.array(quantized.getpalette()[:768] + [0] * (768 - len(quantized.getpalette()[:768])), np.uint16)
        kinds["palette8"] = (np.array(quantized), {"photometric": "palette",
                                                   "colormap": palette.reshape(256, 3).T * 257})
    return kinds


def samples_count(array):
    return 1 if array.ndim == 2 else array.shape[-1]


# ---- Running the command-line writers --------------------------------------------------------------

KEEP = False  # -k: files already in the folder are kept, not written again (a run resumed)


def run(cmd, path):
    """Runs a writer; keeps its output only when it ends well and libtiff opens it."""
    if KEEP and os.path.exists(path):
        return True
    ok = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    if ok and os.path.exists(path) and tifffile is not None:
        try:
            with tifffile.TiffFile(path) as tif:
                ok = len(tif.pages) > 0
        except Exception:
            ok = False
    if not ok and os.path.exists(path):
        os.remove(path)
    return ok


LAYOUTS = ["strips", "rows1", "tiles16", "tiles256", "tiles512"]
PLANES = ["contig", "separate"]


def segments(lay, width, height, row_bytes):
    """Segments of one plane in a layout; default strips as libtiff's (8 KiB, at least a row)."""
    if lay.startswith("tiles"):
        side = int(lay[5:])
        return -(-width // side) * -(-height // side)
    rows = 1 if lay == "rows1" else max(1, 8192 // max(row_bytes, 1))
    return -(-height // rows)


def slow_to_write(comp, lay, width, height, row_bytes=3, planes=1):
    """LZMA and ZSTD's highest presets build an encoder of hundreds of MiB for every segment, LZMA's
    default one of about 100 MiB: with many segments they take minutes a file. Those of more than
    256 segments (LZMA's default preset: 4096) are not written; the loader reads the dictionaries
    and windows from every segment's header alike, so fewer segments show the same. Beyond a
    megapixel, LZMA and ZSTD level 22 compress at 1 to 2 MB/s: there they are written in the
    default strips and the default tiles (256) only, the other layouts at the smaller sizes."""
    if comp in ("lzma", "lzma9", "zstd22") and width * height > 1 << 20 and lay not in ("strips", "tiles256"):
        return True
    count = segments(lay, width, height, row_bytes) * planes
    if comp in ("lzma9", "zstd22"):
        return count > 256
    return comp == "lzma" and count > 4096


def row_bytes_of(array, planar):
    """Bytes of a row of one plane of the array's samples (H x W [x S])."""
    width = array.shape[1]
    samples = 1 if array.ndim == 2 or planar == "separate" else array.shape[-1]
    return width * samples * array.dtype.itemsize


def planes_of(array, planar):
    return samples_count(array) if planar == "separate" else 1


def tiffcp_commands(folder, tag, bases, kinds, width, height):
    """tiffcp from the uncompressed base file of every sample layout, in the planes it writes (tiffcp
    changes the planar configuration of 8-bit samples only)."""
    if not shutil.which("tiffcp"):
        return []
    comps = {"none": "none", "lzw": "lzw", "deflate": "zip", "packbits": "packbits", "jpeg": "jpeg",
             "jpegrgb": "jpeg:r", "lzma": "lzma", "lzma9": "lzma:p9", "zstd": "zstd", "zstd22": "zstd:p22",
             "webp": "webp", "lerc": "lerc"}
    out = []
    for (name, base), (comp, opt), lay, planar in itertools.product(
            [(n, b) for n, b in bases.items() if n in kinds], comps.items(), LAYOUTS, PLANES):
        if planar == "separate" and samples_count(kinds[name][0]) == 1:
            continue
        array = kinds[name][0]
        if (comp == "jpegrgb" and not name.startswith("rgb")) or \
                slow_to_write(comp, lay, width, height, row_bytes_of(array, planar), planes_of(array, planar)):
            continue
        args = ["tiffcp", "-c", opt, "-p", planar]
        if lay == "rows1":
            args += ["-r", "1"]
        elif lay == "tiles256":
            args += ["-t"]  # its default tiles
        elif lay.startswith("tiles"):
            args += ["-t", "-w", lay[5:], "-l", lay[5:]]
        path = os.path.join(folder, f"tiffcp_{tag}_{name}_{comp}_{lay}_{planar}.tif")
        out.append((args + [bases.get(name + "-" + planar, base), path], path))
    return out


def gdal_commands(folder, tag, bases, width, height, arrays):
    """gdal_translate: its photometric interpretations from the base file of the same samples."""
    if not shutil.which("gdal_translate"):
        return []
    # samples -> (base, creation options)
    kinds = {"rgb8": ("rgb8", []), "rgb16": ("rgb16", []), "rgbau8": ("rgbau8", []), "rgbau16": ("rgbau16", []),
             "rgbaa8": ("rgbaa8", ["ALPHA=PREMULTIPLIED"]), "rgbaa16": ("rgbaa16", ["ALPHA=PREMULTIPLIED"]),
             "grey8": ("grey8", []), "grey16": ("grey16", []), "greyau8": ("greyau8", []),
             "miniswhite8": ("miniswhite8", ["PHOTOMETRIC=MINISWHITE"]), "palette8": ("palette8", []),
             "ycbcr8": ("rgb8", ["PHOTOMETRIC=YCBCR"]), "cielab8": ("cielab8", ["PHOTOMETRIC=CIELAB"]),
             "cielab16": ("cielab16", ["PHOTOMETRIC=CIELAB"]), "cmyk8": ("cmyk8", ["PHOTOMETRIC=CMYK"]),
             "cmyk16": ("cmyk16", ["PHOTOMETRIC=CMYK"])}
    comps = {"none": ["COMPRESS=NONE"], "lzw": ["COMPRESS=LZW"], "deflate": ["COMPRESS=DEFLATE"],
             "packbits": ["COMPRESS=PACKBITS"], "jpeg": ["COMPRESS=JPEG"], "lzma": ["COMPRESS=LZMA"],
             "lzma9": ["COMPRESS=LZMA", "LZMA_PRESET=9"], "zstd": ["COMPRESS=ZSTD"],
             "zstd22": ["COMPRESS=ZSTD", "ZSTD_LEVEL=22"], "webp": ["COMPRESS=WEBP"], "lerc": ["COMPRESS=LERC"]}
    out = []
    for (name, (base, options)), (comp, copts), lay, planar in itertools.product(kinds.items(), comps.items(), LAYOUTS,
                                                                                PLANES):
        if base not in bases or (planar == "separate" and name in ("grey8", "grey16", "miniswhite8", "palette8")):
            continue
        array = arrays[base][0]
        if (name == "ycbcr8" and comp != "jpeg") or \
                slow_to_write(comp, lay, width, height, row_bytes_of(array, planar), planes_of(array, planar)):
            continue  # GDAL writes YCbCr only in JPEG
        co = options + copts + ["INTERLEAVE=" + ("BAND" if planar == "separate" else "PIXEL")]
        if lay == "rows1":
            co += ["BLOCKYSIZE=1"]
        elif lay == "tiles256":
            co += ["TILED=YES"]  # its default tiles
        elif lay.startswith("tiles"):
            co += ["TILED=YES", "BLOCKXSIZE=" + lay[5:], "BLOCKYSIZE=" + lay[5:]]
        path = os.path.join(folder, f"gdal_{tag}_{name}_{comp}_{lay}_{planar}.tif")
        out.append((["gdal_translate", "-q", "-of", "GTiff"] + [a for c in co for a in ("-co", c)] + [bases[base], path],
                    path))
    return out


def magick_commands(folder, tag, bases, width, height, arrays):
    """ImageMagick's convert: its colour spaces, depths and alpha from the RGB (or RGBA) base."""
    convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
    if not convert:
        return []
    kinds = {"rgb8": ("rgb8", []), "rgb16": ("rgb8", ["-depth", "16"]),
             "rgbau8": ("rgbau8", ["-define", "tiff:alpha=unassociated"]),
             "rgbau16": ("rgbau8", ["-define", "tiff:alpha=unassociated", "-depth", "16"]),
             "rgbaa8": ("rgbau8", ["-define", "tiff:alpha=associated"]),
             "rgbaa16": ("rgbau8", ["-define", "tiff:alpha=associated", "-depth", "16"]),
             "grey8": ("rgb8", ["-type", "Grayscale"]), "grey16": ("rgb8", ["-type", "Grayscale", "-depth", "16"]),
             "greyau8": ("rgbau8", ["-type", "GrayscaleAlpha"]), "palette8": ("rgb8", ["-type", "Palette"]),
             "ycbcr8": ("rgb8", ["-colorspace", "YCbCr"]), "cielab8": ("rgb8", ["-colorspace", "Lab"]),
             "cielab16": ("rgb8", ["-colorspace", "Lab", "-depth", "16"]), "cmyk8": ("rgb8", ["-colorspace", "CMYK"]),
             "cmyk16": ("rgb8", ["-colorspace", "CMYK", "-depth", "16"])}
    comps = {"none": "None", "lzw": "LZW", "deflate": "Zip", "packbits": "RLE", "jpeg": "JPEG", "lzma": "LZMA",
             "zstd": "Zstd", "webp": "WebP"}
    out = []
    for (name, (base, options)), (comp, icomp), lay, planar in itertools.product(kinds.items(), comps.items(), LAYOUTS,
                                                                                PLANES):
        if base not in bases or (planar == "separate" and name in ("grey8", "grey16", "palette8")):
            continue
        samples = 4 if "a" in name[3:5] or name.startswith("cmyk") else 2 if name.startswith("greyau") else \
            1 if name.startswith("grey") or name.startswith("palette") else 3
        row = width * (1 if planar == "separate" else samples) * (2 if name.endswith("16") else 1)
        if lay == "strips":  # ImageMagick's default strips hold about 1 MiB: as libtiff's of a row this long
            row = 8192 // max(1, (1 << 20) // row)
        if slow_to_write(comp, lay, width, height, row, samples if planar == "separate" else 1):
            continue
        args = [convert, bases[base]] + options + ["-compress", icomp, "-interlace",
                                                   "plane" if planar == "separate" else "none"]
        if lay == "rows1":
            args += ["-define", "tiff:rows-per-strip=1"]
        elif lay.startswith("tiles"):
            args += ["-define", f"tiff:tile-geometry={lay[5:]}x{lay[5:]}"]
        path = os.path.join(folder, f"magick_{tag}_{name}_{comp}_{lay}_{planar}.tif")
        out.append((args + [path], path))
    return out


# ---- The Python writers ----------------------------------------------------------------------

def write_tifffile(folder, tag, kinds, width, height):
    if tifffile is None:
        return
    comps = {"none": None, "deflate": "zlib", "lzma": "lzma", "lzma9": ("lzma", 9)}
    for (name, (array, kw)), (comp, code), lay, planar in itertools.product(kinds.items(), comps.items(), LAYOUTS,
                                                                           PLANES):
        if (planar == "separate" and array.ndim == 2) or \
                slow_to_write(comp, lay, width, height, row_bytes_of(array, planar), planes_of(array, planar)):
            continue
        kw = dict(kw, planarconfig=planar)
        if lay == "rows1":
            kw["rowsperstrip"] = 1
        elif lay.startswith("tiles"):
            kw["tile"] = (int(lay[5:]), int(lay[5:]))
        data = array if planar == "contig" else np.ascontiguousarray(np.moveaxis(array, -1, 0))
        path = os.path.join(folder, f"tifffile_{tag}_{name}_{comp}_{lay}_{planar}.tif")
        if KEEP and os.path.exists(path):
            continue
        try:
            tifffile.imwrite(path, data, compression=code, **kw)
        except Exception:
            if os.path.exists(path):
                os.remove(path)


def write_pillow(folder, tag, kinds):
    if Image is None:
        return
    rgb = kinds["rgb8"][0]
    images = {"rgb8": Image.fromarray(rgb), "rgbau8": Image.fromarray(kinds["rgbau8"][0], "RGBA"),
              "grey8": Image.fromarray(kinds["grey8"][0]), "greyau8": Image.fromarray(kinds["greyau8"][0], "LA"),
              "grey16": Image.frombytes("I;16", (rgb.shape[1], rgb.shape[0]), kinds["grey16"][0].astype("<u2").tobytes()),
              "palette8": Image.fromarray(rgb).quantize(256), "cmyk8": Image.fromarray(rgb).convert("CMYK"),
              "ycbcr8": Image.fromarray(rgb).convert("YCbCr"), "cielab8": Image.fromarray(rgb).convert("LAB")}
    comps = {"none": "raw", "lzw": "tiff_lzw", "deflate": "tiff_adobe_deflate", "packbits": "packbits",
             "jpeg": "jpeg", "lzma": "lzma", "zstd": "zstd", "webp": "webp"}
    for (name, im), (comp, code) in itertools.product(images.items(), comps.items()):
        path = os.path.join(folder, f"pil_{tag}_{name}_{comp}_strips_contig.tif")
        try:
            im.save(path, compression=code)
        except Exception:
            if os.path.exists(path):
                os.remove(path)


def write_opencv(folder, tag, kinds):
    if cv2 is None:
        return
    images = {"grey8": kinds["grey8"][0], "grey16": kinds["grey16"][0], "rgb8": kinds["rgb8"][0][..., ::-1],
              "rgb16": kinds["rgb16"][0][..., ::-1], "rgbau8": kinds["rgbau8"][0][..., [2, 1, 0, 3]],
              "rgbau16": kinds["rgbau16"][0][..., [2, 1, 0, 3]]}
    comps = {"none": 1, "lzw": 5, "deflate": 8, "packbits": 32773, "jpeg": 7, "lzma": 34925, "zstd": 50000,
             "webp": 50001}
    for (name, image), (comp, code), lay in itertools.product(images.items(), comps.items(), ["strips", "rows1"]):
        path = os.path.join(folder, f"opencv_{tag}_{name}_{comp}_{lay}_contig.tif")
        params = [cv2.IMWRITE_TIFF_COMPRESSION, code] + ([278, 1] if lay == "rows1" else [])
        try:
            if not cv2.imwrite(path, np.ascontiguousarray(image), params):
                raise RuntimeError
        except Exception:
            if os.path.exists(path):
                os.remove(path)


def main():
    global KEEP
    args = sys.argv[1:]
    jobs = 4
    while args and args[0] in ("-j", "-k"):
        if args[0] == "-k":
            KEEP = True
            args = args[1:]
        elif len(args) >= 2:
            jobs = max(1, int(args[1]))
            args = args[2:]
        else:
            break
    if not args:
        print(__doc__)
        return 2
    folder = args[0]
    sizes = args[1:] or ["16x16", "640x480", "1920x1080"]
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(1)
    for size in sizes:
        width, height = (int(v) for v in size.split("x"))
        tag = f"{width}x{height}"
        kinds = samples_of(frame(width, height, rng))
        write_tifffile(folder, tag, kinds, width, height)
        write_pillow(folder, tag, kinds)
        write_opencv(folder, tag, kinds)
        bases = {}
        if tifffile is not None:
            for name, (array, kw) in kinds.items():
                base = os.path.join(folder, f".base_{tag}_{name}.tif")
                tifffile.imwrite(base, array, **kw)
                bases[name] = base
                if samples_count(array) > 1:
                    base = os.path.join(folder, f".base_{tag}_{name}-separate.tif")
                    tifffile.imwrite(base, np.ascontiguousarray(np.moveaxis(array, -1, 0)), planarconfig="separate", **kw)
                    bases[name + "-separate"] = base
        commands = tiffcp_commands(folder, tag, bases, kinds, width, height) + \
            gdal_commands(folder, tag, bases, width, height, kinds) + \
            magick_commands(folder, tag, bases, width, height, kinds)
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            list(pool.map(lambda c: run(*c), commands))
        for base in bases.values():
            os.remove(base)
            if os.path.exists(base + ".aux.xml"):
                os.remove(base + ".aux.xml")
    for leftover in os.listdir(folder):
        if leftover.endswith(".aux.xml"):
            os.remove(os.path.join(folder, leftover))
    names = [f for f in os.listdir(folder) if f.endswith(".tif")]
    counts = {}
    for name in names:
        writer, tag = name.split("_")[:2]
        counts[(tag, writer)] = counts.get((tag, writer), 0) + 1
    for (tag, writer), count in sorted(counts.items()):
        print(f"{tag:>10} {writer:<9} {count:5d}")
    print(len(names), "files in", folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
