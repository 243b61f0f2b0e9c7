#!/usr/bin/python3
"""The export tool's GIF and PNG files read by a real decoder, Pillow or ImageMagick, against
its bitmaps (tests/frames_tests.cmake):
  frames_decode_check.py pillow|imagemagick TOOL NOISE_TOOL DIR
TOOL writes the bitmaps into DIR/bmp and, with --gif --png, the GIFs and PNGs into DIR/out;
each GIF must decode into its set's 18 bitmaps, pixel for pixel, 250 ms a frame, looping for
ever, at most 20 KB; each PNG must be its bitmap, 1-bit grey; DIR/out must hold those 38
files and nothing else. NOISE_TOOL's GIF of random pixels, whose LZW codes reach 12 bits and
clear the table, must decode into its bitmaps too."""
import os
import shutil
import subprocess
import sys

WIDTH, HEIGHT = 250, 280
GIFS = {'valve-train-block-level.gif': 1, 'valve-train-block-turned-50.gif': 19}


def fail(message):
    sys.exit(f'{DECODER}: {message}')


def bmp_pixels(path):
    """The bitmap's pixels, top row first, 0 black and 255 white, read from its own layout."""
    data = open(path, 'rb').read()
    offset = int.from_bytes(data[10:14], 'little')
    rows = []
    for y in range(HEIGHT):
        row = data[offset + (HEIGHT - 1 - y) * 32:]
        rows.append(bytes(255 if row[x // 8] & (0x80 >> (x % 8)) else 0 for x in range(WIDTH)))
    return b''.join(rows)


def run(*command):
    done = subprocess.run(command, capture_output=True)
    if done.returncode != 0:
        fail(f'{" ".join(command)} failed ({done.returncode}): {done.stderr.decode(errors="replace")}')
    return done.stdout


def read_gif(path):
    """(frames as greyscale bytes, composed as a viewer shows them; delays in ms; loop count)."""
    if DECODER == 'pillow':
        from PIL import Image, ImageSequence
        with Image.open(path) as image:
            frames = [frame.convert('L').tobytes() for frame in ImageSequence.Iterator(image)]
            delays = []
            for index in range(image.n_frames):
                image.seek(index)
                delays.append(image.info.get('duration'))
            image.seek(0)
            return frames, delays, image.info.get('loop')
    raw = run('convert', path, '-coalesce', '-depth', '8', 'gray:-')
    size = WIDTH * HEIGHT
    frames = [raw[i:i + size] for i in range(0, len(raw), size)]
    delays = [int(t) * 10 for t in run('identify', '-format', '%T\n', path).split()]
    verbose = run('identify', '-verbose', path + '[0]').decode()
    loops = [line.split(':')[1].strip() for line in verbose.splitlines() if line.strip().startswith('Iterations:')]
    return frames, delays, int(loops[0]) if loops else None


def read_png(path):
    """(greyscale bytes, bit depth, colour type) of a PNG."""
    if DECODER == 'pillow':
        from PIL import Image
        with Image.open(path) as image:
            if image.size != (WIDTH, HEIGHT):
                fail(f'{path} is {image.size}')
            return image.convert('L').tobytes(), 1 if image.mode == '1' else image.mode, 0
    header = run('identify', '-format', '%w %h %[png:IHDR.bit-depth-orig] %[png:IHDR.color-type-orig]', path).split()
    if header[:2] != [b'250', b'280']:
        fail(f'{path} is {header[:2]}')
    return run('convert', path, '-depth', '8', 'gray:-'), int(header[2]), int(header[3])


def check_gif(path, bitmaps, size_limit):
    frames, delays, loops = read_gif(path)
    name = os.path.basename(path)
    if len(frames) != 18:
        fail(f'{name}: {len(frames)} frames')
    for index, (frame, bitmap) in enumerate(zip(frames, bitmaps)):
        if frame != bitmap:
            wrong = sum(a != b for a, b in zip(frame, bitmap)) if len(frame) == len(bitmap) else 'all'
            fail(f'{name}: frame {index + 1} differs from its bitmap in {wrong} pixels')
    if delays != [250] * 18:
        fail(f'{name}: delays {delays}')
    if loops != 0:
        fail(f'{name}: loop count {loops}, not 0 (for ever)')
    if size_limit and os.path.getsize(path) > size_limit:
        fail(f'{name}: {os.path.getsize(path)} bytes')


DECODER, TOOL, NOISE_TOOL, DIR = sys.argv[1:5]
shutil.rmtree(DIR, ignore_errors=True)
run(TOOL, os.path.join(DIR, 'bmp'))
run(TOOL, '--gif', '--png', os.path.join(DIR, 'out'))
run(NOISE_TOOL, os.path.join(DIR, 'noise'))
bitmaps = [bmp_pixels(os.path.join(DIR, 'bmp', f'Image{holder}.bmp')) for holder in range(1, 37)]

written = sorted(os.listdir(os.path.join(DIR, 'out')))
expected = sorted(list(GIFS) + [f'Image{holder}.png' for holder in range(1, 37)])
if written != expected:
    fail(f'osmindel-frames --gif --png wrote {written}')
for name, first in GIFS.items():
    check_gif(os.path.join(DIR, 'out', name), bitmaps[first - 1:first + 17], 20 * 1024)
for holder in range(1, 37):
    pixels, depth, colour_type = read_png(os.path.join(DIR, 'out', f'Image{holder}.png'))
    if (depth, colour_type) != (1, 0):
        fail(f'Image{holder}.png: depth {depth}, colour type {colour_type}; expected 1-bit grey')
    if pixels != bitmaps[holder - 1]:
        fail(f'Image{holder}.png differs from Image{holder}.bmp')
noise = [bmp_pixels(os.path.join(DIR, 'noise', f'Image{holder}.bmp')) for holder in range(1, 19)]
check_gif(os.path.join(DIR, 'noise', 'noise.gif'), noise, None)
